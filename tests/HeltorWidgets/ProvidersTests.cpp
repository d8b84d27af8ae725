/*
 * Checks how the widgets get their figures, from single local readings up to the timeline entries.
 * LocalMetrics reads the disk through a volume reader and the rest from files under a root
 * directory, so fixture trees, a fake clock and a fake volume fix its results; one test compares
 * the live disk with statvfs instead. LocalMetricsProvider then chooses between a shared reading
 * and these local ones by the age of the shared timestamp. Call counters and captured logs show
 * what was read and which failures were reported.
 */
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <QTemporaryDir>

#include <cmath>
#include <fstream>

#include "Heltor/Platform/DataSharingManager.h"
#include "HeltorWidgets/Providers/LocalMetrics.h"
#include "HeltorWidgets/Providers/TimelineProviders.h"
#include "HeltorWidgets/Views/StorageWidgetView.h"
#include "Shared/Formatters.h"
#include "support/FixtureTree.h"
#include "support/LogCapture.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// 1,000 blocks of 4 KiB: 600 in use, 300 free for users, 100 kept for root.
VolumeStatsReader fakeVolume(int* calls = nullptr) {
    return [calls](const std::string& path) -> std::optional<VolumeStats> {
        // The counter belongs to the caller and must outlive the reader; null means calls are not
        // counted.
        if (calls) ++*calls;
        // Any path but the root volume fails, so a reading of another path would show up as a
        // failed one.
        if (path != "/") return std::nullopt;
        // Of 1,000 blocks 400 are free, which leaves 600 in use; users may write to 300 of those
        // 400.
        return VolumeStats{1000, 400, 300, 4096, 4096};
    };
}

LocalMetrics localOn(const FixtureTree& tree, std::shared_ptr<Clock> clock, VolumeStatsReader volumes = fakeVolume()) {
    return LocalMetrics(tree.root(), std::move(clock), std::move(volumes));
}

// A reading whose figures differ from the local ones, such as a battery at 57 against 62 in the
// charging fixture, so a test can tell which source was used. Its timestamp alone decides whether
// it is still fresh.
SystemMetrics laptopReading(Date timestamp) {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = timestamp;
    m.cpu.totalUsage = 0.42;
    m.disk.totalSpace = 1'000'000'000'000;
    m.disk.usedSpace = 570'000'000'000;
    m.disk.freeSpace = 430'000'000'000;
    BatteryMetrics b;
    b.percentage = 57;
    b.isCharging = true;
    b.isPluggedIn = true;
    b.timeRemaining = 3000;
    m.battery = b;
    return m;
}

}  // namespace

TEST(LocalMetrics, DiskIsVexlorsFigureOfTheRootVolume) {
    FixtureTree tree;
    int calls = 0;
    const LocalMetrics local = localOn(tree, std::make_shared<FakeClock>(), fakeVolume(&calls));
    const DiskMetrics disk = local.readDisk();
    // Free is what users may still write; total is that plus what is in use (not root's reserve).
    EXPECT_EQ(disk.freeSpace, 300u * 4096);
    EXPECT_EQ(disk.usedSpace, 600u * 4096);
    // 600 in use plus 300 free make 900 blocks, not the volume's 1,000.
    EXPECT_EQ(disk.totalSpace, 900u * 4096);
    // One call must supply all three figures, so they describe the same moment.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(disk.readSpeed, 0u);

    // Capture starts before the failing reading so that its log entry is caught.
    LogCapture log;
    const LocalMetrics failing(tree.root(), std::make_shared<FakeClock>(),
                               [](const std::string&) -> std::optional<VolumeStats> { return std::nullopt; });
    // A failed volume reading yields empty metrics and one logged error, with the detail masked in
    // the message.
    EXPECT_EQ(failing.readDisk(), DiskMetrics::empty());
    ASSERT_EQ(log.errors("widgets").size(), 1u);
    EXPECT_EQ(log.errors("widgets")[0], "LocalMetrics.readDisk failed: <private>");
}

TEST(LocalMetrics, LiveDiskAgreesWithStatvfs) {
    struct statvfs st {};
    ASSERT_EQ(::statvfs("/", &st), 0);
    // Block counts are in units of f_frsize; where that is zero, f_bsize takes its place.
    const double unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    const double free = static_cast<double>(st.f_bavail) * unit;
    const double used = static_cast<double>(st.f_blocks - st.f_bfree) * unit;
    const DiskMetrics disk = LocalMetrics().readDisk();
    // Other builds write to the same volume meanwhile: within 1 % of the volume.
    const double volume = static_cast<double>(st.f_blocks) * unit;
    EXPECT_NEAR(static_cast<double>(disk.freeSpace), free, volume * 0.01);
    EXPECT_NEAR(static_cast<double>(disk.usedSpace), used, volume * 0.01);
    EXPECT_NEAR(static_cast<double>(disk.totalSpace), used + free, volume * 0.01);
}

TEST(LocalMetrics, BatteryIsTheMachinesOwnFromThePowerSupplyClass) {
    auto clock = std::make_shared<FakeClock>();
    {
        FixtureTree charging("battery/charging");
        const auto b = localOn(charging, clock).readBattery();
        // Stops the test here if there is no battery, since the lines below dereference it.
        ASSERT_TRUE(b);
        EXPECT_EQ(b->percentage, 62);
        EXPECT_TRUE(b->isCharging);
        EXPECT_TRUE(b->isPluggedIn);
        EXPECT_EQ(b->timeRemaining, 2700);  // time_to_full_now, in seconds
        EXPECT_EQ(b->cycleCount, 120);
        EXPECT_EQ(b->maxCapacity, 4500);
        EXPECT_EQ(b->designCapacity, 5000);
        // 4500 of 5000 is 90 percent.
        EXPECT_EQ(b->healthPercent(), 90);
        // What the widgets never read stays absent.
        EXPECT_FALSE(b->powerWatts);
        EXPECT_FALSE(b->adapterWatts);
        EXPECT_FALSE(b->adapterName);
        EXPECT_FALSE(b->temperature);
        EXPECT_FALSE(b->isFullyCharged);
    }
    {
        // Energy figures become capacities at the design voltage, never mixed with charge ones.
        FixtureTree energy("battery/discharging_energy");
        const auto b = localOn(energy, clock).readBattery();
        ASSERT_TRUE(b);
        EXPECT_FALSE(b->isCharging);
        EXPECT_FALSE(b->isPluggedIn);
        // 30 / 18 hours times 3600 gives 6000 seconds.
        EXPECT_EQ(b->timeRemaining, 6000);  // 30 Wh left at 18 W
        // 50 / 11.4 is about 4.38596 Ah, so 4386 mAh is reached by rounding; cutting off would
        // give 4385.
        EXPECT_EQ(b->maxCapacity, 4386);     // 50 Wh at 11.4 V
        EXPECT_EQ(b->designCapacity, 5000);  // 57 Wh at 11.4 V
    }
    // A mouse's battery (scope Device) or an empty slot is no battery; nothing is logged.
    for (const char* fixture : {"battery/device_battery_only", "battery/empty_slot"}) {
        SCOPED_TRACE(fixture);
        LogCapture log;
        FixtureTree tree(fixture);
        EXPECT_FALSE(localOn(tree, clock).readBattery());
        EXPECT_TRUE(log.errors("widgets").empty());
    }
    // A tree with no power supply entries at all also means no battery.
    FixtureTree none;
    EXPECT_FALSE(localOn(none, clock).readBattery());
}

TEST(LocalMetrics, BootDateVersionAndModel) {
    auto clock = std::make_shared<FakeClock>(Date::fromUnix(1'800'000'000), 5000);
    FixtureTree tree;
    // This btime lies 10,000 seconds before the clock's now, while the clock reports 5000 seconds
    // since boot, so the result shows which source was used.
    tree.write("/proc/stat", "cpu  1 2 3 4\nintr 5\nbtime 1799990000\nprocesses 7\n");
    tree.write("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    tree.write("/sys/class/dmi/id/sys_vendor", "LENOVO\n");
    tree.write("/sys/class/dmi/id/product_name", "ThinkPad X1\n");
    const LocalMetrics local = localOn(tree, clock);
    EXPECT_EQ(local.readBootDate(), Date::fromUnix(1'799'990'000));
    EXPECT_EQ(local.readOSVersion(), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(local.readModelName(), "LENOVO ThinkPad X1");

    // Without btime: now minus the time since boot. Without DMI or a device tree: "Computer".
    FixtureTree bare;
    LogCapture log;
    const LocalMetrics fallback = localOn(bare, clock);
    EXPECT_EQ(fallback.readBootDate(), Date::fromUnix(1'800'000'000 - 5000));
    EXPECT_EQ(fallback.readModelName(), "Computer");
    EXPECT_EQ(log.errors("systemInfo").size(), 1u);  // the boot date; a machine without DMI is no failure
}

TEST(LocalMetricsProvider, SharedReadingWhileFreshElseOwnDiskAndBattery) {
    const Date now = Date::fromUnix(1'800'000'000);
    auto clock = std::make_shared<FakeClock>(now);
    FixtureTree tree("battery/charging");
    const LocalMetrics local = localOn(tree, clock);

    struct Row {
        const char* what;
        // Seconds before now; a negative age puts the timestamp in the future, which still counts
        // as fresh.
        std::optional<double> age;  // none: no shared reading
        bool shared;
    };
    const Row rows[] = {
        {"exactly 60 s old", 60, true},
        {"61 s old", 61, false},
        {"five minutes in the future", -300, true},
        {"an hour old", 3600, false},
        {"none", std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::optional<SystemMetrics> shared;
        // For an age of 61 the timestamp is now - 61 seconds; for -300 it is now + 300.
        if (row.age) shared = laptopReading(now.addingSeconds(-*row.age));
        const SystemMetrics shown = LocalMetricsProvider::currentMetrics(shared, local, now);
        if (row.shared) {
            EXPECT_EQ(shown, *shared);
            continue;
        }
        // Every domain but the disk and the battery stays empty.
        SystemMetrics expected = SystemMetrics::empty();
        expected.disk = local.readDisk();
        expected.battery = local.readBattery();
        EXPECT_EQ(shown, expected);
        // The comparison above takes both sides from local, so this pins the battery to the
        // fixture's own value.
        EXPECT_EQ(shown.battery->percentage, 62);
    }
}

TEST(LocalMetricsProvider, StaleSharedFileShowsOwnReadingsAndFreshOneItsDiskFigures) {
    const Date now = Date::fromUnix(1'800'000'000);
    FixtureTree tree;
    const LocalMetrics local = localOn(tree, std::make_shared<FakeClock>(now));
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/metrics.json";
    // The file is read again on each call, so rewriting it changes what the next snapshot sees.
    const SharedReading shared = [path] { return DataSharingManager::readMetrics(path); };
    const auto writeReading = [&](double age) {
        // The temporary stream closes at the end of this statement, so the text is complete on
        // disk before the next read. Truncation removes the earlier reading.
        std::ofstream(path, std::ios::trunc) << *DataSharingManager::encodeSharedMetrics(laptopReading(now.addingSeconds(-age)));
    };

    writeReading(10);
    const HeltorEntry fresh = LocalMetricsProvider::snapshot(shared, local, now);
    const auto figures = StorageWidgetView::figuresOf(fresh.metrics.disk);
    // Binding a reference to a member of the temporary keeps the whole reading alive until the end
    // of the test.
    const DiskMetrics& disk = laptopReading(now).disk;
    EXPECT_EQ(figures.used.toStdString(), Formatters::formatBytes(disk.usedSpace));
    EXPECT_EQ(figures.free.toStdString(), Formatters::formatBytes(disk.freeSpace));
    EXPECT_EQ(figures.total.toStdString(), Formatters::formatBytes(disk.totalSpace));
    // The percentage is cut to a whole number, not rounded, hence 56.
    EXPECT_EQ(figures.percent, 56);  // 0.57 × 100 lies just below 57

    writeReading(61);
    const HeltorEntry stale = LocalMetricsProvider::snapshot(shared, local, now);
    EXPECT_EQ(stale.metrics.disk, local.readDisk());
    EXPECT_FALSE(stale.metrics.battery);  // this tree has no battery
    // The entry carries the time of the snapshot, not the timestamp of the stale file.
    EXPECT_EQ(stale.date, now);
}

TEST(TimelineProviders, OneEntryReloadedAfterItsPeriodAndPlaceholdersReadNothing) {
    const Date now = Date::fromUnix(1'800'000'000);
    FixtureTree tree;
    int volumeCalls = 0;
    int sharedCalls = 0;
    const LocalMetrics local = localOn(tree, std::make_shared<FakeClock>(now), fakeVolume(&volumeCalls));
    // Returning no reading forces the timeline to fall back to the local disk, which the volume
    // counter then records.
    const SharedReading shared = [&sharedCalls]() -> std::optional<SystemMetrics> {
        ++sharedCalls;
        return std::nullopt;
    };

    EXPECT_EQ(LocalMetricsProvider::placeholder(now).metrics, SystemMetrics::empty());
    const SystemInfoEntry placeholder = SystemInfoProvider::placeholder(now);
    EXPECT_EQ(placeholder.bootDate, now.addingSeconds(-10'800));
    EXPECT_EQ(placeholder.modelName, "Computer");
    // Must come before the timelines below, which raise both counters.
    EXPECT_EQ(volumeCalls + sharedCalls, 0);

    // Building one timeline asks for the shared reading once and, as there is none, reads the
    // volume once.
    const auto metrics = LocalMetricsProvider::timeline(shared, local, now);
    EXPECT_EQ(metrics.reloadAt, now.addingSeconds(900));
    EXPECT_EQ(metrics.entry.date, now);
    EXPECT_EQ(sharedCalls, 1);
    EXPECT_EQ(volumeCalls, 1);

    const auto info = SystemInfoProvider::timeline(local, now);
    // System information is reloaded after an hour, the metrics after 15 minutes.
    EXPECT_EQ(info.reloadAt, now.addingSeconds(3600));
    EXPECT_EQ(info.entry.date, now);
    EXPECT_EQ(sharedCalls, 1);  // the system-info widget never reads the shared file
}
