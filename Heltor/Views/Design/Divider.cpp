/*
 * Paints a hairline across the widget's width, less an inset at the leading edge.
 */
#include "Heltor/Views/Design/Divider.h"

#include <QPainter>

#include <algorithm>

#include "Heltor/Views/Design/Theme.h"

namespace heltor {

Divider::Divider(double leadingInset, QWidget* parent) : QWidget(parent), inset_(leadingInset) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // With width 100 and inset 30 the line covers 30 to 100, or 0 to 70 right-to-left.
    const double start = layoutDirection() == Qt::RightToLeft ? 0 : inset_;
    // A widget narrower than the inset gets zero width, not a negative one.
    p.fillRect(QRectF(start, 0, std::max(0.0, width() - inset_), 1), Theme::hairline(this));
}

}  // namespace heltor
