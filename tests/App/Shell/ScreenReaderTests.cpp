#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>

#include <string>
#include <vector>

#include "Heltor/App/Shell/AppDelegate.h"
#include "Heltor/App/Shell/MainWindowController.h"
#include "Heltor/App/Shell/QuickPanelHost.h"
#include "Heltor/App/Shell/StatusBarController.h"
#include "Heltor/App/Shell/TrayHost.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Settings/SettingsWindow.h"
#include "QuietDesktop.h"
#include "State/HubFakes.h"
#include "Views/Popover/PanelFixtures.h"
#include "support/AppGroups.h"
#include "support/MainThreadPump.h"
#include "support/ScopedLocale.h"
#include "support/VisualOrder.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

// The application as it runs, on a hub of fakes: readings and scans come as its loops bring them,
// each a little different (figures move, the busiest apps swap places, memory pressure comes and
// goes).
struct AppOnFakes {
    ScopedLocale locale;
    HubFixture hub;
    TrayHostWatcher trayHost{QDBusConnection(QStringLiteral("no-tray"))};
    std::unique_ptr<AppDelegate> delegate;
    int readings = 0;

    AppOnFakes() {
        ApplicationServices services;
        services.hub = hub.services();
        delegate = std::make_unique<AppDelegate>(std::move(services), std::make_shared<QuietDesktop>());
        delegate->applicationDidFinishLaunching({.trayHost = &trayHost, .trayGrace = 50ms});
        delegate->windowController().showWindow(std::nullopt);
        for (int i = 0; i < 3; ++i) reading();
    }
    ~AppOnFakes() {
        if (SettingsWindow* settings = SettingsWindow::current()) delete settings;
    }

    AppState& state() { return delegate->appState(); }
    QWidget& mainWindow() { return *delegate->windowController().window(); }
    QuickPanelHost& panel() { return delegate->statusBarController()->panel(); }

    void reading() {
        ++readings;
        const int step = readings % 3;
        SystemMetrics m = laptopReading(7.0e8 + readings * 2, 0.3 + step * 0.07);
        m.memory.used = 9 * GiB + static_cast<uint64_t>(step) * GiB / 3;
        m.memory.pressure = step == 0 ? MemoryPressureLevel::unavailable : MemoryPressureLevel::warning;
        m.memory.pressurePercent = 40 + step;
        m.network.downloadSpeed = 1'000'000 + static_cast<uint64_t>(readings) * 250'000;
        state().updateMetrics(m);
        std::vector<AppGroup> groups = sampleAppGroups();
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const int turn = readings + static_cast<int>(i);
            groups[i].cpuPercent += (turn % 4) * 3.5;
            groups[i].memoryBytes += static_cast<uint64_t>(turn % 3) * (40ull << 20);
        }
        hub::FullSnapshot s;
        s.timestamp = m.timestamp;
        s.appGroups = inScanOrder(groups);
        s.totalProcessCount = 300 + readings;
        hub.processes->setSnapshot(std::move(s));
        bool done = false;
        state().refreshProcesses([&] { done = true; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return done; }));
        ASSERT_TRUE(drainMainThread());
    }

    void show(HeltorTab tab) {
        state().selection().setSelectedTab(tab);
        ASSERT_TRUE(drainMainThread());
    }
};

}  // namespace

// A screen reader reads each window in the order it is drawn, as Tab walks it: the accessible tree
// lists the shown parts of every element top to bottom, side by side leading first, on every tab
// of the main window (lists filled after it was shown among them) and in the quick panel.
TEST(ScreenReaderOrder, TheTreeListsWhatIsShownInTheOrderItIsDrawn) {
    AppOnFakes running;
    const auto faults = [](QWidget& window) {
        return treeOrderAgainstDrawnOrder(QAccessible::queryAccessibleInterface(&window)).join("\n").toStdString();
    };
    for (const HeltorTab tab : HeltorTab::allCases()) {
        running.show(tab);
        running.reading();
        EXPECT_EQ(faults(running.mainWindow()), "") << tab.rawValue();
    }
    running.delegate->statusBarController()->togglePanel();
    ASSERT_TRUE(running.panel().isOpen());
    running.reading();
    EXPECT_EQ(faults(running.panel()), "");
}
