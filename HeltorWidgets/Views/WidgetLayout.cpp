#include "HeltorWidgets/Views/WidgetLayout.h"

#include <algorithm>
#include <cmath>

namespace heltor {

QRectF squareIn(const QRectF& zone) {
    const double side = std::max(0.0, std::min(zone.width(), zone.height()));
    return {zone.center().x() - side / 2, zone.center().y() - side / 2, side, side};
}

double innerWidth(const QRectF& frame, double lineWidth) {
    return std::max(0.0, std::min(frame.width(), frame.height()) - 2 * lineWidth - 6);
}

BigPercent fitPercent(BigPercent percent, double width) {
    const int number = percent.numberSize;
    const int sign = percent.symbolSize;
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
