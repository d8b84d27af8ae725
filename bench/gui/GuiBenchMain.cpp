#include <benchmark/benchmark.h>

#include <QApplication>

#include "Heltor/Views/Design/FocusRing.h"

// Widgets need a QApplication; the offscreen platform is used unless the caller chose one, and
// the style is the application's own.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    QApplication::setStyle(new heltor::DesignStyle);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
