#pragma once
#include <QFont>
#include <QImage>
#include <QRectF>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "HeltorWidgets/Components/WidgetComponents.h"

class QPainter;

namespace heltor {

// Layout pieces the three widget views share.

// The ring block of the medium size: exactly this square, whatever the widget's size.
inline constexpr double kRingBlock = 88;

// The largest square centred in `zone`.
QRectF squareIn(const QRectF& zone);
// Pictures of the parts of one widget that change seldom, kept from one paint to the next by the
// widget's window: its background changes only with its accent, its ring only with its level.
// Gradients and anti-aliased arcs are most of a paint's cost, and Qt spreads large fills over
// worker threads that it starts afresh after a pause, which a widget repainted once a minute or
// every 30 s would pay each time. Without a cache (a single picture) the parts are drawn directly.
class WidgetPaintCache {
public:
    enum class Part { background, ring };

    // Draws the part at `origin`: the kept picture when its `key` is the same, else `draw` into a
    // new transparent picture of `size` (drawn at the origin, in layout units) that is kept.
    void draw(QPainter& painter, Part part, const std::string& key, const QPointF& origin, const QSizeF& size,
              const std::function<void(QPainter&)>& draw);

private:
    struct Picture {
        std::string key;
        QImage image;
    };
    std::array<Picture, 2> pictures_;
};

// Draws a part through `cache`, or directly without one.
void drawPart(QPainter& painter, WidgetPaintCache* cache, WidgetPaintCache::Part part, const std::string& key,
              const QPointF& origin, const QSizeF& size, const std::function<void(QPainter&)>& draw);

// A ring gauge in `frame`, through the widget's cache (the ratio kept to a thousandth).
void paintRing(QPainter& painter, const QRectF& frame, const DonutRing& ring, WidgetPaintCache* cache);
// The room inside a ring drawn in `frame`, with a little air.
double innerWidth(const QRectF& frame, double lineWidth);
// The percentage, made smaller only when it would not fit `width` (a narrower system font than
// this desktop's would never need it).
BigPercent fitPercent(BigPercent percent, double width);
void paintCentredPercent(QPainter& painter, const QRectF& frame, const BigPercent& percent);
// The small captions under a figure ("USED", "SINCE LAST BOOT"), shown in capitals.
QFont captionFont();
// The medium size's details: the header, then the rows, as one column centred vertically.
void paintDetails(QPainter& painter, const QRectF& column, const WidgetMediumHeader& header,
                  const std::vector<WidgetStatRow>& rows);

}  // namespace heltor
