#include <QApplication>
#include <gtest/gtest.h>

#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/Motion.h"

// GUI tests run on a QApplication; the offscreen platform is chosen unless the caller set one,
// so no display is needed. Motion is reduced, so views show their end state without animating.
// The style is the application's own.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    QApplication::setStyle(new heltor::DesignStyle);
    heltor::Motion::setReduced(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
