#include "Heltor/Services/Collectors/DiskMonitor.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string_view>

#include "Shared/HeltorLog.h"
#include "Shared/Numeric.h"
#include "Shared/TextParsing.h"

namespace heltor {

namespace {

constexpr uint64_t kSectorSize = 512;

uint64_t rate(uint64_t now, uint64_t before, double seconds) {
    const uint64_t bytes = now >= before ? now - before : 0;
    return truncateOrZero<uint64_t>(static_cast<double>(bytes) / seconds);
}

}  // namespace

VolumeStatsReader liveVolumeStatsReader() {
    return [](const std::string& path) -> std::optional<VolumeStats> {
        struct statvfs st {};
        if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
        return VolumeStats{st.f_blocks, st.f_bfree, st.f_bavail, st.f_frsize, st.f_bsize};
    };
}

DiskCapacity capacityFromVolumeStats(const VolumeStats& s) {
    const uint64_t unit = s.frsize != 0 ? s.frsize : s.bsize;
    const uint64_t inUse = s.blocks - std::min(s.bfree, s.blocks);
    return DiskCapacity{saturatingMultiply(saturatingAdd(inUse, s.bavail), unit), saturatingMultiply(s.bavail, unit)};
}

DiskMonitor::DiskMonitor(const PlatformContext& context, VolumeStatsReader volumeStats)
    : root_(context.root),
      clock_(context.clock),
      volumeStats_(std::move(volumeStats)),
      daily_(kDailyKey, context.settings, context.clock) {
    if (auto counters = readCounters()) previous_ = *counters;
}

std::optional<std::vector<std::string>> DiskMonitor::physicalDisks(const SysRoot& root, int* err) {
    auto names = root.listDir("/sys/block", err);
    if (!names) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& name : *names) {
        const auto target = root.resolveLink("/sys/block/" + name);
        if (target && target->rfind("/sys/devices/virtual/", 0) == 0) continue;
        // /sys/block writes a "/" in a device name as "!"; /proc/diskstats keeps the "/".
        std::string kernelName = name;
        std::replace(kernelName.begin(), kernelName.end(), '!', '/');
        out.push_back(std::move(kernelName));
    }
    return out;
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
    const std::set<std::string> wanted(disks->begin(), disks->end());
    std::set<std::string> seen;
    IOBytes sum;
    std::istringstream lines(*stats);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string f[10];
        int n = 0;
        while (n < 10 && fields >> f[n]) ++n;
        if (n < 10) continue;
        // Fields: major, minor, name, reads, merged, sectors read, ms, writes, merged, sectors written.
        if (!wanted.count(f[2]) || !seen.insert(f[2]).second) continue;
        const auto sectorsRead = parseNumber<uint64_t>(f[5]);
        const auto sectorsWritten = parseNumber<uint64_t>(f[9]);
        if (!sectorsRead || !sectorsWritten) continue;
        sum.read = saturatingAdd(sum.read, saturatingMultiply(*sectorsRead, kSectorSize));
        sum.written = saturatingAdd(sum.written, saturatingMultiply(*sectorsWritten, kSectorSize));
    }
    return sum;
}

std::optional<DiskMonitor::IOBytes> DiskMonitor::readCounters() {
    int err = 0;
    const char* source = "/proc/diskstats";
    auto counters = readDiskIOBytes(*root_, &err, &source);
    if (!counters) {
        if (std::string_view(source) == "/sys/block") {
            HeltorLog::disk().error("/sys/block could not be read: errno=%{public}d", err);
        } else {
            HeltorLog::disk().error("/proc/diskstats could not be read: errno=%{public}d", err);
        }
    }
    return counters;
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

    if (previousTime_) {
        const double dt = time - *previousTime_;
        if (dt > 0) {
            m.readSpeed = rate(counters->read, previous_.read, dt);
            m.writeSpeed = rate(counters->written, previous_.written, dt);
        }
    }
    previous_ = *counters;
    previousTime_ = time;

    const DailyCounter today = daily_.observe(counters->read, counters->written, now);
    m.readToday = today.first;
    m.writtenToday = today.second;
    return m;
}

}  // namespace heltor
