/*
 * Measures disk space through statvfs and disk traffic through the kernel's running sector counts.
 * Each reading lists the block devices, drops the virtual ones, sums the counts of the rest and
 * compares that sum with the last good one to get speeds. The same sum goes to the daily store,
 * which keeps its own baselines for today's totals. Speeds use the monotonic clock and the day
 * uses the wall clock, so a changed system time does not distort the speeds.
 */
#include "Heltor/Services/Collectors/DiskMonitor.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "Shared/HeltorLog.h"
#include "Shared/Numeric.h"
#include "Shared/TextParsing.h"

namespace heltor {

namespace {

constexpr uint64_t kSectorSize = 512;

// A sum that went down, as when a disk is unplugged, gives 0 instead of wrapping. The caller must
// pass a positive time: 1,000,000 then 1,500,000 bytes over 2 seconds gives 250,000 per second.
uint64_t rate(uint64_t now, uint64_t before, double seconds) {
    const uint64_t bytes = now >= before ? now - before : 0;
    return truncateOrZero<uint64_t>(static_cast<double>(bytes) / seconds);
}

}  // namespace

VolumeStatsReader liveVolumeStatsReader() {
    return [](const std::string& path) -> std::optional<VolumeStats> {
        struct statvfs st {};
        if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
        // The values are matched by position, so their order must follow the field order of
        // VolumeStats.
        return VolumeStats{st.f_blocks, st.f_bfree, st.f_bavail, st.f_frsize, st.f_bsize};
    };
}

DiskCapacity capacityFromVolumeStats(const VolumeStats& s) {
    const uint64_t unit = s.frsize != 0 ? s.frsize : s.bsize;
    // Capping bfree at blocks keeps the unsigned subtraction from wrapping on inconsistent
    // figures. With 1000 blocks, 300 free, 250 available and a unit of 4096, 700 are in use, so
    // the total is 950 blocks (3,891,200 bytes) and the free space 250 blocks (1,024,000 bytes).
    const uint64_t inUse = s.blocks - std::min(s.bfree, s.blocks);
    return DiskCapacity{saturatingMultiply(saturatingAdd(inUse, s.bavail), unit), saturatingMultiply(s.bavail, unit)};
}

DiskMonitor::DiskMonitor(const PlatformContext& context, VolumeStatsReader volumeStats)
    : root_(context.root),
      clock_(context.clock),
      files_(context.root),
      volumeStats_(std::move(volumeStats)),
      daily_(kDailyKey, context.settings, context.clock, context.dataFolder) {
    if (auto counters = readCounters()) previous_ = *counters;
}

namespace {

// The names of /sys/block through `files` (a SysRoot, or kept-open OpenFiles), with `isVirtual`
// telling whose device lives under /sys/devices/virtual; as /proc/diskstats writes them.
template <class Files, class IsVirtual>
std::optional<std::vector<std::string>> physicalDisksIn(Files& files, IsVirtual&& isVirtual, int* err,
                                                        std::vector<std::string>* listed = nullptr) {
    auto names = files.listDir("/sys/block", err);
    if (!names) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& name : *names) {
        if (isVirtual(name)) continue;
        // /sys/block writes a "/" in a device name as "!"; /proc/diskstats keeps the "/".
        std::string kernelName = name;
        std::replace(kernelName.begin(), kernelName.end(), '!', '/');
        out.push_back(std::move(kernelName));
    }
    // The caller gets the names as /sys/block spells them, virtual devices included, because the
    // cached link lookups are keyed by that spelling. Moving them out has to wait until the loop
    // is done with them.
    if (listed) *listed = std::move(*names);
    return out;
}

bool isVirtualBlockDevice(const SysRoot& root, const std::string& name) {
    const auto target = root.resolveLink("/sys/block/" + name);
    // A link that cannot be resolved counts as not virtual, so such a device stays in the sum.
    return target && target->rfind("/sys/devices/virtual/", 0) == 0;
}

std::optional<DiskMonitor::IOBytes> sumDiskStats(std::string_view stats, const std::vector<std::string>& disks) {
    const std::set<std::string, std::less<>> wanted(disks.begin(), disks.end());
    std::set<std::string, std::less<>> seen;
    DiskMonitor::IOBytes sum;
    while (!stats.empty()) {
        std::string_view line = takeLine(stats);
        // Fields: major, minor, name, reads, merged, sectors read, ms, writes, merged, sectors written.
        std::string_view f[10];
        int n = 0;
        while (n < 10) {
            const auto start = line.find_first_not_of(" \t");
            if (start == std::string_view::npos) break;
            line.remove_prefix(start);
            const auto end = line.find_first_of(" \t");
            // For the last field of a line, end is npos and substr takes all that is left.
            f[n++] = line.substr(0, end);
            line.remove_prefix(end == std::string_view::npos ? line.size() : end);
        }
        if (n < 10) continue;
        // Partitions have lines of their own, but their names are not in the wanted set, so sda1
        // is not added on top of sda. A name that comes up twice counts once.
        if (!wanted.count(f[2]) || !seen.emplace(f[2]).second) continue;
        const auto sectorsRead = parseNumber<uint64_t>(f[5]);
        const auto sectorsWritten = parseNumber<uint64_t>(f[9]);
        if (!sectorsRead || !sectorsWritten) continue;
        // The counts are in units of 512 bytes: 2048 sectors add 1,048,576 bytes. Saturating
        // arithmetic holds the sum at the maximum instead of wrapping to a small number.
        sum.read = saturatingAdd(sum.read, saturatingMultiply(*sectorsRead, kSectorSize));
        sum.written = saturatingAdd(sum.written, saturatingMultiply(*sectorsWritten, kSectorSize));
    }
    return sum;
}

}  // namespace

std::optional<std::vector<std::string>> DiskMonitor::physicalDisks(const SysRoot& root, int* err) {
    // Looks up each device link afresh, unlike readCounters(), which goes through the cache.
    return physicalDisksIn(root, [&](const std::string& name) { return isVirtualBlockDevice(root, name); }, err);
}

std::optional<DiskMonitor::IOBytes> DiskMonitor::readDiskIOBytes(const SysRoot& root, int* err,
                                                                  const char** source) {
    const auto disks = physicalDisks(root, err);
    if (!disks) {
        if (source) *source = "/sys/block";
        return std::nullopt;
    }
    const auto stats = root.readFile("/proc/diskstats", err);
    if (!stats) {
        if (source) *source = "/proc/diskstats";
        return std::nullopt;
    }
    return sumDiskStats(*stats, *disks);
}

bool DiskMonitor::isVirtualCached(const std::string& name) {
    const double now = clock_->monotonicSeconds();
    auto it = links_.find(name);
    // Only the link lookup is cached, not the listing. A renewed entry gets the current time, so
    // its age starts again from zero.
    if (it == links_.end() || now - it->second.second >= kHardwareLayoutMaxAge) {
        it = links_.insert_or_assign(name, std::pair{isVirtualBlockDevice(*root_, name), now}).first;
    }
    return it->second.first;
}

std::optional<DiskMonitor::IOBytes> DiskMonitor::readCounters() {
    int err = 0;
    // /sys/block is listed at every reading, so a disk plugged in counts at once.
    std::vector<std::string> listed;
    const auto disks =
        physicalDisksIn(files_, [&](const std::string& name) { return isVirtualCached(name); }, &err, &listed);
    if (!disks) {
        HeltorLog::disk().error("/sys/block could not be read: errno=%{public}d", err);
        return std::nullopt;
    }
    const std::set<std::string> present(listed.begin(), listed.end());
    // Dropping the names no longer listed keeps the cache from growing, and a device that later
    // reappears under an old name is looked up again if a reading took place in between.
    std::erase_if(links_, [&](const auto& link) { return !present.count(link.first); });
    const auto stats = files_.readFile("/proc/diskstats", &err);
    if (!stats) {
        HeltorLog::disk().error("/proc/diskstats could not be read: errno=%{public}d", err);
        return std::nullopt;
    }
    return sumDiskStats(*stats, *disks);
}

std::optional<DiskCapacity> DiskMonitor::diskCapacity(const std::string& path) {
    const auto stats = volumeStats_(path);
    if (!stats) return std::nullopt;
    return capacityFromVolumeStats(*stats);
}

DiskMetrics DiskMonitor::read() {
    const DiskCapacity capacity = diskCapacity("/").value_or(DiskCapacity{});
    const auto counters = readCounters();
    const double time = clock_->monotonicSeconds();
    const Date now = clock_->now();

    DiskMetrics m;
    m.totalSpace = capacity.total;
    m.freeSpace = capacity.free;
    m.usedSpace = capacity.total > capacity.free ? capacity.total - capacity.free : 0;
    m.busiestWriterApp = "";
    m.busiestWriterSpeed = 0;

    if (!counters) {
        // Keep the previous counters and leave the daily totals alone, so the next good reading
        // measures from the last good one instead of reporting every byte ever moved. After
        // midnight the totals are the new day's, not yesterday's.
        const DailyCounter today = daily_.current(now);
        m.readToday = today.first;
        m.writtenToday = today.second;
        return m;
    }

    // The first good reading has no earlier time to measure from, so it reports no speed. The dt
    // check below keeps rate() from dividing by zero.
    if (previousTime_) {
        const double dt = time - *previousTime_;
        if (dt > 0) {
            m.readSpeed = rate(counters->read, previous_.read, dt);
            m.writeSpeed = rate(counters->written, previous_.written, dt);
        }
    }
    // Counters and time move together, and only after a good reading. With good readings at 10 and
    // 14 seconds and a failed one at 12, the growth is divided by 4 seconds, the span in which it
    // built up.
    previous_ = *counters;
    previousTime_ = time;

    const DailyCounter today = daily_.observe(counters->read, counters->written, now);
    m.readToday = today.first;
    m.writtenToday = today.second;
    return m;
}

}  // namespace heltor
