#pragma once
#include <QString>

#include <cstddef>
#include <span>
#include <vector>

#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Heltor/Views/Presenters/History/HistoryMetric.h"
#include "Shared/Date.h"
#include "Shared/HeltorTab.h"

namespace heltor {

// One drawn point of a history chart: a reading's time (or a bucket's middle reading's) and a
// value in the series' unit. The chart widget takes it as its own point type.
struct HistoryPoint {
    Date date;
    double value = 0;
    bool operator==(const HistoryPoint&) const = default;
};

// One line of a history chart, named uniquely within the chart.
struct HistorySeries {
    QString name;
    SRGBColor color;
    std::vector<HistoryPoint> points;
    bool operator==(const HistorySeries&) const = default;
};

// The most points a history chart draws of one series, give or take one.
inline constexpr std::size_t kHistoryPointLimit = 360;

// The points of `value` over the readings (a reading without the value gives none). Up to
// `limit` points come back as they are. More are thinned: the time from the earliest to the
// latest point is cut into `limit` equal steps, and each step holding points gives one, at the
// date of its middle point (the later of two) with the mean of its values. Empty steps give
// nothing, so gaps stay gaps; the latest point falls in a step of its own, so up to limit + 1
// points come back, in ascending time of their steps. When every point has the same time (a
// damaged file, a clock set back) there is no step to cut: they all make one point.
std::vector<HistoryPoint> downsample(std::span<const HistoricalMetricSample> readings, std::size_t limit,
                                     HistoryValue value);

// The chart series of a metric over the readings of a range, thinned to kHistoryPointLimit.
std::vector<HistorySeries> historySeries(HistoryMetric metric, std::span<const HistoricalMetricSample> readings);

}  // namespace heltor
