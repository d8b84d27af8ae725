#pragma once
#include <QColor>
#include <QWidget>

#include <vector>

#include "Shared/MetricSnapshot.h"

namespace heltor {

// A metric history of fractions as a smooth filled line on a fixed 0…1 scale, over a faintly
// tinted plot with 6-point corners; what reaches beyond the plot is cut off at its edge.
// Its opacities differ in light and dark appearance.
class SparklineView : public QWidget {
    Q_OBJECT
public:
    SparklineView(const MetricHistory& history, const QColor& color, QWidget* parent = nullptr);
    void setHistory(const MetricHistory& history);
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {120, 28}; }

    // The points of the samples in a w × h plot: time across, 0…1 from the bottom edge up.
    static std::vector<QPointF> plotPoints(const std::vector<MetricSnapshot>& samples, double w, double h);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<MetricSnapshot> samples_;
    QColor color_;
};

}  // namespace heltor
