/*
 * Builds the widgets' entries and the times at which they are to be reloaded. In both namespaces
 * timeline wraps snapshot and adds the reload interval; for battery and storage, snapshot leaves
 * the choice of source to currentMetrics. One `now` is passed all the way down, so the age test,
 * entry date and reload time agree.
 */
#include "HeltorWidgets/Providers/TimelineProviders.h"

#include "Shared/HeltorLog.h"
#include "Shared/Numeric.h"
#include "Heltor/Platform/PlatformTexts.h"

namespace heltor {

namespace LocalMetricsProvider {

HeltorEntry placeholder(Date now) { return HeltorEntry{now, SystemMetrics::empty()}; }

SystemMetrics currentMetrics(const std::optional<SystemMetrics>& shared, const LocalMetrics& local, Date now) {
    if (shared) {
        // Exactly 60 s still passes the test below, 61 s does not, and -5 s does.
        const double age = now.timeIntervalSince(shared->timestamp);
        // Written so that an age that is not a number counts as too old.
        if (age <= kFreshSeconds) {
            HeltorLog::widgets().debug("using fresh shared metrics age=%{public}lds", truncateOrZero<int64_t>(age));
            return *shared;
        }
    }
    // Starts from empty, not from the stale reading, so old figures never appear beside new ones.
    SystemMetrics fallback = SystemMetrics::empty();
    fallback.disk = local.readDisk();
    fallback.battery = local.readBattery();
    return fallback;
}

HeltorEntry snapshot(const SharedReading& shared, const LocalMetrics& local, Date now) {
    // An empty `shared` function counts as no reading, as calling it would throw.
    return HeltorEntry{now, currentMetrics(shared ? shared() : std::nullopt, local, now)};
}

Timeline<HeltorEntry> timeline(const SharedReading& shared, const LocalMetrics& local, Date now) {
    return {snapshot(shared, local, now), now.addingSeconds(kReloadSeconds)};
}

}  // namespace LocalMetricsProvider

namespace SystemInfoProvider {

SystemInfoEntry placeholder(Date now) {
    return SystemInfoEntry{now, now.addingSeconds(-10'800), "Linux", platformModelFallback()};
}

SystemInfoEntry snapshot(const LocalMetrics& local, Date now) {
    SystemInfoEntry e;
    e.date = now;
    e.bootDate = local.readBootDate();
    e.osVersion = local.readOSVersion();
    e.modelName = local.readModelName();
    return e;
}

Timeline<SystemInfoEntry> timeline(const LocalMetrics& local, Date now) {
    // Inside this namespace the name means 3600, not the 900 used above.
    return {snapshot(local, now), now.addingSeconds(kReloadSeconds)};
}

}  // namespace SystemInfoProvider

}  // namespace heltor
