/*
 * Hands each call on to the free functions that build the report and measure or trash the caches,
 * adding what they need from outside: the clock's present time and the cache locations, asked for
 * afresh at each call.
 */
#include "Heltor/Services/Health/QeshDiagnosticsService.h"

namespace heltor {

QeshDiagnosticsService::QeshDiagnosticsService(std::shared_ptr<Clock> clock, LocationsProvider locations)
    : clock_(std::move(clock)), locations_(std::move(locations)) {}

QeshHealthReport QeshDiagnosticsService::generateReport(const SystemMetrics& metrics,
                                                        const std::vector<AppGroup>& appGroups,
                                                        const AppTrendSnapshot& trends,
                                                        const std::vector<ListeningPortInfo>& ports,
                                                        const OlvaneBaselineState& baseline,
                                                        ReportNames names) {
    std::lock_guard lock(mutex_);
    return buildHealthReport(metrics, appGroups, trends, ports, baseline, clock_->now(), names);
}

DeveloperCacheReport QeshDiagnosticsService::measureDeveloperCaches() const {
    // The qualified name reaches the free function; unqualified, the member of the same name would
    // hide it. No lock is held here, so the provider may run at the same time on another thread
    // for trashDeveloperCaches and must allow that.
    return heltor::measureDeveloperCaches(locations_());
}

DeveloperCacheTrashResult QeshDiagnosticsService::trashDeveloperCaches(
    const std::vector<DeveloperCacheReport::Entry>& entries) {
    std::lock_guard lock(mutex_);
    return heltor::trashDeveloperCaches(entries, locations_(), clock_->now());
}

}  // namespace heltor
