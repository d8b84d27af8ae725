/*
 * Builds everything the History screen shows from the stored readings, a range, a metric and a
 * time. presentHistory first cuts the stored readings down to the range, and the chart, peaks,
 * episodes and apps are then all worked out from that one list, so they agree with each other and
 * with what is exported. The panel functions depend only on their arguments.
 */
#include "Heltor/Views/Presenters/History/HistoryScreenModel.h"

#include <QStringList>

#include <cstdint>
#include <limits>

#include "Heltor/Views/Presenters/History/HistoryCoverage.h"
#include "Heltor/Views/Presenters/History/HistoryExport.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"

namespace heltor {

HistoryEpisodeRow historyEpisodeRow(const LimitEpisode& episode) {
    // Whole minutes between start and end, plus one: 10:00 to 10:05 gives 5 and shows "6 min", and
    // an episode of a single reading shows "1 min" instead of 0. The largest integer is left as it
    // is, since adding one would overflow.
    const int64_t whole = truncateOrZero<int64_t>(episode.end.timeIntervalSince(episode.start) / 60);
    const int64_t minutes = whole < std::numeric_limits<int64_t>::max() ? whole + 1 : whole;
    QStringList reasons;
    for (const std::string& reason : episode.reasons) reasons << QString::fromStdString(reason);
    return {episode.start,
            QString::fromStdString(Formatters::timeWithoutSeconds(episode.start)) + QStringLiteral(" \u2013 ") +
                QString::fromStdString(Formatters::timeWithoutSeconds(episode.end)),
            QString::number(minutes) + QStringLiteral(" min"), reasons.join(QStringLiteral(", "))};
}

HistoryEpisodesPanel historyEpisodesPanel(std::span<const HistoricalMetricSample> readings) {
    HistoryEpisodesPanel panel;
    panel.episodes = LimitEpisode::find(readings, kHistoryCPULimit, kHistoryMemoryLimit, kHistoryMergeGap);
    const std::size_t n = panel.episodes.size();
    if (n > 0) panel.count = QString::number(n) + (n == 1 ? QStringLiteral(" episode") : QStringLiteral(" episodes"));
    // The episodes come newest first, so stopping at the limit keeps the newest; the count above
    // still covers them all.
    for (std::size_t i = 0; i < n && i < kHistoryShownEpisodes; ++i) {
        panel.rows.push_back(historyEpisodeRow(panel.episodes[i]));
    }
    return panel;
}

HistoryChartPanel historyChartPanel(HistoryMetric metric, std::span<const HistoricalMetricSample> readings) {
    HistoryChartPanel panel;
    panel.title = metric.title();
    panel.symbol = metric.symbol();
    panel.accent = metric.accent();
    panel.coverage = historyCoverageText(readings);
    panel.showsChart = readings.size() > 1;
    // Filled even when there is no chart, as the legend lists the series regardless.
    panel.series = historySeries(metric, readings);
    panel.yTop = metric.yTop();
    if (!panel.showsChart) {
        const std::size_t n = readings.size();
        panel.emptyMessage =
            QStringLiteral("Vexlor stores one reading a minute while it runs (hourly averages after 30 days, kept for "
                           "a year). This range has ") +
            QString::number(n) + (n == 1 ? QStringLiteral(" reading.") : QStringLiteral(" readings."));
    }
    return panel;
}

HistoryScreenModel presentHistory(std::span<const HistoricalMetricSample> stored, HistoryRange range,
                                  HistoryMetric metric, Date now) {
    HistoryScreenModel model;
    model.range = range;
    model.metric = metric;
    model.readings = range.readings(stored, now);
    model.canExport = !model.readings.empty();
    // Asks the whole store, not the range: with readings only from yesterday, the hour range has
    // nothing to export but there is still history to clear.
    model.canClear = !stored.empty();
    model.exportFileName = HistoryExport::proposedFileName(range);
    model.chart = historyChartPanel(metric, model.readings);
    // historyChartPanel is not told the range, so the fields that depend on it are set here, after
    // the panel is assigned; set earlier, they would be overwritten. For a day, a page is 86,400 /
    // 10 = 8,640 seconds.
    model.chart.rangeLabel = range.pickerLabel();
    model.chart.pageSeconds = range.spanSeconds() / 10;
    model.chart.readoutTime = range.showsDates() ? ReadoutTime::dayAndTime : ReadoutTime::timeOfDay;
    model.peaks = historyPeakCells(model.readings, range);
    model.atALimit = historyEpisodesPanel(model.readings);
    model.apps = HistoryTopApps::find(model.readings);
    return model;
}

HistoryScreenModel presentHistory(std::span<const HistoricalMetricSample> stored, HistoryRange range,
                                  HistoryMetric metric, const Clock& clock) {
    return presentHistory(stored, range, metric, clock.now());
}

}  // namespace heltor
