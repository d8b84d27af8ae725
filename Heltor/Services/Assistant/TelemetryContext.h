#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Services/Insights/Insight.h"
#include "Heltor/Services/Processes/AppTrendStore.h"
#include "Heltor/Services/Processes/DevProject.h"
#include "Heltor/Services/Processes/PortManager.h"
#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// The snapshot of the application's data that one question to the assistant works from, and the
// six texts its tools return. Built once per question by the ask panel; never changes after that,
// so its renderers may run on any thread at the same time. Texts are for a language model: short
// English sentences, one group of facts per line, lines joined by "\n" with none at the end.
// Names and paths that came from outside are shown with control characters replaced, so a
// process name cannot add lines of its own.
class TelemetryContext {
public:
    // `trends` is shared, not copied: the app state's snapshot of the latest scan (none: no trends).
    TelemetryContext(SystemMetrics metrics, std::vector<AppGroup> apps, std::shared_ptr<const AppTrendSnapshot> trends,
                     std::vector<Insight> insights, std::vector<HistoricalMetricSample> history,
                     std::vector<DevProject> projects, std::vector<ListeningPortInfo> ports,
                     int64_t unreadableProcesses,
                     // "Now" for the insight and history windows, read at each render.
                     std::shared_ptr<const Clock> clock = SystemClock::shared());

    const SystemMetrics& metrics() const { return metrics_; }
    const std::vector<AppGroup>& apps() const { return apps_; }
    const AppTrendSnapshot& trends() const { return *trends_; }
    const std::vector<Insight>& insights() const { return insights_; }
    const std::vector<HistoricalMetricSample>& history() const { return history_; }
    const std::vector<DevProject>& projects() const { return projects_; }
    const std::vector<ListeningPortInfo>& ports() const { return ports_; }
    int64_t unreadableProcesses() const { return unreadableProcesses_; }

    // The current reading, seven to nine lines.
    std::string statusText() const;
    // Apps ranked by "memory", "energy"/"power", "disk" or else CPU (any case), at most 15 and at
    // least one; empty without apps.
    std::string topAppsText(std::string_view metric, int64_t limit) const;
    // The first app whose name contains `name` (case-insensitive), its two-hour trend.
    std::string appTrendText(std::string_view name) const;
    // Active insights and those seen within the last day.
    std::string insightsText() const;
    // Averages and peaks of the stored minutes within the last `hours` (1 to 720).
    std::string historyText(int64_t hours) const;
    // One line per development project, then the count of listening ports.
    std::string developerText() const;

private:
    // Not const, so a context can be moved; nothing writes them after construction.
    SystemMetrics metrics_;
    std::vector<AppGroup> apps_;
    std::shared_ptr<const AppTrendSnapshot> trends_;  // never null
    std::vector<Insight> insights_;
    std::vector<HistoricalMetricSample> history_;
    std::vector<DevProject> projects_;
    std::vector<ListeningPortInfo> ports_;
    int64_t unreadableProcesses_;
    std::shared_ptr<const Clock> clock_;
};

}  // namespace heltor
