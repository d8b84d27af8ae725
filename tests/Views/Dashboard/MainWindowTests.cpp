#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <set>
#include <tuple>

#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Presenters/AppActions.h"
#include "Heltor/Views/Components/AppActionConfirmation.h"
#include "Heltor/Views/Components/AppInspector.h"
#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Components/ProcessTable.h"
#include "Heltor/Views/Components/ToolbarSearchField.h"
#include "Heltor/Views/Dashboard/DeveloperScreen.h"
#include "Heltor/Views/Dashboard/HistoryScreen.h"
#include "Heltor/Views/Dashboard/MainWindowView.h"
#include "Heltor/Views/Dashboard/Overview/OverviewPanels.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Dashboard/StatusFooter.h"
#include "Heltor/Views/Design/ControlHold.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/FocusOrder.h"
#include "Heltor/Views/Design/Motion.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "State/HubFakes.h"
#include "Views/Components/FakeRunningApplications.h"
#include "Views/Dashboard/AccessibleTree.h"
#include "support/AccessibleTree.h"
#include "support/AppGroups.h"
#include "support/HeldDataFolder.h"
#include "support/KeyPresses.h"
#include "Views/FocusWalk.h"
#include "Views/Screenshots.h"
#include "support/MainThreadPump.h"
#include "support/ScreenReaderListening.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

struct Hub {
    Hub() { f.clock->setNow(Date::fromUnix(1'700'000'000)); }
    // With `stored` as the minute history's store holds it, read before it returns.
    explicit Hub(std::vector<hub::HistoricalMetricSample> stored) : stored_(std::move(stored)) {
        f.clock->setNow(Date::fromUnix(1'700'000'000));
        EXPECT_TRUE(pumpMainThreadUntil([this] { return !state.readings().historicalSamples().empty(); }));
    }

    // One process scan that finds `snapshot`, taken now.
    void scan(hub::FullSnapshot snapshot) {
        snapshot.timestamp = f.clock->now();
        f.processes->setSnapshot(std::move(snapshot));
        bool done = false;
        state.refreshProcesses([&] { done = true; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return done; }));
    }

    std::vector<hub::HistoricalMetricSample> stored_;
    HubFixture f;
    AppState state{(f.history->setStored(stored_), f.services())};
    ScreenServices services;
    ScreenContext context{state, services};
};

QString titleOf(HeltorTab tab) { return QString::fromUtf8(tab.rawValue().data(), static_cast<qsizetype>(tab.rawValue().size())); }

hub::Insight insight(std::string title, double lastSeen, bool active = true) {
    hub::Insight i;
    i.id = newInsightID();
    i.kind = InsightKind::appCPU;
    i.title = std::move(title);
    i.firstSeen = Date::fromUnix(lastSeen - 60);
    i.lastSeen = Date::fromUnix(lastSeen);
    i.isActive = active;
    return i;
}

hub::FullSnapshot snapshotOf(std::vector<AppGroup> groups, int64_t total, int64_t unreadable = 0) {
    hub::FullSnapshot s;
    s.timestamp = Date::fromUnix(1'700'000'000);
    s.appGroups = std::move(groups);
    s.totalProcessCount = total;
    s.unreadableProcessCount = unreadable;
    return s;
}

// A 16-core machine with 32 GB, an insight about Firefox, and Firefox running as an app of its own
// (so its quit actions are offered) with `processes` processes: returns its group for the scans.
AppGroup firefoxRunningOn(Hub& hub, int processes) {
    SystemMetrics reading = SystemMetrics::empty();
    reading.timestamp = hub.f.clock->now();
    reading.cpu.totalCores = 16;
    reading.cpu.chipModel = "AMD Ryzen 7 7840U w/ Radeon 780M Graphics";
    reading.memory.total = 32ull << 30;
    hub.state.updateMetrics(reading);
    hub.f.engine->list = {insight("Firefox has used 240% CPU for 5 minutes", 100)};
    auto running = std::make_shared<FakeRunningApplications>();
    running->add(4100, "org.mozilla.firefox", 7);
    hub.services.setRunningApplications(running);
    AppGroup firefox = app("org.mozilla.firefox", "Firefox", 240.5, 2'400ull << 20, processes);
    firefox.bundleId = "org.mozilla.firefox";
    firefox.bundlePath = "/usr/share/applications/org.mozilla.firefox.desktop";
    for (int i = 0; i < processes; ++i) {
        ProcessUsageItem p;
        p.id = 4100 + i;
        p.name = i == 0 ? "firefox" : "Isolated Web Co";
        p.isMain = i == 0;
        p.startTicks = 7;
        p.cpuPercent = 120.0 / (i + 1);
        p.memoryBytes = (900ull - 200 * i) << 20;
        p.uid = static_cast<uint32_t>(::getuid());
        p.ppid = i == 0 ? 1 : 4100;
        p.path = "/usr/lib/firefox/firefox";
        p.startTime = Date::fromUnix(1'700'000'000 - 3600 * (i + 1));
        firefox.processes.push_back(p);
    }
    return firefox;
}

// Motion as the desktop would have it, for one test.
struct MotionOn {
    MotionOn() { Motion::setReduced(false); }
    ~MotionOn() { Motion::setReduced(true); }
};

// The window on `tab`, at the size it opens at and active, as a person finds it; its screen.
QWidget* openOn(Hub& hub, MainWindowView& view, HeltorTab tab) {
    hub.state.selection().setSelectedTab(tab);
    view.resize(1120, 780);
    return activate(view) ? view.screen() : nullptr;
}

// Whether the focus is on a control of the screen a person can reach and hear by name.
::testing::AssertionResult onANamedControlOf(QWidget* screen) {
    QWidget* focus = QApplication::focusWidget();
    QAccessibleInterface* element = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
    if (focus && screen->isAncestorOf(focus) && isFocusStop(focus) && !element->text(QAccessible::Name).isEmpty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the focus is on " << (focus ? focus->metaObject()->className() : "nothing")
                                         << " \"" << (element ? element->text(QAccessible::Name).toStdString() : "")
                                         << "\"" << (focus && !screen->isAncestorOf(focus) ? ", off the screen" : "");
}

QAccessibleInterface* named(const std::vector<QAccessibleInterface*>& nodes, const QString& name) {
    for (auto* n : nodes) {
        if (n->text(QAccessible::Name) == name) return n;
    }
    return nullptr;
}

}  // namespace

// ---- Footer ------------------------------------------------------------------------------------

TEST(StatusFooter, SaysWhatTheScanFoundAndHowOftenItReads) {
    const auto appA = app("a", "A", 5);
    const auto system = app("macOS", "System", 1, 0, 40, AppGroupKind::system);
    const auto loose = app("process:x", "x", 1, 0, 1, AppGroupKind::process);
    struct Case {
        const char* what;
        hub::FullSnapshot snapshot;
        std::vector<hub::Insight> active;
        bool onBattery;
        double interval;
        QString processes;
        std::optional<QString> unmeasurable;
        std::optional<QString> insight;
        QString cadence;
    };
    hub::FullSnapshot before;
    before.unreadableProcessCount = 3;  // no text before the first scan, whatever it holds
    const std::vector<Case> cases = {
        {"before the first scan", before, {insight("Hot", 10)}, false, 2, QStringLiteral("Reading processes…"),
         std::nullopt, QStringLiteral("Hot"), QStringLiteral("Every 2 s")},
        {"plural for every count", snapshotOf({appA}, 1), {}, false, 2.5, QStringLiteral("1 apps · 1 processes"),
         std::nullopt, std::nullopt, QStringLiteral("Every 2 s")},
        {"only apps count as apps", snapshotOf({appA, system, loose}, 180, 1), {}, true, 5.0,
         QStringLiteral("1 apps · 180 processes"), QStringLiteral("1 system processes not measurable"), std::nullopt,
         QStringLiteral("Every 5 s · battery saving")},
        {"the newest insight only", snapshotOf({}, 0), {insight("Newer", 20), insight("Older", 10)}, false, 10,
         QStringLiteral("0 apps · 0 processes"), std::nullopt, QStringLiteral("Newer"), QStringLiteral("Every 10 s")},
    };
    for (const Case& c : cases) {
        const StatusFooterContent shown = presentStatusFooter(c.snapshot, c.active, c.onBattery, c.interval);
        EXPECT_EQ(shown.processes, c.processes) << c.what;
        EXPECT_EQ(shown.unmeasurable, c.unmeasurable) << c.what;
        EXPECT_EQ(shown.insight, c.insight) << c.what;
        EXPECT_EQ(shown.cadence, c.cadence) << c.what;
    }
    // The note on unmeasurable processes speaks of Linux, not of another system.
    const StatusFooterContent note = presentStatusFooter(snapshotOf({}, 5, 2), {}, false, 2);
    EXPECT_TRUE(note.unmeasurableHelp.startsWith(QStringLiteral("Linux lets only privileged programs"))) << note.unmeasurableHelp.toStdString();
    EXPECT_TRUE(note.unmeasurableHelp.contains(QStringLiteral("without a privileged helper")));
    EXPECT_FALSE(note.unmeasurableHelp.contains(QStringLiteral("macOS")));
    // An interval that is no number cannot make the count undefined.
    EXPECT_EQ(presentStatusFooter(before, {}, false, std::nan("")).cadence, QStringLiteral("Every 0 s"));
    // While another Vexlor holds the data folder, the footer says so, and why, and until when (it
    // once said "until it starts again", where it takes the folder as soon as it is free); before
    // the first scan too.
    EXPECT_EQ(note.history, std::nullopt);
    for (const auto& snapshot : {before, snapshotOf({}, 5, 2)}) {
        const StatusFooterContent beside = presentStatusFooter(snapshot, {}, false, 2, false);
        EXPECT_EQ(beside.history, QStringLiteral("History kept by another Vexlor"));
        EXPECT_TRUE(beside.historyHelp.contains(QStringLiteral("shows live readings but stores no history")))
            << beside.historyHelp.toStdString();
        EXPECT_TRUE(beside.historyHelp.endsWith(QStringLiteral("until that one lets go of the folder; then it keeps them.")))
            << beside.historyHelp.toStdString();
    }
    // While nobody can hold the folder, that the history is not kept, and why, naming the file:
    // its name in the line, its whole path in the help.
    const struct {
        LockObstacle obstacle;
        const char* line;
        const char* help;
    } obstacles[] = {
        {{"/home/al/.local/share/Vexlor/app.lock", "is a symbolic link"},
         "History not kept: app.lock is a symbolic link",
         "/home/al/.local/share/Vexlor/app.lock is a symbolic link. Vexlor keeps the history only while it holds the "
         "lock file app.lock in the data folder, and leaves what stands in its way as it is. This one shows live "
         "readings but stores no history, baseline or insights until the lock can be made; then it keeps them."},
        {{"/home/al/.local/share/Vexlor", "cannot be made (Permission denied)"},
         "History not kept: Vexlor cannot be made (Permission denied)",
         "/home/al/.local/share/Vexlor cannot be made (Permission denied). Vexlor keeps the history"},
        // A path is outside text: shown without its controls.
        {{"/home/al/.local/share/Vex\u202Elor/app.lock", "is a folder"}, "History not kept: app.lock is a folder",
         "/home/al/.local/share/Vex\uFFFDlor/app.lock is a folder. "},
    };
    for (const auto& o : obstacles) {
        const StatusFooterContent unkept = presentStatusFooter(before, {}, false, 2, false, o.obstacle);
        EXPECT_EQ(unkept.history, QString::fromUtf8(o.line));
        EXPECT_TRUE(unkept.historyHelp.startsWith(QString::fromUtf8(o.help))) << unkept.historyHelp.toStdString();
        // Kept, whatever the hold last said.
        EXPECT_EQ(presentStatusFooter(before, {}, false, 2, true, o.obstacle).history, std::nullopt);
    }
}

TEST(StatusFooter, FollowsTheScansAndOpensDiagnosisAtOnce) {
    Hub hub;
    MotionOn motion;  // the footer's tab change never animates, motion or not
    MainWindowView view(hub.context);
    view.resize(1120, 780);
    view.show();
    StatusFooter* footer = view.footer();
    EXPECT_EQ(footer->processLabel()->text(), QStringLiteral("Reading processes…"));
    EXPECT_TRUE(footer->insightButton()->isHidden());

    hub.f.engine->list = {insight("Browser & Co is using 180% CPU", 100)};
    hub.scan(snapshotOf({app("a", "A", 5), app("b", "B", 1)}, 212, 4));
    EXPECT_EQ(footer->processLabel()->text(), QStringLiteral("2 apps · 212 processes"));
    EXPECT_FALSE(footer->unmeasurableLabel()->isHidden());
    EXPECT_EQ(footer->unmeasurableLabel()->text(), QStringLiteral("4 system processes not measurable"));
    ASSERT_FALSE(footer->insightButton()->isHidden());
    EXPECT_EQ(footer->insightButton()->title(), QStringLiteral("Browser & Co is using 180% CPU"));

    footer->insightButton()->click();
    EXPECT_EQ(hub.state.selection().selectedTab(), HeltorTab::diagnosis);
    EXPECT_EQ(view.crossFade(), nullptr) << "no cross-fade: the footer selects without the spring";
    EXPECT_FALSE(view.tabStrip()->isGliding());
}

// The main window, shown, of an application whose data folder the test holds.
struct WindowWithHeldFolder {
    static AppStateServices keeping(HubFixture& f, std::shared_ptr<DataFolderHold> hold) {
        AppStateServices services = f.services();
        services.dataFolder = std::move(hold);
        return services;
    }
    WindowWithHeldFolder() {
        view.resize(1120, 780);
        view.show();
    }

    HubFixture f;
    HeldDataFolder held;
    std::shared_ptr<DataFolderHold> hold = held.holding();
    AppState state{keeping(f, hold)};
    ScreenServices screens;
    ScreenContext context{state, screens};
    MainWindowView view{context};
};

TEST(StatusFooter, SaysWhileAnotherVexlorKeepsTheHistoryAndNoLonger) {
    // A Vexlor whose data folder another one took froze, and nowhere said why; then it said so
    // for good, also once the other one had quit and the history was nobody's.
    WindowWithHeldFolder w;
    ASSERT_TRUE(w.hold);
    TextLabel* history = w.view.footer()->historyLabel();
    EXPECT_TRUE(history->isHidden());
    w.state.startMonitoring();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return w.f.monitor->deliver(SystemMetrics::empty()); }));
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(history->isHidden());

    ASSERT_TRUE(w.held.anotherTakesIt());
    ASSERT_TRUE(w.f.monitor->deliver(SystemMetrics::empty()));
    ASSERT_TRUE(drainMainThread());
    ASSERT_FALSE(history->isHidden());
    EXPECT_EQ(history->text(), QStringLiteral("History kept by another Vexlor"));
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(history);
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->text(QAccessible::Name), QStringLiteral("History kept by another Vexlor"));
    EXPECT_TRUE(told->text(QAccessible::Description).startsWith(QStringLiteral("Another Vexlor")));
    EXPECT_TRUE(history->toolTip().contains(told->text(QAccessible::Description)));

    // The other one quits: the reading that takes the folder drops the line.
    w.held.anotherLetsGo();
    ASSERT_TRUE(w.f.monitor->deliver(SystemMetrics::empty()));
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(history->isHidden());
}

TEST(StatusFooter, SaysWhyNobodyKeepsTheHistoryWhileTheLockCannotBeMadeAndNoLonger) {
    // With a folder in the lock file's place the Vexlor wrote its history anyway; kept from
    // writing, it must say so, and why, or the history seems kept.
    WindowWithHeldFolder w;
    ASSERT_TRUE(w.hold);
    TextLabel* history = w.view.footer()->historyLabel();
    w.state.startMonitoring();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return w.f.monitor->deliver(SystemMetrics::empty()); }));
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(history->isHidden());

    auto guard = w.held.obstruct(HeldDataFolder::Obstacle::folder);
    ASSERT_TRUE(w.f.monitor->deliver(SystemMetrics::empty()));
    ASSERT_TRUE(drainMainThread());
    ASSERT_FALSE(history->isHidden());
    EXPECT_EQ(history->text(), QStringLiteral("History not kept: app.lock is a folder"));
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(history);
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->text(QAccessible::Name), history->text());
    const QString why = QString::fromStdString(w.held.lockFile + " is a folder. Vexlor keeps the history only while");
    EXPECT_TRUE(told->text(QAccessible::Description).startsWith(why)) << told->text(QAccessible::Description).toStdString();
    EXPECT_TRUE(history->toolTip().contains(told->text(QAccessible::Description)));

    // The footer and its help, light and dark.
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        Theme::applyAppearance(appearance);
        w.view.setPalette(Theme::palette(appearance));
        QCoreApplication::processEvents();
        writeScreenshot(w.view.footer(), "footer-history-not-kept", appearance);
        writeToolTipScreenshot(history->toolTip(), history->mapToGlobal(QPoint(0, 0)), history,
                               "footer-history-not-kept-help", appearance);
    }
    Theme::applyAppearance(std::nullopt);

    // A plain file there again: the reading that takes the folder drops the line.
    guard.reset();
    w.held.putBackAPlainFile();
    ASSERT_TRUE(w.f.monitor->deliver(SystemMetrics::empty()));
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(history->isHidden());
}

// ---- Top bar -----------------------------------------------------------------------------------------

TEST(MainWindow, KeyboardShortcutsSelectEveryTabAndOpenSettings) {
    Hub hub;
    int settingsOpened = 0;
    hub.services.setSettingsOpener([&] { ++settingsOpened; });
    MainWindowView view(hub.context);
    ASSERT_TRUE(activate(view));
    for (const HeltorTab tab : HeltorTab::allCases()) {
        const QKeyCombination key = tab.keyboardShortcut().qtKeyCombination();
        pressKey(view, key.key(), key.keyboardModifiers());
        EXPECT_EQ(hub.state.selection().selectedTab(), tab) << tab.shortcutLabel();
    }
    pressKey(view, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsOpened, 1);
    view.settingsButton()->click();
    EXPECT_EQ(settingsOpened, 2);

    // Labels in the desktop's words.
    EXPECT_EQ(view.tabStrip()->button(HeltorTab::cpu)->toolTip().contains(QStringLiteral("CPU (Ctrl+2)")), true);
    EXPECT_TRUE(view.settingsButton()->toolTip().contains(QStringLiteral("Settings (Ctrl+,)")));
}

TEST(MainWindow, SoundAndBluetoothComeFromTheMenuAndLeaveTheStripUnselected) {
    Hub hub;
    MainWindowView view(hub.context);
    MoreSectionsButton* more = view.tabStrip()->moreButton();
    const QList<QAction*> items = more->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Sound  Ctrl+Alt+1"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Bluetooth  Ctrl+Alt+2"));
    EXPECT_TRUE(items[0]->shortcut().isEmpty()) << "the window's shortcuts act, not the items'";
    EXPECT_EQ(more->accessibleName(), QStringLiteral("More sections"));

    items[1]->trigger();
    EXPECT_EQ(hub.state.selection().selectedTab(), HeltorTab::bluetooth);
    for (TabButton* b : view.tabStrip()->buttons()) EXPECT_FALSE(b->isSelected()) << b->tab().rawValue();
    EXPECT_TRUE(view.tabStrip()->selectionRect().isEmpty()) << "no capsule";
    EXPECT_EQ(more->accessibleName(), QStringLiteral("Bluetooth"));
    // Sound and Bluetooth sit in a scroll area, padded 20.
    auto* scroll = qobject_cast<QScrollArea*>(view.screen()->parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(view.screen()->parentWidget()->layout()->contentsMargins(), QMargins(20, 20, 20, 20));

    view.select(HeltorTab::cpu);
    EXPECT_EQ(more->accessibleName(), QStringLiteral("More sections"));
    EXPECT_TRUE(view.tabStrip()->button(HeltorTab::cpu)->isSelected());
    EXPECT_EQ(view.tabStrip()->selectionRect(), QRectF(view.tabStrip()->button(HeltorTab::cpu)->geometry()));
}

TEST(MainWindow, TheSearchFieldShowsOnTableTabsAndKeepsItsFilter) {
    Hub hub;
    MainWindowView view(hub.context);
    view.show();
    EXPECT_TRUE(view.searchField()->isHidden()) << "Overview has no table";
    view.select(HeltorTab::memory);
    ASSERT_FALSE(view.searchField()->isHidden());
    view.searchField()->lineEdit()->setFocus();
    view.searchField()->lineEdit()->insert(QStringLiteral("fire"));
    EXPECT_EQ(hub.state.selection().searchText(), "fire");
    view.select(HeltorTab::developer);
    EXPECT_TRUE(view.searchField()->isHidden());
    EXPECT_EQ(hub.state.selection().searchText(), "fire") << "leaving the table tabs keeps the filter";
    view.select(HeltorTab::gpu);
    EXPECT_EQ(view.searchField()->text(), QStringLiteral("fire"));
}

TEST(MainWindow, TheHardwareLineWaitsForTheFirstReading) {
    Hub hub;
    MainWindowView view(hub.context);
    EXPECT_EQ(view.hardwareLabel()->text(), QStringLiteral("Reading this computer…"));
    SystemMetrics reading = SystemMetrics::empty();
    reading.timestamp = hub.f.clock->now();
    reading.cpu.totalCores = 8;
    reading.cpu.chipModel = "AMD Ryzen 7 <b>7840U</b>";
    reading.memory.total = 16ull << 30;
    hub.state.updateMetrics(reading);
    EXPECT_EQ(view.hardwareLabel()->text(), QStringLiteral("AMD Ryzen 7 <b>7840U</b> · 8 cores · 16 GB"));
}

TEST(MainWindow, ADoubleClickOnTheTopBarMaximizesAndRestores) {
    Hub hub;
    MainWindowView view(hub.context);
    view.resize(1120, 780);
    view.show();
    QCoreApplication::processEvents();
    // Just left of the tab strip: empty bar. The click lands on whatever lies there and, taken
    // by no control, reaches the bar.
    const QPoint empty(view.tabStrip()->geometry().left() - 4, 6);
    QWidget* target = view.topBar()->childAt(empty);
    if (!target) target = view.topBar();
    ASSERT_EQ(qobject_cast<QAbstractButton*>(target), nullptr);
    const QPointF local = target->mapFrom(view.topBar(), QPointF(empty));
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, local, target->mapToGlobal(local), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &doubleClick);
    EXPECT_TRUE(view.isMaximized());
    QApplication::sendEvent(target, &doubleClick);
    EXPECT_FALSE(view.isMaximized());
    // A click on a tab is the tab's, never the window's.
    TabButton* tab = view.tabStrip()->button(HeltorTab::disk);
    const QPointF centre(tab->width() / 2.0, tab->height() / 2.0);
    QMouseEvent onTab(QEvent::MouseButtonDblClick, centre, tab->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(tab, &onTab);
    EXPECT_FALSE(view.isMaximized());
}

TEST(MainWindow, WithMotionTheSelectionGlidesAndTheScreensCrossFade) {
    Hub hub;
    MotionOn motion;
    MainWindowView view(hub.context);
    view.resize(1120, 780);
    view.show();
    QCoreApplication::processEvents();
    view.tabStrip()->button(HeltorTab::disk)->click();
    EXPECT_EQ(hub.state.selection().selectedTab(), HeltorTab::disk);
    EXPECT_TRUE(view.tabStrip()->isGliding());
    ASSERT_NE(view.crossFade(), nullptr);
    EXPECT_NE(view.tabStrip()->selectionRect(), QRectF(view.tabStrip()->button(HeltorTab::disk)->geometry()));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !view.tabStrip()->isGliding() && !view.crossFade(); }));
    EXPECT_EQ(view.tabStrip()->selectionRect(), QRectF(view.tabStrip()->button(HeltorTab::disk)->geometry()));
}

TEST(MainWindow, EscapeClosesTheInspectorUnlessTheSearchFieldHasFocus) {
    Hub hub;
    hub.scan(snapshotOf({app("org.example.Notes", "Notes", 3, 1 << 20)}, 3));
    MainWindowView view(hub.context);
    auto* host = qobject_cast<InspectorHost*>(openOn(hub, view, HeltorTab::cpu));
    ASSERT_NE(host, nullptr);

    // What a table row does.
    hub.state.selection().setInspectedAppID("org.example.Notes");
    ASSERT_NE(host->inspector(), nullptr);
    view.searchField()->lineEdit()->setFocus();
    view.searchField()->lineEdit()->insert(QStringLiteral("no"));
    pressKey(view, Qt::Key_Escape);
    EXPECT_EQ(hub.state.selection().searchText(), "") << "the field took Escape";
    EXPECT_EQ(hub.state.selection().inspectedAppID(), std::optional<std::string>("org.example.Notes"));
    ASSERT_FALSE(view.searchField()->isFocused());
    pressKey(view, Qt::Key_Escape);
    EXPECT_EQ(hub.state.selection().inspectedAppID(), std::nullopt);
    EXPECT_EQ(host->inspector(), nullptr);
}

TEST(MainWindow, ScreensWithoutTheInspectorNeverShowIt) {
    Hub hub;
    hub.scan(snapshotOf({app("a", "A", 3)}, 3));
    MainWindowView view(hub.context);
    for (const HeltorTab tab : {HeltorTab::developer, HeltorTab::history, HeltorTab::sound}) {
        hub.state.selection().setSelectedTab(tab);
        hub.state.selection().setInspectedAppID("a");
        EXPECT_EQ(view.findChild<AppInspector*>(), nullptr) << tab.rawValue();
    }
    // A tab change closes an open inspector; coming back shows none.
    hub.state.selection().setSelectedTab(HeltorTab::memory);
    hub.state.selection().setInspectedAppID("a");
    ASSERT_NE(qobject_cast<InspectorHost*>(view.screen())->inspector(), nullptr);
    hub.state.selection().setSelectedTab(HeltorTab::overview);
    hub.state.selection().setSelectedTab(HeltorTab::memory);
    EXPECT_EQ(qobject_cast<InspectorHost*>(view.screen())->inspector(), nullptr);
}

// ---- Accessibility ---------------------------------------------------------------------------------

TEST(MainWindow, TheAccessibleTreeNamesTabsMenuSearchFooterAndSettings) {
    Hub hub;
    hub.f.engine->list = {insight("Memory is under pressure", 100)};
    hub.scan(snapshotOf({app("a", "A", 5)}, 90, 2));
    hub.state.selection().setSelectedTab(HeltorTab::network);
    MainWindowView view(hub.context);
    view.resize(1120, 780);
    view.show();
    QCoreApplication::processEvents();
    const auto nodes = accessibleInterfaces(&view);

    for (const HeltorTab tab : HeltorTab::primary()) {
        QAccessibleInterface* node = named(nodes, titleOf(tab));
        ASSERT_NE(node, nullptr) << tab.rawValue();
        // The stand-in is named by its tab too; the page tab is the button.
        if (node->role() != QAccessible::PageTab) {
            node = nullptr;
            for (auto* n : nodes) {
                if (n->role() == QAccessible::PageTab && n->text(QAccessible::Name) == titleOf(tab)) node = n;
            }
        }
        ASSERT_NE(node, nullptr) << tab.rawValue();
        EXPECT_EQ(node->state().selected, tab == HeltorTab::network) << tab.rawValue();
    }
    QAccessibleInterface* more = named(nodes, QStringLiteral("More sections"));
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->role(), QAccessible::ButtonMenu);
    QAccessibleInterface* settings = named(nodes, QStringLiteral("Settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->role(), QAccessible::Button);
    // The search field by its placeholder's words, which typed text hides.
    QAccessibleInterface* search = named(nodes, QStringLiteral("Filter apps"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->role(), QAccessible::EditableText);
    for (const QString& text : {QStringLiteral("1 apps · 90 processes"), QStringLiteral("2 system processes not measurable"),
                                QStringLiteral("Memory is under pressure"), QStringLiteral("Every 2 s")}) {
        EXPECT_NE(named(nodes, text), nullptr) << text.toStdString();
    }
    QAccessibleInterface* unmeasurable = named(nodes, QStringLiteral("2 system processes not measurable"));
    EXPECT_TRUE(unmeasurable->text(QAccessible::Description).startsWith(QStringLiteral("Linux")));
    QAccessibleInterface* insightButton = named(nodes, QStringLiteral("Memory is under pressure"));
    EXPECT_EQ(insightButton->role(), QAccessible::Button);
}

// Every stack of pages in the window (the screen area, Developer's sections and the lists in them,
// History's chart) is read as the page it shows, by that page's name, or else as a plain
// container: never a nameless "layered pane", which a screen reader says as such on entering it.
// The screen area is named by the tab shown, so the screen is named as the focus comes into it.
TEST(MainWindowScreenReader, EveryStackOfPagesIsReadAsThePageItShows) {
    Hub hub;
    hub.scan(snapshotOf({app("a", "Alpha", 30, 1 << 20, 3)}, 3));
    MainWindowView view(hub.context);
    const auto settle = [] { ASSERT_TRUE(drainMainThread()); };
    const auto check = [&](std::string_view where) {
        for (const AccessibleNode& node : accessibleTree(QAccessible::queryAccessibleInterface(&view), true)) {
            if (node.role == QAccessible::LayeredPane) {
                EXPECT_FALSE(node.name.isEmpty()) << where << ": " << node.path.toStdString();
            }
        }
    };
    for (const HeltorTab tab : HeltorTab::allCases()) {
        ASSERT_NE(openOn(hub, view, tab), nullptr);
        settle();
        check(tab.rawValue());
        if (tab == HeltorTab::developer) {
            for (const DeveloperSection section : DeveloperSection::allCases()) {
                hub.state.selection().setDeveloperSection(section);
                settle();
                check(section.rawValue());
            }
        }
        view.settingsButton()->setFocus(Qt::TabFocusReason);
        const std::vector<Ancestor> left = whereTheFocusIs(view.settingsButton());
        ScreenReaderListening reader;
        pressKey(view, Qt::Key_Tab);
        settle();
        ASSERT_EQ(reader.focusEvents().size(), 1u) << tab.rawValue();
        // A screen with no control of its own here (Sound without a sound server) is passed over.
        QWidget* now = QApplication::focusWidget();
        if (view.topBar()->isAncestorOf(now) || view.footer()->isAncestorOf(now)) continue;
        EXPECT_EQ(placesEntered(left, reader.focusEvents().front()).value(0).toStdString(), titleOf(tab).toStdString())
            << tab.rawValue() << ": " << describe(reader.focusEvents().front());
    }
}

// A picker that chooses what a screen shows (Developer's sections, History's metric) is one kind of
// control, read with one role: a page tab list whose chosen tab is selected.
TEST(MainWindowScreenReader, ThePickersOfWhatAScreenShowsShareOneRole) {
    Hub hub;
    MainWindowView view(hub.context);
    const auto pickerOn = [&](HeltorTab tab, const QString& name) -> const AccessibleNode* {
        static std::vector<AccessibleNode> tree;
        openOn(hub, view, tab);
        tree = accessibleTree(QAccessible::queryAccessibleInterface(view.screen()));
        for (const AccessibleNode& node : tree) {
            if (node.name == name && node.iface->object() && qobject_cast<SegmentedControl*>(node.iface->object())) {
                return &node;
            }
        }
        return nullptr;
    };
    for (const auto& [tab, name, chosen] : {std::tuple{HeltorTab::developer, "Section", "Projects"},
                                            std::tuple{HeltorTab::history, "Metric", "CPU"}}) {
        SCOPED_TRACE(name);
        const AccessibleNode* picker = pickerOn(tab, QString::fromLatin1(name));
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->role, QAccessible::PageTabList);
        QStringList selected;
        for (int i = 0; i < picker->iface->childCount(); ++i) {
            QAccessibleInterface* segment = picker->iface->child(i);
            EXPECT_EQ(segment->role(), QAccessible::PageTab) << segment->text(QAccessible::Name).toStdString();
            if (segment->state().selected) selected << segment->text(QAccessible::Name);
        }
        EXPECT_EQ(selected, QStringList{QString::fromLatin1(chosen)});
    }
}

// ---- Keyboard ---------------------------------------------------------------------------------------

// Tab walks the window as drawn on every tab: the strip with "More sections" after Diagnosis,
// the search field (with a filter typed, and so its clear button) where there is one, Settings,
// the screen and the footer last; each stop shows the keyboard focus. An open inspector is walked
// after the screen it lies over, before the footer, and the tiles it covers are passed over; its
// confirmation and the result alert are walked as drawn too.
TEST(MainWindowKeyboard, TabWalksEveryTabTheInspectorAndItsDialogsInDrawnOrder) {
    Hub hub;
    const AppGroup firefox = firefoxRunningOn(hub, 2);
    hub.scan(snapshotOf({firefox, app("macOS", "System", 12, 900ull << 20, 140, AppGroupKind::system),
                         app("org.gnome.Terminal", "Terminal", 1, 90ull << 20, 2)},
                        300));
    MainWindowView view(hub.context);
    // The light palette, which the application sets when the desktop states no preference.
    view.setPalette(Theme::palette(Appearance::light));
    view.resize(1120, 780);
    view.show();
    view.searchField()->setText(QStringLiteral("fire"));
    for (const HeltorTab tab : HeltorTab::allCases()) {
        hub.state.selection().setSelectedTab(tab);
        ASSERT_TRUE(drainMainThread());
        SCOPED_TRACE(tab.rawValue());
        EXPECT_TRUE(tabFollowsDrawnOrder(view));
    }

    hub.state.selection().setSelectedTab(HeltorTab::cpu);
    hub.state.selection().setInspectedAppID(firefox.id);
    ASSERT_TRUE(drainMainThread());
    auto* host = qobject_cast<InspectorHost*>(view.screen());
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->inspector(), nullptr);
    host->inspector()->toggleProcess(4100);
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(tabFollowsDrawnOrder(view));

    host->inspector()->quitButton()->click();
    QMessageBox* question = host->inspector()->confirmation()->dialog();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(tabFollowsDrawnOrder(*question));
    question->findChild<QPushButton*>(QStringLiteral("ConfirmButton"))->click();
    QMessageBox* result = host->inspector()->confirmation()->resultAlert();
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(tabFollowsDrawnOrder(*result));
    result->close();
    hub.services.setRunningApplications(nullptr);
}

// A control that opens another tab (an Overview tile, the footer's finding, a tab's shortcut
// pressed on the screen, in its inspector or on another tab of the strip) hands the focus to the
// selected tab, and a screen reader hears of that tab alone: it names the screen now shown, and
// Tab leads from it into the screen. The old screen goes with the control that had the focus.
TEST(MainWindowKeyboard, AControlThatOpensATabHandsTheFocusToThatTab) {
    Hub hub;
    hub.f.engine->list = {insight("Memory is under pressure", 100)};
    hub.scan(snapshotOf({app("a", "Alpha", 30, 1 << 20, 3)}, 3));
    MainWindowView view(hub.context);
    ASSERT_NE(openOn(hub, view, HeltorTab::overview), nullptr);
    struct Case {
        const char* what;
        HeltorTab from;
        std::function<QWidget*()> control;
        QKeyCombination key;
        HeltorTab opens;
    };
    const auto overviewBlock = [&view](HeltorTab tab) {
        for (auto* block : view.screen()->findChildren<OverviewBlock*>()) {
            if (block->tab() == tab) return static_cast<QWidget*>(block);
        }
        return static_cast<QWidget*>(nullptr);
    };
    const std::vector<Case> cases = {
        {"an Overview tile", HeltorTab::overview, [&] { return overviewBlock(HeltorTab::memory); }, Qt::Key_Space,
         HeltorTab::memory},
        {"the footer's finding", HeltorTab::cpu, [&] { return view.footer()->findChild<QWidget*>(QStringLiteral("FooterInsight")); },
         Qt::Key_Return, HeltorTab::diagnosis},
        {"a tab's shortcut on the screen", HeltorTab::cpu,
         [&] { return static_cast<QWidget*>(view.screen()->findChild<ProcessTableView*>()); },
         HeltorTab(HeltorTab::disk).keyboardShortcut().qtKeyCombination(), HeltorTab::disk},
        {"a secondary tab's shortcut on the screen", HeltorTab::cpu,
         [&] { return static_cast<QWidget*>(view.screen()->findChild<ProcessTableView*>()); },
         HeltorTab(HeltorTab::sound).keyboardShortcut().qtKeyCombination(), HeltorTab::sound},
        {"a tab's shortcut on another tab of the strip", HeltorTab::overview,
         [&] { return view.tabStrip()->button(HeltorTab::overview); },
         HeltorTab(HeltorTab::cpu).keyboardShortcut().qtKeyCombination(), HeltorTab::cpu},
        {"a secondary tab's shortcut on a tab of the strip", HeltorTab::cpu,
         [&] { return view.tabStrip()->button(HeltorTab::cpu); },
         HeltorTab(HeltorTab::bluetooth).keyboardShortcut().qtKeyCombination(), HeltorTab::bluetooth},
        {"a tab's shortcut in the inspector, which closes with the screen", HeltorTab::cpu,
         [&] {
             hub.state.selection().setInspectedAppID("a");
             return static_cast<QWidget*>(qobject_cast<InspectorHost*>(view.screen())->inspector()->closeButton());
         },
         HeltorTab(HeltorTab::overview).keyboardShortcut().qtKeyCombination(), HeltorTab::overview},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hub.state.selection().setSelectedTab(c.from);
        ASSERT_TRUE(drainMainThread());
        QWidget* control = c.control();
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::TabFocusReason);
        ScreenReaderListening reader;
        pressKey(view, c.key.key(), c.key.keyboardModifiers());
        ASSERT_TRUE(drainMainThread());
        ASSERT_EQ(hub.state.selection().selectedTab(), c.opens);
        QWidget* tab = view.tabStrip()->button(c.opens);
        if (!tab) tab = view.tabStrip()->moreButton();
        EXPECT_EQ(QApplication::focusWidget(), tab);
        EXPECT_EQ(focuswalk::focusHeardWrongly(reader.focusEvents(), QApplication::focusWidget()), "");
    }
}

// A tab's shortcut, from any stop of the window on any tab (the filter field, Settings, the
// footer and an open inspector among them), takes the focus to the tab it selects, and a screen
// reader hears that tab alone, by its name: the screen it now shows. With the inspector open,
// every stop presses each of the twelve shortcuts; on each tab, every stop presses one, the
// twelve in turn.
TEST(MainWindowKeyboard, EveryTabShortcutFromEveryStopTellsTheScreenItOpens) {
    Hub hub;
    const AppGroup firefox = firefoxRunningOn(hub, 2);
    hub.scan(snapshotOf({firefox, app("org.gnome.Terminal", "Terminal", 1, 90ull << 20, 2)}, 300));
    MainWindowView view(hub.context);
    view.resize(1120, 780);
    view.searchField()->setText(QStringLiteral("fire"));
    std::vector<PlaceKey> keys;
    for (const HeltorTab tab : HeltorTab::allCases()) {
        keys.push_back({tab.keyboardShortcut().qtKeyCombination(), [tab] { return titleOf(tab); }});
    }
    // The screens taken off go as they do in the running application, or the window fills up
    // with them over the hundreds of changes.
    const auto settle = [] {
        ASSERT_TRUE(drainMainThread());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    std::set<std::string> parts;
    const auto partOf = [&view](QWidget* stop) {
        const auto inside = [stop](const QWidget* part) { return part && (part == stop || part->isAncestorOf(stop)); };
        if (inside(view.tabStrip()->moreButton())) return "More sections";
        if (inside(view.tabStrip())) return "the strip";
        if (inside(view.searchField())) return "the filter field";
        if (inside(view.settingsButton())) return "Settings";
        if (inside(view.footer())) return "the footer";
        if (inside(view.findChild<AppInspector*>())) return "the inspector";
        return "the screen";
    };
    EXPECT_TRUE(everyPlaceKeyIsToldFromEveryStop(
        view,
        [&] {
            hub.state.selection().setSelectedTab(HeltorTab::memory);
            hub.state.selection().setInspectedAppID(firefox.id);
            settle();
        },
        [&](QWidget* stop, std::size_t) {
            parts.insert(partOf(stop));
            return keys;
        },
        settle));
    EXPECT_EQ(parts.size(), 7u) << "a part of the window without a stop";

    std::size_t turn = 0;
    for (const HeltorTab tab : HeltorTab::allCases()) {
        SCOPED_TRACE(tab.rawValue());
        EXPECT_TRUE(everyPlaceKeyIsToldFromEveryStop(
            view, [&] { hub.state.selection().setSelectedTab(tab); settle(); },
            [&](QWidget*, std::size_t) { return std::vector<PlaceKey>{keys[turn++ % keys.size()]}; }, settle));
    }
    hub.services.setRunningApplications(nullptr);
}

// A screen taken off at a tab change stays, out of the window's screen area and hidden, until the
// next change: a screen reader that asks about the control the focus left as it tells the tab the
// focus went to (where it was, what it was in) still finds that control.
TEST(MainWindowScreenReader, TheControlATabShortcutLeftStillAnswersUntilTheNextChange) {
    Hub hub;
    MainWindowView view(hub.context);
    auto* developer = qobject_cast<DeveloperScreen*>(openOn(hub, view, HeltorTab::developer));
    ASSERT_NE(developer, nullptr);
    QPointer<QWidget> left = developer->refreshButton();
    left->setFocus(Qt::TabFocusReason);
    const auto settle = [] {
        ASSERT_TRUE(drainMainThread());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    pressKey(view, Qt::Key_9, Qt::ControlModifier);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), view.tabStrip()->button(HeltorTab::history));
    ASSERT_FALSE(left.isNull()) << "the control the focus left went with its screen";
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(left.data());
    ASSERT_NE(element, nullptr);
    int depth = 0;
    for (QAccessibleInterface* e = element; e && e->object() != &view; e = e->parent()) ++depth;
    EXPECT_GT(depth, 1) << "its place is still there to ask for";
    EXPECT_FALSE(left->isVisible());
    EXPECT_FALSE(view.screen()->isAncestorOf(left.data()));

    pressKey(view, Qt::Key_1, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(left.isNull()) << "kept past the next change";
}

// A panel opened on request (Space on the Busiest App tile, Inspect in a row's menu) takes the
// focus on its first control; one opened because the table's selection moved leaves it in the
// table. Closed (Escape, its button), it gives the focus back to the control it was opened from,
// or where that has gone, to the nearest named control of the screen. A screen reader hears of
// each move, and only of the control the focus lands on.
TEST(MainWindowKeyboard, TheInspectorTakesTheFocusWhenAskedForAndGivesItBack) {
    Hub hub;
    hub.scan(snapshotOf({app("a", "Alpha", 30, 1 << 20, 3), app("b", "Beta", 3, 1 << 20, 2)}, 5));
    MainWindowView view(hub.context);
    auto* host = qobject_cast<InspectorHost*>(openOn(hub, view, HeltorTab::cpu));
    ASSERT_NE(host, nullptr);
    StatTile* busiest = nullptr;
    for (auto* tile : host->findChildren<StatTile*>()) {
        if (tile->accessibleLabel().startsWith(QStringLiteral("Busiest App"))) busiest = tile;
    }
    ASSERT_NE(busiest, nullptr);
    ProcessTableView* table = host->findChild<ProcessTableView*>();
    ASSERT_NE(table, nullptr);

    struct Step {
        const char* what;
        QWidget* from;  // none: the panel's close button
        std::function<void()> act;
        std::function<QWidget*()> focus;  // where the focus is then, the only control told of
        std::function<void()> before = {};
        bool moves = true;                // false: the focus stays, and nothing else is told
    };
    const auto panel = [host] { return host->inspector(); };
    const auto closeButton = [host] { return static_cast<QWidget*>(host->inspector()->closeButton()); };
    const auto press = [&view](Qt::Key key) { return [&view, key] { pressKey(view, key); }; };
    // A row's menu, opened and closed on its Inspect entry: the window stays active (this platform
    // moves activation to the menu while it is open), then the entry acts.
    QPointer<QAction> inspect;
    const auto openRowMenu = [&] {
        QMenu* menu = host->findChild<ProcessTable*>()->openContextMenu(0, QPoint());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("Inspect")) inspect = action;
        }
        menu->hide();
        ASSERT_TRUE(drainMainThread());
        ASSERT_TRUE(activate(view));
    };
    const std::vector<Step> steps = {
        {"Space on the tile", busiest, press(Qt::Key_Space), closeButton},
        {"Escape", nullptr, press(Qt::Key_Escape), [busiest] { return busiest; }},
        {"Down in the table", table, press(Qt::Key_Down), [table] { return table; }, {}, false},
        {"its close button", nullptr, press(Qt::Key_Space), [table] { return table; }},
        {"Inspect in a row's menu", table, [&] { inspect->trigger(); }, closeButton, openRowMenu},
        {"Escape after Inspect", nullptr, press(Qt::Key_Escape), [table] { return table; }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.from) step.from->setFocus(Qt::TabFocusReason);
        if (!step.from && panel()) closeButton()->setFocus(Qt::TabFocusReason);
        if (step.before) step.before();
        ScreenReaderListening reader;
        step.act();
        ASSERT_TRUE(drainMainThread());
        EXPECT_EQ(QApplication::focusWidget(), step.focus());
        if (step.moves) {
            EXPECT_EQ(focuswalk::focusHeardWrongly(reader.focusEvents(), QApplication::focusWidget()), "");
        } else {
            ASSERT_NE(panel(), nullptr);
            for (const HeardEvent& e : reader.focusEvents()) EXPECT_EQ(e.object, table) << describe(e);
        }
    }

    // Opened from a row of another screen (the Overview's top consumers), the panel comes with its
    // tab; the row has gone with its screen, so Escape takes the focus to the nearest named control
    // of the screen the panel lies on.
    hub.state.selection().setSelectedTab(HeltorTab::overview);
    ASSERT_TRUE(drainMainThread());
    ConsumerRow* row = nullptr;
    for (auto* r : view.screen()->findChildren<ConsumerRow*>()) {
        if (!row && r->isVisible()) row = r;
    }
    ASSERT_NE(row, nullptr);
    row->setFocus(Qt::TabFocusReason);
    ScreenReaderListening reader;
    pressKey(view, Qt::Key_Space);
    ASSERT_TRUE(drainMainThread());
    auto* opened = qobject_cast<InspectorHost*>(view.screen());
    ASSERT_TRUE(opened && opened->inspector());
    EXPECT_EQ(QApplication::focusWidget(), opened->inspector()->closeButton());
    ASSERT_FALSE(reader.focusEvents().empty());
    EXPECT_EQ(reader.focusEvents().back().object, opened->inspector()->closeButton()) << "the last word is the panel's";
    reader.forget();
    pressKey(view, Qt::Key_Escape);
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(onANamedControlOf(view.screen()));
    EXPECT_EQ(focuswalk::focusHeardWrongly(reader.focusEvents(), QApplication::focusWidget()), "");
}

// The inspector asked for is entered as a place of its own, named by the app it shows: from a tile
// of the screen a screen reader hears the app before the panel's first control, and from a row of
// the Overview, which opens it on another tab, the tab too. Told as one focus, the first control's.
TEST(MainWindowScreenReader, TheInspectorAskedForIsEnteredWithTheAppAndTheTabItOpenedOn) {
    Hub hub;
    hub.scan(snapshotOf({app("a", "Alpha", 30, 1 << 20, 3), app("b", "Beta", 3, 1 << 20, 2)}, 5));
    MainWindowView view(hub.context);
    struct Case {
        const char* what;
        HeltorTab from;
        std::function<QWidget*()> control;
    };
    const std::vector<Case> cases = {
        {"the Busiest App tile", HeltorTab::cpu,
         [&]() -> QWidget* {
             for (auto* tile : view.screen()->findChildren<StatTile*>()) {
                 if (tile->accessibleLabel().startsWith(QStringLiteral("Busiest App"))) return tile;
             }
             return nullptr;
         }},
        {"a row of the Overview's top consumers", HeltorTab::overview,
         [&]() -> QWidget* {
             for (auto* row : view.screen()->findChildren<ConsumerRow*>()) {
                 if (row->isVisible() && row->accessibleName().contains(QStringLiteral("Alpha"))) return row;
             }
             return nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(openOn(hub, view, c.from), nullptr);
        ASSERT_TRUE(drainMainThread());
        QWidget* control = c.control();
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::TabFocusReason);
        const std::vector<Ancestor> left = whereTheFocusIs(control);
        ScreenReaderListening reader;
        pressKey(view, Qt::Key_Space);
        ASSERT_TRUE(drainMainThread());
        auto* host = qobject_cast<InspectorHost*>(view.screen());
        ASSERT_TRUE(host && host->inspector());
        ASSERT_EQ(QApplication::focusWidget(), host->inspector()->closeButton());
        ASSERT_EQ(focuswalk::focusHeardWrongly(reader.focusEvents(), QApplication::focusWidget()), "");
        QStringList expected;
        const HeltorTab now = hub.state.selection().selectedTab();
        if (now != c.from) expected << titleOf(now);
        expected << QStringLiteral("Alpha");
        EXPECT_EQ(placesEntered(left, reader.focusEvents().front()).join(u'/').toStdString(),
                  expected.join(u'/').toStdString());
        hub.state.selection().setInspectedAppID(std::nullopt);
    }
}

// Under a window manager the window that opened a dialog comes back once the dialog has closed,
// and what the dialog began may have changed the screen meanwhile: Erase History leaves the button
// that opened it nothing to do (it keeps the focus, held: ControlHold.h), a stopped process's card
// goes while its result is up, or the whole panel shows that its app has gone. The focus stays on
// a named control of the screen, and only that is told (it went to the strip's first tab, or to a
// nameless filler).
TEST(MainWindowKeyboard, AControlGoneWhileItsDialogWasUpLeavesTheFocusOnItsScreen) {
    const Date now = Date::fromUnix(1'700'000'000);
    // A process of ours that has already gone: the stop is never sent, and says so.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const AppGroup stopped = appOf("process:sleeper", "sleeper", {process(gone, "sleeper", 1, 1 << 20, 7)}, AppGroupKind::process);
    const AppGroup stillThere =
        appOf("process:sleeper", "sleeper", {process(gone + 1, "sleeper", 1, 1 << 20, 7)}, AppGroupKind::process);

    const auto history = [](MainWindowView& view) { return view.findChild<HistoryScreen*>(); };
    const auto inspector = [](MainWindowView& view) { return qobject_cast<InspectorHost*>(view.screen())->inspector(); };
    const auto confirmStop = [&](MainWindowView& view) {
        AppActionConfirmation* confirmation = inspector(view)->confirmation();
        ASSERT_NE(confirmation->dialog(), nullptr);
        confirmation->dialog()->findChild<QPushButton*>(QStringLiteral("ConfirmButton"))->click();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return confirmation->resultAlert() != nullptr; }));
        confirmation->resultAlert()->findChild<QPushButton*>()->click();
    };
    struct Case {
        const char* what;
        HeltorTab tab;
        std::function<QWidget*(MainWindowView&)> opener;   // the control that opens the dialog
        std::function<void(MainWindowView&)> confirm;      // the dialog answered, and what followed
        std::function<void(Hub&)> change;                  // what the screen then shows
    };
    const std::vector<Case> cases = {
        {"Erase History", HeltorTab::history, [&](MainWindowView& view) { return history(view)->clearButton(); },
         [&](MainWindowView& view) {
             QMessageBox* box = history(view)->eraseConfirmation();
             ASSERT_NE(box, nullptr);
             for (QAbstractButton* b : box->buttons()) {
                 if (box->buttonRole(b) == QMessageBox::DestructiveRole) b->click();
             }
         },
         [](Hub& hub) { ASSERT_TRUE(pumpMainThreadUntil([&] { return hub.state.readings().historicalSamples().empty(); })); }},
        {"a stop's result", HeltorTab::cpu, [&](MainWindowView& view) { return inspector(view)->stopButton(); }, confirmStop,
         [&](Hub& hub) { hub.scan(snapshotOf({stillThere}, 1)); }},
        {"a stop's result, the app's last process", HeltorTab::cpu,
         [&](MainWindowView& view) { return inspector(view)->stopButton(); }, confirmStop,
         [&](Hub& hub) { hub.scan(snapshotOf({}, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hub hub({{now.addingSeconds(-600), 0.9, 0.2}, {now.addingSeconds(-300), 0.1, 0.2}});
        hub.scan(snapshotOf({stopped}, 1));
        MainWindowView view(hub.context);
        ASSERT_NE(openOn(hub, view, c.tab), nullptr);
        if (c.tab == HeltorTab::cpu) {
            hub.state.selection().setInspectedAppID(stopped.id);
            inspector(view)->toggleProcess(gone);
        }
        QWidget* opener = c.opener(view);
        ASSERT_TRUE(opener && opener->isVisible() && opener->isEnabled());
        opener->setFocus(Qt::TabFocusReason);
        pressKey(view, Qt::Key_Space);
        c.confirm(view);
        c.change(hub);
        ASSERT_TRUE(drainMainThread());
        const bool held = opener->isVisible() && isHeld(opener);
        ASSERT_TRUE(held || !(opener->isVisible() && opener->isEnabled())) << "what opened the dialog still acts";
        ASSERT_NE(QApplication::activeWindow(), &view);
        ScreenReaderListening reader;
        QApplication::setActiveWindow(&view);
        EXPECT_TRUE(onANamedControlOf(view.screen()));
        if (held) {
            EXPECT_EQ(QApplication::focusWidget(), opener) << "a held control keeps the focus";
        }
        EXPECT_EQ(focuswalk::focusHeardWrongly(reader.focusEvents(), QApplication::focusWidget()), "");
    }
}

// ---- What a screen reader is told ---------------------------------------------------------------

// Escape in "Filter apps" empties it and lets the focus go from it, to the window: a screen reader
// is not told of the field once more as it goes, only of the window that has the focus after it.
TEST(MainWindowScreenReader, EscapeInTheFilterFieldDoesNotAnnounceTheFieldAgain) {
    Hub hub;
    hub.state.selection().setSelectedTab(HeltorTab::cpu);
    MainWindowView view(hub.context);
    view.setWindowTitle(QStringLiteral("Vexlor"));  // as the application's window is named
    view.resize(1120, 780);
    ASSERT_TRUE(activate(view));
    pressKey(view, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* field = view.searchField()->lineEdit();
    ASSERT_EQ(QApplication::focusWidget(), field);
    field->insert(QStringLiteral("fire"));
    ScreenReaderListening reader;
    pressKey(view, Qt::Key_Escape);
    QCoreApplication::processEvents();
    ASSERT_FALSE(view.searchField()->isFocused());
    EXPECT_EQ(hub.state.selection().searchText(), "");
    EXPECT_EQ(focuswalk::focusHeardWrongly(reader.focusEvents(), QApplication::focusWidget()), "");
    // Shown again, the window gives the focus to its first control, as one with nothing focused.
    view.hide();
    ASSERT_TRUE(activate(view));
    EXPECT_NE(QApplication::focusWidget(), &view);
    EXPECT_TRUE(isFocusStop(QApplication::focusWidget()));
}

// A text field the keyboard comes to (Ctrl+F, Tab, Shift+Tab; empty or holding a filter) is told
// by its focus before anything else of it: Qt's field selects its text as the focus comes in, and
// a selection or caret told first makes a screen reader take the field as announced and say
// nothing of it.
TEST(MainWindowScreenReader, TheFilterFieldIsToldByItsFocusFirst) {
    Hub hub;
    hub.state.selection().setSelectedTab(HeltorTab::cpu);
    MainWindowView view(hub.context);
    view.resize(1120, 780);
    ASSERT_TRUE(activate(view));
    QLineEdit* field = view.searchField()->lineEdit();
    QWidget* settings = view.findChild<QWidget*>(QStringLiteral("SettingsButton"));
    QWidget* clear = nullptr;
    for (QWidget* w : view.searchField()->findChildren<QWidget*>()) {
        if (w->accessibleName() == QStringLiteral("Clear search")) clear = w;
    }
    ASSERT_NE(clear, nullptr);
    struct Case {
        const char* what;
        QString text;
        QWidget* from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const std::vector<Case> cases = {
        {"Ctrl+F, empty", {}, nullptr, Qt::Key_F, Qt::ControlModifier},
        {"Ctrl+F, with a filter", QStringLiteral("fire"), nullptr, Qt::Key_F, Qt::ControlModifier},
        {"Shift+Tab from Settings", {}, settings, Qt::Key_Backtab, Qt::ShiftModifier},
        {"Shift+Tab from Clear search", QStringLiteral("fire"), clear, Qt::Key_Backtab, Qt::ShiftModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hub.state.selection().setSearchText(c.text.toStdString());
        ASSERT_TRUE(drainMainThread());
        if (c.from) {
            c.from->setFocus(Qt::TabFocusReason);
        } else {
            view.setFocus(Qt::OtherFocusReason);
        }
        ScreenReaderListening reader;
        pressKey(view, c.key, c.modifiers);
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), field);
        std::vector<HeardEvent> ofField;
        for (const HeardEvent& e : reader.heard()) {
            if (e.object == field) ofField.push_back(e);
        }
        ASSERT_FALSE(ofField.empty());
        EXPECT_EQ(ofField.front().type, QAccessible::Focus) << describe(ofField);
        EXPECT_EQ(focuswalk::focusHeardWrongly(reader.focusEvents(), field), "");
    }
}

// "More sections" opened by the keyboard: the focus goes to the menu's first item, and a screen
// reader is told so; a choice brings the focus back to the button once, under the name of the
// section chosen, told once the window has the keyboard back. The desktop gives it back a moment
// after the menu closes, and a screen reader drops a focus told before then as the closed menu's,
// naming only the window ("Vexlor frame.").
TEST(MainWindowScreenReader, MoreSectionsAnnouncesItsFirstItemAndReturnsUnderTheChosenName) {
    Hub hub;
    MainWindowView view(hub.context);
    view.resize(1120, 780);
    ASSERT_TRUE(activate(view));
    MoreSectionsButton* more = view.tabStrip()->moreButton();
    more->setFocus(Qt::TabFocusReason);
    ScreenReaderListening reader;
    pressKey(view, Qt::Key_Space);
    QCoreApplication::processEvents();
    QMenu* menu = more->menu();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->activeAction(), menu->actions().value(0));
    const std::vector<HeardEvent> opened = reader.focusEvents();
    ASSERT_EQ(opened.size(), 1u) << describe(reader.heard());
    EXPECT_EQ(opened.front().object, menu);
    EXPECT_EQ(opened.front().child, 0);
    EXPECT_EQ(opened.front().name, menu->actions().value(0)->text());

    reader.forget();
    QKeyEvent choose(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(menu, &choose);
    QCoreApplication::processEvents();
    ASSERT_EQ(hub.state.selection().selectedTab(), HeltorTab::sound);
    ASSERT_EQ(QApplication::focusWidget(), more);
    ASSERT_EQ(more->accessibleName(), QStringLiteral("Sound"));
    // The desktop gives the window the keyboard back.
    view.windowHandle()->requestActivate();
    ASSERT_TRUE(drainMainThread());
    ASSERT_EQ(QGuiApplication::focusWindow(), view.windowHandle());
    EXPECT_EQ(focuswalk::focusHeardWrongly(reader.focusEvents(), more), "");
    const std::vector<HeardEvent>& heard = reader.heard();
    const auto back = std::find_if(heard.rbegin(), heard.rend(), [&](const HeardEvent& e) {
        return e.type == QAccessible::StateChanged && e.changed.active && e.state.active && e.object == &view;
    });
    ASSERT_NE(back, heard.rend()) << "the window's coming back is told" << describe(heard);
    std::vector<HeardEvent> afterBack;
    std::copy_if(back.base(), heard.end(), std::back_inserter(afterBack),
                 [](const HeardEvent& e) { return e.type == QAccessible::Focus; });
    EXPECT_EQ(focuswalk::focusHeardWrongly(afterBack, more), "") << "heard:" << describe(heard);
}

// On "More sections", showing Sound, Ctrl+Alt+2 shows Bluetooth: the focus stays on the button,
// which is renamed, and a screen reader is told it once under its new name; and back with
// Ctrl+Alt+1. (From another stop the focus moves to the button and is told as it goes.)
TEST(MainWindowScreenReader, ASectionShortcutOnMoreSectionsTellsItsNewName) {
    Hub hub;
    hub.state.selection().setSelectedTab(HeltorTab::sound);
    MainWindowView view(hub.context);
    view.resize(1120, 780);
    ASSERT_TRUE(activate(view));
    MoreSectionsButton* more = view.tabStrip()->moreButton();
    more->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(more->accessibleName(), QStringLiteral("Sound"));
    for (const auto& [key, tab, name] : {std::tuple{Qt::Key_2, HeltorTab::bluetooth, "Bluetooth"},
                                         std::tuple{Qt::Key_1, HeltorTab::sound, "Sound"}}) {
        SCOPED_TRACE(name);
        ScreenReaderListening reader;
        pressKey(view, key, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(drainMainThread());
        ASSERT_EQ(hub.state.selection().selectedTab(), tab);
        ASSERT_EQ(QApplication::focusWidget(), more);
        EXPECT_EQ(focuswalk::focusHeardWrongly(reader.focusEvents(), more), "");
        ASSERT_EQ(reader.spoken().size(), 1u) << describe(reader.spoken());
        EXPECT_EQ(reader.spoken().front().name, QString::fromLatin1(name));
    }
}

// ---- Screenshots -----------------------------------------------------------------------------------

TEST(MainWindow, WritesLightAndDarkScreenshots) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        Hub hub;
        AppGroup firefox = firefoxRunningOn(hub, 3);
        for (int i = 0; i < 60; ++i) {
            firefox.memoryBytes = (2'000ull + 8 * i) << 20;
            firefox.cpuPercent = 60 + 40 * std::sin(i / 5.0);
            hub.scan(snapshotOf({firefox, app("macOS", "System", 12, 900ull << 20, 140, AppGroupKind::system)}, 412, 37));
            hub.f.clock->advance(60);
        }
        hub.state.selection().setSelectedTab(HeltorTab::cpu);
        for (const QSize size : {QSize(1120, 780), QSize(940, 640)}) {
            MainWindowView view(hub.context);
            view.setPalette(Theme::palette(appearance));
            view.resize(size);
            view.show();
            QCoreApplication::processEvents();
            QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
            const QString base = QStringLiteral(VEXLOR_SCREENSHOTS "/main-window-%1x%2").arg(size.width()).arg(size.height());
            writeScreenshot(view.grab().toImage(), base + suffix, appearance);
            if (size.width() == 1120) {
                hub.state.selection().setInspectedAppID(firefox.id);
                auto* host = qobject_cast<InspectorHost*>(view.screen());
                ASSERT_NE(host, nullptr);
                ASSERT_NE(host->inspector(), nullptr);
                host->inspector()->toggleProcess(4100);
                QCoreApplication::processEvents();
                writeScreenshot(&view, "main-window-inspector", appearance);
                // The panel's lower part: the process card and the actions.
                auto* scroll = host->inspector()->findChild<QScrollArea*>();
                ASSERT_NE(scroll, nullptr);
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                QCoreApplication::processEvents();
                writeScreenshot(host->inspector(), "inspector-actions", appearance);
                // The app ends while inspected: its name stays, with the note.
                hub.scan(snapshotOf({}, 300));
                QCoreApplication::processEvents();
                writeScreenshot(host->inspector(), "inspector-gone", appearance);
                hub.services.setRunningApplications(nullptr);
                hub.state.selection().setInspectedAppID(std::nullopt);
            }
        }
    }
}
