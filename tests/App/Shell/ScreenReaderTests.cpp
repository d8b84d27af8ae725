#include <gtest/gtest.h>

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDBusConnection>

#include <functional>
#include <string>
#include <vector>

#include "Heltor/App/Shell/AppDelegate.h"
#include "Heltor/App/Shell/MainWindowController.h"
#include "Heltor/App/Shell/QuickPanelHost.h"
#include "Heltor/App/Shell/StatusBarController.h"
#include "Heltor/App/Shell/TrayHost.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Dashboard/Overview/OverviewPanels.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Settings/SettingsWindow.h"
#include "QuietDesktop.h"
#include "State/HubFakes.h"
#include "Views/Popover/PanelFixtures.h"
#include "support/AccessibleTree.h"
#include "support/AppGroups.h"
#include "support/KeyPresses.h"
#include "support/MainThreadPump.h"
#include "support/ScopedLocale.h"
#include "support/ScreenReaderListening.h"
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

// The events a screen reader was told that no one asked for: a value or a description from an
// element without the keyboard focus, and any event from an element outside the tree or without a
// name that says what it is.
std::string unasked(const std::vector<HeardEvent>& heard) {
    std::string faults;
    for (const HeardEvent& e : heard) {
        const char* why = nullptr;
        if (!e.reachable) {
            why = "from outside the tree";
        } else if (e.name.trimmed().isEmpty()) {
            why = "from an element without a name";
        } else if ((e.type == QAccessible::ValueChanged || e.type == QAccessible::DescriptionChanged) && !e.focused) {
            why = "from an element without the focus";
        }
        if (why) faults += "\n    " + describe(e) + " " + why + " @ " + e.path.toStdString();
    }
    return faults;
}

// Three readings with the focus on `focus` (in its window, brought to the front), and what was told
// of them.
std::vector<HeardEvent> threeReadingsFocusedOn(AppOnFakes& running, QWidget* focus) {
    EXPECT_NE(focus, nullptr);
    if (!focus) return {};
    activate(*focus->window());
    focus->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(focus->hasFocus());
    ScreenReaderListening reader;
    for (int i = 0; i < 3; ++i) running.reading();
    return reader.heard();
}

QStringList effectiveActions(QAccessibleInterface* element) {
    // The actions AT-SPI offers: the element's own, and increase and decrease for any with a value.
    QStringList actions = accessibleActions(element);
    if (element->valueInterface()) {
        actions << QAccessibleActionInterface::increaseAction() << QAccessibleActionInterface::decreaseAction();
    }
    return actions;
}

}  // namespace

// With no key pressed, a screen reader is told of nothing but the control the user is on: over
// several readings the Overview, the CPU tab and the quick panel send no value or description
// change from any element but the focused one, and nothing at all from an element outside the
// tree or without a name; the main window stays as quiet behind Settings. A control the user
// changes is still told.
TEST(ScreenReaderQuiet, ReadingsTellNothingButTheFocusedControl) {
    AppOnFakes running;
    running.show(HeltorTab::overview);
    OverviewBlock* cpuBlock = nullptr;
    for (OverviewBlock* block : running.mainWindow().findChildren<OverviewBlock*>()) {
        if (block->tab() == HeltorTab::cpu) cpuBlock = block;
    }
    EXPECT_EQ(unasked(threeReadingsFocusedOn(running, cpuBlock)), "") << "Overview";

    running.show(HeltorTab::cpu);
    auto* cpuTab = running.mainWindow().findChild<QWidget*>(QStringLiteral("TabButton.CPU"));
    EXPECT_EQ(unasked(threeReadingsFocusedOn(running, cpuTab)), "") << "CPU";

    running.delegate->statusBarController()->togglePanel();
    ASSERT_TRUE(running.panel().isOpen());
    auto* metric = running.panel().findChild<SegmentedControl*>();
    ASSERT_NE(metric, nullptr);
    EXPECT_EQ(unasked(threeReadingsFocusedOn(running, metric)), "") << "quick panel";
    // The picker the user changes is told, as it has the focus: as the choice it moved the focus to.
    {
        ScreenReaderListening reader;
        pressKey(*metric->window(), metric->currentIndex() == 0 ? Qt::Key_Right : Qt::Key_Left);
        bool told = false;
        for (const HeardEvent& e : reader.heard()) {
            told = told || (e.object == metric && e.type == QAccessible::Focus && e.focused &&
                            e.name == metric->segments()[metric->currentIndex()]);
        }
        EXPECT_TRUE(told) << describe(reader.heard());
    }
    running.delegate->statusBarController()->togglePanel();

    running.show(HeltorTab::overview);
    running.delegate->screenContext().services.openSettings();
    ASSERT_TRUE(drainMainThread());
    SettingsWindow* settings = SettingsWindow::current();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(activate(*settings));
    EXPECT_EQ(unasked(threeReadingsFocusedOn(running, settings->focusWidget())), "") << "Settings in front";
}

// A figure (a bar, a ring, a chart) is read, never acted on: it offers no action, and nothing but a
// control the user sets (a slider, a scroll bar) has a value that AT-SPI would offer to raise or
// lower. Walked over the main window on every tab and the quick panel.
TEST(ScreenReaderQuiet, NoFigureOffersAnAction) {
    AppOnFakes running;
    running.delegate->statusBarController()->togglePanel();
    ASSERT_TRUE(running.panel().isOpen());
    std::string faults;
    int figures = 0;
    for (const HeltorTab tab : HeltorTab::allCases()) {
        running.show(tab);
        for (const AccessibleNode& node : applicationAccessibleTree()) {
            const QStringList actions = effectiveActions(node.iface);
            const bool figure = node.role == QAccessible::ProgressBar || node.role == QAccessible::Chart;
            const bool setByUser = node.role == QAccessible::Slider || node.role == QAccessible::ScrollBar ||
                                   node.role == QAccessible::SpinBox || node.role == QAccessible::Dial;
            figures += figure ? 1 : 0;
            if ((figure && !actions.isEmpty()) || (node.iface->valueInterface() && !setByUser)) {
                faults += "\n    " + node.path.toStdString() + " (role " + std::to_string(node.role) +
                          "): " + actions.join(", ").toStdString();
            }
        }
    }
    EXPECT_GT(figures, 10);
    EXPECT_EQ(faults, "");
}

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
