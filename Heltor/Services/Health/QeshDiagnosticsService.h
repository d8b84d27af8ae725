#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Services/Health/DeveloperCaches.h"
#include "Heltor/Services/Health/HealthReport.h"

namespace heltor {

// The health report and the developer caches behind one actor: calls that need it run one at a
// time under its lock. It keeps no state between calls.
class QeshDiagnosticsService {
public:
    using LocationsProvider = std::function<DeveloperCacheLocations()>;

    explicit QeshDiagnosticsService(std::shared_ptr<Clock> clock = SystemClock::shared(),
                                    LocationsProvider locations = &DeveloperCacheLocations::current);

    // Depends only on its arguments and the clock; no side effects.
    QeshHealthReport generateReport(const SystemMetrics& metrics, const std::vector<AppGroup>& appGroups,
                                    const AppTrendSnapshot& trends, const std::vector<ListeningPortInfo>& ports,
                                    const OlvaneBaselineState& baseline, ReportNames names = ReportNames::cleaned);

    // Reads every file of the caches on the calling thread (callers use a worker), without the
    // service's lock, so reports keep coming meanwhile.
    DeveloperCacheReport measureDeveloperCaches() const;
    // Moves the entries one after another under the lock; a report asked for meanwhile waits.
    DeveloperCacheTrashResult trashDeveloperCaches(const std::vector<DeveloperCacheReport::Entry>& entries);

private:
    std::shared_ptr<Clock> clock_;
    LocationsProvider locations_;
    std::mutex mutex_;
};

}  // namespace heltor
