/*
 * Feeds made-up system readings to an InsightEngine and checks which findings it raises, renews,
 * resolves and drops, and how it words them. The tests build their engines from an EngineHarness
 * without a file, so no records carry over from one test to the next. Time enters through the
 * at(...) argument of an evaluation, so hours of readings pass in one run and the order of calls
 * is the timeline. Between calls the engine keeps the start of a busy stretch and a list of
 * records, oldest first, so a check by index depends on the evaluations made before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "InsightTestSupport.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// Gives the last record of this kind, because the loop runs on after a match, or null when there
// is none. The pointer leads into the engine's own list, so look the record up again after an
// evaluation instead of keeping it.
const Insight* find(const InsightEngine& engine, InsightKind kind) {
    const Insight* found = nullptr;
    for (const auto& i : engine.insights()) {
        if (i.kind == kind) found = &i;
    }
    return found;
}

}  // namespace

TEST(SystemRules, BusyCPUWaitsForItsMinutesAndRestartsAfterACalmReading) {
    EngineHarness h;
    auto engine = h.make(false);
    const InsightThresholds t;
    // The last of these readings comes at 118 s, two seconds short of the two-minute wait.
    for (int s = 0; s < 120; s += 2) engine->evaluateSystem(busyReading(0.90), t, {}, at(s));
    EXPECT_TRUE(engine->insights().empty());
    engine->evaluateSystem(busyReading(0.90), t, {}, at(120));
    ASSERT_EQ(engine->insights().size(), 1u);
    const Insight& raised = engine->insights()[0];
    EXPECT_EQ(raised.key(), "systemCPU|");
    EXPECT_EQ(raised.title, "The computer has been busy for 2 minutes");
    EXPECT_EQ(raised.detail, "CPU use has stayed at or above 85% of all cores.");
    EXPECT_EQ(raised.evidence, std::vector<std::string>{"Now 90% of all cores"});
    // The record dates from the reading that completed the wait, not from the start of the load at
    // 0.
    EXPECT_EQ(raised.firstSeen, at(120));
    EXPECT_TRUE(raised.isActive);

    // One calm reading resolves it and restarts the wait; a gap between readings does not.
    engine->evaluateSystem(busyReading(0.80), t, {}, at(122));
    EXPECT_FALSE(engine->insights()[0].isActive);
    engine->evaluateSystem(busyReading(0.95), t, {}, at(124));
    // The new stretch counts from 124, so 243 is 119 s into it and 244 is exactly 120 s.
    engine->evaluateSystem(busyReading(0.95), t, {}, at(243));
    EXPECT_FALSE(engine->insights()[0].isActive);
    engine->evaluateSystem(busyReading(0.95), t, {}, at(244));
    EXPECT_TRUE(engine->insights()[0].isActive);
    // The finding came back within an hour, so the old record is made active again and its count
    // rises; no second record is added.
    EXPECT_EQ(engine->insights()[0].occurrences, 2);
    EXPECT_EQ(engine->insights()[0].title, "The computer has been busy for 2 minutes");
    // 3900 s is 65 minutes. The title measures from the start of the stretch at 124; measured from
    // the return at 244 it would say 1 h 3 min.
    engine->evaluateSystem(busyReading(0.95), t, {}, at(124 + 3900));
    EXPECT_EQ(engine->insights().back().title, "The computer has been busy for 1 h 5 min");

    // No cores means no reading: resolved and the wait starts afresh.
    SystemMetrics noCores = busyReading(1.0);
    noCores.cpu.totalCores = 0;
    engine->evaluateSystem(noCores, t, {}, at(5000));
    EXPECT_FALSE(engine->insights().back().isActive);
    // Had the stretch from 124 survived the reading without cores, it would now be 4878 s long and
    // the finding would be active.
    engine->evaluateSystem(busyReading(0.95), t, {}, at(5002));
    EXPECT_FALSE(engine->insights().back().isActive);
}

// Each case changes one part of a calm reading and gets a fresh engine, so a finding can come only
// from that change.
TEST(SystemRules, EachRuleAtItsEdge) {
    struct Case {
        const char* name;
        std::function<void(SystemMetrics&)> change;
        InsightKind kind;
        bool holds;
    };
    // The two limits differ at equality: CPU use holds from 0.85 upwards, while free space must be
    // below 20,000,000,000 bytes, so exactly that amount raises nothing.
    const std::vector<Case> cases{
        {"CPU exactly at the threshold", [](SystemMetrics& m) { m.cpu.totalUsage = 0.85; }, InsightKind::systemCPU, true},
        {"CPU just below", [](SystemMetrics& m) { m.cpu.totalUsage = 0.849; }, InsightKind::systemCPU, false},
        {"free space exactly the threshold", [](SystemMetrics& m) { m.disk.freeSpace = 20'000'000'000; },
         InsightKind::lowDisk, false},
        {"free space a byte below", [](SystemMetrics& m) { m.disk.freeSpace = 19'999'999'999; }, InsightKind::lowDisk, true},
        {"no disk total", [](SystemMetrics& m) { m.disk = DiskMetrics::empty(); }, InsightKind::lowDisk, false},
        {"pressure warning", [](SystemMetrics& m) { m.memory.pressure = MemoryPressureLevel::warning; },
         InsightKind::memoryPressure, true},
        {"pressure unavailable", [](SystemMetrics& m) { m.memory.pressure = MemoryPressureLevel::unavailable; },
         InsightKind::memoryPressure, false},
        {"warm", [](SystemMetrics& m) { m.thermal = thermalState("Warm", 0.4); }, InsightKind::thermal, false},
        {"hot", [](SystemMetrics& m) { m.thermal = thermalState("Hot", 0.75); }, InsightKind::thermal, true},
    };
    InsightThresholds t;
    // With no minutes to wait, a single busy reading is enough to decide the CPU cases.
    t.systemCPUMinutes = 0;
    for (const auto& c : cases) {
        EngineHarness h;
        auto engine = h.make(false);
        SystemMetrics held = calmReading();
        c.change(held);
        engine->evaluateSystem(held, t, {}, at(0));
        EXPECT_EQ(find(*engine, c.kind) != nullptr, c.holds) << c.name;
        // No record exists in this case, so the lookup below would give null and must not be
        // dereferenced.
        if (!c.holds) continue;
        // The reading that no longer holds resolves it.
        engine->evaluateSystem(calmReading(), t, {}, at(2));
        EXPECT_FALSE(find(*engine, c.kind)->isActive) << c.name;
    }
}

TEST(SystemRules, TextsWithAndWithoutApps) {
    EngineHarness h;
    auto engine = h.make(false);
    InsightThresholds t;
    t.systemCPUMinutes = 0;
    // Percentages and degrees in evidence are cut, not rounded: 0.999 reads 99%, 488 of 500 GB
    // (97.6%) reads 97%, and 91.7 degrees reads 91.
    SystemMetrics m = busyReading(0.999);
    m.memory.pressure = MemoryPressureLevel::critical;
    m.memory.swapUsed = 3ULL << 30;
    m.disk.usedSpace = 488'000'000'000;
    m.disk.freeSpace = 12'000'000'000;
    m.thermal = thermalState("Hot", 0.75, 91.7, 4200);
    const std::vector<AppGroup> apps{app("a", "Alpha", 50, 1ULL << 30), app("b", "Beta", 120, 3ULL << 30),
                                     app("c", "Gamma", 120, 2ULL << 30), app("macOS", "System", 8.26, 3ULL << 30, 40,
                                                                             AppGroupKind::system)};
    // One reading breaks all four rules. The records arrive in the order CPU, memory, disk,
    // thermal, which the indexes below rely on.
    engine->evaluateSystem(m, t, apps, at(0));
    ASSERT_EQ(engine->insights().size(), 4u);
    const auto& list = engine->insights();
    EXPECT_EQ(list[0].evidence, (std::vector<std::string>{"Now 99% of all cores", "Busiest: Beta 120%, Gamma 120%"}));
    EXPECT_EQ(list[1].title, "Memory pressure is critical");
    EXPECT_EQ(list[1].detail, "The system reports critical memory pressure. Swap in use: 3 GB.");
    // Memory counts in binary units, so 3 << 30 bytes is 3 GB, while disk figures are decimal. The
    // system group competes for the largest places like an app.
    EXPECT_EQ(list[1].evidence, (std::vector<std::string>{"Used 8 GB of 16 GB", "Largest: Beta 3 GB, System 3 GB"}));
    EXPECT_EQ(list[2].title, "The startup disk is running low");
    EXPECT_EQ(list[2].detail, "12 GB available, below the 20 GB threshold.");
    EXPECT_EQ(list[2].evidence, std::vector<std::string>{"97% of 500 GB used"});
    EXPECT_EQ(list[3].title, "The system reports a hot thermal state");
    EXPECT_EQ(list[3].detail, "The system may be limiting performance to control temperature.");
    EXPECT_EQ(list[3].evidence, (std::vector<std::string>{"CPU 91 \u00B0C", "Fan 4200 rpm"}));

    // Without apps, and without temperature or fan: one evidence line, or none.
    EngineHarness h2;
    // A second engine makes these new records rather than renewals of the ones above.
    auto bare = h2.make(false);
    m.memory.pressure = MemoryPressureLevel::warning;
    m.thermal = thermalState("Critical", 1.0);
    bare->evaluateSystem(m, t, {}, at(0));
    EXPECT_EQ(bare->insights()[0].evidence.size(), 1u);
    EXPECT_EQ(bare->insights()[1].title, "Memory pressure is elevated");
    EXPECT_EQ(bare->insights()[1].evidence.size(), 1u);
    EXPECT_EQ(bare->insights()[3].title, "The system reports a critical thermal state");
    EXPECT_TRUE(bare->insights()[3].evidence.empty());
}

TEST(SystemRules, RenewingWithinAnHourAndStartingAfresh) {
    EngineHarness h;
    auto engine = h.make(false);
    const InsightThresholds t;
    SystemMetrics low = calmReading();
    low.disk.freeSpace = 10'000'000'000;
    engine->evaluateSystem(low, t, {}, at(0));
    // Copied, because later evaluations change the list the record lives in.
    const std::string id = engine->insights()[0].id;
    low.disk.freeSpace = 9'000'000'000;
    engine->evaluateSystem(low, t, {}, at(2));
    // A renewal of an active record: texts replaced, count kept.
    ASSERT_EQ(engine->insights().size(), 1u);
    EXPECT_EQ(engine->insights()[0].detail, "9 GB available, below the 20 GB threshold.");
    EXPECT_EQ(engine->insights()[0].occurrences, 1);
    EXPECT_EQ(engine->insights()[0].lastSeen, at(2));

    engine->evaluateSystem(calmReading(), t, {}, at(4));       // resolved
    // The last sighting was at 2, so the gap is 2400 s, inside the hour: same record, same first
    // sighting, count raised.
    engine->evaluateSystem(low, t, {}, at(2 + 40 * 60));       // back 40 minutes later
    ASSERT_EQ(engine->insights().size(), 1u);
    EXPECT_EQ(engine->insights()[0].id, id);
    EXPECT_EQ(engine->insights()[0].occurrences, 2);
    EXPECT_EQ(engine->insights()[0].firstSeen, at(0));

    // This calm reading shares its time with the last sighting, so the next low reading comes
    // exactly 3600 s after both. A full hour is already too late to renew, and a new record is
    // added behind the old one.
    engine->evaluateSystem(calmReading(), t, {}, at(2402));
    engine->evaluateSystem(low, t, {}, at(2402 + 3600));       // back only after an hour
    ASSERT_EQ(engine->insights().size(), 2u);
    EXPECT_FALSE(engine->insights()[0].isActive);
    EXPECT_NE(engine->insights()[1].id, id);
    EXPECT_EQ(engine->insights()[1].occurrences, 1);
}

TEST(SystemRules, TheHundredAndFirstRecordPushesOutTheOldestEvenIfActive) {
    EngineHarness h;
    auto engine = h.make(false);
    InsightThresholds t;
    t.appCPUMinutes = 0;
    AppTrendStore trends;
    std::vector<AppGroup> groups;
    // One CPU finding per app fills the list to its limit of 100, with app0 as the oldest.
    for (int i = 0; i < 100; ++i) groups.push_back(app("app" + std::to_string(i), "App", 100));
    engine->evaluateApps(groups, *trends.snapshot(), t, at(0));
    ASSERT_EQ(engine->insights().size(), 100u);
    EXPECT_TRUE(engine->insights()[0].isActive);

    SystemMetrics low = calmReading();
    low.disk.freeSpace = 1;
    engine->evaluateSystem(low, t, groups, at(1));
    ASSERT_EQ(engine->insights().size(), 100u);
    EXPECT_EQ(engine->insights()[0].subjectID, "app1");
    EXPECT_EQ(engine->insights().back().kind, InsightKind::lowDisk);
    // The dropped record's app no longer has a finding to resolve; the others still do.
    groups[0].cpuPercent = 0;
    groups[1].cpuPercent = 0;
    // Index 0 is now app1, which has gone idle, and index 1 is app2, still at 100%. The idle app0
    // has no record left, and evaluating it must not disturb its neighbours.
    engine->evaluateApps(groups, *trends.snapshot(), t, at(2));
    EXPECT_FALSE(engine->insights()[0].isActive);
    EXPECT_TRUE(engine->insights()[1].isActive);
}

TEST(SystemRules, DurationAndPercentTexts) {
    // Durations are cut to whole minutes, so 119 s is 1 minute and 3599 s is 59. Negative and NaN
    // inputs fall into the shortest text.
    const std::vector<std::pair<double, std::string>> durations{
        {-5, "under a minute"}, {59, "under a minute"}, {60, "1 minute"},   {119, "1 minute"},
        {120, "2 minutes"},     {3599, "59 minutes"},   {3600, "1 hour"},   {3900, "1 h 5 min"},
        {7200, "2 hours"},      {std::nan(""), "under a minute"}};
    for (const auto& [seconds, text] : durations) EXPECT_EQ(InsightEngine::duration(seconds), text) << seconds;
    // The value before rounding picks the format: below 10 one decimal, otherwise none. So 9.96
    // gives 10.0%, not 10%. Halves round up: 10.5 gives 11%.
    const std::vector<std::pair<double, std::string>> percents{
        {9.96, "10.0%"}, {10.4, "10%"}, {99.5, "100%"}, {8.26, "8.3%"}, {0, "0.0%"}, {150, "150%"}, {10.5, "11%"}};
    for (const auto& [value, text] : percents) EXPECT_EQ(InsightEngine::percent(value), text) << value;
}

// Converting NaN, an infinity or 1e300 straight to an integer is undefined in C++, so the engine
// has to handle such thresholds before they reach a count or a text.
TEST(SystemRules, ThresholdsOutsideTheSettingsRangeNeverFail) {
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(), -1, -1e300, 1e300,
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const double v : odd) {
        SCOPED_TRACE(v);
        EngineHarness h;
        auto engine = h.make(false);
        const InsightThresholds t{v, v, v, v, v, v};
        AppTrendStore trends;
        std::vector<AppGroup> groups{app("a", "Alpha", 300, 8ULL << 30)};
        SystemMetrics m = busyReading(1.0);
        m.memory.pressure = MemoryPressureLevel::critical;
        // These 21 readings span over an hour while the app grows by 1 GiB each time, from 8 to 29
        // GiB, giving the rules that need time or a trend something to work on.
        for (int s = 0; s <= 4000; s += 200) {
            groups[0].memoryBytes += 1ULL << 30;
            // Recorded before the snapshot is taken, so the app rules see the current reading in
            // the trend.
            trends.record(groups, at(s));
            engine->evaluateSystem(m, t, groups, at(s));
            engine->evaluateApps(groups, *trends.snapshot(), t, at(s));
        }
        // Which findings arise depends on the threshold, so only the texts of those present are
        // checked.
        for (const auto& i : engine->insights()) {
            EXPECT_FALSE(i.title.empty());
            EXPECT_FALSE(i.detail.empty());
        }
    }
    // A huge free-space threshold saturates: every disk is low, and the text stays a number.
    EngineHarness h;
    auto engine = h.make(false);
    InsightThresholds huge;
    huge.lowDiskGB = 1e300;
    // The calm reading has 250 GB free and raises nothing at the default threshold, so the one
    // record comes from the huge value. The figure in its text is the largest signed 64-bit
    // integer.
    engine->evaluateSystem(calmReading(), huge, {}, at(0));
    ASSERT_EQ(engine->insights().size(), 1u);
    EXPECT_EQ(engine->insights()[0].detail, "250 GB available, below the 9223372036854775807 GB threshold.");
}
