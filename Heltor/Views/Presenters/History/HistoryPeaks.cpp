/*
 * Finds the highest readings of a range in one pass and turns them into the four cells of the
 * panel. find returns pointers into the caller's readings, and cell then writes each peak's value
 * and time as text. The finished cells hold their own text and date, so they stay usable after the
 * readings are gone.
 */
#include "Heltor/Views/Presenters/History/HistoryPeaks.h"

#include <fmt/format.h>

#include "Shared/Formatters.h"
#include "Shared/Percent.h"

namespace heltor {

HistoryPeaks HistoryPeaks::find(std::span<const HistoricalMetricSample> readings) {
    HistoryPeaks peaks;
    // Only a strictly higher value replaces a peak, so the earliest of equal readings stays.
    for (const HistoricalMetricSample& r : readings) {
        // The null test comes first: it lets the first reading in as the peak and keeps the
        // comparison from following a null pointer.
        if (!peaks.cpu || r.cpuUsage > peaks.cpu->cpuUsage) peaks.cpu = &r;
        if (!peaks.memory || r.memoryUsage > peaks.memory->memoryUsage) peaks.memory = &r;
        if (!peaks.download || r.downloadBytesPerSecond > peaks.download->downloadBytesPerSecond) peaks.download = &r;
        // A peak is set only from a reading that has a power value, so dereferencing the stored
        // peak's value is sound here and in the Power cell.
        if (r.systemPowerWatts && (!peaks.power || *r.systemPowerWatts > *peaks.power->systemPowerWatts)) {
            peaks.power = &r;
        }
    }
    return peaks;
}

namespace {

// valueText is called only when there is a peak, so the callers' functions need not handle a
// missing reading.
HistoryPeakCell cell(const char* title, const HistoricalMetricSample* peak, HistoryRange range, auto valueText) {
    HistoryPeakCell out{QString::fromUtf8(title), QStringLiteral("\u2014"), QString(), std::nullopt};
    if (!peak) return out;
    out.value = QString::fromStdString(valueText(*peak));
    out.date = peak->timestamp;
    out.time = QString::fromStdString(range.showsDates() ? Formatters::dateAndTimeWithoutSeconds(peak->timestamp)
                                                         : Formatters::timeWithoutSeconds(peak->timestamp));
    return out;
}

}  // namespace

std::array<HistoryPeakCell, 4> historyPeakCells(std::span<const HistoricalMetricSample> readings, HistoryRange range) {
    const HistoryPeaks peaks = HistoryPeaks::find(readings);
    return {
        cell("CPU", peaks.cpu, range, [](const auto& r) { return Percent::text(r.cpuUsage); }),
        cell("Memory", peaks.memory, range,
             [](const auto& r) { return Percent::text(r.memoryUsage); }),
        cell("Download", peaks.download, range,
             [](const auto& r) { return Formatters::formatBytesPerSec(r.downloadBytesPerSecond); }),
        cell("Power", peaks.power, range, [](const auto& r) { return fmt::format("{:.1f} W", *r.systemPowerWatts); }),
    };
}

}  // namespace heltor
