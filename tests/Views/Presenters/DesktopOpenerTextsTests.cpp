#include <gtest/gtest.h>

#include <QUrl>

#include "Heltor/Views/Presenters/DesktopOpener.h"

using namespace heltor;

// An open that failed names what was tried, so it can be reached another way.
TEST(DesktopOpenerTexts, AFailureNamesWhatWasTried) {
    using Outcome = DesktopOpenResult::Outcome;
    const QUrl web(QStringLiteral("http://localhost:8765"));
    EXPECT_EQ(couldNotOpenText(web, {Outcome::noApplication}),
              QStringLiteral("Could not open http://localhost:8765: no web browser was found."));
    EXPECT_EQ(couldNotOpenText(web, {Outcome::failed}),
              QStringLiteral("Could not open http://localhost:8765: the desktop's opener failed."));
    EXPECT_EQ(couldNotOpenText(web, {Outcome::opened}), QString());
    EXPECT_EQ(couldNotOpenText(QUrl::fromLocalFile(QStringLiteral("/srv/My Files")), {Outcome::noApplication}),
              QStringLiteral("Could not open \u2068/srv/My Files\u2069: no application for it was found."));
    EXPECT_EQ(couldNotShowText(QStringLiteral("/home/al/.local/share/Vexlor"), {Outcome::noApplication}),
              QStringLiteral("Could not show \u2068/home/al/.local/share/Vexlor\u2069: no file manager was found."));
    // A name with a bidirectional override cannot turn the sentence around.
    EXPECT_EQ(couldNotShowText(QStringLiteral("/tmp/\u202Eevil"), {Outcome::failed}),
              QStringLiteral("Could not show \u2068/tmp/\uFFFDevil\u2069: the desktop's opener failed."));
}
