#pragma once
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "Heltor/Views/Presenters/MetricContent.h"
#include "Shared/Percent.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// The Startup Disk panel's figures.
struct StartupDiskContent {
    double usageRatio = 0;  // the used share, for the meter
    QString used;           // "412 GB"
    QString available;      // "88.5 GB": what the user can still write, as df counts it
    QString full;           // "82%"
    // The rule "Full" is printed by, which the meter beside it is said by.
    static constexpr Percent::Rule kFullRule = Percent::Rule::rounded;
    bool operator==(const StartupDiskContent&) const = default;
};

// Everything the Disk tab shows above its table, from the latest reading, scan and histories.
struct DiskScreenContent {
    HeroContent hero;
    std::vector<TileContent> tiles;
    StartupDiskContent startup;
};

DiskScreenContent presentDiskScreen(const DiskMetrics& disk, const std::vector<AppGroup>& groups,
                                    const MetricHistory& readHistory, const MetricHistory& writeHistory);

}  // namespace heltor
