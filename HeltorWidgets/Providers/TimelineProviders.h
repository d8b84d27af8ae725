#pragma once
#include <functional>
#include <optional>

#include "HeltorWidgets/Providers/LocalMetrics.h"
#include "HeltorWidgets/Providers/WidgetEntries.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// The latest reading Vexlor shared, or nothing (DataSharingManager::readMetrics in the
// executable; a fixture in tests).
using SharedReading = std::function<std::optional<SystemMetrics>()>;

// The battery and storage widgets' entries: Vexlor's shared reading while it is fresh, else a
// reading of their own. Pure functions of what they read and of `now`; nothing is kept.
namespace LocalMetricsProvider {

inline constexpr double kReloadSeconds = 900;
// The oldest shared reading still shown, in seconds; a reading from the future counts as fresh.
inline constexpr double kFreshSeconds = 60;

// An empty reading; reads nothing.
HeltorEntry placeholder(Date now);
// The shared reading when it is at most kFreshSeconds old, else the empty reading with the disk
// and the battery replaced by the widgets' own readings (every other domain stays empty).
SystemMetrics currentMetrics(const std::optional<SystemMetrics>& shared, const LocalMetrics& local, Date now);
HeltorEntry snapshot(const SharedReading& shared, const LocalMetrics& local, Date now);
// One entry, to be reloaded kReloadSeconds after `now`.
Timeline<HeltorEntry> timeline(const SharedReading& shared, const LocalMetrics& local, Date now);

}  // namespace LocalMetricsProvider

// The system-info widget's entries, always from the widgets' own readings.
namespace SystemInfoProvider {

inline constexpr double kReloadSeconds = 3600;

// Booted three hours ago on an unnamed system; reads nothing.
SystemInfoEntry placeholder(Date now);
SystemInfoEntry snapshot(const LocalMetrics& local, Date now);
Timeline<SystemInfoEntry> timeline(const LocalMetrics& local, Date now);

}  // namespace SystemInfoProvider

}  // namespace heltor
