/*
 * Paints a rounded, translucent card behind a row's content, and sets up accessibility for the
 * card and for the list widget.
 */
#include "Heltor/Views/Dashboard/TabCard.h"

#include <QPainter>
#include <QPainterPath>

#include "Heltor/Views/Design/Theme.h"

namespace heltor {

TabCard::TabCard(double radius, double opacity, QAccessible::Role role, QWidget* parent)
    : QWidget(parent), radius_(radius), opacity_(opacity), role_(role) {
    installDesignAccessibility();
}

void TabCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::appearanceOf(this) == Appearance::dark;
    // White on dark and black on light, so one opacity lifts the card off either background: 0.05
    // gives a faint tint in both.
    const QColor fill = QColor::fromRgbF(dark ? 1.0 : 0.0, dark ? 1.0 : 0.0, dark ? 1.0 : 0.0, opacity_);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(shape, fill);
}

RowList::RowList(QWidget* parent) : QWidget(parent) { installDesignAccessibility(); }

}  // namespace heltor
