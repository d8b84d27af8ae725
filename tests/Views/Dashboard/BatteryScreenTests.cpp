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
#include "Views/ScreenRig.h"
#include "support/AppGroups.h"
#include "support/FixtureTree.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Answers only when the test says so, as a slow bus would.
class HeldAssertions final : public PowerAssertionSource {
public:
    void current(PowerAssertionCompletion done) override { pending.push_back(std::move(done)); }
    // Answers the oldest read still waiting.
    void answer(std::vector<PowerAssertion> list) {
        ASSERT_FALSE(pending.empty());
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(std::move(list));
    }
    std::vector<PowerAssertionCompletion> pending;
};

// The hub with a source of assertions the test answers.
struct BatteryRig : ScreenRig {
    std::shared_ptr<HeldAssertions> locks = std::make_shared<HeldAssertions>();
    explicit BatteryRig(std::shared_ptr<PowerAssertionSource> source = nullptr) {
        services.setPowerAssertionSource(source ? std::move(source) : locks);
    }
};

PowerAssertion heldLock(const std::string& name, const char* kind, const std::string& reason, std::optional<int32_t> pid = 412) {
    return {std::to_string(pid.value_or(0)) + "-sleep-" + reason, pid, name, kind, reason};
}

const std::vector<PowerAssertion> kTwoLocks = {
    heldLock("firefox", PowerAssertion::kKeepsDisplayOn, "Playing video", std::nullopt),
    heldLock("rsync", PowerAssertion::kPreventsSleep, "Copying files", 500),
};

BatteryMetrics laptopBattery() {
    BatteryMetrics b = BatteryMetrics::empty();
    b.percentage = 76;
    b.timeRemaining = 42 * 60;
    b.powerWatts = -6.34;
    b.maxCapacity = 4512;
    b.designCapacity = 5103;
    b.cycleCount = 214;
    b.temperature = 31.5;
    return b;
}

SystemMetrics reading(std::optional<BatteryMetrics> battery, double at = 0) {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromUnix(1'700'000'000.0 + at);
    m.battery = std::move(battery);
    m.thermal.stateLabel = "Normal";
    return m;
}

AppGroup withEnergy(AppGroup g, std::optional<double> milliwatts) {
    g.powerMilliwatts = milliwatts;
    return g;
}


std::vector<QString> titles(const BatteryScreenContent& c) {
    std::vector<QString> out;
    for (const auto& t : c.tiles) out.push_back(t.title);
    return out;
}

const MetricHistory kNoHistory(300);

}  // namespace

// ---- What the screen shows ----------------------------------------------------------------------

TEST(BatteryScreenContent, WithoutABatteryOnlyTheEnergyTileAndTheEmptyState) {
    const BatteryScreenContent before = presentBatteryScreen(reading(std::nullopt), {}, kNoHistory);
    EXPECT_FALSE(before.hero);
    EXPECT_EQ(before.noBattery.symbol, "powerplug");
    EXPECT_EQ(before.noBattery.title, "No internal battery");
    // Linux bills no energy to an app: the message says what the table below still shows.
    EXPECT_EQ(before.noBattery.message,
              "This computer runs on external power. The apps below still show their CPU and memory use.");
    EXPECT_TRUE(before.tableNote.startsWith("Linux does not bill energy"));

    // Scanned, but no app carries an energy figure: a dash saying why, never the busiest by 0.
    const BatteryScreenContent scanned = presentBatteryScreen(reading(std::nullopt), sampleAppGroups(), kNoHistory);
    const TileContent& unmeasured = scanned.tiles.front();
    EXPECT_EQ(unmeasured.value, "—");
    EXPECT_EQ(unmeasured.caption, "not measured per app on Linux");
    EXPECT_EQ(unmeasured.inspects, std::nullopt);
    EXPECT_TRUE(unmeasured.hasAction);
}

TEST(BatteryScreenContent, HeroOfALaptop) {
    MetricHistory charge(300);
    charge.append(0.80, Date::fromUnix(1'700'000'000.0));
    charge.append(0.76, Date::fromUnix(1'700'000'002.0));
    const BatteryScreenContent c = presentBatteryScreen(reading(laptopBattery()), {}, charge);
    ASSERT_TRUE(c.hero);
    EXPECT_EQ(c.hero->tab, HeltorTab::battery);
    EXPECT_EQ(c.hero->title, "Battery");
    EXPECT_EQ(c.hero->value, (ValueText{"76", "%"}));
    EXPECT_FALSE(c.hero->secondaryValue);
    ASSERT_EQ(c.hero->series.size(), 1u);
    EXPECT_EQ(c.hero->series[0].name, "Charge");
    EXPECT_EQ(c.hero->series[0].color, Theme::tint(HeltorTab::battery));
    EXPECT_DOUBLE_EQ(c.hero->series[0].points.back().value, 76);
    EXPECT_EQ(c.hero->yMax, 100);
    EXPECT_EQ(c.hero->format(99.9), "99%");
    EXPECT_EQ(c.hero->format(kNaN), "\u2014");  // no reading, not a reading of 0
    EXPECT_TRUE(c.hero->legend.empty());
    EXPECT_EQ(titles(c), (std::vector<QString>{"Discharge Rate", "Maximum Capacity", "Cycle Count", "Temperature",
                                               "Most Energy"}));
}

TEST(BatteryScreenContent, TheSubtitleFollowsThePowerState) {
    struct Case {
        bool charging, plugged, full;
        std::optional<double> seconds;
        QString subtitle;
    };
    const std::vector<Case> cases = {
        {true, true, false, 65 * 60, "Charging · 1h 5m until full"},
        {true, true, false, std::nullopt, "Charging"},
        {false, true, true, 600, "Charged · on power adapter"},
        {false, true, false, 600, "On power adapter · not charging"},
        {false, false, false, 42 * 60, "On battery · 42m remaining"},
        {false, false, false, std::nullopt, "On battery"},
        // An estimate that is no number or runs backwards is no estimate.
        {false, false, false, kNaN, "On battery"},
        {false, false, false, std::numeric_limits<double>::infinity(), "On battery"},
        {true, true, false, -60, "Charging"},
    };
    for (const Case& k : cases) {
        BatteryMetrics b = laptopBattery();
        b.isCharging = k.charging;
        b.isPluggedIn = k.plugged;
        b.isFullyCharged = k.full;
        b.timeRemaining = k.seconds;
        EXPECT_EQ(presentBatteryScreen(reading(b), {}, kNoHistory).hero->subtitle, k.subtitle);
    }
}

TEST(BatteryScreenContent, ThePowerTile) {
    struct Case {
        bool charging, plugged;
        std::optional<double> watts;
        std::optional<int64_t> adapter;
        QString title, value;
        std::optional<QString> unit;
        QString caption;
    };
    const std::vector<Case> cases = {
        {false, false, -6.34, std::nullopt, "Discharge Rate", "6.3", "W", "coming out"},
        {true, true, 6.34, std::nullopt, "Charging Power", "6.3", "W", "going in"},
        {true, true, 6.34, 96, "Charging Power", "6.3", "W", "96 W adapter"},
        {false, true, 0.0, 96, "Battery Power", "0.0", "W", "96 W adapter"},
        {false, false, std::nullopt, std::nullopt, "Discharge Rate", "—", std::nullopt, "coming out"},
        {false, false, kNaN, std::nullopt, "Discharge Rate", "—", std::nullopt, "coming out"},
    };
    for (const Case& k : cases) {
        BatteryMetrics b = laptopBattery();
        b.isCharging = k.charging;
        b.isPluggedIn = k.plugged;
        b.powerWatts = k.watts;
        b.adapterWatts = k.adapter;
        const TileContent t = presentBatteryScreen(reading(b), {}, kNoHistory).tiles.front();
        EXPECT_EQ(t.title, k.title) << k.caption.toStdString();
        EXPECT_EQ(t.symbol, "bolt");
        EXPECT_EQ(t.value, k.value) << k.caption.toStdString();
        EXPECT_EQ(t.unit, k.unit) << k.caption.toStdString();
        EXPECT_EQ(t.caption, k.caption);
        EXPECT_FALSE(t.hasAction);
    }
}

TEST(BatteryScreenContent, CapacityCyclesAndTemperature) {
    const BatteryScreenContent full = presentBatteryScreen(reading(laptopBattery()), {}, kNoHistory);
    const TileContent& capacity = tileNamed(full, "Maximum Capacity");
    EXPECT_EQ(capacity.value, "88");
    EXPECT_EQ(capacity.unit, "%");
    EXPECT_EQ(capacity.caption, "4512 of 5103 mAh");  // no digit grouping
    EXPECT_DOUBLE_EQ(*capacity.meter, 0.88);
    EXPECT_EQ(tileNamed(full, "Cycle Count").value, "214");
    EXPECT_EQ(tileNamed(full, "Cycle Count").caption, "full charge cycles");
    const TileContent& warm = tileNamed(full, "Temperature");
    EXPECT_EQ(warm.value, "32");  // halves away from zero
    EXPECT_EQ(warm.unit, "°C");
    EXPECT_EQ(warm.tint, Theme::caution());

    BatteryMetrics sparse = laptopBattery();
    sparse.designCapacity = std::nullopt;
    sparse.cycleCount = std::nullopt;
    const BatteryScreenContent none = presentBatteryScreen(reading(sparse), {}, kNoHistory);
    EXPECT_EQ(tileNamed(none, "Maximum Capacity").value, "—");
    EXPECT_EQ(tileNamed(none, "Maximum Capacity").unit, std::nullopt);
    EXPECT_EQ(tileNamed(none, "Maximum Capacity").caption, "not reported");
    EXPECT_EQ(tileNamed(none, "Maximum Capacity").meter, std::nullopt);
    EXPECT_EQ(tileNamed(none, "Cycle Count").value, "—");

    struct Case {
        std::optional<double> battery, thermal;
        QString value;
        std::optional<QString> unit;
    };
    const std::vector<Case> temperatures = {
        {31.5, 40.0, "32", "°C"},
        {std::nullopt, 28.4, "28", "°C"},
        {kNaN, 28.4, "28", "°C"},  // a broken sensor gives way to the thermal one
        {std::nullopt, std::nullopt, "—", std::nullopt},
        {std::nullopt, std::numeric_limits<double>::infinity(), "—", std::nullopt},
    };
    for (const Case& k : temperatures) {
        BatteryMetrics b = laptopBattery();
        b.temperature = k.battery;
        SystemMetrics m = reading(b);
        m.thermal.batteryTemperature = k.thermal;
        const BatteryScreenContent content = presentBatteryScreen(m, {}, kNoHistory);
        const TileContent& t = tileNamed(content, "Temperature");
        EXPECT_EQ(t.value, k.value);
        EXPECT_EQ(t.unit, k.unit);
        EXPECT_EQ(t.caption, "battery sensor");
    }
}

TEST(BatteryScreenContent, WhereEnergyIsMeasuredTheTopAppAndThePartsNoteShow) {
    // Two apps share the highest figure: the first listed wins; an absent figure counts as 0.
    const auto groups = std::vector<AppGroup>{withEnergy(app("a", "Alpha", 1, 0, 3), 1234.0),
                                              withEnergy(app("b", "Beta", 9, 0, 2), 1234.0),
                                              withEnergy(app("c", "Gamma", 50), std::nullopt)};
    const BatteryScreenContent c = presentBatteryScreen(reading(std::nullopt), groups, kNoHistory);
    const TileContent& top = c.tiles.back();
    EXPECT_EQ(top.value, "\u2068Alpha\u2069");  // a name, isolated where it is read in a sentence
    EXPECT_EQ(top.caption, "1.2 W · 3 processes");
    EXPECT_EQ(top.inspects, "a");
    EXPECT_EQ(c.tableNote,
              "Energy is the CPU energy the system bills to each process. It excludes the display and other "
              "components, so it does not add up to the computer\u2019s total draw.");
    EXPECT_EQ(c.noBattery.message, "This computer runs on external power. Energy use per app is still measured below.");
}

TEST(AssertionsContent, TheFirstFiveLocksAndTheTextsSayWhatIsRead) {
    const AssertionsContent none = presentAssertions({});
    EXPECT_EQ(none.title, "Keeping This Computer Awake");
    EXPECT_EQ(none.empty, "Nothing is preventing sleep.");
    EXPECT_EQ(none.source, "From logind's and the session manager's inhibitors.");
    EXPECT_TRUE(none.rows.empty());

    std::vector<PowerAssertion> seven;
    for (int i = 0; i < 7; ++i) seven.push_back(heldLock("p" + std::to_string(i), PowerAssertion::kPreventsSleep, "r" + std::to_string(i)));
    const AssertionsContent five = presentAssertions(seven);
    ASSERT_EQ(five.rows.size(), 5u);
    EXPECT_EQ(five.rows[4], (AssertionRowContent{"p4", "prevents sleep", "r4"}));
}

// ---- The screen -----------------------------------------------------------------------------------

TEST(BatteryScreen, WithoutABatteryTheHeroShowsTheEmptyStateAndTheEnergyColumnADash) {
    BatteryRig rig;
    MetricScreen view(rig.context, batteryScreen());
    MetricScreen* screen = &view;
    QWidget* host = &view;
    host->resize(1120, 740);
    host->show();
    rig.state.updateMetrics(reading(std::nullopt));
    rig.scan(sampleAppGroups());
    QApplication::processEvents();

    ASSERT_NE(screen->placeholder(), nullptr);
    EXPECT_EQ(screen->placeholder()->titleLabel()->text(), "No internal battery");
    EXPECT_EQ(screen->page()->tiles().size(), 1u);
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
    rig.state.updateMetrics(reading(laptopBattery(), 2));
    QApplication::processEvents();
    EXPECT_EQ(screen->placeholder(), nullptr);
    ASSERT_NE(screen->page()->hero(), nullptr);
    EXPECT_EQ(screen->page()->hero()->value()->value(), "76");
    EXPECT_EQ(screen->page()->tiles().size(), 5u);
    rig.state.updateMetrics(reading(std::nullopt, 4));
    QApplication::processEvents();
    EXPECT_NE(screen->placeholder(), nullptr);
}

TEST(BatteryScreen, HeroChartAndTilesAreReadableByNameAndValue) {
    BatteryRig rig;
    rig.state.updateMetrics(reading(laptopBattery()));
    rig.state.updateMetrics(reading(laptopBattery(), 2));
    rig.scan({withEnergy(app("a", "Alpha", 1, 0, 3), 2500.0), withEnergy(app("b", "Beta", 9), 10.0)});
    MetricScreen screen(rig.context, batteryScreen());
    screen.resize(1120, 740);
    screen.show();
    QApplication::processEvents();
    QAccessibleInterface* value = QAccessible::queryAccessibleInterface(screen.page()->hero()->valueElement());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(QAccessible::Value), "76 %");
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
    ASSERT_EQ(rig.locks->pending.size(), 1u) << "shown again: read at once";
    screen->hide();
    rig.locks->answer({});
    EXPECT_EQ(panel->rows().size(), 2u) << "an answer after hiding is dropped";

    // Shown again: a fresh read, whose answer replaces the list.
    screen->show();
    ASSERT_EQ(rig.locks->pending.size(), 1u);
    rig.locks->answer({kTwoLocks[1]});
    ASSERT_EQ(panel->rows().size(), 1u);
    EXPECT_EQ(panel->rows()[0]->content().name, "rsync");

    // The screen goes while a read is under way: its answer goes nowhere.
    screen->hide();
    screen->show();
    ASSERT_EQ(rig.locks->pending.size(), 1u);
    const std::uint64_t dropped = Background::droppedDeliveries();
    screen.reset();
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
    auto source = std::make_shared<InhibitorAssertionSource>(
        InhibitorAssertionSource::Sources{tree.root(), systemBus.address(), sessionBus.address(), 300ms});
    BatteryRig rig(source);

    auto screen = std::make_unique<MetricScreen>(rig.context, batteryScreen());
    screen->show();
    EXPECT_TRUE(screen->side<AssertionsPanel>()->rows().empty()) << "the read is answered later, from the event loop";
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !screen->side<AssertionsPanel>()->rows().empty(); }));
    ASSERT_EQ(screen->side<AssertionsPanel>()->rows().size(), 1u);
    EXPECT_EQ(screen->side<AssertionsPanel>()->rows()[0]->content(),
              (AssertionRowContent{"org.gnome.Totem", "keeps display on", "Playing video"}));

    // Gone with a read under way (the screen hidden and shown again asks anew): nothing comes back to it.
    screen->hide();
    screen->show();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return logind.calls() == 2; }));
    QPointer<AssertionsPanel> panel = screen->side<AssertionsPanel>();
    const std::uint64_t dropped = Background::droppedDeliveries();
    screen.reset();
    EXPECT_TRUE(panel.isNull());
    // logind's time runs out, the session manager's answer comes back and is dropped.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return Background::droppedDeliveries() > dropped; }));
    EXPECT_EQ(Background::droppedDeliveries(), dropped + 1);
}

// ---- Screenshots --------------------------------------------------------------------------------

TEST(BatteryScreen, WritesLightAndDarkScreenshots) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        {
            // A laptop on battery, draining through the last two minutes.
            BatteryRig rig;
            for (int i = 0; i < 60; ++i) {
                BatteryMetrics b = laptopBattery();
                b.percentage = 88 - i / 5;
                rig.state.updateMetrics(reading(b, i * 2));
            }
            rig.scan(sampleAppGroups(), 14);
            MetricScreen screen(rig.context, batteryScreen());
            screen.setPalette(Theme::palette(appearance));
            screen.resize(1120, 760);
            screen.show();
            rig.locks->answer(kTwoLocks);
            QApplication::processEvents();
            writeScreenshot(&screen, "battery-screen-laptop", appearance);
            writeScreenshot(screen.side<AssertionsPanel>(), "battery-assertions-two-locks", appearance);
        }
        {
            // This machine's shape: no battery, nothing keeping it awake.
            BatteryRig rig;
            rig.state.updateMetrics(reading(std::nullopt));
            rig.scan(sampleAppGroups(), 14);
            MetricScreen screen(rig.context, batteryScreen());
            screen.setPalette(Theme::palette(appearance));
            screen.resize(1120, 760);
            screen.show();
            rig.locks->answer({});
            QApplication::processEvents();
            writeScreenshot(&screen, "battery-screen-no-battery", appearance);
        }
    }
}
