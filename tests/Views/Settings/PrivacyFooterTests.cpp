// The Privacy pane's footer as a screen reader reads it: what the public-IP lookup does with the
// stored address, by the lookup's own rule.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTabWidget>

#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Settings/PrivacyPane.h"
#include "SettingsRig.h"
#include "Views/Screenshots.h"
#include "support/AccessibleTree.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

const QString kRefused = QStringLiteral(
    "When on, Vexlor contacts no host: the public-IP lookup refuses the stored address, which is not an https "
    "address with a host name. Vexlor makes no network request on its own.");

QString contacts(const char* host) {
    return QStringLiteral("When on, Vexlor sends an HTTPS request to %1. This is the only network request Vexlor makes "
                          "on its own.")
        .arg(QLatin1String(host));
}

// The texts of the shown Privacy pane that speak of the lookup.
QStringList lookupTexts() {
    QStringList texts;
    for (const AccessibleNode& node : applicationAccessibleTree()) {
        if (node.name.startsWith(QStringLiteral("When on,")) || node.name.contains(QStringLiteral("8766"))) {
            texts << node.name;
        }
    }
    return texts;
}

}  // namespace

// A hand-edited address the lookup refuses was named as the host it sends a request to.
TEST(PrivacyFooter, SaysWhichHostTheLookupContactsOrThatItContactsNone) {
    const std::pair<const char*, QString> cases[] = {
        {"https://api.ipify.org/", contacts("api.ipify.org")},
        {"https://user@echo.example:8443/ip", contacts("echo.example")},
        {"http://127.0.0.1:8766/ip.txt", kRefused},
        {"https://a@b@echo.example/", kRefused},
        {"echo.example", kRefused},
    };
    for (const auto& [address, footer] : cases) {
        SCOPED_TRACE(address);
        SettingsRig rig;
        SettingsEnvironment environment = rig.environment();
        environment.privacy.publicIPURL = address;
        SettingsWindow* window = SettingsWindow::open(*rig.state, environment);
        window->tabs()->setCurrentWidget(window->privacy());
        window->show();
        QApplication::processEvents();
        EXPECT_EQ(lookupTexts(), QStringList{footer});
        delete window;
    }
}

// The footer for a refused address, as drawn, light and dark.
TEST(PrivacyFooter, WritesLightAndDarkScreenshotsForARefusedAddress) {
    QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SettingsRig rig;
        SettingsEnvironment environment = rig.environment();
        environment.privacy.publicIPURL = "http://127.0.0.1:8766/ip.txt";
        SettingsWindow* window = SettingsWindow::open(*rig.state, environment);
        window->setPalette(Theme::palette(appearance));
        window->setAutoFillBackground(true);
        window->tabs()->setCurrentWidget(window->privacy());
        QApplication::processEvents();
        writeScreenshot(window, "settings-privacy-refused-address", appearance);
        delete window;
    }
}
