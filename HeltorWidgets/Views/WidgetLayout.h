#pragma once
#include <QFont>
#include <QRectF>

#include <vector>

#include "HeltorWidgets/Components/WidgetComponents.h"

class QPainter;

namespace heltor {

// Layout pieces the three widget views share.

// The ring block of the medium size: exactly this square, whatever the widget's size.
inline constexpr double kRingBlock = 88;

// The largest square centred in `zone`.
QRectF squareIn(const QRectF& zone);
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
