/*
 * Takes single readings of disk space, battery, boot date, system version and model through the
 * root, clock and volume reader given at construction. The object holds those three and no
 * results, so calls do not depend on one another and may come in any order. Most of the parsing is
 * left to the shared collectors; the code here chooses between sources and settles what is
 * returned when one yields nothing.
 */
#include "HeltorWidgets/Providers/LocalMetrics.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Heltor/Platform/ProcFS.h"
#include "Heltor/Services/Collectors/BatteryMonitor.h"
#include "Heltor/Services/Collectors/SystemInfoMonitor.h"
#include "Shared/HeltorLog.h"
#include "Heltor/Platform/PlatformTexts.h"

namespace heltor {

// `root` and `clock` must not be null, since the readings dereference them; `volumeStats` may be
// empty.
LocalMetrics::LocalMetrics(std::shared_ptr<const SysRoot> root, std::shared_ptr<Clock> clock,
                           VolumeStatsReader volumeStats)
    : root_(std::move(root)), clock_(std::move(clock)), volumeStats_(std::move(volumeStats)) {}

DiskMetrics LocalMetrics::readDisk() const {
    DiskMetrics m = DiskMetrics::empty();
    // Cleared before the call and copied right after it, so the log shows neither an older error
    // nor one set by a later call. If it is still 0 after a failure, the fixed text is logged.
    errno = 0;
    // Calling an empty std::function would throw, so a missing reader is treated as a failed
    // reading.
    const auto stats = volumeStats_ ? volumeStats_("/") : std::nullopt;
    const int err = errno;
    if (!stats) {
        HeltorLog::widgets().error("LocalMetrics.readDisk failed: %s",
                                   err != 0 ? std::string(std::strerror(err)) : std::string("statvfs(\"/\") failed"));
        return m;
    }
    const DiskCapacity capacity = capacityFromVolumeStats(*stats);
    m.totalSpace = capacity.total;
    m.freeSpace = capacity.free;
    // Holds the used space at zero if the free figure exceeds the total.
    m.usedSpace = capacity.total > capacity.free ? capacity.total - capacity.free : 0;
    return m;
}

std::optional<BatteryMetrics> LocalMetrics::readBattery() const {
    // A source of its own for this one reading: nothing is kept open or cached between calls.
    SysfsBatterySource source(root_, clock_);
    const auto power = source.internalBattery();
    if (!power) return std::nullopt;  // no battery: a desktop, nothing to log

    BatteryMetrics b;
    // A missing level counts as 0, and a reported 104 is shown as 100.
    b.percentage = std::clamp<int64_t>(power->currentCapacity.value_or(0), 0, 100);
    b.isCharging = power->isCharging;
    b.isPluggedIn = power->isOnACPower;
    // The time to empty is asked first; the time to full only counts while charging.
    if (power->timeToEmpty) {
        b.timeRemaining = power->timeToEmpty;
    } else if (power->timeToFullCharge && power->isCharging) {
        b.timeRemaining = power->timeToFullCharge;
    }
    // The gauge is an extra: without it the level and power state are still returned and these
    // three fields keep their defaults.
    if (const auto gauge = source.gauge()) {
        b.cycleCount = gauge->cycleCount;
        b.maxCapacity = gauge->maxCapacity;
        b.designCapacity = gauge->designCapacity;
    }
    return b;
}

Date LocalMetrics::readBootDate() const {
    int err = 0;
    const auto stat = root_->readFile("/proc/stat", &err);
    const auto btime = stat ? parseBootTime(*stat) : std::nullopt;
    // A boot time of 0 would mean 1970, so it is handled like a missing one.
    if (btime && *btime != 0) return Date::fromUnix(static_cast<double>(*btime));
    HeltorLog::systemInfo().error("LocalMetrics.readBootDate: btime of /proc/stat unavailable (errno=%{public}d)",
                                  stat ? 0 : err);
    // With the clock at 12:00 and 3600 s since boot this gives 11:00. It follows the wall clock,
    // so setting the clock shifts the result.
    return clock_->now().addingSeconds(-clock_->secondsSinceBoot());
}

std::string LocalMetrics::readOSVersion() const { return SystemInfoMonitor::osVersionText(*root_); }

std::string LocalMetrics::readModelName() const {
    bool absent = false;
    if (auto model = SystemInfoMonitor::readModelName(*root_, &absent)) return *model;
    constexpr std::string_view message =
        "LocalMetrics.readModelName: /sys/class/dmi/id/product_name and /sys/firmware/devicetree/base/model "
        "returned no data";
    // A machine with neither (a virtual machine, a container) is no failure: said once.
    if (absent) HeltorLog::systemInfo().debugOncePerProcess(message);
    else HeltorLog::systemInfo().error(message);
    return platformModelFallback();
}

}  // namespace heltor
