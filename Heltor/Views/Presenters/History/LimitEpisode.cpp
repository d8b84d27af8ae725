#include "Heltor/Views/Presenters/History/LimitEpisode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "Shared/Percent.h"

namespace heltor {

std::vector<LimitEpisode> LimitEpisode::find(std::span<const HistoricalMetricSample> readings, double cpuLimit,
                                             double memoryLimit, double mergeGap) {
    const std::string cpuReason = "CPU at " + Percent::text(cpuLimit) + " or more";
    const std::string memoryReason = "memory " + Percent::text(memoryLimit) + " used or more";
    enum : unsigned { cpu = 1, memory = 2 };

    struct Open {
        Date start;
        Date end;
        unsigned reasons;
    };
    std::optional<Open> open;
    std::vector<LimitEpisode> result;
    const auto close = [&] {
        LimitEpisode episode{open->start, open->end, {}};
        if (open->reasons & cpu) episode.reasons.push_back(cpuReason);
        if (open->reasons & memory) episode.reasons.push_back(memoryReason);
        std::sort(episode.reasons.begin(), episode.reasons.end());
        result.push_back(std::move(episode));
    };

    for (const HistoricalMetricSample& reading : readings) {
        const unsigned reasons =
            (reading.cpuUsage >= cpuLimit ? cpu : 0u) | (reading.memoryUsage >= memoryLimit ? memory : 0u);
        if (reasons == 0) continue;  // a calm reading neither joins nor ends an episode
        const Date t = reading.timestamp;
        // Measured both ways: a reading a clock set back placed just before the episode's end
        // still belongs to it, and the episode never ends before it starts.
        if (open && std::abs(t.timeIntervalSince(open->end)) <= mergeGap) {
            open->start = std::min(open->start, t);
            open->end = std::max(open->end, t);
            open->reasons |= reasons;
            continue;
        }
        if (open) close();
        open = Open{t, t, reasons};
    }
    if (open) close();
    std::reverse(result.begin(), result.end());
    return result;
}

}  // namespace heltor
