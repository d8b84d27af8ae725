#include "Heltor/Views/Presenters/History/HistorySeries.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Shared/Numeric.h"

namespace heltor {

std::vector<HistoryPoint> downsample(std::span<const HistoricalMetricSample> readings, std::size_t limit,
                                     HistoryValue value) {
    std::vector<HistoryPoint> points;
    points.reserve(readings.size());
    for (const HistoricalMetricSample& reading : readings) {
        if (const std::optional<double> v = value(reading)) points.push_back({reading.timestamp, *v});
    }
    limit = std::max<std::size_t>(limit, 1);
    if (points.size() <= limit) return points;

    // The earliest and the latest rather than the first and the last: the same for readings in
    // order, and a reading a clock jump put out of order still lands in a step of the chart.
    const auto [earliest, latest] = std::minmax_element(
        points.begin(), points.end(), [](const HistoryPoint& a, const HistoryPoint& b) { return a.date < b.date; });
    const double t0 = earliest->date.secondsSinceReferenceDate;
    const double step = (latest->date.secondsSinceReferenceDate - t0) / static_cast<double>(limit);
    const bool oneBucket = !(step > 0) || !std::isfinite(step);

    const int64_t lastBucket = static_cast<int64_t>(limit);
    std::vector<std::size_t> bucketOf(points.size());
    struct Bucket {
        double sum = 0;
        std::size_t count = 0;
        std::size_t seen = 0;
        Date middle;
    };
    std::vector<Bucket> buckets(limit + 1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        int64_t b = 0;
        if (!oneBucket) {
            // 0/0 or an out-of-range quotient never reaches a plain cast.
            b = std::clamp<int64_t>(
                saturatingTruncate<int64_t>((points[i].date.secondsSinceReferenceDate - t0) / step).value_or(0), 0,
                lastBucket);
        }
        bucketOf[i] = static_cast<std::size_t>(b);
        buckets[static_cast<std::size_t>(b)].sum += points[i].value;
        ++buckets[static_cast<std::size_t>(b)].count;
    }
    // The element at position n / 2 of each bucket, counted in reading order.
    for (std::size_t i = 0; i < points.size(); ++i) {
        Bucket& bucket = buckets[bucketOf[i]];
        if (bucket.seen++ == bucket.count / 2) bucket.middle = points[i].date;
    }
    std::vector<HistoryPoint> out;
    out.reserve(buckets.size());
    for (const Bucket& bucket : buckets) {
        if (bucket.count > 0) out.push_back({bucket.middle, bucket.sum / static_cast<double>(bucket.count)});
    }
    return out;
}

std::vector<HistorySeries> historySeries(HistoryMetric metric, std::span<const HistoricalMetricSample> readings) {
    std::vector<HistorySeries> out;
    for (const HistorySeriesDefinition& definition : metric.seriesDefinitions()) {
        out.push_back({QString::fromUtf8(definition.name.data(), static_cast<qsizetype>(definition.name.size())),
                       definition.tint.tintColor(), downsample(readings, kHistoryPointLimit, definition.value)});
    }
    return out;
}

}  // namespace heltor
