/*
 * Checks the values that the metric structs derive from raw readings: percentages, ratios and
 * texts that must stay defined when a reading is missing, zero, negative or huge. The formula
 * tests start from a type's empty() value, set just the fields the formula reads and compare the
 * result. The last two tests pin down what the empty values themselves hold and how CoreMetric
 * behaves as a key in a hashed set.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <unordered_set>

#include "Shared/SystemMetrics.h"

using namespace heltor;

TEST(SystemMetrics, HealthPercent) {
    struct Case {
        std::optional<int64_t> max, design, expected;
    };
    // 4382 / 4563 is 96.03 percent, reported as 96; 5000 / 4563 is 109.58, reported as 110. There
    // is no percentage when either capacity is missing or the design capacity is not positive. A
    // result too large for int64_t stops at its maximum.
    const Case cases[] = {
        {4382, 4563, 96},
        {4563, 4563, 100},
        {1, 200, 1},                   // 0.5 rounds away from zero
        {5000, 4563, 110},             // above design is reported as is
        {4382, 0, std::nullopt},
        {4382, -1, std::nullopt},
        {std::nullopt, 4563, std::nullopt},
        {4382, std::nullopt, std::nullopt},
        {std::numeric_limits<int64_t>::max(), 1, std::numeric_limits<int64_t>::max()},
    };
    for (const auto& c : cases) {
        BatteryMetrics b = BatteryMetrics::empty();
        b.maxCapacity = c.max;
        b.designCapacity = c.design;
        EXPECT_EQ(b.healthPercent(), c.expected) << c.max.value_or(-999) << "/" << c.design.value_or(-999);
    }
}

TEST(SystemMetrics, SignalQuality) {
    struct Case {
        std::optional<int64_t> rssi;
        double expected;
    };
    // The scale is linear from -100 (0) to -30 (1) and clamped outside it: -65 gives 35 / 70 = 0.5
    // and -93 gives 7 / 70 = 0.1. The int64_t limits are here because adding 100 to the largest
    // value as an integer would overflow.
    const Case cases[] = {
        {-100, 0},  {-65, 0.5}, {-30, 1}, {-20, 1}, {std::nullopt, 0}, {-120, 0}, {-93, 0.1},
        {std::numeric_limits<int64_t>::max(), 1}, {std::numeric_limits<int64_t>::min(), 0},
    };
    for (const auto& c : cases) {
        WiFiMetrics w = WiFiMetrics::empty();
        w.rssi = c.rssi;
        EXPECT_DOUBLE_EQ(w.signalQuality(), c.expected) << c.rssi.value_or(0);
    }
}

TEST(SystemMetrics, FormattedUptime) {
    struct Case {
        double uptime;
        const char* text;
    };
    // Seconds are dropped, never rounded up: 90061 is 86400 + 3600 + 60 + 1. The text for 1e300 is
    // that of the largest int64_t, 106751991167300 days and 55807 seconds, which is 15h 30m and 7
    // seconds.
    const Case cases[] = {
        {0, "0m"},          {59, "0m"},          {59.9, "0m"},          {3599, "59m"},
        {3600, "1h 0m"},    {7200, "2h 0m"},     {86399, "23h 59m"},    {86400, "1d 0h 0m"},
        {90061, "1d 1h 1m"},
        // Never produced by the collectors; they must still give a text, not undefined behaviour.
        {-5, "0m"},         {std::numeric_limits<double>::quiet_NaN(), "0m"},
        {1e300, "106751991167300d 15h 30m"},
    };
    for (const auto& c : cases) {
        SystemInfoMetrics s = SystemInfoMetrics::empty();
        s.uptime = c.uptime;
        EXPECT_EQ(s.formattedUptime(), c.text) << c.uptime;
    }
}

TEST(SystemMetrics, RatiosWithZeroTotals) {
    EXPECT_EQ(MemoryMetrics::empty().usageRatio(), 0.0);
    EXPECT_EQ(DiskMetrics::empty().usageRatio(), 0.0);
    MemoryMetrics m = MemoryMetrics::empty();
    m.total = 16;
    m.used = 4;
    EXPECT_DOUBLE_EQ(m.usageRatio(), 0.25);
    DiskMetrics d = DiskMetrics::empty();
    d.totalSpace = 1000;
    d.usedSpace = 750;
    EXPECT_DOUBLE_EQ(d.usageRatio(), 0.75);

    // Unlike memory and disk, which give 0.0 for a zero total, the GPU ratio is absent when the
    // figures are missing or the total is zero.
    GPUMetrics g = GPUMetrics::empty();
    EXPECT_FALSE(g.vramUsageRatio());
    g.vramUsed = 1;
    g.vramTotal = 0;
    EXPECT_FALSE(g.vramUsageRatio());
    g.vramTotal = 4;
    EXPECT_EQ(g.vramUsageRatio(), 0.25);
}

TEST(SystemMetrics, EmptyValues) {
    // empty() returns a reference to one shared object, so its address and timestamp are the same
    // at each call.
    const SystemMetrics& e = SystemMetrics::empty();
    EXPECT_EQ(SystemMetrics::empty().timestamp, e.timestamp);
    EXPECT_EQ(&SystemMetrics::empty(), &e);
    EXPECT_EQ(e.cpu.chipModel, "Unavailable");
    EXPECT_TRUE(e.cpu.cores.empty());
    EXPECT_EQ(e.memory.pressure, MemoryPressureLevel::unavailable);
    EXPECT_EQ(e.memory.pressureDescription, "Unavailable");
    EXPECT_EQ(e.disk.busiestWriterApp, "macOS");
    EXPECT_EQ(e.thermal.stateLabel, "Unavailable");
    EXPECT_FALSE(e.battery);
    EXPECT_EQ(e.wifi, WiFiMetrics{});
    EXPECT_EQ(e.gpu, GPUMetrics{});
    EXPECT_EQ(e.systemInfo.hostname, "");
    EXPECT_EQ(e.uptime, 0.0);
    const BatteryMetrics b = BatteryMetrics::empty();
    EXPECT_FALSE(b.isCharging || b.isPluggedIn || b.isFullyCharged);
    EXPECT_FALSE(b.maxCapacity);
}

TEST(SystemMetrics, CoreMetricHashCoversEveryFieldAndZeroSign) {
    const std::hash<CoreMetric> hash;
    // Values that compare equal must hash equal, and -0.0 == 0.0 although their bits differ;
    // hashing the bits could let both into a set.
    EXPECT_EQ(hash(CoreMetric{3, true, -0.0}), hash(CoreMetric{3, true, 0.0}));
    EXPECT_EQ(CoreMetric({3, true, -0.0}), CoreMetric({3, true, 0.0}));

    const std::unordered_set<CoreMetric> cores{
        {3, true, 0.0}, {3, true, -0.0}, {4, true, 0.0}, {3, false, 0.0}, {3, true, 0.5},
    };
    EXPECT_EQ(cores.size(), 4u);  // the two zero usages are one core
}
