#pragma once
#include <QColor>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "Heltor/Views/Presenters/MetricContent.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// One kind of memory in the "By Type" panel.
struct MemoryTypeEntry {
    QString name;
    uint64_t bytes = 0;
    QColor color;
    QString bytesText;  // "4.2 GB"
    QString shareText;  // "26%": the share of the installed memory, cut toward zero
    bool operator==(const MemoryTypeEntry&) const = default;
};

struct MemoryTypesContent {
    std::vector<MemoryTypeEntry> entries;
    double total = 1;  // the reference for the shares: the installed memory, at least 1
    bool operator==(const MemoryTypesContent&) const = default;
};

// Everything the Memory tab shows above its table, from the latest reading, scan and histories.
struct MemoryScreenContent {
    HeroContent hero;
    std::vector<TileContent> tiles;
    MemoryTypesContent types;
};

MemoryScreenContent presentMemoryScreen(const MemoryMetrics& memory, const std::vector<AppGroup>& groups,
                                        const MetricHistory& usedHistory, const MetricHistory& swapHistory);

// The segments of the stacked bar in a bar `width` wide, in entry order: each as wide as its
// share less the 2-point gap (never below 0), 2 points apart from the leading edge. They may run
// past the bar's end when the types add up to more than the total; the bar clips them.
std::vector<QRectF> memoryTypeSegments(const MemoryTypesContent& types, double width, double height);

}  // namespace heltor
