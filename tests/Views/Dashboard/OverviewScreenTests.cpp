/*
 * Drives the Overview screen on a hub of fakes and checks what it shows, where its clicks and keys
 * lead, how it keeps the focus, how it paints and how wide it lays out. A test hands readings and
 * app lists to OverviewRig, which stamps them with the hub's fake clock, passes them through
 * AppState and refreshes its screen. The test then reads the widgets' models, the accessible tree
 * or the shared selection. Tests that build a MainWindowView get a second Overview over the same
 * state, which the rig's refresh does not reach. Ages and spans come from advancing the fake
 * clock, not from waiting.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollArea>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Heltor/State/InsightSources.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Components/AppInspector.h"
#include "Heltor/Views/Components/InsightRow.h"
#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Dashboard/MainWindowView.h"
#include "Heltor/Views/Dashboard/Overview/OverviewPanels.h"
#include "Heltor/Views/Dashboard/Overview/OverviewScreen.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Services/Insights/InsightTestSupport.h"
#include "State/HubFakes.h"
#include "Views/Dashboard/AccessibleTree.h"
#include "support/AppGroups.h"
#include "support/ByteUnits.h"
#include "Views/FocusWalk.h"
#include "Views/Screenshots.h"
#include "support/Clicks.h"
#include "support/MainThreadPump.h"
#include "support/ScopedLocale.h"
#include "support/ScreenReaderListening.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// A hub on fakes with the Overview on it. With `realInsights` the hub runs the insight engine
// itself (in memory, on the hub's fake clock), so findings come from the readings and scans.
struct OverviewRig {
    explicit OverviewRig(bool realInsights = false) {
        AppStateServices s = hub.services();
        // The source has to be swapped before the services are moved into AppState. The engine
        // shares the hub's clock, so one advance() ages its findings together with the readings
        // and scans.
        if (realInsights) {
            InsightEngine::Options options;
            options.filePath = std::nullopt;
            options.clock = hub.clock;
            options.notifications = std::make_shared<RecordingCenter>();
            s.insights = std::make_shared<InsightEngineSource>(std::move(options));
        }
        state = std::make_unique<AppState>(std::move(s));
        screen = std::make_unique<OverviewScreen>(ScreenContext{*state, services});
    }

    // Overwrites whatever timestamp the caller set, so a reading made here has an age of 0 s until
    // the clock is advanced. Code that needs a history of past or later readings calls
    // updateMetrics itself.
    void reading(SystemMetrics m) {
        m.timestamp = hub.clock->now();
        state->updateMetrics(m);
        screen->refreshNow();
    }

    // The snapshot is set before the refresh is asked for, because the refresh is what fetches it.
    // The answer comes back through the main thread, so the loop is pumped until the callback has
    // run. ASSERT_TRUE leaves this function alone: after a timeout the failure is recorded, the
    // screen is not refreshed and the calling test goes on.
    void scan(std::vector<AppGroup> apps, int64_t processes = 300) {
        hub::FullSnapshot s;
        s.timestamp = hub.clock->now();
        s.appGroups = std::move(apps);
        s.totalProcessCount = processes;
        hub.processes->setSnapshot(std::move(s));
        bool done = false;
        state->refreshProcesses([&] { done = true; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return done; }));
        screen->refreshNow();
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // screen goes before the state it refers to.
    HubFixture hub;
    ScreenServices services;
    std::unique_ptr<AppState> state;
    std::unique_ptr<OverviewScreen> screen;
};

// Returns the first visible match on role and exact name, or null when there is none, so callers
// assert on the result before using it. Invisible nodes are passed over, so a hidden widget with
// the same name is not taken for one on show.
QAccessibleInterface* named(const std::vector<QAccessibleInterface*>& nodes, QAccessible::Role role,
                                  const QString& name) {
    for (auto* n : nodes) {
        if (n->role() == role && n->text(QAccessible::Name) == name && !n->state().invisible) return n;
    }
    return nullptr;
}

// For names whose end varies, such as a figure or a time. Comparing the count with 1 also catches
// a duplicate, which named() would not show.
int countStartingWith(const std::vector<QAccessibleInterface*>& nodes, QAccessible::Role role, const QString& prefix) {
    int n = 0;
    for (auto* node : nodes) {
        if (node->role() == role && node->text(QAccessible::Name).startsWith(prefix) && !node->state().invisible) ++n;
    }
    return n;
}

// What this computer (a virtual machine) reads: no GPU, no battery, no fan, no temperature.
SystemMetrics vmReading(double cpu, double memoryUsed) {
    // Starts from calmReading() and replaces what the tests look at. Both arguments are fractions
    // of 1: vmReading(0.12, 0.4) gives 12% CPU split into 8.4% user and 3.6% system, a load of
    // 0.96, and 9.6 of 24 GiB in use, half of it app memory.
    SystemMetrics m = calmReading();
    m.cpu.chipModel = "AMD EPYC 7763 64-Core Processor";
    m.cpu.totalUsage = cpu;
    m.cpu.userUsage = cpu * 0.7;
    m.cpu.systemUsage = cpu * 0.3;
    m.cpu.loadAverage1Min = cpu * 8;
    m.memory.total = 24 * GiB;
    m.memory.used = static_cast<uint64_t>(memoryUsed * 24 * GiB);
    m.memory.appMemory = m.memory.used / 2;
    m.memory.wired = GiB;
    m.memory.pressurePercent = 4;
    m.disk.totalSpace = 500'000'000'000;
    // Decimal gigabytes, unlike the memory above, so the headline can be expected to read exactly
    // "245.3 GB free".
    m.disk.freeSpace = 245'300'000'000;
    m.disk.usedSpace = m.disk.totalSpace - m.disk.freeSpace;
    m.disk.writeSpeed = 1'200'000;
    m.network.downloadSpeed = 340'000;
    m.network.uploadSpeed = 21'000;
    m.network.todayDownloaded = 1'800'000'000;
    m.network.todayUploaded = 96'000'000;
    m.thermal.stateLabel = "Normal";
    return m;
}

std::vector<AppGroup> calmApps() {
    // The order is by falling CPU and is relied on by position: once makeBusy puts Blender in
    // front, Firefox is at index 2 and node at index 4. Adding or moving an app here means
    // changing those indexes.
    AppGroup system = app("macOS", "System", 3.2, 1200 * MiB, 180, AppGroupKind::system);
    return {system, app("org.mozilla.firefox", "Firefox", 2.1, 1800 * MiB, 9),
            app("org.gnome.Terminal", "Terminal", 0.4, 90 * MiB, 2), app("process:node", "node", 0.2, 310 * MiB, 3),
            app("org.gnome.Nautilus", "Files", 0.1, 140 * MiB, 1)};
}

class OverviewScreens : public ::testing::Test {
private:
    // A member of the fixture, so it is in place before a test body builds its rig and lasts until
    // the body has ended. The expected texts are spelled out in English with a decimal point.
    ScopedLocale english_;
};

}  // namespace

TEST_F(OverviewScreens, BeforeTheFirstReadingTheHeadlineSaysSoAndTheGridShowsTheEmptyReading) {
    OverviewRig rig;
    StatusHeadline* headline = rig.screen->headline();
    EXPECT_EQ(headline->titleLabel()->text(), QStringLiteral("Reading this computer\u2026"));
    EXPECT_TRUE(headline->summaryLabel()->isHidden());
    EXPECT_TRUE(headline->updatedLabel()->isHidden());
    EXPECT_TRUE(rig.screen->primaryInsight()->isHidden());
    // Blocks are picked by their place in the grid: index 0 is the CPU and index 5 the battery.
    const auto& blocks = rig.screen->metricGrid()->blocks();
    EXPECT_EQ(blocks[0]->model().label, QStringLiteral("Unavailable"));
    EXPECT_EQ(blocks[2]->model().value, QStringLiteral("\u2014"));
    EXPECT_EQ(blocks[5]->model().label, QStringLiteral("No internal battery"));
    EXPECT_FALSE(rig.screen->worthALook()->emptyState()->isHidden());
    EXPECT_FALSE(rig.screen->whatChanged()->emptyText()->isHidden());
    EXPECT_EQ(rig.screen->topConsumers()->processCountLabel()->text(), QStringLiteral("0 processes"));

    // The first reading: the verdict, the readings and the age of the reading.
    rig.reading(vmReading(0.12, 0.4));
    EXPECT_EQ(headline->titleLabel()->text(), QStringLiteral("Everything looks normal."));
    EXPECT_FALSE(headline->summaryLabel()->isHidden());
    EXPECT_EQ(headline->summaryLabel()->text(), QStringLiteral("CPU 12% \u00B7 memory pressure normal \u00B7 245.3 GB free"));
    EXPECT_EQ(headline->updatedLabel()->text(), QStringLiteral("Updated 0 s ago"));
    // Advancing the fake clock does not fire the headline's real timer, so the tick is made by
    // hand and the age goes from 0 s to 3 s. The timer itself is checked just for running at one
    // second, which spares the test a real wait.
    rig.hub.clock->advance(3);
    headline->tick();
    EXPECT_EQ(headline->updatedLabel()->text(), QStringLiteral("Updated 3 s ago"));
    EXPECT_TRUE(headline->timer().isActive());
    EXPECT_EQ(headline->timer().interval(), 1000);
}

TEST_F(OverviewScreens, AnAppSpinningACoreForFiveMinutesBecomesThePrimaryInsightAndInspectOpensIt) {
    OverviewRig rig(true);
    // In the main window, as the user sees it: Inspect leads to another tab and its inspector.
    MainWindowView window(ScreenContext{*rig.state, rig.services});
    auto* overview = window.screen()->findChild<OverviewScreen*>();
    ASSERT_NE(overview, nullptr);
    const std::string spinner = "process:spin";
    // The spinner goes in front because its 99.6% is above the 3.2% of the first calm app, which
    // keeps the list in falling CPU order.
    const auto apps = [&](bool spinning) {
        std::vector<AppGroup> list = calmApps();
        if (spinning) list.insert(list.begin(), app(spinner, "spin", 99.6, 40 * MiB));
        return list;
    };
    // rig.scan refreshes the rig's own screen, so the window's Overview needs a refresh of its
    // own. It is looked up anew on each call: once Inspect has led to another tab the lookup may
    // find nothing, and the refresh is then skipped.
    const auto scan = [&](bool spinning) {
        rig.scan(apps(spinning));
        if (auto* shown = window.screen()->findChild<OverviewScreen*>()) shown->refreshNow();
    };
    rig.reading(vmReading(0.2, 0.4));
    scan(true);
    // Scans every 5 s of fake time and stops as soon as the finding shows, or after 66 rounds,
    // which is 330 s. While the panel is still hidden the headline must go on calling things
    // normal, so a verdict that runs ahead of the finding fails with the second at which it did.
    for (int t = 0; t < 330 && overview->primaryInsight()->isHidden(); t += 5) {
        EXPECT_EQ(overview->headline()->titleLabel()->text(), QStringLiteral("Everything looks normal.")) << t;
        rig.hub.clock->advance(5);
        scan(true);
    }
    PrimaryInsightPanel* panel = overview->primaryInsight();
    ASSERT_FALSE(panel->isHidden()) << "no finding after five and a half minutes";
    EXPECT_EQ(panel->model().appID, spinner);
    // The marks around the name are Unicode's first strong isolate and pop directional isolate.
    // They keep a name written from right to left from reordering the sentence, and they are part
    // of the text compared.
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("\u2068spin\u2069 is keeping the CPU busy"));
    EXPECT_EQ(panel->actionButton()->shownText(), QStringLiteral("Inspect"));
    EXPECT_EQ(overview->headline()->titleLabel()->text(), QStringLiteral("1 thing needs attention."));
    ASSERT_FALSE(overview->worthALook()->rows().empty());
    ASSERT_FALSE(overview->worthALook()->rows()[0]->isHidden());
    EXPECT_EQ(overview->worthALook()->rows()[0]->model().title, QStringLiteral("\u2068spin\u2069 is keeping the CPU busy"));

    panel->actionButton()->click();
    EXPECT_EQ(rig.state->selection().selectedTab(), HeltorTab::cpu);
    EXPECT_EQ(rig.state->selection().inspectedAppID(), spinner);
    // Fetched after the click, because window.screen() now stands for the tab that Inspect led to.
    auto* host = qobject_cast<InspectorHost*>(window.screen());
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->inspector(), nullptr);
    EXPECT_TRUE(host->inspector()->goneState()->isHidden());

    // The app ends: the inspection stays on it and the inspector says it has gone.
    rig.hub.clock->advance(5);
    scan(false);
    // Lets queued work run, so the inspector has taken in the scan without the app before its
    // state is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.state->selection().inspectedAppID(), spinner);
    ASSERT_NE(host->inspector(), nullptr);
    EXPECT_FALSE(host->inspector()->goneState()->isHidden());
}

TEST_F(OverviewScreens, ClickingAMetricBlockAnywhereSelectsItsTabAndClosesTheInspector) {
    OverviewRig rig;
    rig.reading(vmReading(0.3, 0.5));
    // The click points are worked out from the blocks' sizes, so the screen is shown and laid out
    // before the loop.
    rig.screen->resize(1120, 900);
    rig.screen->show();
    QApplication::processEvents();
    for (OverviewBlock* block : rig.screen->metricGrid()->blocks()) {
        // Each round starts on the Overview with an app inspected. A click that did nothing would
        // leave both as they are, and one that changed the tab without closing the inspector would
        // leave the app.
        rig.state->selection().setSelectedTab(HeltorTab::overview);
        rig.state->selection().inspect(std::string("org.mozilla.firefox"), std::nullopt);
        ASSERT_TRUE(rig.state->selection().inspectedAppID());
        // On the sparkline near the bottom, and on the padding in the top corner.
        clickChildAt(block, QPoint(block->width() / 2, block->height() - 20));
        EXPECT_EQ(rig.state->selection().selectedTab(), block->tab());
        EXPECT_EQ(rig.state->selection().inspectedAppID(), std::nullopt);
        rig.state->selection().setSelectedTab(HeltorTab::overview);
        clickChildAt(block, QPoint(3, 3));
        EXPECT_EQ(rig.state->selection().selectedTab(), block->tab());
        EXPECT_EQ(block->toolTip().isEmpty(), false);
    }
}

namespace {

// A busy computer: one app keeping a core busy for minutes, a resolved memory finding, two apps
// whose memory grew over ten minutes of scans, and a reading every two seconds before that.
void makeBusy(OverviewRig& rig) {
    // The clock stands still during this loop. The readings are stamped from 0 to 298 s after the
    // start, and the scans below then move the clock on by 360 s, so the closing reading is later
    // than all of them. That is also why updateMetrics is called directly: rig.reading would give
    // all 150 the same time.
    const Date start = rig.hub.clock->now();
    for (int i = 0; i < 150; ++i) {
        // The wave stays between 0.22 and 0.88, within the range of a usage fraction.
        const double wave = 0.55 + 0.25 * std::sin(i / 9.0) + 0.08 * std::sin(i * 1.7);
        SystemMetrics m = vmReading(wave, 0.62 + 0.05 * std::sin(i / 20.0));
        m.memory.pressure = i > 100 ? MemoryPressureLevel::warning : MemoryPressureLevel::nominal;
        m.memory.pressurePercent = i > 100 ? 41 : 12;
        // The sine is lifted by 1.2 here and by 1.1 below so that the product stays above zero
        // before it is cast to an unsigned type. The lowest values are about 400,000 and 90,000.
        m.disk.writeSpeed = static_cast<uint64_t>(2'000'000 * (1.2 + std::sin(i / 5.0)));
        m.network.downloadSpeed = static_cast<uint64_t>(900'000 * (1.1 + std::sin(i / 4.0)));
        m.timestamp = start.addingSeconds(i * 2);
        rig.state->updateMetrics(m);
    }
    // Six scans a minute apart. Firefox goes from 1800 to 3100 MiB, which other tests read as 3.03
    // GB now and a rise of 1.27 GB. Changing the step or the number of scans changes those texts.
    for (int step = 0; step < 6; ++step) {
        std::vector<AppGroup> apps = calmApps();
        apps.insert(apps.begin(), app("org.blender.Blender", "Blender", 187.3, 2 * GiB, 6));
        apps[2].memoryBytes = 1800 * MiB + static_cast<uint64_t>(step) * 260 * MiB;  // Firefox
        apps[4].memoryBytes = 310 * MiB + static_cast<uint64_t>(step) * 60 * MiB;    // node
        rig.scan(apps, 512);
        rig.hub.clock->advance(60);
    }
    const Date now = rig.hub.clock->now();
    // Set before the closing reading, whose refresh puts them on the screen. The first is resolved
    // and the second still active, hence "1 thing needs attention." although two rows are listed.
    // The lines below reach them by index, so the order counts.
    rig.hub.engine->list = {
        finding(InsightKind::appMemoryGrowth, std::string("org.gnome.Nautilus"), "Files grew by 1.2 GB",
                "Its memory rose steadily over the last hour.", now.addingSeconds(-2 * 3600), false),
        finding(InsightKind::appCPU, std::string("org.blender.Blender"), "Blender is keeping the CPU busy",
                "187% of a core on average for 6 minutes.", now),
    };
    rig.hub.engine->list[1].evidence = {"Now 187%", "6 processes"};
    rig.hub.engine->list[0].occurrences = 2;
    SystemMetrics last = vmReading(0.81, 0.66);
    last.memory.pressure = MemoryPressureLevel::warning;
    last.memory.pressurePercent = 41;
    rig.reading(last);
}

}  // namespace

// Tab walks the window as it is drawn: the tab strip, Settings, the Overview's regions in their
// order (the two bottom panels one after the other) and the footer last. The findings, movers and
// consumers arrive after the screen was shown, and again with other lengths: their rows take
// their drawn places each time.
TEST_F(OverviewScreens, TabWalksTheWindowInDrawnOrderWithListsFilledAfterItWasShown) {
    OverviewRig rig;
    MainWindowView window(ScreenContext{*rig.state, rig.services});
    window.resize(1120, 780);
    window.show();
    // The window is drawn with its lists still empty before anything is fed in. The rows made
    // later therefore have to be put into the tab order, rather than getting it from the first
    // layout.
    ASSERT_TRUE(drainMainThread());
    makeBusy(rig);
    ASSERT_TRUE(drainMainThread());
    // Without rows the walk below would prove nothing about lists.
    ASSERT_FALSE(window.findChildren<InsightRow*>().isEmpty());
    EXPECT_TRUE(tabFollowsDrawnOrder(window));

    const Date now = rig.hub.clock->now();
    // Takes the findings from two to seven, while the calm scan drops Blender from the consumers,
    // so the lists change their lengths a second time.
    for (int i = 0; i < 5; ++i) {
        rig.hub.engine->list.push_back(finding(InsightKind::appCPU, std::string("org.gnome.Terminal"),
                                               "Terminal is busy " + std::to_string(i), "", now.addingSeconds(-60 * i)));
    }
    rig.reading(vmReading(0.7, 0.6));
    rig.scan(calmApps(), 300);
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(tabFollowsDrawnOrder(window));
}

TEST_F(OverviewScreens, TheHeadlineBlocksInsightRowsAndConsumersAreReachableByName) {
    OverviewRig rig;
    makeBusy(rig);
    // Tall enough to lay the sections out one below the other before the accessible tree is
    // collected. The nodes are gathered once, so nothing may rebuild the rows between here and the
    // last check.
    rig.screen->resize(1120, 1600);
    rig.screen->show();
    QApplication::processEvents();
    const auto nodes = accessibleInterfaces(rig.screen.get());

    EXPECT_TRUE(named(nodes, QAccessible::StaticText, QStringLiteral("1 thing needs attention.")));
    EXPECT_TRUE(named(nodes, QAccessible::StaticText, QStringLiteral("Blender is keeping the CPU busy")));
    auto* inspect = named(nodes, QAccessible::Button, QStringLiteral("Inspect"));
    ASSERT_TRUE(inspect);
    EXPECT_TRUE(inspect->actionInterface());

    // Each block is one button read as its texts, with where it leads.
    for (const char* tab : {"CPU, ", "Memory, ", "GPU, ", "Disk, ", "Network, ", "Battery, "}) {
        // The prefix does not catch consumer rows, whose names begin with the app and have "CPU"
        // or "Memory" in the middle.
        EXPECT_EQ(countStartingWith(nodes, QAccessible::Button, QString::fromUtf8(tab)), 1) << tab;
    }
    const auto* cpu = named(nodes, QAccessible::Button,
                            rig.screen->metricGrid()->blocks()[0]->model().accessibleName);
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->text(QAccessible::Description), QStringLiteral("Opens the CPU details."));
    // No children means that the label, value and details inside the block are not nodes of their
    // own, so a screen reader meets the block once.
    EXPECT_EQ(cpu->childCount(), 0);
    EXPECT_TRUE(named(nodes, QAccessible::Button,
                      QStringLiteral("Battery, No internal battery, \u2014, Thermal Normal, Fan \u2014")));

    // Two findings worth a look, each a button named by its title, detail, status and time.
    EXPECT_EQ(countStartingWith(nodes, QAccessible::Button, QStringLiteral("Blender is keeping the CPU busy, ")), 1);
    const auto* resolved = named(nodes, QAccessible::Button,
                                 QStringLiteral("Files grew by 1.2 GB, Its memory rose steadily over the last hour. "
                                                "Resolved, 2 h ago"));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->text(QAccessible::Description), QStringLiteral("Opens the related app or metric details."));

    // Five consumers of each kind, and the movers.
    EXPECT_TRUE(named(nodes, QAccessible::Button, QStringLiteral("\u2068Firefox\u2069, Memory, 3.03 GB")));
    EXPECT_TRUE(named(nodes, QAccessible::Button, QStringLiteral("\u2068Blender\u2069, CPU, 187%")));
    // Six apps were scanned and each list holds five: Terminal, with the least memory, and Files,
    // with the least CPU, are left out. The search is case-sensitive and wants a comma in front,
    // so neither the movers' "memory changed" nor the blocks' leading "Memory, " is counted.
    int consumers = 0;
    for (auto* n : nodes) {
        const QString name = n->text(QAccessible::Name);
        if (n->role() == QAccessible::Button && !n->state().invisible &&
            (name.contains(QStringLiteral(", Memory, ")) || name.contains(QStringLiteral(", CPU, ")))) {
            ++consumers;
        }
    }
    EXPECT_EQ(consumers, 10);
    EXPECT_EQ(countStartingWith(nodes, QAccessible::Button, QStringLiteral("\u2068Firefox\u2069, memory changed up by 1.27 GB since ")), 1);

    // Nothing that acts is left without a name.
    for (auto* n : nodes) {
        if (n->role() == QAccessible::Button && !n->state().invisible) {
            EXPECT_FALSE(n->text(QAccessible::Name).isEmpty()) << n->object()->metaObject()->className();
        }
    }
}

TEST_F(OverviewScreens, LinksAndRowsLeadWhereTheySay) {
    OverviewRig rig;
    makeBusy(rig);
    // Five findings in all, one of them with a detail far longer than a line.
    const Date now = rig.hub.clock->now();
    // Put in front, so that Blender's active finding stays last and back() below still reaches it.
    // With the two from makeBusy this makes the five that "Show All 5" counts.
    for (int i = 0; i < 3; ++i) {
        rig.hub.engine->list.insert(rig.hub.engine->list.begin(),
                                    finding(InsightKind::lowDisk, std::nullopt, "Disk space is low", "Old", now.addingSeconds(-3 * 86'400), false));
    }
    // The 40 letters mark the text, so the check below can tell that the panel shows this very
    // finding. The repeated words after them give the label places to wrap.
    rig.hub.engine->list.back().detail = std::string(40, 'x') + " " + [] {
        std::string words;
        for (int i = 0; i < 60; ++i) words += "steady growth over the hour ";
        return words;
    }();
    rig.reading(vmReading(0.8, 0.66));
    rig.screen->resize(1120, 1400);
    rig.screen->show();
    drainMainThread();

    // The long detail wraps and the panel grows to hold all of it.
    PrimaryInsightPanel* panel = rig.screen->primaryInsight();
    TextLabel* detail = panel->detailLabel();
    ASSERT_EQ(detail->text().left(40), QString(40, u'x'));
    // The first check says the label is as tall as its wrapped text needs at this width. The
    // second says the text really took more than three lines, since the first would also hold for
    // a short one.
    EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
    EXPECT_GT(detail->height(), 3 * QFontMetrics(detail->font()).height());

    WorthALook* worth = rig.screen->worthALook();
    EXPECT_EQ(worth->showAllButton()->shownText(), QStringLiteral("Show All 5"));
    // The rig's screen stands without a main window, so a change of tab does not replace it, and
    // the same screen can take the clicks that follow.
    worth->showAllButton()->click();
    EXPECT_EQ(rig.state->selection().selectedTab(), HeltorTab::diagnosis);

    rig.screen->whatChanged()->historyButton()->click();
    EXPECT_EQ(rig.state->selection().selectedTab(), HeltorTab::history);

    ASSERT_FALSE(rig.screen->whatChanged()->rows().empty());
    MoverRow* mover = rig.screen->whatChanged()->rows()[0];
    ASSERT_FALSE(mover->isHidden());
    // Three pixels from the right edge, to show that the row answers over its full width and not
    // just on its text.
    clickChildAt(mover, QPoint(mover->width() - 3, mover->height() / 2));
    EXPECT_EQ(rig.state->selection().selectedTab(), HeltorTab::memory);
    EXPECT_EQ(rig.state->selection().inspectedAppID(), mover->model().appID);

    // Blender leads by CPU with 187.3%, while Firefox leads by memory with 3100 MiB against
    // Blender's 2048. The two first rows thus belong to different apps, and a mixed-up list would
    // show.
    ConsumerRow* busiest = rig.screen->topConsumers()->cpuRows()[0];
    clickChildAt(busiest, QPoint(busiest->width() / 2, busiest->height() / 2));
    EXPECT_EQ(rig.state->selection().selectedTab(), HeltorTab::cpu);
    EXPECT_EQ(rig.state->selection().inspectedAppID(), std::optional<std::string>("org.blender.Blender"));
    ConsumerRow* largest = rig.screen->topConsumers()->memoryRows()[0];
    clickChildAt(largest, QPoint(3, 3));
    EXPECT_EQ(rig.state->selection().selectedTab(), HeltorTab::memory);
    EXPECT_EQ(rig.state->selection().inspectedAppID(), std::optional<std::string>("org.mozilla.firefox"));
    // Meters are relative to the largest consumer, so the first row's is full.
    EXPECT_DOUBLE_EQ(largest->meter()->value(), 1.0);
}

// A scan that would re-sort the apps while the keyboard is in the list leaves the rows in their
// order: the focus stays on the app it was on, nothing is announced, and Tab goes on in the order
// held. When that app leaves the list, the one beside it takes the focus, announced once, and
// Return inspects it.
TEST_F(OverviewScreens, AConsumerKeepsTheFocusThroughAReSortAndPassesItOnWhenItLeaves) {
    // Lets one body test both lists. The pointer to member picks the rows, and the function turns
    // a bare figure into what that list sorts by: 3 becomes 30% of CPU in one and 3 GiB in the
    // other. The quantity not under test is the same for each app.
    struct Case {
        const char* list;
        std::span<ConsumerRow* const> (TopConsumersPanel::*rows)() const;
        AppGroup (*app)(const std::string& name, double figure);
    };
    const Case cases[] = {
        {"CPU", &TopConsumersPanel::cpuRows,
         [](const std::string& name, double f) { return app("id." + name, name, f * 10, 5 * MiB); }},
        {"Memory", &TopConsumersPanel::memoryRows,
         [](const std::string& name, double f) { return app("id." + name, name, 0.1, static_cast<uint64_t>(f * GiB)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        OverviewRig rig;
        rig.screen->resize(1120, 1600);
        // Key presses and focus need an active window, so the test stops here if it cannot get
        // one.
        ASSERT_TRUE(activate(*rig.screen));
        const auto scan = [&](const std::vector<std::pair<std::string, double>>& figures) {
            std::vector<AppGroup> apps;
            for (const auto& [name, figure] : figures) apps.push_back(c.app(name, figure));
            rig.scan(apps, 30);
        };
        // Cuts a name such as "Beta, CPU, 20%" at its first comma and drops the isolate marks,
        // leaving the app alone. The expected lists then hold for both cases.
        const auto announced = [](const ScreenReaderListening& reader) {
            QStringList apps;
            for (const HeardEvent& e : reader.focusEvents()) {
                apps << e.name.section(u',', 0, 0).remove(u'\u2068').remove(u'\u2069');
            }
            return apps;
        };
        TopConsumersPanel* panel = rig.screen->topConsumers();
        scan({{"Alpha", 3}, {"Beta", 2}, {"Gamma", 1}});
        ConsumerRow* beta = (panel->*c.rows)()[1];
        beta->setFocus(Qt::TabFocusReason);
        // Starts listening after the focus was set, so that the test's own setFocus is not among
        // the events.
        ScreenReaderListening reader;

        // Alpha falls from 3 to 0.5, which by figure would put it last. Beta's own figure stays at
        // 2, so there is no reason for its name or description to change either.
        scan({{"Alpha", 0.5}, {"Beta", 2}, {"Gamma", 1}});
        EXPECT_TRUE(reader.heard(QAccessible::Focus).empty()) << describe(reader.heard());
        for (const HeardEvent& e : reader.heard()) {
            EXPECT_FALSE(e.object == beta && (e.type == QAccessible::NameChanged || e.type == QAccessible::DescriptionChanged))
                << describe(e);
        }
        EXPECT_EQ(QApplication::focusWidget(), beta);
        EXPECT_EQ(beta->model().name, QStringLiteral("Beta"));
        // Tab reaches Gamma, and the two steps back reach Beta and then Alpha. The last step tells
        // the orders apart: in a re-sorted list Beta would be first, and going back from it would
        // leave the list. It also puts the focus on Alpha, the app that the next scan drops.
        pressKey(*rig.screen, Qt::Key_Tab);
        pressKey(*rig.screen, Qt::Key_Backtab, Qt::ShiftModifier);
        pressKey(*rig.screen, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(announced(reader), (QStringList{"Gamma", "Beta", "Alpha"}));
        reader.forget();

        scan({{"Beta", 2}, {"Gamma", 1}});
        EXPECT_EQ(announced(reader), QStringList{"Beta"}) << describe(reader.heard());
        pressKey(*rig.screen, Qt::Key_Return);
        EXPECT_EQ(rig.state->selection().inspectedAppID(), std::optional<std::string>("id.Beta"));
    }
}

// The keyboard on "Gamma, CPU, 30%" in "Using the Most Now": its figure falls below a sixth
// app's, which would take its place in the five. While the keyboard is on it, it stays in the list
// (after the five), its new figure in place, the focus and what a screen reader heard with it:
// nothing but the user's keys moves the focus while the app it is on runs. Once the keyboard has
// left, the next scan lists the five alone.
TEST_F(OverviewScreens, TheConsumerTheKeyboardIsOnStaysListedWhileItsFigureFalls) {
    OverviewRig rig;
    rig.screen->resize(1120, 1600);
    ASSERT_TRUE(activate(*rig.screen));
    // Figures are tens of percent, so 7 is 70% and 0.1 is 1.0%, far below Zeta's 40%. Gamma stays
    // third in the array whatever its figure, which is why the apps go through inScanOrder before
    // the scan.
    const auto scan = [&](double gamma) {
        std::vector<AppGroup> apps;
        const std::pair<const char*, double> figures[] = {{"Alpha", 9}, {"Beta", 8}, {"Gamma", gamma}, {"Delta", 6},
                                                          {"Epsilon", 5}, {"Zeta", 4}};
        for (const auto& [name, cpu] : figures) apps.push_back(app(std::string("id.") + name, name, cpu * 10, 5 * MiB));
        rig.scan(inScanOrder(apps), 30);
    };
    const auto names = [](std::span<ConsumerRow* const> rows) {
        QStringList out;
        for (const ConsumerRow* row : rows) out << row->model().name;
        return out;
    };
    TopConsumersPanel* panel = rig.screen->topConsumers();
    scan(7);
    ASSERT_EQ(names(panel->cpuRows()), (QStringList{"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}));
    ConsumerRow* gamma = panel->cpuRows()[2];
    gamma->setFocus(Qt::TabFocusReason);
    ScreenReaderListening reader;

    scan(0.1);
    EXPECT_EQ(QApplication::focusWidget(), gamma);
    EXPECT_EQ(gamma->model().name, QStringLiteral("Gamma"));
    EXPECT_EQ(gamma->model().value, QStringLiteral("1.0%"));
    // Six rows for a list of five: the others keep their places with Gamma still third, and Zeta
    // joins at the end.
    EXPECT_EQ(names(panel->cpuRows()), (QStringList{"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta"}));
    EXPECT_TRUE(reader.focusEvents().empty()) << describe(reader.heard());

    // The next scan repeats the same figures, so Gamma's going can come from nothing but the focus
    // having moved to the other list.
    panel->memoryRows()[0]->setFocus(Qt::TabFocusReason);
    scan(0.1);
    EXPECT_EQ(names(panel->cpuRows()), (QStringList{"Alpha", "Beta", "Delta", "Epsilon", "Zeta"}));
}

TEST_F(OverviewScreens, TheOneSecondTickRepaintsTheUpdatedTextAlone) {
    OverviewRig rig;
    makeBusy(rig);
    rig.screen->resize(1120, 900);
    rig.screen->show();
    // Painted whole once before paints are logged.
    drainMainThread();
    rig.screen->repaint();

    // An event filter set on the screen and on each widget below it. A paint region is in the
    // coordinates of the widget that gets it, so it is moved into the screen's before being added
    // up. Returning false lets the event go on, so the widgets still paint.
    struct PaintLog : QObject {
        QWidget* root = nullptr;
        QRegion painted;
        int paints = 0;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint) {
                auto* w = static_cast<QWidget*>(o);
                const QRegion r = static_cast<QPaintEvent*>(e)->region();
                painted += r.translated(w->mapTo(root, QPoint(0, 0)));
                ++paints;
            }
            return false;
        }
    } log;
    log.root = rig.screen.get();
    rig.screen->installEventFilter(&log);
    // Covers the widgets that exist now, so this has to follow makeBusy, which fills the lists.
    for (QWidget* w : rig.screen->findChildren<QWidget*>()) w->installEventFilter(&log);

    rig.hub.clock->advance(1);
    rig.screen->headline()->tick();
    // One repaint pass paints whatever is marked: once it has begun, it has painted all.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return log.paints > 0; }));
    drainMainThread();

    TextLabel* updated = rig.screen->headline()->updatedLabel();
    EXPECT_EQ(updated->text(), QStringLiteral("Updated 1 s ago"));
    EXPECT_GT(log.paints, 0);
    const QRect box(updated->mapTo(rig.screen.get(), QPoint(0, 0)), updated->size());
    EXPECT_TRUE(QRegion(box).contains(log.painted.boundingRect())) << "painted beyond the text";
}

TEST_F(OverviewScreens, TheScreenIsTheOverviewTabsAndItsColumnStaysCentredAtMost1240Wide) {
    OverviewRig rig;
    // makeScreen's result is owned here. The Overview may be that widget itself or sit inside a
    // wrapper, and either is accepted.
    std::unique_ptr<QWidget> made(makeScreen(HeltorTab::overview, ScreenContext{*rig.state, rig.services}));
    EXPECT_TRUE(made->findChild<OverviewScreen*>() || qobject_cast<OverviewScreen*>(made.get()));

    rig.screen->resize(1600, 800);
    rig.screen->show();
    QApplication::processEvents();
    const QWidget* column = rig.screen->column();
    const int viewport = rig.screen->scrollArea()->viewport()->width();
    EXPECT_EQ(column->width(), OverviewScreen::kColumnWidth);
    // Compares the margins on both sides. One pixel of difference is allowed because an odd
    // remainder cannot be halved: 345 pixels left over give 172 and 173.
    EXPECT_LE(std::abs(column->x() - (viewport - column->width() - column->x())), 1) << "centred";

    rig.screen->resize(1000, 800);
    QApplication::processEvents();
    EXPECT_EQ(rig.screen->column()->width(), rig.screen->scrollArea()->viewport()->width());
}

TEST_F(OverviewScreens, WritesLightAndDarkScreenshots) {
    // In the main window, tall enough that the whole Overview is in view.
    const auto shoot = [](OverviewRig& rig, const char* name) {
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            MainWindowView window(ScreenContext{*rig.state, rig.services});
            window.setPalette(Theme::palette(appearance));
            window.resize(1120, 1300);
            window.show();
            drainMainThread();
            writeScreenshot(&window, std::string("overview-") + name, appearance);
        }
    };
    {
        OverviewRig rig;
        shoot(rig, "before-first-reading");
    }
    {
        OverviewRig rig;
        for (int i = 0; i < 150; ++i) {
            SystemMetrics m = vmReading(0.08 + 0.04 * std::sin(i / 6.0), 0.38 + 0.01 * std::sin(i / 15.0));
            // Stamped from 300 to 2 s before now, since the clock is not moved here. The reading
            // that follows is stamped now and so is the newest.
            m.timestamp = rig.hub.clock->now().addingSeconds(i * 2 - 300);
            rig.state->updateMetrics(m);
        }
        rig.scan(calmApps(), 287);
        rig.reading(vmReading(0.09, 0.38));
        shoot(rig, "calm");
    }
    {
        OverviewRig rig;
        makeBusy(rig);
        shoot(rig, "busy");
        // The window at its least size: the column takes the whole width and scrolls.
        MainWindowView window(ScreenContext{*rig.state, rig.services});
        window.setPalette(Theme::palette(Appearance::light));
        window.resize(940, 640);
        window.show();
        drainMainThread();
        writeScreenshot(&window, "overview-busy-940x640", Appearance::light);
    }
}
