#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Heltor/Platform/SettingsStore.h"
#include "Heltor/Services/Collectors/DiskMonitor.h"
#include "Heltor/Services/Collectors/NetworkMonitor.h"
#include "Heltor/Services/Collectors/SystemMonitor.h"
#include "support/FixtureTree.h"
#include "support/LogCapture.h"

using namespace heltor;
using heltor::testing::FixtureTree;
using heltor::testing::LogCapture;

namespace {

// One fixture tree read by two monitors: one keeps its files open and its layouts cached, as on
// the live system, the other opens everything afresh. Between readings the tree changes the way
// the kernel changes its files (new content in the same file).
struct Pair {
    explicit Pair(const std::string& fixture) : tree(fixture) {}
    FixtureTree tree;
    std::shared_ptr<FakeClock> keptClock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeClock> freshClock = std::make_shared<FakeClock>();

    std::shared_ptr<SystemMonitor> make(bool keep, const std::shared_ptr<FakeClock>& clock) const {
        PlatformContext c;
        c.root = std::make_shared<SysRoot>(tree.rootPath(), keep);
        c.clock = clock;
        return SystemMonitor::create(c);
    }
};

// What the two readings may differ in: the live volume's space, which other processes change.
SystemMetrics comparable(SystemMetrics m) {
    m.disk.totalSpace = m.disk.usedSpace = m.disk.freeSpace = 0;
    return m;
}

}  // namespace

TEST(KeptFiles, ReadingsEqualThoseOfFreshFiles) {
    struct Case {
        const char* fixture;
        std::function<void(const FixtureTree&)> change;  // between the first and second reading
    };
    const auto write = [](const char* file, const char* text) {
        return [=](const FixtureTree& tree) { tree.write(file, text); };
    };
    const Case cases[] = {
        {"cpumem/vm8", [](const FixtureTree& tree) { tree.copy("/proc/stat.next", "/proc/stat"); }},
        {"cpumem/hybrid12", write("/proc/loadavg", "2.50 1.00 0.50 2/300 999\n")},
        {"netdisk/net",
         write("/sys/devices/pci0000:00/0000:00:1f.6/net/eth0/statistics/rx_bytes", "99999\n")},
        {"netdisk/disk", write("/proc/diskstats", " 259 0 nvme0n1 1 0 4000000 0 1 0 2000000 0 0 0 0\n")},
        {"thermal/amd-desktop", write("/sys/class/hwmon/hwmon1/temp1_input", "71500\n")},
        {"thermal/intel-laptop", write("/sys/class/power_supply/BAT0/status", "Charging\n")},
        {"battery/discharging_energy", write("/sys/class/power_supply/BAT0/capacity", "59\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        LogCapture quiet;
        Pair pair(c.fixture);
        const auto kept = pair.make(true, pair.keptClock);
        const auto fresh = pair.make(false, pair.freshClock);
        EXPECT_EQ(comparable(kept->collectMetrics()), comparable(fresh->collectMetrics()));
        // Within a layout's lifetime, then past it (looked up again).
        for (const double step : {2.0, 61.0}) {
            c.change(pair.tree);
            pair.keptClock->advance(step);
            pair.freshClock->advance(step);
            EXPECT_EQ(comparable(kept->collectMetrics()), comparable(fresh->collectMetrics())) << step;
        }
    }
}

TEST(KeptFiles, ALinkOrDiskThatComesCountsAtOnce) {
    // Layouts live up to a minute, but /sys/class/net and /sys/block are listed at every reading:
    // a USB adapter or disk plugged in two seconds ago counts now, and an unplugged one stops.
    const auto keptContext = [](const FixtureTree& tree, const std::shared_ptr<FakeClock>& clock) {
        PlatformContext c;
        c.root = std::make_shared<SysRoot>(tree.rootPath(), true);
        c.clock = clock;
        c.settings = std::make_shared<InMemorySettingsStore>();
        return c;
    };

    FixtureTree net("netdisk/net");
    const auto netClock = std::make_shared<FakeClock>();
    NetworkMonitor network(keptContext(net, netClock));
    EXPECT_EQ(network.read().totalDownloaded, 15000u);
    const std::string adapter = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/net/eth2";
    net.write(adapter + "/flags", "0x1003\n");
    net.write(adapter + "/ifindex", "9\n");
    net.write(adapter + "/statistics/rx_bytes", "7000\n");
    net.write(adapter + "/statistics/tx_bytes", "100\n");
    net.link("/sys/class/net/eth2", "../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/net/eth2");
    netClock->advance(2);
    EXPECT_EQ(network.read().totalDownloaded, 22000u);
    net.remove("/sys/class/net/eth2");
    net.remove("/sys/devices/pci0000:00/0000:00:14.0");
    netClock->advance(2);
    EXPECT_EQ(network.read().totalDownloaded, 15000u);

    FixtureTree block("netdisk/disk");
    const auto diskClock = std::make_shared<FakeClock>();
    DiskMonitor disk(keptContext(block, diskClock), [](const std::string&) { return std::optional<VolumeStats>(); });
    EXPECT_EQ(disk.read().readToday, 0u);
    const std::string usbDisk = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
    block.write("/sys/" + usbDisk + "/dev", "8:16\n");
    block.link("/sys/block/sdb", "../" + usbDisk);
    const std::string stats = *block.root()->readFile("/proc/diskstats");
    block.write("/proc/diskstats", stats + "   8      16 sdb 10 0 2048 0 10 0 4096 0 0 0 0 0 0 0 0 0 0\n");
    diskClock->advance(2);
    const DiskMetrics m = disk.read();
    EXPECT_EQ(m.readToday, 2048u * 512);
    EXPECT_EQ(m.writtenToday, 4096u * 512);
}
