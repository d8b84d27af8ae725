#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/OpenFiles.h"
#include "Heltor/Services/Collectors/Collectors.h"
#include "Heltor/Services/Collectors/DailyCounterStore.h"

namespace heltor {

// The block counts of a mounted volume, as statvfs reports them.
struct VolumeStats {
    uint64_t blocks = 0;  // f_blocks
    uint64_t bfree = 0;   // f_bfree: free, the root-reserved blocks included
    uint64_t bavail = 0;  // f_bavail: free for unprivileged users
    uint64_t frsize = 0;  // f_frsize
    uint64_t bsize = 0;   // f_bsize, used when f_frsize is 0
};

// statvfs of a path; nothing on failure. Tests supply their own.
using VolumeStatsReader = std::function<std::optional<VolumeStats>(const std::string& path)>;
VolumeStatsReader liveVolumeStatsReader();

// Space as the user sees it: free is what the user can still write (df's Avail), total is the
// space in use plus that (used + available; not df's Size, which also counts the root-reserved
// blocks), so that total − free is the space really in use and used / total is df's Use%.
DiskCapacity capacityFromVolumeStats(const VolumeStats& stats);

// The startup volume's space, and the read and write traffic of the physical disks from
// /proc/diskstats with today's totals.
class DiskMonitor final : public DiskCollector {
public:
    struct IOBytes {
        uint64_t read = 0;
        uint64_t written = 0;
        bool operator==(const IOBytes&) const = default;
    };

    static constexpr const char* kDailyKey = "dailyDiskCounter";

    explicit DiskMonitor(const PlatformContext& context, VolumeStatsReader volumeStats = liveVolumeStatsReader());

    DiskMetrics read() override;
    void flush() override { daily_.flush(); }
    std::optional<DiskCapacity> diskCapacity(const std::string& path) override;

    // Sectors read and written × 512, summed over the whole physical disks in /sys/block
    // (no partitions, no loop, zram, device-mapper or md devices). Nothing when /sys/block or
    // /proc/diskstats cannot be read; *source then names the failing one.
    static std::optional<IOBytes> readDiskIOBytes(const SysRoot& root, int* err = nullptr,
                                                  const char** source = nullptr);
    // The names of /sys/block whose device does not live under /sys/devices/virtual.
    static std::optional<std::vector<std::string>> physicalDisks(const SysRoot& root, int* err = nullptr);

private:
    std::optional<IOBytes> readCounters();
    // Whether a block device is virtual, looked up again at most every 60 s.
    bool isVirtualCached(const std::string& name);

    std::shared_ptr<const SysRoot> root_;
    std::shared_ptr<Clock> clock_;
    OpenFiles files_;  // the /sys/block listing and /proc/diskstats
    std::map<std::string, std::pair<bool, double>> links_;  // name → virtual, monotonic seconds
    VolumeStatsReader volumeStats_;
    DailyCounterStore daily_;
    IOBytes previous_;
    std::optional<double> previousTime_;  // monotonic seconds
};

}  // namespace heltor
