#pragma once
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include "Heltor/Views/Design/Accessibility.h"

namespace heltor {

// A fraction as a ring: a faint full ring, the fraction as an arc from the top clockwise, and the
// hundredfold as a number in the centre. The ring stays inside the square.
class GaugeView : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    GaugeView(double value, double lineWidth, double size, const QColor& color, QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return value_; }

    // The arc's sweep in degrees, 0…360: below 0 and not a number give 0, above 1 a full ring.
    static double sweepDegrees(double value);
    // The integer part of value × 100, unclamped ("120" for 1.2); not a number shows 0.
    static QString centreText(double value);
    double centreFontSize() const { return size_ * 0.28; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
    // "87 percent": the figure drawn in the centre.
    QString accessibleValueText() const override;
    // Whether the arc is moving to a new value.
    bool isMoving() const { return animation_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double pixelsPerDegree() const;

    double value_;
    double lineWidth_;
    double size_;
    QColor color_;
    double shownSweep_;
    double drawnSweep_ = -1;  // at the last paint
    QVariantAnimation animation_;
};

// A fraction as a horizontal bar: a pale track of the colour and a fill from 80 % to full opacity.
class UsageBarView : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    explicit UsageBarView(double value, const QColor& color, double height = 5, QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return value_; }
    void setColor(const QColor& color);
    QColor color() const { return color_; }

    // The fill's width in a bar of width w: min(value, 1) × w, none below 0 or for not a number.
    static double fillWidth(double value, double w);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
    QString accessibleValueText() const override;
    // Whether the fill is moving to a new value.
    bool isMoving() const { return animation_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double value_;
    QColor color_;
    double height_;
    double shownFraction_;
    double drawnFraction_ = -1;  // at the last paint
    QVariantAnimation animation_;
};

}  // namespace heltor
