#pragma once
#include <QString>

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Heltor/Views/Presenters/ChartReadout.h"
#include "Heltor/Views/Presenters/History/HistoryMetric.h"
#include "Heltor/Views/Presenters/History/HistoryPeaks.h"
#include "Heltor/Views/Presenters/History/HistoryRange.h"
#include "Heltor/Views/Presenters/History/HistorySeries.h"
#include "Heltor/Views/Presenters/History/HistoryTopApps.h"
#include "Heltor/Views/Presenters/History/LimitEpisode.h"
#include "Shared/Date.h"
#include "Shared/HeltorTab.h"

namespace heltor {

// The chart panel: title, symbol and accent of the metric, the coverage line beside the title,
// and either the chart (two readings or more) or the "Not enough history yet" state.
struct HistoryChartPanel {
    QString title;
    std::string_view symbol;
    SRGBColor accent;
    QString coverage;
    bool showsChart = false;
    // One series, or Download then Upload; the legend shows one dot per series, in this order,
    // also for a series without points.
    std::vector<HistorySeries> series;
    std::optional<double> yTop;
    // "Vexlor stores one reading a minute ... This range has 1 reading." when there is no chart.
    QString emptyMessage;
    // The keyboard's way through the chart: the range said with the title as it comes in ("Last
    // Day"), and Page Up and Page Down moving a tenth of the range.
    QString rangeLabel;
    double pageSeconds = 0;
    // The readout's time: with its day from a week up, where points lie days apart.
    ReadoutTime readoutTime = ReadoutTime::timeOfDay;
};

// One row of the At a Limit panel, identified by the episode's start.
struct HistoryEpisodeRow {
    Date id;
    QString times;    // "10:00 AM – 10:05 AM": times only, whatever the range
    QString length;   // "6 min": whole minutes from start to end, plus one
    QString reasons;  // "CPU at 90% or more, memory 90% used or more"
    bool operator==(const HistoryEpisodeRow&) const = default;
};

struct HistoryEpisodesPanel {
    std::vector<LimitEpisode> episodes;  // all of them, newest first
    QString count;                       // "1 episode", "7 episodes"; empty with none
    std::vector<HistoryEpisodeRow> rows; // the six newest
};

// Everything the History screen shows for one range and metric at one moment.
struct HistoryScreenModel {
    HistoryRange range = HistoryRange::day;
    HistoryMetric metric = HistoryMetric::cpu;
    // The readings of the range, in stored order: what "Export CSV…" saves.
    std::vector<HistoricalMetricSample> readings;
    bool canExport = false;  // the range has a reading
    bool canClear = false;   // anything is stored, in any range
    QString exportFileName;  // proposed in the save dialog
    HistoryChartPanel chart;
    std::array<HistoryPeakCell, 4> peaks;
    HistoryEpisodesPanel atALimit;
    HistoryTopApps apps;
};

// The limits of the At a Limit panel.
inline constexpr double kHistoryCPULimit = 0.9;
inline constexpr double kHistoryMemoryLimit = 0.9;
inline constexpr double kHistoryMergeGap = 300;
inline constexpr std::size_t kHistoryShownEpisodes = 6;

HistoryEpisodeRow historyEpisodeRow(const LimitEpisode& episode);
HistoryEpisodesPanel historyEpisodesPanel(std::span<const HistoricalMetricSample> readings);
HistoryChartPanel historyChartPanel(HistoryMetric metric, std::span<const HistoricalMetricSample> readings);

// The screen's model from the stored readings (chronological) and now. Nothing is kept between
// calls: the screen calls it again when the stored readings, the range or the metric change.
HistoryScreenModel presentHistory(std::span<const HistoricalMetricSample> stored, HistoryRange range,
                                  HistoryMetric metric, Date now);
HistoryScreenModel presentHistory(std::span<const HistoricalMetricSample> stored, HistoryRange range,
                                  HistoryMetric metric, const Clock& clock);

}  // namespace heltor
