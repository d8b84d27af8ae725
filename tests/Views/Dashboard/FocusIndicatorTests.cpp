/*
 * Checks how focus looks on the main window's controls, light and dark. The Rig fills a fake hub
 * with readings, history, scans and an insight; windowIn puts a MainWindowView on its context, and
 * show switches tabs through the shared selection state. A control is then looked up in the live
 * window and handed to readFocusPicture, whose result the tests judge and, in the second test,
 * collect as crops for a sheet. A Rig has to be made before its window and outlive it, because the
 * window is built on the Rig's context.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QCoreApplication>
#include <QPushButton>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Components/AppInspector.h"
#include "Heltor/Views/Components/InsightRow.h"
#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Components/ProcessTable.h"
#include "Heltor/Views/Components/ToolbarSearchField.h"
#include "Heltor/Views/Dashboard/MainWindowView.h"
#include "Heltor/Views/Dashboard/Overview/OverviewPanels.h"
#include "Heltor/Views/Dashboard/Sound/SoundTabView.h"
#include "Heltor/Views/Dashboard/Sound/VolumeSlider.h"
#include "Heltor/Views/Dashboard/StatusFooter.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "State/HubFakes.h"
#include "TabHost.h"
#include "Views/Components/FakeRunningApplications.h"
#include "Views/Screenshots.h"
#include "support/AppGroups.h"
#include "support/FocusIndicator.h"
#include "support/KeyPresses.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// Unix seconds. The stored samples, the insight and the first scan are all dated from this one
// value, so moving it moves them together.
constexpr double kNow = 1'700'000'000;

// A hub with something on every tab: readings, an hour of stored history, scans of a few apps
// (Firefox running as an app of its own, so its quit is offered) and an insight.
struct Rig {
    // The order matters: the history is stored before AppState exists, because the wait below is
    // for the load of it, and the context comes last because it is built on both the state and the
    // services.
    Rig() {
        f.clock->setNow(Date::fromUnix(kNow));
        std::vector<HistoricalMetricSample> stored;
        // Counts down so that the samples go in oldest first: the first is 3600 s before kNow, the
        // last 60 s before it. CPU swings between 0.1 and 0.5.
        for (int minute = 60; minute > 0; --minute) {
            HistoricalMetricSample s;
            s.timestamp = Date::fromUnix(kNow - 60.0 * minute);
            s.cpuUsage = 0.3 + 0.2 * std::sin(minute / 5.0);
            s.memoryUsage = 0.5;
            s.diskUsage = 0.4;
            stored.push_back(s);
        }
        f.history->setStored(std::move(stored));
        state = std::make_unique<AppState>(f.services());
        // The load finishes while the main thread is being pumped, not inside the constructor, so
        // the rig waits for it before it adds anything else.
        EXPECT_TRUE(pumpMainThreadUntil([&] { return f.history->loads.load() > 0; }));
        settle(*state);
        ScreenServices::Parts parts;
        parts.clock = f.clock;
        services = std::make_unique<ScreenServices>(std::move(parts));
        context = std::make_unique<ScreenContext>(*state, *services);

        SystemMetrics reading = SystemMetrics::empty();
        reading.timestamp = f.clock->now();
        reading.cpu.totalCores = 16;
        reading.cpu.totalUsage = 0.42;
        // 32 GiB in bytes. The ull suffix is needed: shifted as a plain int, 32 << 30 would
        // overflow.
        reading.memory.total = 32ull << 30;
        reading.memory.used = 12ull << 30;
        state->updateMetrics(reading);
        hub::Insight insight;
        insight.id = newInsightID();
        insight.kind = InsightKind::appCPU;
        insight.title = "Firefox has used 240% CPU for 5 minutes";
        insight.firstSeen = Date::fromUnix(kNow - 360);
        insight.lastSeen = Date::fromUnix(kNow);
        insight.isActive = true;
        f.engine->list = {insight};
        auto running = std::make_shared<FakeRunningApplications>();
        // The 4100 and the 7 are the same values the first Firefox process is given below. Change
        // them together, or the running app and the scanned process no longer match.
        running->add(4100, "org.mozilla.firefox", 7);
        services->setRunningApplications(running);
        firefox = app("org.mozilla.firefox", "Firefox", 240.5, 2'400ull << 20, 3);
        firefox.bundleId = "org.mozilla.firefox";
        for (int i = 0; i < 3; ++i) {
            // Gives 120, 60 and 40 of CPU and 900, 700 and 500 MiB. They add up to 220 and 2100
            // MiB, less than the group's own 240.5 and 2400 MiB, which are set apart and not
            // summed from these. The memory is unsigned arithmetic, so an i above 4 would wrap
            // round to a huge number.
            ProcessUsageItem p = process(4100 + i, i == 0 ? "firefox" : "Web Content", 120.0 / (i + 1), (900ull - 200 * i) << 20, 7);
            p.isMain = i == 0;
            firefox.processes.push_back(p);
        }
        // Each scan is waited for before the clock moves on, so the snapshots are stamped kNow,
        // kNow + 60 and kNow + 120, and the clock is left at kNow + 180.
        for (int i = 0; i < 3; ++i) {
            hub::FullSnapshot s;
            s.timestamp = f.clock->now();
            s.appGroups = {firefox, app("code", "Code", 12, 900ull << 20, 14),
                           app("system", "System", 6, 700ull << 20, 140, AppGroupKind::system)};
            s.totalProcessCount = 300;
            f.processes->setSnapshot(std::move(s));
            bool done = false;
            state->refreshProcesses([&] { done = true; });
            EXPECT_TRUE(pumpMainThreadUntil([&] { return done; }));
            f.clock->advance(60);
        }
    }
    // The context goes first because it was built from the state and the services. The hub fixture
    // is a member, so it is destroyed after this body and outlives all three.
    ~Rig() {
        context.reset();
        services.reset();
        state.reset();
    }

    HubFixture f;
    std::unique_ptr<AppState> state;
    std::unique_ptr<ScreenServices> services;
    std::unique_ptr<ScreenContext> context;
    // Kept after the scans so that a test can open the inspector by this group's id.
    AppGroup firefox;
};

// The main window in an appearance, shown and active, at the size the screenshots use.
std::unique_ptr<MainWindowView> windowIn(Rig& rig, Appearance appearance) {
    // The window returned works on the rig's context, so callers declare the rig first and let the
    // window be destroyed before it.
    auto view = std::make_unique<MainWindowView>(*rig.context);
    view->setPalette(Theme::palette(appearance));
    view->resize(1120, 780);
    activate(*view);
    return view;
}

void show(Rig& rig, HeltorTab tab) {
    // The tab is changed through the shared state, not by a click on the strip. The drain lets the
    // window act on the change, so look controls up after this call.
    rig.state->selection().setSelectedTab(tab);
    drainMainThread();
}

// The first control of a kind under `root` that takes focus by Tab.
template <class W>
W* firstOf(QWidget* root) {
    // Goes by the order focusableControls gives. The cast also accepts subclasses of W, and the
    // result is null when nothing matches, which callers have to check.
    for (QWidget* w : focusableControls(root)) {
        if (auto* c = qobject_cast<W*>(w)) return c;
    }
    return nullptr;
}

}  // namespace

// A click into the table selects a row and gives it focus, and draws no ring; Tab then does.
TEST(MainWindowFocus, AClickIntoTheTableDrawsNoRing) {
    Rig rig;
    auto view = windowIn(rig, Appearance::light);
    show(rig, HeltorTab::memory);
    auto* table = view->screen()->findChild<ProcessTableView*>();
    ASSERT_NE(table, nullptr);
    const FocusPicture click = readFocusPicture(table, FocusBy::click);
    // Has to come before the next check: a table that did not take focus at all would also show no
    // change.
    ASSERT_TRUE(click.tookFocus);
    EXPECT_EQ(click.changed, 0);
    EXPECT_TRUE(showsKeyboardFocus(table));
}

// One control of each kind, light and dark: the ring stands 3:1 from its ground (its contrast is
// recorded as a test property), and a sheet of them is written to look at.
TEST(MainWindowFocus, EachKindOfControlRingsThreeToOneInBothAppearances) {
    using Find = std::function<QWidget*(MainWindowView&)>;
    // One row of the table below. The control is found by a function because each appearance
    // builds a new window and a control can be looked up only once its tab is shown. The function
    // may also prepare the control, as the selected row and the clear button do.
    struct Kind {
        const char* name;
        HeltorTab tab;
        Find find;
    };
    // The rows run in this order in one window, and what a row changes stays for those after it.
    // The two that select a row or type a search therefore follow the plain search field and table
    // rows.
    const std::vector<Kind> kinds = {
        {"tab", HeltorTab::overview, [](MainWindowView& v) -> QWidget* { return v.tabStrip()->button(HeltorTab::cpu); }},
        {"selected tab", HeltorTab::overview, [](MainWindowView& v) -> QWidget* { return v.tabStrip()->button(HeltorTab::overview); }},
        {"more sections", HeltorTab::overview, [](MainWindowView& v) -> QWidget* { return firstOf<MoreSectionsButton>(&v); }},
        {"symbol button (Settings)", HeltorTab::overview, [](MainWindowView& v) -> QWidget* { return firstOf<SymbolButton>(&v); }},
        {"footer insight", HeltorTab::overview, [](MainWindowView& v) -> QWidget* { return firstOf<FooterInsightButton>(&v); }},
        {"prominent button", HeltorTab::overview, [](MainWindowView& v) -> QWidget* { return firstOf<ProminentButton>(&v); }},
        {"link", HeltorTab::overview, [](MainWindowView& v) -> QWidget* { return firstOf<LinkButton>(&v); }},
        {"tile (metric block)", HeltorTab::overview, [](MainWindowView& v) -> QWidget* { return firstOf<OverviewBlock>(&v); }},
        {"row (Worth a Look)", HeltorTab::overview, [](MainWindowView& v) -> QWidget* { return firstOf<InsightRow>(&v); }},
        {"row (top consumer)", HeltorTab::overview, [](MainWindowView& v) -> QWidget* { return firstOf<ConsumerRow>(&v); }},
        {"tile (metric screen, with an action)", HeltorTab::cpu, [](MainWindowView& v) -> QWidget* {
             for (StatTile* tile : v.screen()->findChildren<StatTile*>()) {
                 // The search also finds tiles that are hidden or have no action, so both are
                 // tested. With no match the row hands on null, which fails in measure.
                 if (tile->hasAction() && tile->isVisible()) return tile;
             }
             return nullptr;
         }},
        {"search field", HeltorTab::cpu, [](MainWindowView& v) -> QWidget* { return v.searchField()->lineEdit(); }},
        {"table", HeltorTab::cpu, [](MainWindowView& v) -> QWidget* { return v.screen()->findChild<ProcessTableView*>(); }},
        {"column header (sorted)", HeltorTab::cpu, [](MainWindowView& v) -> QWidget* {
             auto* table = v.screen()->findChild<ProcessTable*>();
             return table ? table->header()->key(1) : nullptr;
         }},
        {"table, selected row", HeltorTab::memory, [](MainWindowView& v) -> QWidget* {
             auto* table = v.screen()->findChild<ProcessTableView*>();
             if (table) table->selectRow(0);
             return table;
         }},
        {"symbol button (clear search)", HeltorTab::memory, [](MainWindowView& v) -> QWidget* {
             // Typed before the lookup, so the button measured belongs to a field that has
             // something to clear.
             v.searchField()->setText(QStringLiteral("fire"));
             return v.searchField()->findChild<SymbolButton*>();
         }},
        {"segmented picker", HeltorTab::history, [](MainWindowView& v) -> QWidget* { return firstOf<SegmentedControl>(&v); }},
        {"combo box", HeltorTab::history, [](MainWindowView& v) -> QWidget* { return firstOf<QComboBox>(&v); }},
        {"button", HeltorTab::history, [](MainWindowView& v) -> QWidget* { return firstOf<QPushButton>(&v); }},
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        // A new rig and window for each appearance, so the selection and search left by the light
        // pass do not reach the dark one.
        Rig rig;
        auto view = windowIn(rig, appearance);
        std::vector<std::pair<QString, QImage>> crops;
        // An ASSERT inside this lambda returns from the lambda alone. A missing control is
        // reported and adds no crop, and the remaining kinds are still measured.
        const auto measure = [&](const std::string& kind, QWidget* control) {
            SCOPED_TRACE(kind + ", " + appearanceName(appearance));
            ASSERT_NE(control, nullptr);
            const FocusPicture picture = readFocusPicture(control);
            EXPECT_TRUE(picture.isLine());
            EXPECT_GE(picture.contrast, 3.0);
            EXPECT_LE(picture.merged, kMostMerged);
            // The appearance is part of the key because a test property recorded twice under one
            // key keeps the last value, and the dark pass would replace the light one.
            RecordProperty(kind + " " + appearanceName(appearance), QString::number(picture.contrast, 'f', 2).toStdString());
            // Reached even when the EXPECTs above fail, so a ring that falls short can still be
            // seen on the sheet.
            crops.emplace_back(QString::fromStdString(kind), picture.focused);
        };
        for (const Kind& kind : kinds) {
            show(rig, kind.tab);
            measure(kind.name, kind.find(*view));
        }
        // The inspector's own controls.
        show(rig, HeltorTab::cpu);
        // Selecting an app opens the inspector on the current screen. The controls are looked up
        // after the drain, and the selection is cleared again once they are measured.
        rig.state->selection().setInspectedAppID(rig.firefox.id);
        drainMainThread();
        AppInspector* inspector = qobject_cast<InspectorHost*>(view->screen())->inspector();
        ASSERT_NE(inspector, nullptr);
        measure("close button (inspector)", inspector->closeButton());
        // front() on an empty vector is undefined, so an empty list becomes null and fails in
        // measure.
        measure("row (inspector process)", inspector->visibleProcessRows().empty() ? nullptr : inspector->visibleProcessRows().front());
        rig.state->selection().setInspectedAppID(std::nullopt);
        drainMainThread();

        // The Sound tab's volume slider, on its screen as the window hosts it.
        SoundSources sources;
        sources.read = [] { return AudioOutputSnapshot{"Speakers", 0.5f, true, {}}; };
        sources.setOutputVolume = [](float) { return true; };
        // Much longer than the test runs, so no poll on this interval falls due while the slider
        // is measured.
        sources.pollInterval = std::chrono::hours(1);
        // The unique_ptr owns the host. The SoundTabView is found below as the host's child, so it
        // is deleted with it and needs no owner of its own.
        std::unique_ptr<QWidget> sound(hostedLikeTheWindow(new SoundTabView(sources), QStringLiteral("Sound")));
        sound->setPalette(Theme::palette(appearance));
        sound->resize(760, 500);
        ASSERT_TRUE(activate(*sound));
        auto* soundView = sound->findChild<SoundTabView*>();
        // The slider may still be hidden just after the window is shown, so it is waited for
        // before its picture is taken.
        ASSERT_TRUE(pumpMainThreadUntil([&] { return soundView->slider()->isVisible(); }));
        measure("slider (volume)", soundView->slider());

        // One sheet for each appearance; its name fills the %1, which keeps the two files apart.
        writeScreenshot(focusSheet(crops, Theme::palette(appearance)),
                        QStringLiteral(VEXLOR_SCREENSHOTS "/focus-main-window-%1.png").arg(QLatin1String(appearanceName(appearance))),
                        appearance);
    }
}
