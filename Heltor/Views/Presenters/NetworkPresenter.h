#pragma once
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "Heltor/Views/Presenters/MetricContent.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// Everything the Network tab shows above its table, from the latest reading, scan and histories.
struct NetworkScreenContent {
    HeroContent hero;
    std::vector<InfoRow> connection;  // the Connection panel's rows, in order
    std::vector<TileContent> tiles;
    QString tableNote;
};

NetworkScreenContent presentNetworkScreen(const SystemMetrics& metrics, bool publicIPLookup,
                                          const std::vector<AppGroup>& groups, const MetricHistory& downRates,
                                          const MetricHistory& upRates);

}  // namespace heltor
