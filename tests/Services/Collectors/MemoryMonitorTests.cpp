/*
 * Checks how memory figures are derived from /proc/meminfo, zram and pressure stall data. Fixture
 * trees run the whole path through read(), with expected values written as sums of the kernel's
 * own numbers. The static steps behind it (breakdown, percentage, thresholds, parsing) are then
 * tested on tables, which reach overflow and boundary cases that the fixtures do not hold. Broken
 * or absent input must still give a bounded or empty record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Heltor/Services/Collectors/MemoryMonitor.h"
#include "Shared/TextParsing.h"
#include "support/FixtureTree.h"
#include "support/LogCapture.h"

using namespace heltor;
using heltor::testing::FixtureTree;
using heltor::testing::fixturePath;
using heltor::testing::LogCapture;

namespace {

// The "kB" in /proc/meminfo means 1024 bytes.
constexpr uint64_t KiB = 1024;

// A new monitor is made for each call, so no state carries over from one fixture to the next.
MemoryMetrics readFixture(const char* name) {
    return MemoryMonitor(std::make_shared<SysRoot>(fixturePath(std::string("cpumem/") + name))).read();
}

}  // namespace

TEST(MemoryMonitor, ReadsAVirtualMachineWithDiskSwap) {
    const MemoryMetrics m = readFixture("vm8");
    const uint64_t app = (2151036 + 51752) * KiB;             // AnonPages + Shmem
    const uint64_t wired = (128932 + 11200 + 28644 + 7168) * KiB;  // SUnreclaim, KernelStack, PageTables, Percpu
    EXPECT_EQ(m.total, 16393220 * KiB);
    EXPECT_EQ(m.appMemory, app);
    EXPECT_EQ(m.wired, wired);
    EXPECT_EQ(m.compressed, 0u);
    EXPECT_EQ(m.used, app + wired);
    // File cache is not part of used, so it counts as free here. That makes free larger than
    // unusedPages, which is MemFree by itself.
    EXPECT_EQ(m.free, m.total - m.used);
    EXPECT_EQ(m.cachedMemory, (2858840 + 1322292) * KiB);  // Active(file) + Inactive(file)
    EXPECT_EQ(m.active, 2871240 * KiB);
    EXPECT_EQ(m.inactive, 3512680 * KiB);
    EXPECT_EQ(m.swapTotal, 2097148 * KiB);
    EXPECT_EQ(m.swapUsed, (2097148 - 1834996) * KiB);
    EXPECT_EQ(m.unusedPages, 9213452 * KiB);  // MemFree
    // The available share counts as 82 whole percent, and 100 - 82 = 18; rounding 82.98 to the
    // nearest percent would give 17.
    EXPECT_EQ(m.pressurePercent, 18);         // 82.98 % available
    EXPECT_EQ(m.pressure, MemoryPressureLevel::nominal);
    EXPECT_EQ(m.pressureDescription, "Normal memory pressure");
}

TEST(MemoryMonitor, PartsStayWithinTheWhole) {
    // A hostile /proc/meminfo: the parts at the 64-bit limit.
    FixtureTree tree("cpumem/vm8");
    const std::string original = *tree.root()->readFile("/proc/meminfo");
    // takeLine() shortens this view from the front until it is empty. The views point into
    // original, which therefore has to outlive the loop.
    std::string_view rest = original;
    std::string text;
    while (!rest.empty()) {
        const std::string_view line = takeLine(rest);
        const std::string_view key = line.substr(0, line.find(':'));
        // MemTotal is left as it was, so there is a known whole to measure the parts against. The
        // value put in is 2^64 - 1, which already overflows when converted from kB to bytes.
        const bool part = key == "AnonPages" || key == "Active" || key == "Inactive" || key == "Active(file)" ||
                          key == "Inactive(file)" || key == "MemFree" || key == "SUnreclaim";
        text += part ? std::string(key) + ":  18446744073709551615 kB\n" : std::string(line) + "\n";
    }
    tree.write("/proc/meminfo", text);
    const MemoryMetrics m = MemoryMonitor(tree.root()).read();
    const uint64_t total = 16393220 * KiB;
    ASSERT_EQ(m.total, total);
    for (const uint64_t part : {m.used, m.free, m.active, m.inactive, m.wired, m.compressed, m.appMemory,
                                m.cachedMemory, m.unusedPages}) {
        EXPECT_LE(part, total);
    }
    // Equality shows that the sum was held at the limit: had AnonPages plus Shmem wrapped around,
    // the result could be small and still pass the check above.
    EXPECT_EQ(m.appMemory, total);
    EXPECT_EQ(m.used, total);
}

TEST(MemoryMonitor, ReadsALaptopWithZramAndElevatedPressure) {
    const MemoryMetrics m = readFixture("hybrid12");
    const uint64_t compressed = 731906048;  // zram0's mem_used_total
    EXPECT_EQ(m.compressed, compressed);
    // The memory zram occupies is added to used on top of the app and wired parts.
    EXPECT_EQ(m.used, (9702340 + 590112) * KiB + (310828 + 31680 + 101336 + 9984) * KiB + compressed);
    EXPECT_EQ(m.swapUsed, (8388604 - 5961212) * KiB);
    EXPECT_EQ(m.pressurePercent, 74);  // 26.36 % available
    EXPECT_EQ(m.pressure, MemoryPressureLevel::warning);
    EXPECT_EQ(m.pressureDescription, "Elevated memory pressure");
}

TEST(MemoryMonitor, WithoutSwapOrPressureStallInformation) {
    const MemoryMetrics m = readFixture("arm8");
    EXPECT_EQ(m.swapUsed, 0u);
    EXPECT_EQ(m.swapTotal, 0u);
    // Missing pressure data is reported as unavailable, not as nominal. The percentage is still
    // computed, since it comes from the available share in meminfo.
    EXPECT_EQ(m.pressure, MemoryPressureLevel::unavailable);
    EXPECT_EQ(m.pressureDescription, "Memory pressure state unavailable");
    EXPECT_EQ(m.pressurePercent, 9);
    EXPECT_EQ(m.used, (254748 + 70296) * KiB);
}

TEST(MemoryMonitor, UnreadableMeminfoIsAnEmptyRecordAndOneLogLine) {
    FixtureTree empty;
    LogCapture log;
    const MemoryMetrics m = MemoryMonitor(empty.root()).read();
    EXPECT_EQ(m, MemoryMetrics::empty());
    // Comparing the whole list also proves that nothing else was logged.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"memory: /proc/meminfo could not be read: errno=2"});
}

TEST(MemoryMonitor, Breakdown) {
    using Counts = MemoryMonitor::PageCounts;
    using B = MemoryMonitor::Breakdown;
    struct Case {
        const char* name;
        Counts counts;
        uint64_t pageSize;
        uint64_t total;
        B expected;
    };
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // Expected values are in the order app, wired, compressed, cached, used, free. For "plain", in
    // pages: app = 100 - 10 = 90, cached = 50 + 10 = 60, used = 90 + 20 + 5 = 115, free = 1000 -
    // 115 = 885. With purgeable above internal, app stops at 0 instead of wrapping. In the last
    // two rows used is capped at the total, while app and wired keep their own size even when
    // above it.
    const Case cases[] = {
        // internal, external, purgeable, wired, compressor, free, speculative, active, inactive
        {"plain", {100, 50, 10, 20, 5, 7, 3, 60, 40}, 4096, 1000 * 4096,
         {90 * 4096, 20 * 4096, 5 * 4096, 60 * 4096, 115 * 4096, 885 * 4096}},
        {"purgeable beyond internal", {10, 0, 30, 5, 0, 0, 0, 0, 0}, 16384, 100 * 16384,
         {0, 5 * 16384, 0, 30 * 16384, 5 * 16384, 95 * 16384}},
        {"used capped at total", {900, 0, 0, 200, 100, 0, 0, 0, 0}, 1, 1000, {900, 200, 100, 0, 1000, 0}},
        {"sums saturate", {kMax, 0, 0, kMax, 0, 0, 0, 0, 0}, 2, 4096, {kMax, kMax, 0, 0, 4096, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MemoryMonitor::breakdown(c.counts, c.pageSize, c.total), c.expected) << c.name;
    }
}

TEST(MemoryMonitor, PressurePercentFromTheAvailableShare) {
    // Inputs outside 0 to 100 are clamped first, so the result stays a percentage: -5 gives 100
    // and 400 gives 0.
    const std::pair<int64_t, int64_t> table[] = {{-5, 100}, {0, 100}, {1, 99}, {50, 50}, {100, 0}, {101, 0}, {400, 0}};
    for (const auto& [v, percent] : table) EXPECT_EQ(MemoryMonitor::pressurePercent(v), percent) << v;
}

TEST(MemoryMonitor, PressureLevelThresholds) {
    // The table itself: warning from some avg10 >= 10, critical from full avg10 >= 10.
    const auto thresholds = MemoryMonitor::pressureThresholds();
    // The stricter level comes first. A stall of 10/10 meets both rows, and it has to come out as
    // critical.
    ASSERT_EQ(thresholds.size(), 2u);
    EXPECT_EQ(thresholds[0].level, MemoryPressureLevel::critical);
    EXPECT_EQ(thresholds[0].fullAvg10, 10.0);
    // Infinity marks the value a row does not judge by, since no reading can reach it.
    EXPECT_TRUE(std::isinf(thresholds[0].someAvg10));
    EXPECT_EQ(thresholds[1].level, MemoryPressureLevel::warning);
    EXPECT_EQ(thresholds[1].someAvg10, 10.0);
    EXPECT_TRUE(std::isinf(thresholds[1].fullAvg10));

    using S = MemoryMonitor::PressureStall;
    // Pairs are some/full. 9.99 and 10 sit on either side of the threshold, which is inclusive,
    // and 100/9.99 shows that a high "some" value by itself does not reach critical.
    const std::pair<std::optional<S>, MemoryPressureLevel> levels[] = {
        {std::nullopt, MemoryPressureLevel::unavailable},
        {S{0, 0}, MemoryPressureLevel::nominal},
        {S{9.99, 9.99}, MemoryPressureLevel::nominal},
        {S{10, 0}, MemoryPressureLevel::warning},
        {S{100, 9.99}, MemoryPressureLevel::warning},
        {S{10, 10}, MemoryPressureLevel::critical},
        {S{55, 31.5}, MemoryPressureLevel::critical},
    };
    for (const auto& [stall, level] : levels) {
        EXPECT_EQ(MemoryMonitor::pressureLevel(stall), level)
            << (stall ? std::to_string(stall->someAvg10) + "/" + std::to_string(stall->fullAvg10) : "none");
    }
    EXPECT_STREQ(MemoryMonitor::pressureDescription(MemoryPressureLevel::critical), "Critical memory pressure");
}

TEST(MemoryMonitor, ParsesPressureStallInformation) {
    const auto both = MemoryMonitor::parsePressureStall(
        "some avg10=12.50 avg60=6.31 avg300=2.07 total=91823344\nfull avg10=1.20 avg60=0.80 avg300=0.30 total=1\n");
    ASSERT_TRUE(both);
    EXPECT_DOUBLE_EQ(both->someAvg10, 12.5);
    EXPECT_DOUBLE_EQ(both->fullAvg10, 1.2);
    const auto someOnly = MemoryMonitor::parsePressureStall("some avg10=3.00 avg60=0.00 avg300=0.00 total=9\n");
    ASSERT_TRUE(someOnly);
    // A missing "full" line counts as 0.
    EXPECT_EQ(someOnly->fullAvg10, 0);
    // The "some" line is required, and its avg10 must be a number that is not negative; otherwise
    // there is no result at all, rather than one filled with zeros.
    for (const char* bad : {"", "full avg10=1.00 avg60=0 avg300=0 total=0\n", "some avg10=x\n", "some avg10=-1.0\n"}) {
        EXPECT_FALSE(MemoryMonitor::parsePressureStall(bad)) << bad;
    }
}
