/*
 * Draws every page of the Settings window in the light and then the dark palette, saves each
 * picture, and reads it back to check its width and the shade of its bottom-left corner. One rig
 * and its state serve both passes, while the window is built anew for each appearance.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTabWidget>

#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Popover/LiquidGlassBackground.h"
#include "Heltor/Views/Settings/AlertsPane.h"
#include "SettingsRig.h"
#include "Views/Screenshots.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

TEST(SettingsScreenshots, EachPaneInLightAndDark) {
    Glass::setCompositorOverride(false);
    SettingsRig rig;
    rig.hub.permission->current.set(hub::NotificationAuthorization::denied);
    // A stepper at its lower bound shows its disabled chevron.
    InsightThresholds thresholds;
    thresholds.appCPUMinutes = 1;
    rig.state->setInsightThresholds(thresholds);
    // Indexed by page number, so the names must stand in tab order, with one for every tab the
    // window has.
    const char* names[] = {"general", "menu-bar", "alerts", "panel", "privacy", "integrations", "about"};
    QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SettingsWindow* window = rig.open();
        window->setPalette(Theme::palette(appearance));
        window->setAutoFillBackground(true);
        for (int page = 0; page < window->tabs()->count(); ++page) {
            window->tabs()->setCurrentIndex(page);
            // The login item's status and the notification status come back from their workers.
            rig.settle();
            const QString path = QStringLiteral(VEXLOR_SCREENSHOTS "/settings-%1-%2.png")
                                     .arg(QString::fromLatin1(names[page]),
                                          appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
            writeScreenshot(window->grab().toImage(), path, appearance);
            // Loaded from the file rather than kept from the grab: a picture that was not written
            // gives a null image of width 0, which fails the width check.
            const QImage image(path);
            EXPECT_EQ(image.width(), 560 * image.devicePixelRatio());
            const QColor corner = image.pixelColor(3, image.height() - 3);
            const QColor expected = Theme::color(Theme::Role::window, appearance);
            EXPECT_NEAR(corner.lightnessF(), expected.lightnessF(), 0.08) << path.toStdString();
        }
        // Opening again returns a window that still exists, so this one has to go before the next
        // pass.
        delete window;
    }
    Glass::setCompositorOverride(std::nullopt);
}
