#pragma once
#include <QColor>
#include <QImage>
#include <QRectF>

#include <span>
#include <string_view>

class QPainter;

namespace heltor::Symbols {

// The symbols screens name, drawn from our own SVG files (":/symbols/<name>.svg", one per name).
std::span<const std::string_view> names();
bool exists(std::string_view name);

// Draws the symbol in one colour, as a square centred in `rect` (the smaller side). It is drawn
// at the device's own pixel size on whole device pixels, with its straight strokes fitted to the
// pixel grid, so small symbols stay sharp at 1× and 2×. An unknown name draws a neutral
// placeholder, logs once per name and returns false.
bool paint(QPainter& painter, std::string_view name, const QRectF& rect, const QColor& color);

// The symbol as an image `pixels` device pixels square, fitted to that size and tinted; the
// placeholder for an unknown name. Made once per name, size and colour and kept.
QImage image(std::string_view name, int pixels, const QColor& color);

// The side of the square a symbol takes beside text of the given font size.
double boxForFontSize(double fontSize);
// The side of the square a symbol takes on an icon tile of the given side.
double boxForTile(double tileSide);

// The SVG document of a symbol with its strokes fitted to a square of `pixels` device pixels:
// stroke widths become whole pixels, and the lines, rectangles, circles and polylines are moved
// so their edges fall on pixel edges. Paths are kept as drawn.
QByteArray fittedToPixels(const QByteArray& svg, int pixels);

// Forgets every kept drawing (benchmarks measure the first draw with it).
void dropCaches();

}  // namespace heltor::Symbols
