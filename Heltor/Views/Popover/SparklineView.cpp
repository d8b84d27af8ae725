/*
 * Draws a short metric trend from its own copy of a history's samples. Both setters compare before
 * they store, so a repaint is requested only when the samples or the colour really differ.
 * Painting maps the copy to points with plotPoints, smooths them, and lays a gradient area and a
 * line over the tint, inside a rounded clip.
 */
#include "Heltor/Views/Popover/SparklineView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "Heltor/Views/Design/Charts.h"
#include "Heltor/Views/Design/Theme.h"

namespace heltor {

namespace {

// NaN is unequal to itself, so without the isnan pair an unchanged history holding one NaN would
// repaint on each update. Differing lengths compare unequal too.
bool sameSamples(const std::vector<MetricSnapshot>& a, const std::vector<MetricSnapshot>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const MetricSnapshot& x, const MetricSnapshot& y) {
        return x.id == y.id && x.timestamp == y.timestamp && (x.value == y.value || (std::isnan(x.value) && std::isnan(y.value)));
    });
}

}  // namespace

SparklineView::SparklineView(const MetricHistory& history, const QColor& color, QWidget* parent)
    : QWidget(parent), samples_(history.values()), color_(color) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SparklineView::setHistory(const MetricHistory& history) {
    auto samples = history.values();
    if (sameSamples(samples, samples_)) return;
    samples_ = std::move(samples);
    update();
}

void SparklineView::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

std::vector<QPointF> SparklineView::plotPoints(const std::vector<MetricSnapshot>& samples, double w, double h) {
    std::vector<QPointF> out;
    if (samples.empty()) return out;
    double lo = samples.front().timestamp.secondsSinceReferenceDate;
    double hi = lo;
    for (const auto& s : samples) {
        lo = std::min(lo, s.timestamp.secondsSinceReferenceDate);
        hi = std::max(hi, s.timestamp.secondsSinceReferenceDate);
    }
    for (const auto& s : samples) {
        if (!std::isfinite(s.value)) continue;
        const double x = hi > lo ? (s.timestamp.secondsSinceReferenceDate - lo) / (hi - lo) * w : w / 2;
        out.emplace_back(x, h * (1 - s.value));
    }
    return out;
}

void SparklineView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool light = Theme::appearanceOf(this) == Appearance::light;
    const QRectF plot(rect());
    QPainterPath clip;
    clip.addRoundedRect(plot, 6, 6);
    p.setClipPath(clip);
    p.fillRect(plot, withOpacity(color_, light ? 0.06 : 0.04));

    const auto points = plotPoints(samples_, plot.width(), plot.height());
    // One point makes no line, so only the tint shows.
    if (points.size() < 2) return;
    // A trend a few dozen points high needs no pieces finer than 3 points.
    const QPolygonF line = ChartMath::catmullRomPolyline(points, 3.0);
    QPolygonF area = line;
    // Runs down to the bottom edge under the last point and back under the first, closing the
    // area.
    area << QPointF(points.back().x(), plot.height()) << QPointF(points.front().x(), plot.height());
    QLinearGradient gradient(0, 0, 0, plot.height());
    gradient.setColorAt(0, withOpacity(color_, light ? 0.25 : 0.35));
    gradient.setColorAt(0.5, withOpacity(color_, light ? 0.06 : 0.08));
    gradient.setColorAt(1, withOpacity(color_, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawPolygon(area);
    ChartMath::strokePolyline(p, line, QPen(withOpacity(color_, light ? 0.7 : 0.9), 1.2));
}

}  // namespace heltor
