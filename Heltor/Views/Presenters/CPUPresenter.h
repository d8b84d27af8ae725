#pragma once
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "Heltor/Views/Presenters/MetricContent.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// One core's column in the cores panel.
struct CoreColumn {
    int64_t id = 0;
    bool isPerformance = false;
    double usage = 0;
    QString help;  // "Core 3 (performance): 42%"
    bool operator==(const CoreColumn&) const = default;
};

struct CoresContent {
    std::vector<CoreColumn> cores;  // none: the panel shows its note instead
    QString split;                  // "4 efficiency · 8 performance"
};

// Everything the CPU tab shows above its table, from the latest reading, scan and histories.
struct CPUScreenContent {
    HeroContent hero;
    std::vector<TileContent> tiles;
    CoresContent cores;
};

CPUScreenContent presentCPUScreen(const SystemMetrics& metrics, const std::vector<AppGroup>& groups,
                                  const MetricHistory& totalHistory, const MetricHistory& userHistory);

}  // namespace heltor
