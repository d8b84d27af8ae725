#pragma once
#include <QString>

#include <array>
#include <optional>
#include <span>

#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Heltor/Views/Presenters/History/HistoryRange.h"
#include "Shared/Date.h"

namespace heltor {

// The readings of a range with the highest CPU, memory, download rate and system power (only
// readings that have a power value count for power). On a tie the earliest reading wins; with no
// reading the peak is absent.
struct HistoryPeaks {
    const HistoricalMetricSample* cpu = nullptr;
    const HistoricalMetricSample* memory = nullptr;
    const HistoricalMetricSample* download = nullptr;
    const HistoricalMetricSample* power = nullptr;

    // The pointers point into `readings`.
    static HistoryPeaks find(std::span<const HistoricalMetricSample> readings);
};

// One cell of the Peaks panel: "CPU", "Memory", "Download" or "Power"; the value ("87%",
// "1.5 MB/s", "12.3 W") or "—" when the peak is absent; the time of the peak, empty when absent,
// with the date for the ranges from a week up.
struct HistoryPeakCell {
    QString title;
    QString value;
    QString time;
    std::optional<Date> date;
    bool operator==(const HistoryPeakCell&) const = default;
};

// The four cells, in the order CPU, Memory, Download, Power.
std::array<HistoryPeakCell, 4> historyPeakCells(std::span<const HistoricalMetricSample> readings, HistoryRange range);

}  // namespace heltor
