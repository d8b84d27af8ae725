/*
 * Prepares chart data: it builds series from points or from a metric history, and rounds a largest
 * value up to a neat axis end. niceBytesCeiling picks a binary unit and leaves the rounding to
 * niceCeiling.
 */
#include "Heltor/Views/Presenters/ChartSeries.h"

#include <cmath>
#include <utility>

namespace heltor {

ChartSeries::ChartSeries(const QString& name, const QColor& color, std::vector<ChartPoint> points)
    : id(name), name(name), color(color), points(std::move(points)) {}

ChartSeries::ChartSeries(const QString& name, const QColor& color, const MetricHistory& history, double scale)
    : id(name), name(name), color(color) {
    const auto values = history.values();
    points.reserve(values.size());
    for (const auto& s : values) points.push_back({s.timestamp, s.value * scale});
}

namespace ChartMath {

namespace {

// Relative tolerance for comparing ratios: 2.5e-6 / 1e-6 is 2.4999999999999996 in binary.
constexpr double kTolerance = 1e-9;

double niceStep(double ratio) {
    for (double step : {1.0, 2.0, 2.5, 5.0}) {
        if (ratio <= step * (1 + kTolerance)) return step;
    }
    return 10.0;
}

}  // namespace

// 37 has magnitude 10 and ratio 3.7, which rounds up to 5 and gives 50. Zero, negative and
// non-finite values give 1, as they have no usable logarithm.
double niceCeiling(double value) {
    if (!(value > 0) || !std::isfinite(value)) return 1.0;
    double magnitude = std::pow(10.0, std::floor(std::log10(value)));
    double ratio = value / magnitude;
    // log10 can land a hair off at exact powers of ten.
    if (ratio < 1 - kTolerance) {
        magnitude /= 10;
        ratio = value / magnitude;
    } else if (ratio > 10 * (1 + kTolerance)) {
        magnitude *= 10;
        ratio = value / magnitude;
    }
    return magnitude * niceStep(ratio);
}

double niceBytesCeiling(double bytes) {
    constexpr double kGiB = 1073741824.0;
    if (!(bytes > 0) || !std::isfinite(bytes)) return kGiB;
    double unit = 1;
    for (double u : {1099511627776.0, kGiB, 1048576.0, 1024.0}) {
        if (bytes >= u) {
            unit = u;
            break;
        }
    }
    // Rounding is done in the chosen unit, so 600 MiB ends at 1000 MiB and 1.5 GiB at 2 GiB.
    return niceCeiling(bytes / unit) * unit;
}

}  // namespace ChartMath

}  // namespace heltor
