#pragma once
#include <QColor>

#include "Shared/HeltorTab.h"

namespace heltor {

// The colours that are the same in light and dark appearance, for presenters and painters alike
// (Theme offers them too, beside the colours that follow the appearance).
class Tints {
public:
    static QColor good();
    static QColor caution();
    static QColor critical();
    // The Overview tab's tint.
    static QColor brand();
    // A tab's tint, the colour of its icon, bars and figures.
    static QColor tint(HeltorTab tab);
};

// The colour of the core library's plain sRGB value.
QColor toQColor(const SRGBColor& color);

// A colour with its opacity multiplied by `opacity`.
QColor withOpacity(const QColor& color, double opacity);

}  // namespace heltor
