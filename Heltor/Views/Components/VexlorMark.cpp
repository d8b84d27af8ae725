/*
 * Draws the mark as a centred square that follows the widget's shorter side but is never larger
 * than the size given at construction.
 */
#include "Heltor/Views/Components/VexlorMark.h"

#include <QPainter>

#include <algorithm>

#include "Heltor/Views/Design/Theme.h"

namespace heltor {

VexlorMark::VexlorMark(double size, QWidget* parent) : QWidget(parent), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Vexlor"));
}

QSize VexlorMark::sizeHint() const { return {pixelsUp(size_), pixelsUp(size_)}; }

void VexlorMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // With size_ 24 in a widget 30 by 20, side is 20 and the origin moves to (5, 0).
    const double side = std::min({size_, static_cast<double>(width()), static_cast<double>(height())});
    p.translate((width() - side) / 2, (height() - side) / 2);
    paint(p, side);
}

}  // namespace heltor
