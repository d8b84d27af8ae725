/*
 * Checks the text and figures that the battery screen and the sleep-inhibitor list show, with no
 * widget involved. Most tests build a SystemMetrics reading, pass it with app groups and a charge
 * history to presentBatteryScreen, and compare the hero, tiles, notes and empty-state wording that
 * come back. The last test does the same for presentAssertions with a plain list of locks.
 * Expected strings are written out in full, so a change of wording, rounding or tile order in the
 * presenter has to be matched here. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Views/Presenters/BatteryPresenter.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Views/Presenters/MetricTabReadings.h"
#include "support/AppGroups.h"
#include "support/NonFinite.h"

using namespace heltor;
using namespace heltor::testing;

namespace {


// Keeps the tiles' order, so comparing the result with a list checks both which tiles exist and
// where they stand.
std::vector<QString> titles(const BatteryScreenContent& c) {
    std::vector<QString> out;
    for (const auto& t : c.tiles) out.push_back(t.title);
    return out;
}

// Stays empty because it is const; tests that look at the charge curve build a history of their
// own.
const MetricHistory kNoHistory(300);

}  // namespace

// Runs twice without a battery: first with no app groups at all, then with groups that carry no
// energy figure.
TEST(BatteryScreenContent, WithoutABatteryOnlyTheEnergyTileAndTheEmptyState) {
    const BatteryScreenContent before = presentBatteryScreen(batteryReading(std::nullopt), {}, kNoHistory);
    EXPECT_FALSE(before.hero);
    EXPECT_EQ(before.noBattery.symbol, "powerplug");
    EXPECT_EQ(before.noBattery.title, "No internal battery");
    // Linux bills no energy to an app: the message says what the table below still shows.
    EXPECT_EQ(before.noBattery.message,
              "This computer runs on external power. The apps below still show their CPU and memory use.");
    EXPECT_TRUE(before.tableNote.startsWith("Linux does not bill energy"));

    // Scanned, but no app carries an energy figure: a dash saying why, never the busiest by 0.
    const BatteryScreenContent scanned = presentBatteryScreen(batteryReading(std::nullopt), sampleAppGroups(), kNoHistory);
    // With no battery tiles ahead of it, the energy tile comes first. The reference points into
    // scanned, which is a named variable so that the tile outlives this statement.
    const TileContent& unmeasured = scanned.tiles.front();
    EXPECT_EQ(unmeasured.value, "—");
    EXPECT_EQ(unmeasured.caption, "not measured per app on Linux");
    EXPECT_EQ(unmeasured.inspects, std::nullopt);
    // The tile keeps its action even though it names no app to inspect.
    EXPECT_TRUE(unmeasured.hasAction);
}

TEST(BatteryScreenContent, HeroOfALaptop) {
    MetricHistory charge(300);
    charge.append(0.80, Date::fromUnix(1'700'000'000.0));
    charge.append(0.76, Date::fromUnix(1'700'000'002.0));
    const BatteryScreenContent c = presentBatteryScreen(batteryReading(laptopBattery()), {}, charge);
    // An assertion, not an expectation: the lines below dereference the hero and must not run
    // without one.
    ASSERT_TRUE(c.hero);
    EXPECT_EQ(c.hero->tab, HeltorTab::battery);
    EXPECT_EQ(c.hero->title, "Battery");
    EXPECT_EQ(c.hero->value, (ValueText{"76", "%"}));
    EXPECT_FALSE(c.hero->secondaryValue);
    ASSERT_EQ(c.hero->series.size(), 1u);
    EXPECT_EQ(c.hero->series[0].name, "Charge");
    EXPECT_EQ(c.hero->series[0].color, Tints::tint(HeltorTab::battery));
    EXPECT_DOUBLE_EQ(c.hero->series[0].points.back().value, 76);
    EXPECT_EQ(c.hero->yMax, 100);
    // The label cuts the fraction off instead of rounding; rounding would turn 99.9 into 100%
    // before the battery is full.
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
    // Estimates are in seconds: 65 * 60 = 3900 gives 1h 5m. The 600 in the two plugged-in rows
    // that aren't charging must not show, since time left means nothing in those states.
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
        EXPECT_EQ(presentBatteryScreen(batteryReading(b), {}, kNoHistory).hero->subtitle, k.subtitle);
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
        // Copied, not referenced, because the screen content is a temporary that is gone after
        // this statement.
        const TileContent t = presentBatteryScreen(batteryReading(b), {}, kNoHistory).tiles.front();
        EXPECT_EQ(t.title, k.title) << k.caption.toStdString();
        EXPECT_EQ(t.symbol, "bolt");
        EXPECT_EQ(t.value, k.value) << k.caption.toStdString();
        EXPECT_EQ(t.unit, k.unit) << k.caption.toStdString();
        EXPECT_EQ(t.caption, k.caption);
        EXPECT_FALSE(t.hasAction);
    }
}

TEST(BatteryScreenContent, CapacityCyclesAndTemperature) {
    const BatteryScreenContent full = presentBatteryScreen(batteryReading(laptopBattery()), {}, kNoHistory);
    const TileContent& capacity = tileNamed(full, "Maximum Capacity");
    EXPECT_EQ(capacity.value, "88");
    EXPECT_EQ(capacity.unit, "%");
    EXPECT_EQ(capacity.caption, "4512 of 5103 mAh");  // no digit grouping
    // 4512 / 5103 is about 0.884, which this comparison would reject, so the meter has to match
    // the whole percent shown on the tile.
    EXPECT_DOUBLE_EQ(*capacity.meter, 0.88);
    EXPECT_EQ(tileNamed(full, "Cycle Count").value, "214");
    EXPECT_EQ(tileNamed(full, "Cycle Count").caption, "full charge cycles");
    const TileContent& warm = tileNamed(full, "Temperature");
    EXPECT_EQ(warm.value, "32");  // halves away from zero
    EXPECT_EQ(warm.unit, "°C");
    EXPECT_EQ(warm.tint, Tints::caution());

    // Without a design capacity there is nothing to measure the present one against, so value,
    // unit and meter all give way together.
    BatteryMetrics sparse = laptopBattery();
    sparse.designCapacity = std::nullopt;
    sparse.cycleCount = std::nullopt;
    const BatteryScreenContent none = presentBatteryScreen(batteryReading(sparse), {}, kNoHistory);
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
    // The battery's own sensor wins whenever it has a finite reading: 31.5 is shown as 32 although
    // the thermal one says 40.0.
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
        // The fallback temperature sits in the system reading, outside BatteryMetrics, so it is
        // set after the reading is built.
        SystemMetrics m = batteryReading(b);
        m.thermal.batteryTemperature = k.thermal;
        const BatteryScreenContent content = presentBatteryScreen(m, {}, kNoHistory);
        const TileContent& t = tileNamed(content, "Temperature");
        EXPECT_EQ(t.value, k.value);
        EXPECT_EQ(t.unit, k.unit);
        // The caption stays the same whichever sensor supplied the figure, and also beside a dash.
        EXPECT_EQ(t.caption, "battery sensor");
    }
}

TEST(BatteryScreenContent, WhereEnergyIsMeasuredTheTopAppAndThePartsNoteShow) {
    // Two apps share the highest figure: the first listed wins; an absent figure counts as 0.
    const auto groups = std::vector<AppGroup>{withEnergy(app("a", "Alpha", 1, 0, 3), 1234.0),
                                              withEnergy(app("b", "Beta", 9, 0, 2), 1234.0),
                                              withEnergy(app("c", "Gamma", 50), std::nullopt)};
    const BatteryScreenContent c = presentBatteryScreen(batteryReading(std::nullopt), groups, kNoHistory);
    const TileContent& top = c.tiles.back();
    EXPECT_EQ(top.value, "\u2068Alpha\u2069");  // a name, isolated where it is read in a sentence
    // The energy figure is a thousand times the watts shown: 1234.0 becomes 1.2 W.
    EXPECT_EQ(top.caption, "1.2 W · 3 processes");
    // The action goes by the group's id, not by the name on the tile.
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
    // Numbered names and reasons make each lock distinct, so a row tells which lock it came from.
    for (int i = 0; i < 7; ++i) seven.push_back(heldLock("p" + std::to_string(i), PowerAssertion::kPreventsSleep, "r" + std::to_string(i)));
    const AssertionsContent five = presentAssertions(seven);
    // Stops the test here if rows are missing, since the next line reads index 4.
    ASSERT_EQ(five.rows.size(), 5u);
    // The fifth row being p4 shows that the cut drops p5 and p6 from the end.
    EXPECT_EQ(five.rows[4], (AssertionRowContent{"p4", "prevents sleep", "r4"}));
}
