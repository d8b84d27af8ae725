#pragma once
#include <QColor>
#include <QFont>

#include "Shared/NamedColors.h"

namespace heltor {

enum class WidgetAppearance { light, dark };

// How a widget is drawn. Every widget's own background is a dark gradient, so its text is drawn
// light in both appearances; the appearance decides the surface under the gradient where the
// widget cannot lie over the desktop (no compositor, or a picture).
struct WidgetStyle {
    WidgetAppearance appearance = WidgetAppearance::dark;
    bool overDesktop = false;  // translucent over the desktop: no surface of its own
};

// The widget's shape: a rounded rectangle of this corner radius.
inline constexpr double kWidgetCornerRadius = 20;
// The space between the widget's edge and its content.
inline constexpr double kWidgetContentMargin = 16;

// Foreground styles of the text on a widget, most to least prominent.
enum class WidgetHierarchy { primary, secondary, tertiary };
QColor widgetForeground(WidgetHierarchy level = WidgetHierarchy::primary);

// The surface under the gradient when the widget is opaque.
QColor widgetSurface(WidgetAppearance appearance);

// A named colour (Shared/NamedColors.h) as the widgets draw it: in whole bytes.
QColor widgetColor(const SRGBColor& color);

QColor withAlpha(const QColor& color, double opacity);

enum class WidgetWeight { regular, medium, semibold, bold };

// The system font at a size in layout units (pixels at scale 1). The widgets name a rounded
// design, which this desktop has no counterpart for: the application font stands in. Digits
// of one width when asked, so changing numbers do not jitter.
QFont widgetFont(int pixelSize, WidgetWeight weight, bool monospacedDigits = false, double letterSpacing = 0);

}  // namespace heltor
