/*
 * Exercises the battery screen from outside: each test feeds readings, process scans and sleep
 * locks into a rig, then checks what the widgets and their accessible elements report, or writes
 * screenshots of them. Showing the screen makes its side panel ask the lock source for a list.
 * With the held source the test decides when that answer arrives, while one test runs the real
 * inhibitor source against fake services on private buses. Rigs are declared before the screens
 * built on their context, so the screens are destroyed first. Dropped answers are measured as a
 * difference in a process-wide counter.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPointer>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Heltor/Platform/Background.h"
#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Components/ProcessTable.h"
#include "Heltor/Views/Components/ProcessTableModel.h"
#include "Heltor/Views/Dashboard/BatteryScreen.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Design/Charts.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Platform/FakeInhibitors.h"
#include "Views/Dashboard/ScreenTesting.h"
#include "Views/Presenters/MetricTabReadings.h"
#include "Views/ScreenRig.h"
#include "support/AppGroups.h"
#include "support/FixtureTree.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

// Answers only when the test says so, as a slow bus would.
class HeldAssertions final : public PowerAssertionSource {
public:
    // Returns without calling `done`, so the caller gets control back with its read still under
    // way. The size of `pending` is therefore the number of unanswered reads.
    void current(PowerAssertionCompletion done) override { pending.push_back(std::move(done)); }
    // Answers the oldest read still waiting.
    void answer(std::vector<PowerAssertion> list) {
        // A failed ASSERT returns from this function only, not from the calling test, which goes
        // on with the failure recorded.
        ASSERT_FALSE(pending.empty());
        // The completion is taken out of the queue before it runs, so one that starts another read
        // can append to `pending` without disturbing the element being called.
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(std::move(list));
    }
    std::vector<PowerAssertionCompletion> pending;
};

// The hub with a source of assertions the test answers.
struct BatteryRig : ScreenRig {
    // Created even when another source is passed in. In that case nothing reaches it and `pending`
    // stays empty, so `answer` would fail.
    std::shared_ptr<HeldAssertions> locks = std::make_shared<HeldAssertions>();
    explicit BatteryRig(std::shared_ptr<PowerAssertionSource> source = nullptr) {
        // The source is set while the rig is being built, before a test can create a screen from
        // its context, so a panel's first read already goes to it.
        services.setPowerAssertionSource(source ? std::move(source) : locks);
    }
};

// The order matters to the tests: rows are expected in this order, and `kTwoLocks[1]` is used
// alone as the rsync lock.
const std::vector<PowerAssertion> kTwoLocks = {
    heldLock("firefox", PowerAssertion::kKeepsDisplayOn, "Playing video", std::nullopt),
    heldLock("rsync", PowerAssertion::kPreventsSleep, "Copying files", 500),
};

}  // namespace

TEST(BatteryScreen, WithoutABatteryTheHeroShowsTheEmptyStateAndTheEnergyColumnADash) {
    BatteryRig rig;
    MetricScreen view(rig.context, batteryScreen());
    MetricScreen* screen = &view;
    QWidget* host = &view;
    host->resize(1120, 740);
    host->show();
    rig.state.updateMetrics(batteryReading(std::nullopt));
    rig.scan(sampleAppGroups());
    // The checks below look at the screen after the event loop has had a turn, so changes it has
    // queued are applied first.
    QApplication::processEvents();

    ASSERT_NE(screen->placeholder(), nullptr);
    EXPECT_EQ(screen->placeholder()->titleLabel()->text(), "No internal battery");
    EXPECT_EQ(screen->page()->tiles().size(), 1u);
    // Without energy figures the tile stays and says why it has no value, instead of showing a
    // zero that would read as a measurement.
    EXPECT_EQ(screen->page()->tiles().front()->accessibleLabel(), "Most Energy, —, not measured per app on Linux");
    EXPECT_TRUE(screen->page()->tableNote()->isVisible());
    EXPECT_TRUE(screen->page()->tableNote()->textLabel()->text().startsWith("Linux does not bill energy"));
    ProcessTable* table = screen->page()->table();
    ASSERT_FALSE(table->rows().empty());
    EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), "Energy");
    EXPECT_EQ(table->model()->index(0, 1).data().toString(), "—");
    // The side panel still reads.
    EXPECT_EQ(rig.locks->pending.size(), 1u);

    // A battery appears: the hero shows it in place of the empty state, with all five tiles.
    rig.state.updateMetrics(batteryReading(laptopBattery(), 2));
    QApplication::processEvents();
    // The placeholder is expected to be null, not merely hidden, once a hero takes its place. The
    // return to no battery below checks the opposite switch on the same screen.
    EXPECT_EQ(screen->placeholder(), nullptr);
    ASSERT_NE(screen->page()->hero(), nullptr);
    EXPECT_EQ(screen->page()->hero()->value()->value(), "76");
    EXPECT_EQ(screen->page()->tiles().size(), 5u);
    rig.state.updateMetrics(batteryReading(std::nullopt, 4));
    QApplication::processEvents();
    EXPECT_NE(screen->placeholder(), nullptr);
}

TEST(BatteryScreen, HeroChartAndTilesAreReadableByNameAndValue) {
    BatteryRig rig;
    rig.state.updateMetrics(batteryReading(laptopBattery()));
    rig.state.updateMetrics(batteryReading(laptopBattery(), 2));
    // Alpha must win the Most Energy tile on its energy, 2500 against 10, although Beta has the
    // larger third argument, 9 against 1. The 2500 reads as "2.5 W" and the final 3 as "3
    // processes".
    rig.scan({withEnergy(app("a", "Alpha", 1, 0, 3), 2500.0), withEnergy(app("b", "Beta", 9), 10.0)});
    // Built after the readings and the scan, so the screen has to start from what the hub already
    // holds rather than from a later change.
    MetricScreen screen(rig.context, batteryScreen());
    screen.resize(1120, 740);
    screen.show();
    QApplication::processEvents();
    QAccessibleInterface* value = QAccessible::queryAccessibleInterface(screen.page()->hero()->valueElement());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(QAccessible::Name), "Battery, 76 %");
    const auto tree = accessibleTree(&screen);
    const AccessibleNode* chart = findAccessible(tree, QAccessible::Chart, "Battery");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->value, "Charge 76%");
    std::vector<QString> labels;
    for (StatTile* t : screen.page()->tiles()) labels.push_back(t->accessibleLabel());
    EXPECT_EQ(labels, (std::vector<QString>{"Discharge Rate, 6.3 W, coming out", "Maximum Capacity, 88 %, 4512 of 5103 mAh",
                                            "Cycle Count, 214, full charge cycles", "Temperature, 32 °C, battery sensor",
                                            "Most Energy, \u2068Alpha\u2069, 2.5 W · 3 processes"}));
}

TEST(BatteryScreen, TheLocksAreReadWhenShownEveryTenSecondsAndNeverWaitedFor) {
    BatteryRig rig;
    auto screen = std::make_unique<MetricScreen>(rig.context, batteryScreen());
    // A plain pointer into the screen's side panel, valid only until `screen.reset()` below;
    // nothing uses it after that.
    AssertionsPanel* panel = screen->side<AssertionsPanel>();
    EXPECT_TRUE(rig.locks->pending.empty()) << "nothing is read before the panel is on screen";
    screen->resize(1120, 740);
    screen->show();
    // The read is under way and the call has returned: the panel reads empty until it answers.
    ASSERT_EQ(rig.locks->pending.size(), 1u);
    EXPECT_TRUE(panel->emptyText()->isVisible());
    EXPECT_EQ(panel->emptyText()->text(), "Nothing is preventing sleep.");
    EXPECT_TRUE(panel->refreshTimer().isActive());
    EXPECT_EQ(panel->refreshTimer().intervalAsDuration(), 10s);

    // The completion runs inside this call, so the rows can be checked at once without turning the
    // event loop.
    rig.locks->answer(kTwoLocks);
    EXPECT_FALSE(panel->emptyText()->isVisible());
    ASSERT_EQ(panel->rows().size(), 2u);
    EXPECT_EQ(panel->rows()[0]->toolTip(), PlainText::toolTip("Playing video"));

    // The list is a list of named rows, each valued by what the lock does.
    const auto tree = accessibleTree(screen.get());
    const AccessibleNode* list = findAccessible(tree, QAccessible::List, "Keeping This Computer Awake");
    ASSERT_NE(list, nullptr);
    const auto items = withRole(descendants(*list), QAccessible::ListItem);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "firefox");
    EXPECT_EQ(items[0].value, "keeps display on");
    EXPECT_EQ(items[1].name, "rsync");
    EXPECT_EQ(items[1].value, "prevents sleep");
    EXPECT_EQ(items[1].iface->text(QAccessible::Description), "Copying files");

    // Leaving the screen stops the refresh; an answer still under way is dropped.
    screen->hide();
    EXPECT_FALSE(panel->refreshTimer().isActive());
    // (A read started just before hiding.)
    screen->show();
    // The first read was answered and so left the queue; the one entry here can only come from
    // this second showing.
    ASSERT_EQ(rig.locks->pending.size(), 1u) << "shown again: read at once";
    screen->hide();
    // An empty list makes the drop visible: had it been applied, the two rows would have gone.
    rig.locks->answer({});
    EXPECT_EQ(panel->rows().size(), 2u) << "an answer after hiding is dropped";

    // Shown again: a fresh read, whose answer replaces the list.
    screen->show();
    ASSERT_EQ(rig.locks->pending.size(), 1u);
    // A list shorter than the one on screen shows that the answer replaces the rows: adding to
    // them would give three, not one.
    rig.locks->answer({kTwoLocks[1]});
    ASSERT_EQ(panel->rows().size(), 1u);
    EXPECT_EQ(panel->rows()[0]->content().name, "rsync");

    // The screen goes while a read is under way: its answer goes nowhere.
    screen->hide();
    screen->show();
    ASSERT_EQ(rig.locks->pending.size(), 1u);
    // The counter covers the whole process and may already be above zero from earlier tests, so
    // only its increase is compared.
    const std::uint64_t dropped = Background::droppedDeliveries();
    screen.reset();
    // The source outlives the screen and still holds the completion, so calling it after the
    // panel's destruction must do no more than count one dropped delivery.
    rig.locks->answer(kTwoLocks);
    EXPECT_EQ(Background::droppedDeliveries(), dropped + 1);
}

TEST(BatteryScreen, ReadsTheInhibitorsOfTheBusesWithoutWaitingForAServiceThatHangs) {
    PrivateBus systemBus;
    PrivateBus sessionBus;
    ASSERT_FALSE(systemBus.address().empty());
    ASSERT_FALSE(sessionBus.address().empty());
    // logind never answers; the session manager holds a video player's lock.
    FakeLogindInhibitors logind(systemBus.address(), {{"sleep", "Player", "Playing audio", "block", 1000, 412}}, false);
    FakeSessionManager manager(sessionBus.address(), {{"org.gnome.Totem", "Playing video", 8}});
    ASSERT_TRUE(logind.ok());
    ASSERT_TRUE(manager.ok());
    FixtureTree tree;
    // The 300ms limit bounds the wait for the silent logind. It keeps the test short while still
    // letting the session manager's lock through.
    auto source = std::make_shared<InhibitorAssertionSource>(
        InhibitorAssertionSource::Sources{tree.root(), systemBus.address(), sessionBus.address(), 300ms});
    BatteryRig rig(source);

    auto screen = std::make_unique<MetricScreen>(rig.context, batteryScreen());
    screen->show();
    EXPECT_TRUE(screen->side<AssertionsPanel>()->rows().empty()) << "the read is answered later, from the event loop";
    // The answer is delivered on the main thread through its event loop, so the loop has to be
    // pumped; a plain wait here would never see the rows.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !screen->side<AssertionsPanel>()->rows().empty(); }));
    ASSERT_EQ(screen->side<AssertionsPanel>()->rows().size(), 1u);
    // Only the session manager's lock is listed. The "Player" entry given to logind never arrives,
    // and its silence does not cost the panel the other bus's answer.
    EXPECT_EQ(screen->side<AssertionsPanel>()->rows()[0]->content(),
              (AssertionRowContent{"org.gnome.Totem", "keeps display on", "Playing video"}));

    // Gone with a read under way (the screen hidden and shown again asks anew): nothing comes back to it.
    screen->hide();
    screen->show();
    // The first showing made call 1, so a count of 2 proves the second read has reached logind
    // before the screen is destroyed. Without this wait the screen could go before that read was
    // under way.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return logind.calls() == 2; }));
    // A QPointer turns null when its object is destroyed, which lets the test confirm that the
    // panel went with the screen and was not kept alive by the pending read.
    QPointer<AssertionsPanel> panel = screen->side<AssertionsPanel>();
    const std::uint64_t dropped = Background::droppedDeliveries();
    screen.reset();
    EXPECT_TRUE(panel.isNull());
    // logind's time runs out, the session manager's answer comes back and is dropped.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return Background::droppedDeliveries() > dropped; }));
    // Both buses feed a single answer, so one read adds one dropped delivery, not one for each
    // service.
    EXPECT_EQ(Background::droppedDeliveries(), dropped + 1);
}

// ---- Screenshots --------------------------------------------------------------------------------

TEST(BatteryScreen, WritesLightAndDarkScreenshots) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        {
            // A laptop on battery, draining through the last two minutes.
            BatteryRig rig;
            // Integer division lowers the charge one point every five readings: i = 0 to 4 gives
            // 88, and i = 55 to 59 gives 77. The time argument runs from 0 to 118 in steps of 2.
            for (int i = 0; i < 60; ++i) {
                BatteryMetrics b = laptopBattery();
                b.percentage = 88 - i / 5;
                rig.state.updateMetrics(batteryReading(b, i * 2));
            }
            rig.scan(sampleAppGroups(), 14);
            MetricScreen screen(rig.context, batteryScreen());
            screen.setPalette(Theme::palette(appearance));
            screen.resize(1120, 760);
            screen.show();
            // Has to follow `show()`, which starts the read; before it there would be no pending
            // completion to answer.
            rig.locks->answer(kTwoLocks);
            QApplication::processEvents();
            writeScreenshot(&screen, "battery-screen-laptop", appearance);
            writeScreenshot(screen.side<AssertionsPanel>(), "battery-assertions-two-locks", appearance);
        }
        {
            // This machine's shape: no battery, nothing keeping it awake.
            BatteryRig rig;
            rig.state.updateMetrics(batteryReading(std::nullopt));
            rig.scan(sampleAppGroups(), 14);
            MetricScreen screen(rig.context, batteryScreen());
            screen.setPalette(Theme::palette(appearance));
            screen.resize(1120, 760);
            screen.show();
            // An empty answer differs from no answer: the read is finished here, so the picture
            // shows the settled empty panel.
            rig.locks->answer({});
            QApplication::processEvents();
            writeScreenshot(&screen, "battery-screen-no-battery", appearance);
        }
    }
}
