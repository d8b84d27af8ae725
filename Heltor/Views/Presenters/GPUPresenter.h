#pragma once
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "Heltor/Views/Presenters/MetricContent.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// Everything the GPU tab shows above its table, from the latest reading, scan and history.
struct GPUScreenContent {
    HeroContent hero;
    std::vector<InfoRow> graphics;  // the Graphics panel's rows, in order
    QString graphicsNote;
    std::vector<TileContent> tiles;
};

GPUScreenContent presentGPUScreen(const SystemMetrics& metrics, const std::vector<AppGroup>& groups,
                                  const MetricHistory& utilization);

// The mean of the history's finite values (fractions 0…1); none while it holds none.
std::optional<double> gpuAverage(const MetricHistory& history);

}  // namespace heltor
