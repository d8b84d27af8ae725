#pragma once
#include <QFont>

namespace heltor {

enum class FontWeight { light, regular, medium, semibold, bold };

// The standard design is the application font; monospaced is the system's fixed font; rounded has
// no counterpart here and uses the application font.
enum class FontDesign { standard, rounded, monospaced };

// Sizes are layout units (device-independent pixels): a 12 font is 12 pixels high at scale 1,
// fractions kept (9.5, 10.5).
QFont systemFont(double size, FontWeight weight = FontWeight::regular, FontDesign design = FontDesign::standard);

// The font, or one of the same size and weight whose digits all have one width, so numbers that
// change do not jitter.
QFont withMonospacedDigits(const QFont& font);

// Whether the font's ten digits share one advance width.
bool hasTabularDigits(const QFont& font);

// The point size that renders `pixels` high at the primary screen's logical DPI.
double pointSizeForPixels(double pixels);

}  // namespace heltor
