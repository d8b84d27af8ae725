#pragma once
#include <QColor>
#include <QRectF>

#include <span>
#include <string_view>

class QPainter;

namespace heltor::Symbols {

// The symbols screens name, drawn from our own SVG files (":/symbols/<name>.svg", one per name).
std::span<const std::string_view> names();
bool exists(std::string_view name);

// Draws the symbol fitted into `rect` (aspect ratio kept, centred) in one colour. An unknown name
// draws nothing and returns false.
bool paint(QPainter& painter, std::string_view name, const QRectF& rect, const QColor& color);

// The side of the square a symbol takes beside text of the given font size.
double boxForFontSize(double fontSize);

}  // namespace heltor::Symbols
