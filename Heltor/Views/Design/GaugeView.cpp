#include "Heltor/Views/Design/GaugeView.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "Heltor/Views/Design/Motion.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {

double clampedFraction(double value) { return Percent::held(value); }

// Moves under half a device pixel jump without animating: a reading moves a memory or disk bar by
// a fraction of a pixel nearly every time, and each frame of a move repaints the card and panel
// beneath it. Within a move, a frame is drawn only once the value has gone a quarter of a pixel
// further: an antialiased edge a smaller step on is the same picture.
constexpr double kSmallestAnimatedMove = 0.5;
constexpr double kVisibleStep = 0.25;

// Moves `shown` toward `target`: animated while the widget is on screen, at once otherwise, when
// motion is reduced or when the move is too small to see. `pixelsPerUnit` is how far the drawing
// moves, in device pixels, for a change of one in the value.
void animateTo(QWidget* widget, QVariantAnimation& animation, double& shown, double target, int milliseconds,
               double pixelsPerUnit) {
    animation.stop();
    if (!widget->isVisible() || shown == target || Motion::reduced() ||
        std::abs(target - shown) * pixelsPerUnit < kSmallestAnimatedMove) {
        shown = target;
        widget->update();
        return;
    }
    animation.setStartValue(shown);
    animation.setEndValue(target);
    animation.setDuration(milliseconds);
    animation.setEasingCurve(QEasingCurve::InOutQuad);
    animation.start();
}

// One frame of a move: the value is kept, and drawn once it has gone a visible step from the one
// last drawn. The end of a move is always drawn.
void followAnimation(QWidget* widget, QVariantAnimation& animation, double& shown, const double& drawn,
                     const std::function<double()>& pixelsPerUnit) {
    QObject::connect(&animation, &QVariantAnimation::valueChanged, widget,
                     [widget, &shown, &drawn, pixelsPerUnit](const QVariant& v) {
                         shown = v.toDouble();
                         if (std::abs(shown - drawn) * pixelsPerUnit() >= kVisibleStep) widget->update();
                     });
    QObject::connect(&animation, &QVariantAnimation::finished, widget, [widget, &animation, &shown] {
        shown = animation.endValue().toDouble();
        widget->update();
    });
}

}  // namespace

// GaugeView

GaugeView::GaugeView(double value, double lineWidth, double size, const QColor& color, QWidget* parent)
    : QWidget(parent), value_(value), lineWidth_(lineWidth), size_(size), color_(color),
      shownSweep_(sweepDegrees(value)) {
    installDesignAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followAnimation(this, animation_, shownSweep_, drawnSweep_, [this] { return pixelsPerDegree(); });
}

double GaugeView::pixelsPerDegree() const {
    // The arc's end moves along the ring: its radius times the angle.
    const double side = std::min({size_, static_cast<double>(width()), static_cast<double>(height())});
    const double radius = std::max(0.0, (side - std::min(lineWidth_, side / 2)) / 2);
    return radius * std::numbers::pi / 180.0 * devicePixelRatioF();
}

QString GaugeView::accessibleValueText() const {
    return QCoreApplication::translate("Vexlor", "%1 percent").arg(centreText(value_));
}

double GaugeView::sweepDegrees(double value) { return clampedFraction(value) * 360.0; }

QString GaugeView::centreText(double value) { return QString::fromStdString(Percent::digits(value)); }

void GaugeView::setValue(double value) {
    if (value == value_ || (std::isnan(value) && std::isnan(value_))) return;
    const bool textChanged = centreText(value) != centreText(value_);
    value_ = value;
    announceValueChange(this);
    animateTo(this, animation_, shownSweep_, sweepDegrees(value), 150, pixelsPerDegree());
    if (textChanged) update();
}

QSize GaugeView::sizeHint() const { return {pixelsUp(size_), pixelsUp(size_)}; }

void GaugeView::paintEvent(QPaintEvent*) {
    drawnSweep_ = shownSweep_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min({size_, static_cast<double>(width()), static_cast<double>(height())});
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    const double half = std::min(lineWidth_, side / 2) / 2;
    const QRectF ring = square.adjusted(half, half, -half, -half);

    p.setPen(QPen(withOpacity(color_, 0.15), lineWidth_, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    if (shownSweep_ > 0) {
        p.setPen(QPen(color_, lineWidth_, Qt::SolidLine, Qt::RoundCap));
        QPainterPath arc;
        arc.arcMoveTo(ring, 90);
        arc.arcTo(ring, 90, -shownSweep_);  // from the top, clockwise
        p.drawPath(arc);
    }

    const QFont font = withMonospacedDigits(systemFont(centreFontSize(), FontWeight::bold, FontDesign::rounded));
    p.setFont(font);
    p.setPen(Theme::foreground(this, Hierarchy::primary));
    p.drawText(square, Qt::AlignCenter, centreText(value_));
}

// UsageBarView

UsageBarView::UsageBarView(double value, const QColor& color, double height, QWidget* parent)
    : QWidget(parent), value_(value), color_(color), height_(height), shownFraction_(clampedFraction(value)) {
    installDesignAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followAnimation(this, animation_, shownFraction_, drawnFraction_,
                    [this] { return width() * devicePixelRatioF(); });
}

double UsageBarView::fillWidth(double value, double w) { return clampedFraction(value) * w; }

void UsageBarView::setValue(double value) {
    if (value == value_ || (std::isnan(value) && std::isnan(value_))) return;
    value_ = value;
    announceValueChange(this);
    animateTo(this, animation_, shownFraction_, clampedFraction(value), 200, width() * devicePixelRatioF());
}

void UsageBarView::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

QString UsageBarView::accessibleValueText() const {
    return QString::fromStdString(Percent::text(clampedFraction(value_)));
}

QSize UsageBarView::sizeHint() const { return {100, pixelsUp(height_)}; }
QSize UsageBarView::minimumSizeHint() const { return {0, pixelsUp(height_)}; }

void UsageBarView::paintEvent(QPaintEvent*) {
    drawnFraction_ = shownFraction_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = std::min<double>(height_, height());
    const double r = h * 0.5;
    const QRectF bar(0, (height() - h) / 2, width(), h);
    QPainterPath track;
    track.addRoundedRect(bar, r, r);
    p.fillPath(track, withOpacity(color_, 0.12));
    const double w = shownFraction_ * bar.width();
    if (w <= 0) return;
    const QRectF fillRect(bar.topLeft(), QSizeF(w, h));
    QPainterPath fill;
    fill.addRoundedRect(fillRect, std::min(r, w / 2), r);
    QLinearGradient gradient(fillRect.topLeft(), fillRect.topRight());
    gradient.setColorAt(0, withOpacity(color_, 0.8));
    gradient.setColorAt(1, color_);
    p.fillPath(fill, gradient);
}

}  // namespace heltor
