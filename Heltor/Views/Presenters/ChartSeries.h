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

}  // namespace heltor
