/*
 * Supplies fixed readings and app groups for the tests of the metric tabs, with helpers to find a
 * tile and to check a busiest-app tile. The builders start from an empty reading or from another
 * builder's result and set what their tab shows, so a test can change single fields afterwards.
 * Those with an `at` parameter stamp the reading that many seconds after one fixed moment, which
 * lets a test line up several readings in order. An empty optional passed to a builder stays empty
 * in the record and means no figure, as distinct from 0.
 */
#pragma once
#include <QString>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Heltor/Platform/PowerAssertions.h"
#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/Views/Presenters/TileContent.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"
#include "support/AppGroups.h"

// The readings and apps the six metric tabs are shown, for the tests of their content and of
// their screens alike.
namespace heltor::testing {

// A tab's chart history before its first reading.
inline const MetricHistory kNone(300);

// The tile of a metric tab's content (any of the six screens' records) with this title.
template <class Content>
const TileContent& tileNamed(const Content& content, const QString& title) {
    // The first tile with the title wins. The reference points into `content`, so a caller passing
    // a temporary must copy the tile within the same statement.
    for (const TileContent& tile : content.tiles) {
        if (tile.title == title) return tile;
    }
    // The exception carries the title that was looked for, so a failed test names it.
    throw std::runtime_error(title.toStdString());
}

// What a screen's busiest-app tile shows for one list of apps.
struct BusiestAppCase {
    // Goes into the failure trace and is not compared with anything.
    const char* name;
    std::vector<AppGroup> groups;
    QString value;
    QString caption;
    std::optional<std::string> inspects;
};

// Checks the tile `title` of the content `present` makes of each case's apps: what it shows and
// inspects, and that it has its action.
template <class Present>
void expectBusiestAppTiles(const std::vector<BusiestAppCase>& cases, const QString& title, Present present) {
    // `present` takes a list of groups and returns a screen's content, which lets one loop serve
    // different tabs.
    for (const BusiestAppCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied because the content returned by `present` does not outlive this statement.
        const TileContent t = tileNamed(present(c.groups), title);
        EXPECT_EQ(t.value, c.value);
        EXPECT_EQ(t.caption, c.caption);
        EXPECT_EQ(t.inspects, c.inspects);
        // The action is expected even in cases where no app is found and `inspects` is empty.
        EXPECT_TRUE(t.hasAction);
    }
}

// ---- CPU

inline SystemMetrics cpuReading(double total, double user, double at = 0) {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromUnix(1'700'000'000.0 + at);
    m.cpu.totalUsage = total;
    m.cpu.userUsage = user;
    // The rest of the total goes to the system, so `user` must not exceed `total`.
    m.cpu.systemUsage = total - user;
    m.cpu.totalCores = 8;
    m.cpu.performanceCoreCount = 8;
    m.cpu.chipModel = "AMD Ryzen 7 7840U";
    m.cpu.loadAverage1Min = 1.25;
    m.cpu.loadAverage5Min = 0.9;
    m.cpu.loadAverage15Min = 0.5;
    // Core 3 is fully busy and the others rise by 0.05 from core 0, so the highest of the rest is
    // core 7 at 0.35. The busiest core is therefore neither the first nor the last.
    for (int i = 0; i < 8; ++i) m.cpu.cores.push_back({i, true, i == 3 ? 1.0 : 0.05 * i});
    m.thermal.stateLabel = "Normal";
    m.thermal.cpuTemperature = 61.6;
    m.thermal.fanRPM = 2300;
    return m;
}

// ---- Memory

inline MemoryMetrics laptopMemory() {
    // The figures agree with each other, and tests rely on it. Used and available make up the 16
    // GiB, and app memory, wired and compressed add up to the used figure: 7692 + 1224 + 600 =
    // 9516 MiB, which is 9 GiB + 300 MiB. Changing one means adjusting the others and the expected
    // shares.
    constexpr uint64_t GiB = 1024ull * 1024 * 1024;
    constexpr uint64_t MiB = 1024ull * 1024;
    return MemoryMetrics::make(16 * GiB, 9 * GiB + 300 * MiB, 6 * GiB + 724 * MiB, 7 * GiB, 5 * GiB, 1 * GiB + 200 * MiB,
                               600 * MiB, 7 * GiB + 524 * MiB, 5 * GiB + 100 * MiB, 700 * MiB, 4 * GiB,
                               MemoryPressureLevel::nominal, 38, "Normal memory pressure", 2 * GiB);
}

// This VM: no swap, nothing compressed.
inline MemoryMetrics vmMemory() {
    // These add up as well: 2772 + 400 + 0 = 3172 MiB used, and with 5020 MiB available that is 8
    // GiB.
    constexpr uint64_t GiB = 1024ull * 1024 * 1024;
    constexpr uint64_t MiB = 1024ull * 1024;
    return MemoryMetrics::make(8 * GiB, 3 * GiB + 100 * MiB, 4 * GiB + 924 * MiB, 3 * GiB, 2 * GiB, 400 * MiB, 0,
                               2 * GiB + 724 * MiB, 3 * GiB + 800 * MiB, 0, 0, MemoryPressureLevel::nominal, 21,
                               "Normal memory pressure", 900 * MiB);
}

// ---- Disk

inline DiskMetrics laptopDisk() {
    // Disk sizes are decimal here, unlike the memory readings above.
    constexpr uint64_t GB = 1000ull * 1000 * 1000;
    DiskMetrics d = DiskMetrics::empty();
    d.totalSpace = 494 * GB;
    d.freeSpace = 88 * GB + 500'000'000;
    // Derived from the two lines before it, so it has to come after them: 494 - 88.5 = 405.5 GB.
    d.usedSpace = d.totalSpace - d.freeSpace;
    d.readSpeed = 1'500'000;
    d.writeSpeed = 250'000;
    d.readToday = 12 * GB + 300'000'000;
    d.writtenToday = 3 * GB + 700'000'000;
    return d;
}

// ---- Network

inline SystemMetrics wired(uint64_t down, uint64_t up, double at = 0) {
    // Network amounts are decimal as well; 1'234 MB is 1.234 GB.
    constexpr uint64_t MB = 1000 * 1000;
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromUnix(1'700'000'000.0 + at);
    m.network.downloadSpeed = down;
    m.network.uploadSpeed = up;
    m.network.todayDownloaded = 1'234 * MB;
    m.network.todayUploaded = 56 * MB;
    m.network.totalDownloaded = 12'300 * MB;
    m.network.totalUploaded = 2'500 * MB;
    m.network.primaryInterface = "enp0s3";
    m.network.localIP = "192.0.2.2";
    return m;
}

inline SystemMetrics onWiFi(uint64_t down, uint64_t up, double at = 0) {
    // Builds on the wired reading, so the day's and the boot's totals are the same. The interface
    // and address must be replaced, or the route would still run through the cable.
    SystemMetrics m = wired(down, up, at);
    m.network.primaryInterface = "wlp2s0";
    m.network.localIP = "192.168.1.23";
    m.wifi.ssid = "Harbour Café";
    m.wifi.rssi = -58;
    m.wifi.noise = -92;
    m.wifi.txRate = 866;
    m.wifi.localIP = "192.168.1.23";
    m.wifi.publicIP = "203.0.113.7";
    return m;
}

inline AppGroup downloading(const std::string& id, const std::string& name, std::optional<uint64_t> down,
                            std::optional<uint64_t> up = std::nullopt) {
    // The third argument gives the groups the same CPU figure, so traffic is what tells them
    // apart.
    AppGroup g = app(id, name, 1);
    g.networkDownloadBytesPerSec = down;
    g.networkUploadBytesPerSec = up;
    return g;
}

// ---- GPU

// A laptop's discrete GPU as the DRM driver reports it.
inline SystemMetrics withGPU(std::optional<double> utilization, double at = 0) {
    constexpr uint64_t MiB = 1024 * 1024;
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromUnix(1'700'000'000.0 + at);
    m.gpu.utilization = utilization;
    m.gpu.model = "AMD GPU 1002:73ff (amdgpu)";
    m.gpu.vramUsed = 1536 * MiB;
    m.gpu.vramTotal = 8192 * MiB;
    m.thermal.gpuTemperature = 48.5;
    return m;
}

inline AppGroup usingGPU(const std::string& id, const std::string& name, std::optional<double> gpu) {
    // As with traffic, the CPU figure is equal for all groups built here and only the GPU share
    // varies.
    AppGroup g = app(id, name, 1);
    g.gpuPercent = gpu;
    return g;
}

// ---- Battery

inline BatteryMetrics laptopBattery() {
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

inline SystemMetrics batteryReading(std::optional<BatteryMetrics> battery, double at = 0) {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromUnix(1'700'000'000.0 + at);
    // Passing nothing gives the reading of a machine that reports no battery.
    m.battery = std::move(battery);
    m.thermal.stateLabel = "Normal";
    return m;
}

inline AppGroup withEnergy(AppGroup g, std::optional<double> milliwatts) {
    // The group is taken by value and returned, so this can wrap the result of another builder.
    g.powerMilliwatts = milliwatts;
    return g;
}

inline PowerAssertion heldLock(const std::string& name, const char* kind, const std::string& reason,
                               std::optional<int32_t> pid = 412) {
    // The id joins the process ID and the reason, as in "412-sleep-Backup". Without a process it
    // starts with 0 while the `pid` field itself stays empty. Two locks with equal process and
    // reason share an id, so give them different reasons where they must be told apart.
    return {std::to_string(pid.value_or(0)) + "-sleep-" + reason, pid, name, kind, reason};
}

}  // namespace heltor::testing
