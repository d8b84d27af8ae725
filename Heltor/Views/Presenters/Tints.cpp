#include "Heltor/Views/Presenters/Tints.h"

#include <algorithm>
#include <cmath>

namespace heltor {

namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(r, g, b, 1.0); }

}  // namespace

QColor Tints::good() { return rgb(0.30, 0.78, 0.45); }
QColor Tints::caution() { return rgb(0.98, 0.68, 0.22); }
QColor Tints::critical() { return rgb(0.98, 0.36, 0.33); }
QColor Tints::brand() {
    static const QColor brand = tint(HeltorTab::overview);
    return brand;
}

QColor Tints::tint(HeltorTab tab) { return toQColor(tab.tintColor()); }

QColor toQColor(const SRGBColor& color) {
    const auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(unit(color.red), unit(color.green), unit(color.blue), unit(color.opacity));
}

QColor withOpacity(const QColor& color, double opacity) {
    QColor c = color;
    c.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0, 1.0));
    return c;
}

}  // namespace heltor
