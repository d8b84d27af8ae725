#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWindow>

#include "App/State/HubFakes.h"
#include "Heltor/App/Shell/AppDelegate.h"
#include "Heltor/App/Shell/MainWindowController.h"
#include "Heltor/App/Shell/QuickPanelHost.h"
#include "Heltor/App/Shell/StatusBarController.h"
#include "Heltor/App/Shell/StatusLine.h"
#include "Heltor/App/State/AppState.h"
#include "Shared/Formatters.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

const std::string kHint = "Vexlor Quick Panel · Middle-click to toggle the full dashboard";

SystemMetrics reading() {
    SystemMetrics m;
    m.cpu.totalUsage = 0.129;
    m.memory.used = 8'100'000'000;
    return m;
}

std::vector<StatusSegment> lineOf(const SystemMetrics& m, std::vector<MenuBarItem> enabled,
                                  std::vector<MenuBarItem> order = {}) {
    if (order.empty()) order.assign(MenuBarItem::allCases().begin(), MenuBarItem::allCases().end());
    return statusLine(m, order, [&](MenuBarItem i) { return std::find(enabled.begin(), enabled.end(), i) != enabled.end(); });
}

std::string shown(const std::vector<StatusSegment>& line) {
    std::string s;
    for (const auto& seg : line) s += "[" + seg.symbol + (seg.value ? " " + *seg.value : std::string()) + "]";
    return s;
}

}  // namespace

// ---- The status line, tooltip and icon ---------------------------------------------------------

TEST(StatusLine, ReadingsAsTheTrayShowsThem) {
    struct Case {
        const char* name;
        std::function<void(SystemMetrics&)> edit;
        std::vector<MenuBarItem> enabled;
        std::string expected;
    };
    BatteryMetrics discharging;
    discharging.percentage = 100;
    const std::vector<Case> cases = {
        {"defaults", [](SystemMetrics&) {}, {MenuBarItem::cpuUsage, MenuBarItem::memory},
         "[cpu.fill 12%][memorychip.fill " + Formatters::formatBytes(8'100'000'000) + "]"},
        {"absent readings leave no trace", [](SystemMetrics&) {},
         {MenuBarItem::fanRPM, MenuBarItem::gpu, MenuBarItem::battery, MenuBarItem::batteryTime, MenuBarItem::ip,
          MenuBarItem::cpuTemp, MenuBarItem::power},
         ""},
        {"nothing enabled", [](SystemMetrics&) {}, {}, ""},
        {"fan at rest", [](SystemMetrics& m) { m.thermal.fanRPM = 0; }, {MenuBarItem::fanRPM}, "[fan.fill Off]"},
        {"fan turning", [](SystemMetrics& m) { m.thermal.fanRPM = 1850; }, {MenuBarItem::fanRPM}, "[fan.fill 1850]"},
        {"power rounds down", [](SystemMetrics& m) { m.thermal.systemPower = 12.34; }, {MenuBarItem::power}, "[bolt.fill 12W]"},
        {"power rounds up", [](SystemMetrics& m) { m.thermal.systemPower = 12.6; }, {MenuBarItem::power}, "[bolt.fill 13W]"},
        {"CPU truncates", [](SystemMetrics& m) { m.cpu.totalUsage = 0.999; }, {MenuBarItem::cpuUsage}, "[cpu.fill 99%]"},
        {"CPU not a number", [](SystemMetrics& m) { m.cpu.totalUsage = std::nan(""); }, {MenuBarItem::cpuUsage}, ""},
        {"temperature truncates", [](SystemMetrics& m) { m.thermal.cpuTemperature = 61.9; }, {MenuBarItem::cpuTemp},
         "[thermometer.medium 61°]"},
        {"full battery not charging", [&](SystemMetrics& m) { m.battery = discharging; }, {MenuBarItem::battery},
         "[battery.75percent 100%]"},
        {"charging", [&](SystemMetrics& m) { m.battery = discharging; m.battery->isCharging = true; m.battery->percentage = 5; },
         {MenuBarItem::battery}, "[battery.100percent.bolt 5%]"},
        {"time on battery without estimate", [&](SystemMetrics& m) { m.battery = discharging; },
         {MenuBarItem::batteryTime, MenuBarItem::disk}, "[clock][internaldrive.fill 0%]"},
        {"time plugged in without estimate", [&](SystemMetrics& m) { m.battery = discharging; m.battery->isPluggedIn = true; },
         {MenuBarItem::batteryTime}, "[clock ∞]"},
        {"local address as it is", [](SystemMetrics& m) { m.wifi.localIP = "192.168.1.20"; }, {MenuBarItem::ip},
         "[network 192.168.1.20]"},
    };
    for (const auto& c : cases) {
        SystemMetrics m = reading();
        c.edit(m);
        EXPECT_EQ(shown(lineOf(m, c.enabled)), c.expected) << c.name;
    }
    // The user's order is the line's order.
    EXPECT_EQ(shown(lineOf(reading(), {MenuBarItem::cpuUsage, MenuBarItem::memory},
                           {MenuBarItem::memory, MenuBarItem::cpuUsage})),
              "[memorychip.fill " + Formatters::formatBytes(8'100'000'000) + "][cpu.fill 12%]");
}

TEST(StatusLine, TooltipCarriesTheLineAndTheLinuxGesture) {
    const auto line = lineOf(reading(), {MenuBarItem::cpuUsage, MenuBarItem::memory});
    EXPECT_EQ(trayToolTip(line), "CPU Usage 12%  Memory " + Formatters::formatBytes(8'100'000'000) + "\n" + kHint);
    EXPECT_EQ(trayToolTip({}), kHint);
}

TEST(StatusLine, IconIsTheFirstSymbolWithAWholePixelLevelBar) {
    const QColor ink(Qt::black);
    for (const int side : {16, 22, 32}) {
        SystemMetrics m = reading();
        m.cpu.totalUsage = 0.5;
        const auto line = lineOf(m, {MenuBarItem::cpuUsage});
        const QImage icon = paintTrayIcon(&line.front(), side, ink);
        ASSERT_EQ(icon.size(), QSize(side, side));
        const int barX = side - std::max(2, side / 6);
        const int inset = std::max(1, side / 10);
        // Filled at the bottom in solid ink, the track above it faint, no half-covered pixels.
        EXPECT_EQ(icon.pixelColor(side - 1, side - inset - 1).alpha(), 255) << side;
        EXPECT_LT(icon.pixelColor(side - 1, inset).alpha(), 128) << side;
        EXPECT_EQ(icon.pixelColor(barX, side - inset - 1), icon.pixelColor(side - 1, side - inset - 1)) << side;
    }
    // Equal keys draw equal pictures: a small move of the level keeps the icon.
    SystemMetrics a = reading(), b = reading();
    a.cpu.totalUsage = 0.50;
    b.cpu.totalUsage = 0.51;
    EXPECT_EQ(trayIconKey(lineOf(a, {MenuBarItem::cpuUsage}), ink), trayIconKey(lineOf(b, {MenuBarItem::cpuUsage}), ink));
    b.cpu.totalUsage = 0.9;
    EXPECT_NE(trayIconKey(lineOf(a, {MenuBarItem::cpuUsage}), ink), trayIconKey(lineOf(b, {MenuBarItem::cpuUsage}), ink));
    EXPECT_EQ(trayIconKey({}, ink), "mark");
}

// ---- The quick panel ----------------------------------------------------------------------------

TEST(QuickPanel, HeightAndPlacement) {
    EXPECT_EQ(QuickPanelHost::panelHeight(1000), 720);
    EXPECT_EQ(QuickPanelHost::panelHeight(500), 480);
    EXPECT_EQ(QuickPanelHost::panelHeight(700), 604);
    EXPECT_EQ(QuickPanelHost::panelHeight(std::nullopt), 704);

    const QRect screen(0, 0, 1920, 1080);
    const QSize size(300, 720);
    // A tray at the top right: under it, kept on screen.
    EXPECT_EQ(QuickPanelHost::placement(QRect(1890, 0, 24, 24), screen, size), QRect(1620, 24, 300, 720));
    // A tray at the bottom: above it.
    EXPECT_EQ(QuickPanelHost::placement(QRect(900, 1056, 24, 24), screen, size), QRect(761, 336, 300, 720));
}

// ---- The application around a hub of fakes -------------------------------------------------------

namespace {

struct Shell {
    HubFixture hub;
    std::unique_ptr<AppState> state;
    std::unique_ptr<MainWindowController> window;
    std::unique_ptr<StatusBarController> tray;

    Shell() {
        state = std::make_unique<AppState>(hub.services());
        window = std::make_unique<MainWindowController>(hub.settings);
        window->configure(state.get());
        tray = std::make_unique<StatusBarController>(*state, *window);
    }
    ~Shell() {
        tray.reset();
        window.reset();
        state.reset();
    }
};

}  // namespace

TEST(StatusBar, ClicksOpenThePanelOrToggleTheWindow) {
    Shell s;
    QuickPanelHost& panel = s.tray->panel();
    s.tray->handleActivation(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(panel.isOpen());
    EXPECT_TRUE(s.state->isPopoverVisible());
    EXPECT_EQ(panel.width(), 300);
    const int visible = QGuiApplication::primaryScreen()->availableGeometry().height();
    EXPECT_EQ(panel.height(), QuickPanelHost::panelHeight(visible));
    QPointer<QWidget> content = panel.content();
    ASSERT_TRUE(content);

    // A second click closes it and its content goes.
    s.tray->handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(panel.isOpen());
    EXPECT_FALSE(s.state->isPopoverVisible());
    pumpMainThreadUntil([&] { return content.isNull(); }, 2s);
    EXPECT_TRUE(content.isNull());

    // A middle click closes an open panel and shows the window, a second hides it.
    s.tray->handleActivation(QSystemTrayIcon::Trigger);
    s.tray->handleActivation(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(panel.isOpen());
    ASSERT_NE(s.window->window(), nullptr);
    EXPECT_TRUE(s.window->window()->isVisible());
    s.tray->handleActivation(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(s.window->window()->isVisible());
    // The menu: the window, Settings (off until it has a screen), Quit.
    QStringList items;
    for (QAction* a : s.tray->menu().actions()) {
        if (!a->isSeparator()) items << a->text() + (a->isEnabled() ? "" : " (off)");
    }
    EXPECT_EQ(items, (QStringList{"Show Vexlor Window", "Settings… (off)", "Quit Vexlor"}));
}

TEST(StatusBar, TheClickOnTheItemThatClosedThePanelDoesNotReopenIt) {
    Shell s;
    QuickPanelHost& panel = s.tray->panel();
    s.tray->handleActivation(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(panel.isOpen());
    // The press on the item closes the popup first; the click reaches the item right after.
    panel.close();
    s.tray->handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(panel.isOpen());
    s.tray->handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(panel.isOpen());
}

TEST(StatusBar, EveryReadingRedrawsTheItemButTheIconOnlyWhenItsPictureChanges) {
    Shell s;
    s.state->startMonitoring();
    // The loop starts on the hub's worker.
    pumpMainThreadUntil([&] { return !s.hub.monitor->calls().empty() && s.hub.monitor->calls().back().rfind("start", 0) == 0; }, 2s);
    SystemMetrics m = reading();
    m.cpu.totalUsage = 0.50;
    ASSERT_TRUE(s.hub.monitor->deliver(m));
    const int updates = s.tray->iconUpdates();
    EXPECT_EQ(s.tray->trayIcon().toolTip().toStdString(),
              "CPU Usage 50%  Memory " + Formatters::formatBytes(8'100'000'000) + "\n" + kHint);
    m.cpu.totalUsage = 0.51;
    ASSERT_TRUE(s.hub.monitor->deliver(m));
    EXPECT_EQ(s.tray->iconUpdates(), updates);
    EXPECT_NE(s.tray->trayIcon().toolTip().toStdString().find("51%"), std::string::npos);
    m.cpu.totalUsage = 0.95;
    ASSERT_TRUE(s.hub.monitor->deliver(m));
    EXPECT_EQ(s.tray->iconUpdates(), updates + 1);
    // A change of the menu-bar settings shows with the next reading.
    s.state->setMenuBarOrder({MenuBarItem::memory, MenuBarItem::cpuUsage});
    ASSERT_TRUE(s.hub.monitor->deliver(m));
    EXPECT_EQ(s.tray->trayIcon().toolTip().toStdString().rfind("Memory", 0), 0u);
}

// ---- The main window ---------------------------------------------------------------------------

TEST(MainWindow, SizesHideOnCloseAndVisibility) {
    Shell s;
    s.window->showWindow(std::nullopt);
    MainWindow* w = s.window->window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size(), QSize(1120, 780));
    EXPECT_EQ(w->minimumSize(), QSize(940, 640));
    EXPECT_EQ(w->windowTitle(), "Vexlor");
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((w->geometry().center() - available.center()).manhattanLength(), 8);
    pumpMainThreadUntil([&] { return s.state->isMainWindowVisible(); }, 2s);
    EXPECT_TRUE(s.state->isMainWindowVisible());
    w->resize(600, 400);
    EXPECT_EQ(w->size(), QSize(940, 640));

    // Closing hides; the same window comes back with a fresh view tree.
    QPointer<QWidget> first = w->centralWidget();
    ASSERT_TRUE(first);
    EXPECT_FALSE(w->close());
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(s.state->isMainWindowVisible());
    pumpMainThreadFor(10ms);
    EXPECT_TRUE(first.isNull());
    s.window->showWindow(HeltorTab::diagnosis);
    EXPECT_EQ(s.window->window(), w);
    EXPECT_NE(w->centralWidget(), nullptr);
    EXPECT_NE(w->centralWidget()->objectName(), "");
    EXPECT_EQ(s.state->selectedTab(), HeltorTab::diagnosis);
    pumpMainThreadUntil([&] { return s.state->isMainWindowVisible(); }, 2s);
    EXPECT_TRUE(s.state->isMainWindowVisible());

    // Minimised is not visible; restored it is again.
    w->showMinimized();
    pumpMainThreadUntil([&] { return !s.state->isMainWindowVisible(); }, 2s);
    EXPECT_FALSE(s.state->isMainWindowVisible());
    w->showNormal();
    pumpMainThreadUntil([&] { return s.state->isMainWindowVisible(); }, 2s);
    EXPECT_TRUE(s.state->isMainWindowVisible());

    // A tab given while the window is in front still switches.
    s.window->showWindow(HeltorTab::memory);
    EXPECT_EQ(s.state->selectedTab(), HeltorTab::memory);
    s.window->toggleWindow();
    EXPECT_FALSE(w->isVisible());
    s.window->toggleWindow();
    EXPECT_TRUE(w->isVisible());
}

TEST(MainWindow, NothingBeforeConfigureAndTheFrameIsKept) {
    HubFixture hub;
    AppState state(hub.services());
    {
        MainWindowController controller(hub.settings);
        controller.showWindow(HeltorTab::cpu);
        EXPECT_EQ(controller.window(), nullptr);
        EXPECT_EQ(state.selectedTab(), HeltorTab::overview);
        controller.configure(&state);
        controller.showWindow(std::nullopt);
        controller.window()->setGeometry(100, 120, 1000, 700);
        controller.hideWindow();  // saves the frame at once
    }
    EXPECT_TRUE(hub.settings->value(MainWindowController::kFrameKey).has_value());
    MainWindowController later(hub.settings);
    later.configure(&state);
    later.showWindow(std::nullopt);
    EXPECT_EQ(later.window()->geometry(), QRect(100, 120, 1000, 700));

    // A damaged saved frame is ignored: the window opens at its default size.
    hub.settings->setValue(MainWindowController::kFrameKey, "%%%not a frame");
    MainWindowController third(hub.settings);
    third.configure(&state);
    third.showWindow(std::nullopt);
    EXPECT_EQ(third.window()->size(), QSize(1120, 780));
}

// ---- Launch --------------------------------------------------------------------------------------

namespace {

// Records what the desktop is asked to do, and whether monitoring had started by then.
class OrderedDesktop final : public hub::DesktopHooks {
public:
    explicit OrderedDesktop(std::shared_ptr<FakeReadingSource> monitor, std::vector<std::string>& log)
        : monitor_(std::move(monitor)), log_(log) {}
    void setShowsDockIcon(bool shown) override { log_.push_back(step(shown ? "dock on" : "dock off")); }
    void applyAppearance(AppAppearance a) override { log_.push_back(step("appearance " + std::string(a.rawValue()))); }

private:
    std::string step(std::string what) const {
        for (const auto& c : monitor_->calls()) {
            if (c.rfind("start", 0) == 0) return what + " (after start)";
        }
        return what;
    }
    std::shared_ptr<FakeReadingSource> monitor_;
    std::vector<std::string>& log_;
};

}  // namespace

TEST(Launch, SequenceAndWhetherTheWindowOpens) {
    struct Case {
        const char* name;
        bool showInDock;
        bool openAtLaunch;
        bool login;
        bool tray;
        bool windowOpens;
    };
    const Case cases[] = {
        {"first start with defaults", true, true, false, true, true},
        {"no dock, ordinary launch", false, true, false, true, true},
        {"login launch with the dock", true, true, true, true, false},
        {"login launch without the dock", false, true, true, true, true},
        {"not at launch", true, false, false, true, false},
        {"not at launch, at login", false, false, true, true, false},
        {"no tray", true, false, true, false, true},
    };
    for (const Case& c : cases) {
        HubFixture hub;
        TypedSettings typed(*hub.settings);
        typed.setBoolean(SettingsKeys::firstRunMarker, true);  // past the first run, so the values below stand
        typed.setBoolean(SettingsKeys::showInDock, c.showInDock);
        typed.setBoolean(SettingsKeys::openWindowAtLaunch, c.openAtLaunch);
        typed.setString(SettingsKeys::appearance, "Dark");
        std::vector<std::string> steps;
        ApplicationServices services;
        services.hub = hub.services();
        int clickHandlers = 0;
        std::function<void()> click;
        services.connectNotificationClicks = [&](QObject*, std::function<void()> handler) {
            ++clickHandlers;
            click = std::move(handler);
        };
        AppDelegate delegate(std::move(services), std::make_shared<OrderedDesktop>(hub.monitor, steps));
        delegate.applicationDidFinishLaunching({.loginLaunch = c.login, .trayAvailable = c.tray});
        // Dock and appearance first, then monitoring, then the tray item and the window.
        EXPECT_EQ(steps, (std::vector<std::string>{c.showInDock ? "dock on" : "dock off", "appearance Dark"})) << c.name;
        EXPECT_TRUE(delegate.appState().isMonitoring()) << c.name;
        EXPECT_EQ(delegate.statusBarController() != nullptr, c.tray) << c.name;
        const bool open = delegate.windowController().window() && delegate.windowController().window()->isVisible();
        EXPECT_EQ(open, c.windowOpens) << c.name;
        EXPECT_EQ(clickHandlers, 1) << c.name;

        // A click on a notification opens the Diagnosis tab; a reopen with the window visible
        // changes nothing.
        ASSERT_TRUE(click);
        click();
        EXPECT_EQ(delegate.appState().selectedTab(), HeltorTab::diagnosis) << c.name;
        pumpMainThreadUntil([&] { return delegate.appState().isMainWindowVisible(); }, 2s);
        MainWindow* w = delegate.windowController().window();
        EXPECT_TRUE(delegate.applicationShouldHandleReopen());
        EXPECT_EQ(delegate.windowController().window(), w);
        delegate.windowController().hideWindow();
        delegate.applicationShouldHandleReopen();
        EXPECT_TRUE(w->isVisible()) << c.name;
    }
}
