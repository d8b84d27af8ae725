/*
 * Checks the focus ring of the quick panel's controls by opening a real panel and picturing each
 * control while it holds the keyboard focus. OpenPanel sets up the host, waits until the content
 * is complete and closes the host when its scope ends. The test opens a fresh one for each mix of
 * compositor state, appearance and glass variant. The monitor fixture, the locator and the harness
 * are made once and shared by all those panels, so they must outlive each of them.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Heltor/App/Shell/QuickPanelHost.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Popover/LiquidGlassBackground.h"
#include "Heltor/Views/Popover/QuickPanelView.h"
#include "MonitorFixture.h"
#include "PanelFixtures.h"
#include "Views/Screenshots.h"
#include "support/FocusIndicator.h"
#include "support/KeyPresses.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// The quick panel with every section, opened at the tray, as tall as its content and active.
struct OpenPanel {
    OpenPanel(PanelHarness& h, const std::shared_ptr<SystemMonitorLocator>& locator, Appearance appearance) {
        host.setPalette(Theme::palette(appearance));
        // The palette and the factory are set before open(). The factory also stores the view it
        // makes, which is how the lines below reach it.
        host.setContentFactory([&] { return view = new QuickPanelView(h.context, locator); });
        host.open(QRect(100, 0, 24, 24));
        // The header may get its system monitor only after the panel has opened, so the event loop
        // is run until it has one. The height is read after that, with the header settled.
        EXPECT_TRUE(pumpMainThreadUntil([&] { return view->header()->systemMonitor().has_value(); }));
        host.setFixedSize(QuickPanelHost::kWidth, view->contentHeight());
        EXPECT_TRUE(activate(host));
    }
    // Runs before the members are destroyed, so the host is still whole when it closes.
    ~OpenPanel() { host.close(); }
    QuickPanelHost host;
    // Null until the host has called the content factory.
    QuickPanelView* view = nullptr;
};

}  // namespace

// Every control of the panel, on each glass, in both appearances, over a desktop that shows
// through and over the opaque fallback: each rings, 3:1 from its ground. The panel's kinds are
// kept as a sheet to look at.
TEST(QuickPanelFocus, EveryControlShowsTheKeyboardFocusOnEveryGlass) {
    // With false there would be no system monitor to find, and the wait in OpenPanel would fail.
    MonitorFixture apps(true);
    auto locator = std::make_shared<SystemMonitorLocator>(apps.environment());
    locator->locate();
    PanelHarness h;
    h.showAllSections();
    h.feed(&laptopReading);
    for (const bool composited : {true, false}) {
        Glass::setCompositorOverride(composited);
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            for (const GlassVariant variant : GlassVariant::allCases()) {
                SCOPED_TRACE(std::string(appearanceName(appearance)) + ", glass " + std::to_string(variant.rawValue()) +
                             (composited ? ", composited" : ", opaque"));
                // Set before the panel is built, so its content is made with this variant from the
                // start.
                h.state->settings().setGlassVariant(variant);
                OpenPanel panel(h, locator, appearance);
                std::vector<std::pair<QString, QImage>> crops;
                const auto controls = focusableControls(&panel.host);
                // Without a lower bound, an empty list would let the loop below pass with nothing
                // checked.
                EXPECT_GE(controls.size(), 6u);
                for (QWidget* control : controls) {
                    const FocusPicture picture = readFocusPicture(control);
                    ASSERT_TRUE(picture.tookFocus) << describeWidget(control);
                    EXPECT_TRUE(picture.isLine()) << describeWidget(control);
                    EXPECT_GE(picture.contrast, 3.0) << describeWidget(control);
                    EXPECT_LE(picture.merged, kMostMerged) << describeWidget(control);
                    // Named without quotes, which the test report's JSON would not escape.
                    RecordProperty(std::string(control->metaObject()->className()) + " " +
                                       control->accessibleName().toStdString() + " " + appearanceName(appearance) + " glass " +
                                       std::to_string(variant.rawValue()) + (composited ? " composited" : " opaque"),
                                   QString::number(picture.contrast, 'f', 2).toStdString());
                    crops.emplace_back(QString::fromStdString(describeWidget(control)), picture.focused);
                }
                // True once for each appearance, which gives two sheets in all. The file name
                // carries only the appearance, so a sheet for every variant would overwrite the
                // one before.
                if (composited && variant == GlassVariant::allCases().front()) {
                    writeScreenshot(focusSheet(crops, Theme::palette(appearance)),
                                    QStringLiteral(VEXLOR_SCREENSHOTS "/focus-quick-panel-%1.png")
                                        .arg(QLatin1String(appearanceName(appearance))),
                                    appearance);
                }
            }
        }
    }
    Glass::setCompositorOverride(std::nullopt);
}
