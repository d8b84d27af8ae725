/*
 * Draws the logo mark from fractions of one side length, so its shapes keep their proportions at
 * any size; only the two stroke widths have a floor. The picture function runs the same painting
 * on a transparent image, so both routes give the same mark.
 */
#include "Heltor/Views/Design/VexlorMarkPicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace heltor {

VexlorMarkPicture::Geometry VexlorMarkPicture::geometry(double size) {
    // At size 16 the strokes would be 0.88 and 0.544 wide, so the floors 1.5 and 1 apply; at 64
    // they are 3.52 and 2.176.
    return {0.29 * size, std::max(0.055 * size, 1.5), std::max(0.034 * size, 1.0)};
}

void VexlorMarkPicture::paint(QPainter& painter, double size) {
    const Geometry g = geometry(size);
    const double w = size;
    const double h = size;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, w, h), g.cornerRadius, g.cornerRadius);
    QLinearGradient blue(0, 0, w, h);
    blue.setColorAt(0, QColor::fromRgbF(0.33, 0.64, 1.0));
    blue.setColorAt(1, QColor::fromRgbF(0.10, 0.30, 0.78));
    painter.fillPath(tile, blue);

    // A gauge arc over the top, in a light accent.
    painter.setPen(QPen(QColor::fromRgbF(0.72, 0.90, 1.0), g.thinStroke, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QRectF arc(0.2 * w, 0.2 * h, 0.6 * w, 0.6 * h);
    QPainterPath gauge;
    gauge.arcMoveTo(arc, 200);
    // Angles run counter-clockwise from three o'clock. The negative sweep goes clockwise from 200°
    // over the top to −20°, leaving the gap at the bottom.
    gauge.arcTo(arc, 200, -220);
    painter.drawPath(gauge);

    // The pulse of a reading, in white.
    painter.setPen(QPen(Qt::white, g.mainStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath pulse;
    pulse.moveTo(0.18 * w, 0.60 * h);
    pulse.lineTo(0.37 * w, 0.60 * h);
    pulse.lineTo(0.46 * w, 0.38 * h);
    pulse.lineTo(0.56 * w, 0.78 * h);
    pulse.lineTo(0.64 * w, 0.60 * h);
    pulse.lineTo(0.82 * w, 0.60 * h);
    painter.drawPath(pulse);
    painter.restore();
}

QImage VexlorMarkPicture::image(int side) {
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialized pixels, so it must be cleared before the mark is blended
    // in.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    paint(p, side);
    return picture;
}

}  // namespace heltor
