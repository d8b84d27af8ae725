#include "Heltor/Views/Components/TabCard.h"

#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>

#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"

namespace heltor {

TabCard::TabCard(double radius, double opacity, QAccessible::Role role, QWidget* parent)
    : QWidget(parent), radius_(radius), opacity_(opacity), role_(role) {
    installDesignAccessibility();
}

void TabCard::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const bool dark = Theme::appearanceOf(this) == Appearance::dark;
    const QColor fill = QColor::fromRgbF(dark ? 1.0 : 0.0, dark ? 1.0 : 0.0, dark ? 1.0 : 0.0, opacity_);
    // A small repaint away from the corners (a busy indicator turning inside the card) is a
    // plain rectangle; the rounded shape is rasterized only when a corner is in it.
    const QRect area = event->rect();
    if (isInsideRoundedFill(rect(), area, radius_)) {
        p.fillRect(area, fill);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(shape, fill);
}

}  // namespace heltor
