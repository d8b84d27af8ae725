/*
 * Shared geometry and drawing for the widget views, with a small picture cache. A ring is snapped
 * to whole units and its ratio rounded, then a key is made from everything that shapes it; the
 * cache repaints only when that key, the pixel size or the screen scale changes. The other helpers
 * fit and centre percentages and stack detail rows.
 */
#include "HeltorWidgets/Views/WidgetLayout.h"

#include <QPainter>
#include <QPaintDevice>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace heltor {

QRectF squareIn(const QRectF& zone) {
    // A zone with negative width or height gives an empty square, not an inverted one. A zone of
    // 100 by 60 at the origin gives a side of 60 starting at (20, 0).
    const double side = std::max(0.0, std::min(zone.width(), zone.height()));
    return {zone.center().x() - side / 2, zone.center().y() - side / 2, side, side};
}

void WidgetPaintCache::draw(QPainter& painter, Part part, const std::string& key, const QPointF& origin,
                            const QSizeF& size, const std::function<void(QPainter&)>& draw) {
    const qreal scale = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    Picture& picture = pictures_[static_cast<std::size_t>(part)];
    // Rounded up so that a fractional scale does not cut the last row or column: 93 units at 1.25
    // are 116.25 pixels and get 117.
    const QSize pixels(static_cast<int>(std::ceil(size.width() * scale)), static_cast<int>(std::ceil(size.height() * scale)));
    // The key must name everything `draw` depends on, or an outdated picture is shown. Size and
    // scale are compared apart from it, so a move to a screen with another scale also repaints.
    if (picture.key != key || picture.image.size() != pixels || picture.image.devicePixelRatio() != scale) {
        picture.key = key;
        picture.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        picture.image.setDevicePixelRatio(scale);
        // A new QImage has undefined contents, so it is cleared before anything is drawn on it.
        picture.image.fill(Qt::transparent);
        QPainter p(&picture.image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
    }
    painter.drawImage(origin, picture.image);
}

void drawPart(QPainter& painter, WidgetPaintCache* cache, WidgetPaintCache::Part part, const std::string& key,
              const QPointF& origin, const QSizeF& size, const std::function<void(QPainter&)>& draw) {
    if (cache) {
        cache->draw(painter, part, key, origin, size, draw);
        return;
    }
    // Moves the origin so that `draw` uses the same coordinates as in a cached picture; restoring
    // also undoes any state it changed.
    painter.save();
    painter.translate(origin);
    draw(painter);
    painter.restore();
}

void paintRing(QPainter& painter, const QRectF& exactFrame, const DonutRing& ring, WidgetPaintCache* cache) {
    constexpr double kGlowRoom = 4;  // the glow reaches 3 units past the stroke
    // On whole units, so a kept picture lands exactly where a fresh drawing would.
    const QRectF frame(std::round(exactFrame.x()), std::round(exactFrame.y()), std::round(exactFrame.width()),
                       std::round(exactFrame.height()));
    DonutRing drawn = ring;
    // 0.4561 and 0.4564 both become 0.456 and share one picture. The rounded ratio is what is
    // drawn, so the picture agrees with its key.
    drawn.ratio = std::lround(DonutRing::clampedRatio(ring.ratio) * 1000) / 1000.0;
    const std::string key = fmt::format("{}x{} {:08x} {} {} {} {}", frame.width(), frame.height(), ring.color.rgba(),
                                        ring.lineWidth, ring.trackOpacity, ring.glowOpacity, drawn.ratio);
    // Room for the glow on all sides: a frame of 88 needs a picture of 96. The picture starts 4
    // units up and left, and the ring is drawn 4 units in, so it lands on its frame.
    const QSizeF size = frame.size() + QSizeF(2 * kGlowRoom, 2 * kGlowRoom);
    drawPart(painter, cache, WidgetPaintCache::Part::ring, key, frame.topLeft() - QPointF(kGlowRoom, kGlowRoom), size,
             [&](QPainter& p) { drawn.paint(p, QRectF(QPointF(kGlowRoom, kGlowRoom), frame.size())); });
}

double innerWidth(const QRectF& frame, double lineWidth) {
    return std::max(0.0, std::min(frame.width(), frame.height()) - 2 * lineWidth - 6);
}

BigPercent fitPercent(BigPercent percent, double width) {
    const int number = percent.numberSize;
    const int sign = percent.symbolSize;
    // Goes down one size at a time and stops at half the starting size, even if the text is still
    // too wide. The sign is scaled from the starting sizes, so rounding does not add up: 28 and 14
    // become 27 and 14, then 26 and 13.
    while (percent.size().width() > width && percent.numberSize > number / 2) {
        --percent.numberSize;
        percent.symbolSize = std::max(1, static_cast<int>(std::lround(sign * percent.numberSize / double(number))));
    }
    return percent;
}

void paintCentredPercent(QPainter& painter, const QRectF& frame, const BigPercent& percent) {
    const QSizeF size = percent.size();
    percent.paint(painter, QRectF(frame.center() - QPointF(size.width() / 2, size.height() / 2), size), widgetForeground());
}

QFont captionFont() { return widgetFont(9, WidgetWeight::medium, false, 0.6); }

void paintDetails(QPainter& painter, const QRectF& column, const WidgetMediumHeader& header,
                  const std::vector<WidgetStatRow>& rows) {
    const double rowHeight = WidgetStatRow::height();
    // Gaps lie only between rows: three rows have two gaps, 10 units. Testing for empty first
    // keeps the unsigned size() - 1 from wrapping.
    const double rowsHeight = rows.empty() ? 0 : rows.size() * rowHeight + (rows.size() - 1) * 5.0;
    const double height = WidgetMediumHeader::height() + (rows.empty() ? 0 : 8 + rowsHeight);
    double y = column.center().y() - height / 2;
    header.paint(painter, QRectF(column.left(), y, column.width(), WidgetMediumHeader::height()));
    y += WidgetMediumHeader::height() + 8;
    for (const auto& row : rows) {
        row.paint(painter, QRectF(column.left(), y, column.width(), rowHeight));
        y += rowHeight + 5;
    }
}

}  // namespace heltor
