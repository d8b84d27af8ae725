/*
 * Converts the core library's colours to QColor, both the named ones and those of the tabs, and
 * scales opacity.
 */
#include "Heltor/Views/Presenters/Tints.h"

#include <algorithm>
#include <cmath>

#include "Shared/NamedColors.h"

namespace heltor {

QColor Tints::good() { return toQColor(NamedColor::good); }
QColor Tints::caution() { return toQColor(NamedColor::caution); }
QColor Tints::critical() { return toQColor(NamedColor::critical); }
QColor Tints::brand() {
    // Worked out on the first call and kept for later ones.
    static const QColor brand = tint(HeltorTab::overview);
    return brand;
}

QColor Tints::tint(HeltorTab tab) { return toQColor(tab.tintColor()); }

QColor toQColor(const SRGBColor& color) {
    // NaN is caught before the clamp, which would let it through; an infinite channel becomes 0 as
    // well, not 1.
    const auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(unit(color.red), unit(color.green), unit(color.blue), unit(color.opacity));
}

QColor withOpacity(const QColor& color, double opacity) {
    QColor c = color;
    // Multiplies rather than replaces: a colour at 0.5 with opacity 0.5 ends at 0.25.
    c.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0, 1.0));
    return c;
}

}  // namespace heltor
