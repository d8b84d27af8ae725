/*
 * Runs DiskMonitor against a scratch copy of a small /proc and /sys tree, with a settable clock
 * and a stub in place of the volume query. A typical test takes one reading as the baseline,
 * rewrites /proc/diskstats, advances the clock and compares the next reading with hand-computed
 * rates and daily totals. Readings build on one another inside a monitor, so the order of write,
 * advance and read() decides the expected numbers. The capacity test needs no history: it feeds
 * block counts straight into the conversion and then through read() and diskCapacity().
 */
#include <gtest/gtest.h>

#include <limits>

#include "Heltor/Services/Collectors/DiskMonitor.h"
#include "NetdiskTestSupport.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// The fixture's /proc/diskstats with other sector counts for sda (read, written).
std::string diskstats(uint64_t sdaRead, uint64_t sdaWritten) {
    // Everything but sda's two sector counts is fixed, so the difference between two calls is
    // sda's growth alone. sda1 keeps its old figures on purpose: adding partitions in would change
    // the sums.
    return "   7       0 loop0 500 0 40000 100 0 0 0 0 0 100 100 0 0 0 0 0 0\n"
           " 259       0 nvme0n1 90000 1000 2000000 30000 50000 2000 1000000 40000 0 60000 70000 0 0 0 0 3000 500\n"
           " 259       1 nvme0n1p1 80000 1000 1900000 29000 49000 2000 990000 39000 0 59000 68000 0 0 0 0 0 0\n"
           "   8       0 sda 4000 10 " + std::to_string(sdaRead) + " 2000 3000 20 " + std::to_string(sdaWritten) +
           " 5000 0 6000 7000 0 0 0 0 0 0\n"
           "   8       1 sda1 3900 10 290000 1900 2900 20 590000 4900 0 5900 6800 0 0 0 0 0 0\n"
           " 253       0 dm-0 85000 0 1950000 31000 51000 0 1000000 42000 0 61000 73000 0 0 0 0 0 0\n";
}

// These repeat the sector fields of the nvme0n1 line above and must be changed together with it.
constexpr uint64_t kNvmeRead = 2000000, kNvmeWritten = 1000000;

// The returned reader gives the same stats for whatever path it is asked about. It holds `asked`
// as a plain pointer, so that vector has to outlive the monitor using the reader; null means no
// recording.
VolumeStatsReader fixedVolume(std::optional<VolumeStats> stats, std::vector<std::string>* asked = nullptr) {
    return [stats, asked](const std::string& path) {
        if (asked) asked->push_back(path);
        return stats;
    };
}

// 1000 blocks with 300 free, of which 250 are available to ordinary users: 700 used, so the
// reported total is 700 + 250 = 950 blocks of 4096 bytes.
const VolumeStats kVolume{1000, 300, 250, 4096, 4096};

}  // namespace

TEST(DiskMonitor, SumsWholePhysicalDisksOnly) {
    FixtureTree tree("netdisk/disk");
    // A device name with "/" in it is written with "!" under /sys/block.
    tree.write("/sys/devices/pci0000:00/0000:00:1e.0/cciss!c0d0/dev", "104:0\n");
    // The link target is relative, so it resolves inside the fixture tree and not in the real
    // /sys.
    std::filesystem::create_symlink("../devices/pci0000:00/0000:00:1e.0/cciss!c0d0", tree.path("/sys/block/cciss!c0d0"));
    tree.write("/proc/diskstats", diskstats(300000, 600000) + " 104 0 cciss/c0d0 1 0 10 0 1 0 20 0 0 0 0\n");

    // The expected names are sorted, and "!" has been turned back into "/" so that the name
    // matches the one in /proc/diskstats.
    EXPECT_EQ(DiskMonitor::physicalDisks(*tree.root()), (std::vector<std::string>{"cciss/c0d0", "nvme0n1", "sda"}));
    // Partitions, loop, zram, dm and md devices never count; sectors are 512 bytes.
    EXPECT_EQ(DiskMonitor::readDiskIOBytes(*tree.root()),
              (DiskMonitor::IOBytes{(kNvmeRead + 300000 + 10) * 512, (kNvmeWritten + 600000 + 20) * 512}));
}

// The first reading has nothing to compare with, so it gives zero rates and a zero daily total,
// yet it already stores a daily record in the settings.
TEST(DiskMonitor, RatesAndTodayFromGrowthSinceThePreviousReading) {
    FixtureTree tree("netdisk/disk");
    TestContext t;
    DiskMonitor monitor(t.context(tree), fixedVolume(kVolume));
    auto m = monitor.read();
    EXPECT_EQ(m.readSpeed, 0u);
    EXPECT_EQ(m.writeSpeed, 0u);
    EXPECT_EQ(m.readToday, 0u);
    EXPECT_EQ(m.busiestWriterApp, "");
    EXPECT_TRUE(t.settings->value(DiskMonitor::kDailyKey).has_value());

    // 2048 more sectors in 2 s make 2048 * 512 / 2 = 524288 bytes per second read; 101 sectors
    // make 25856 written.
    t.clock->advance(2);
    tree.write("/proc/diskstats", diskstats(300000 + 2048, 600000 + 101));
    m = monitor.read();
    EXPECT_EQ(m.readSpeed, 2048u * 512 / 2);
    EXPECT_EQ(m.writeSpeed, 101u * 512 / 2);
    EXPECT_EQ(m.readToday, 2048u * 512);
    EXPECT_EQ(m.writtenToday, 101u * 512);

    // No time has passed: no rate, though the bytes still count for today.
    tree.write("/proc/diskstats", diskstats(300000 + 4096, 600000 + 101));
    // The daily total is now the sum of two growths, 2048 + 2048 sectors, while the zero interval
    // must not lead to a division by zero.
    m = monitor.read();
    EXPECT_EQ(m.readSpeed, 0u);
    EXPECT_EQ(m.readToday, 4096u * 512);
}

TEST(DiskMonitor, FailedReadKeepsBaselineAndDailyTotals) {
    struct Case {
        const char* source;
        const char* message;
    };
    // Both sources matter: one holds the counters, the other decides which disks count. If either
    // failure were taken as a sum of zero, the next good reading would show the whole counter as
    // new growth.
    for (const Case& c : {Case{"/proc/diskstats", "/proc/diskstats could not be read: errno=2"},
                          Case{"/sys/block", "/sys/block could not be read: errno=2"}}) {
        SCOPED_TRACE(c.source);
        FixtureTree tree("netdisk/disk");
        TestContext t;
        LogCapture log;
        DiskMonitor monitor(t.context(tree), fixedVolume(kVolume));
        monitor.read();
        t.clock->advance(2);
        tree.write("/proc/diskstats", diskstats(300000 + 100, 600000));
        monitor.read();

        const std::string away = std::string(c.source) + ".away";
        tree.rename(c.source, away);
        t.clock->advance(2);
        auto m = monitor.read();
        EXPECT_EQ(m.readSpeed, 0u);
        EXPECT_EQ(m.readToday, 100u * 512);
        EXPECT_EQ(m.totalSpace, 950u * 4096) << "space is still reported";
        // The list is compared as a whole, so the failure has to be logged exactly once, with the
        // errno for a missing file.
        EXPECT_EQ(log.errors("disk"), (std::vector<std::string>{c.message}));

        // Back again: the rate covers the whole time since the last good reading, with no spike.
        tree.rename(away, c.source);
        tree.write("/proc/diskstats", diskstats(300000 + 500, 600000));
        t.clock->advance(60);
        m = monitor.read();
        // The last good reading was at 2 s and this one is at 64 s: 400 sectors * 512 / 62 s,
        // rounded down to 3303 bytes per second.
        EXPECT_EQ(m.readSpeed, 400u * 512 / 62);
        EXPECT_EQ(m.readToday, 500u * 512);
        monitor.flush();
        // Reading the setting after flush() makes the check independent of whether read() itself
        // saved the latest total.
        EXPECT_EQ(decodeDailyCounter(*t.settings->value(DiskMonitor::kDailyKey))->first, 500u * 512);
    }
}

TEST(DiskMonitor, FailedReadJustAfterMidnightReportsTheNewDay) {
    // Pins the zone so that the clock's instants fall on known calendar days whatever machine runs
    // the test.
    ScopedTimeZone utc("UTC0");
    FixtureTree tree("netdisk/disk");
    TestContext t;  // 2023-11-14 22:13:20 UTC
    DiskMonitor monitor(t.context(tree), fixedVolume(kVolume));
    monitor.read();
    tree.write("/proc/diskstats", diskstats(300000 + 100, 600000));
    // 22:13:20 plus 6000 s is 23:53:20, still the 14th, so the 100 sectors count for that day.
    t.clock->advance(6000);
    EXPECT_EQ(monitor.read().readToday, 100u * 512);

    tree.rename("/proc/diskstats", "/proc/diskstats.away");
    t.clock->advance(1000);  // 00:03:20 of the 15th
    // Even without new counters the day change has to be noticed, or yesterday's 51200 bytes would
    // be shown as today's.
    EXPECT_EQ(monitor.read().readToday, 0u);
}

TEST(DiskMonitor, CapacityAsDfReportsIt) {
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* what;
        VolumeStats stats;
        DiskCapacity expected;
    };
    // Total is (blocks - free, at least 0) + available, times the fragment size, or the block size
    // when that is 0. With 100 blocks and 500 free, used is 0 and the total 500 blocks. Products
    // that do not fit 64 bits stop at the maximum and do not wrap.
    const Case cases[] = {
        // df: Size counts the reserved blocks, but Use% = used / (used + avail) = 700 / 950.
        {"root-reserved blocks", {1000, 300, 250, 4096, 4096}, {950 * 4096, 250 * 4096}},
        {"nothing reserved", {1000, 400, 400, 512, 4096}, {1000 * 512, 400 * 512}},
        {"no fragment size", {1000, 400, 400, 0, 4096}, {1000 * 4096, 400 * 4096}},
        {"more free than blocks", {100, 500, 500, 4096, 4096}, {500 * 4096, 500 * 4096}},
        {"beyond 64 bits", {max / 2, 0, max / 2, 4096, 4096}, {max, max}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = capacityFromVolumeStats(c.stats);
        EXPECT_EQ(got.total, c.expected.total);
        EXPECT_EQ(got.free, c.expected.free);
    }

    FixtureTree tree("netdisk/disk");
    TestContext t;
    std::vector<std::string> asked;
    DiskMonitor monitor(t.context(tree), fixedVolume(VolumeStats{1000, 300, 250, 4096, 4096}, &asked));
    const auto m = monitor.read();
    EXPECT_EQ(m.usedSpace, 700u * 4096);
    EXPECT_DOUBLE_EQ(m.usageRatio(), 700.0 / 950.0);
    EXPECT_EQ(monitor.diskCapacity("/home")->free, 250u * 4096);
    // read() asks about "/" and diskCapacity() about the path it is given, one query each.
    EXPECT_EQ(asked, (std::vector<std::string>{"/", "/home"}));

    DiskMonitor inconsistent(t.context(tree), fixedVolume(VolumeStats{100, 500, 500, 4096, 4096}));
    // A plain 100 - 500 would wrap around to a huge unsigned number here.
    EXPECT_EQ(inconsistent.read().usedSpace, 0u);

    DiskMonitor failing(t.context(tree), fixedVolume(std::nullopt));
    // The two entry points report a failed query differently: diskCapacity() returns nothing,
    // read() leaves its space figures at zero.
    EXPECT_EQ(failing.diskCapacity("/"), std::nullopt);
    const auto none = failing.read();
    EXPECT_EQ(none.totalSpace, 0u);
    EXPECT_EQ(none.usedSpace, 0u);
    EXPECT_EQ(none.freeSpace, 0u);
}
