#include "Heltor/Views/Presenters/ChartSeries.h"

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

}  // namespace heltor
