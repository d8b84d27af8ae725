#pragma once
#include <span>
#include <string>
#include <vector>

#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Shared/Date.h"

namespace heltor {

// A stretch of readings at or above a CPU or memory limit.
struct LimitEpisode {
    Date start;  // the first qualifying reading
    Date end;    // the last one; `start` for a single reading
    // The limits reached somewhere in the stretch ("CPU at 90% or more", "memory 90% used or
    // more"), each once, in code-point order.
    std::vector<std::string> reasons;

    Date id() const { return start; }
    bool operator==(const LimitEpisode&) const = default;

    // The episodes among chronological readings, newest first. A reading qualifies when its CPU
    // or its memory fraction is at or above its limit; qualifying readings at most `mergeGap`
    // seconds apart share an episode, whatever calm readings lie between them. The screen asks
    // with limits 0.9 and a gap of 300 s.
    static std::vector<LimitEpisode> find(std::span<const HistoricalMetricSample> readings, double cpuLimit,
                                          double memoryLimit, double mergeGap);
};

}  // namespace heltor
