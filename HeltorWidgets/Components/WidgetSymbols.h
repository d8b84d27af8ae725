#pragma once
#include <QColor>
#include <QRectF>

#include <string_view>

class QPainter;

namespace heltor::WidgetSymbols {

// The symbols the widgets name ("battery.75percent", "internaldrive.fill", "clock.fill", ...),
// drawn as our own paths in one colour, fitted into `box` (a square is best) and centred. An
// unknown name draws nothing and returns false.
bool paint(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color);
bool exists(std::string_view name);

// The side of the square a symbol takes at a font size.
inline double boxForFontSize(double fontSize) { return fontSize * 1.25; }

}  // namespace heltor::WidgetSymbols
