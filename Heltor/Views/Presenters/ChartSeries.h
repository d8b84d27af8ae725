#pragma once
#include <QColor>
#include <QString>

#include <functional>
#include <vector>

#include "Shared/Date.h"
#include "Shared/MetricSnapshot.h"

namespace heltor {

// One timed value of a chart series.
struct ChartPoint {
    Date date;
    double value = 0;
    Date id() const { return date; }
    bool operator==(const ChartPoint&) const = default;
};

// One named, coloured line of a chart; names are unique within a chart.
struct ChartSeries {
    QString id;
    QString name;
    QColor color;
    std::vector<ChartPoint> points;

    ChartSeries(const QString& name, const QColor& color, std::vector<ChartPoint> points);
    // The history's samples, oldest first, each value multiplied by `scale`.
    ChartSeries(const QString& name, const QColor& color, const MetricHistory& history, double scale = 1);
    bool operator==(const ChartSeries&) const = default;
};

// How a chart writes a value of its axis and readout.
using ChartFormat = std::function<QString(double)>;

namespace ChartMath {

// The tidy ceiling of a positive value: 10^floor(log10 v) times the first of 1, 2, 2.5, 5 that
// is not below the ratio, else 10 (0.73 → 1, 37 → 50, 250 → 250, 0.004 → 0.005). Ratios are
// compared with a small relative tolerance, since binary fractions are not exact.
double niceCeiling(double value);
// The tidy ceiling of a byte count in units of 1024 (700 MiB → 1000 MiB); 1 GiB for 0, below
// 0 or not a finite number.
double niceBytesCeiling(double bytes);

}  // namespace ChartMath

}  // namespace heltor
