#pragma once
#include <QColor>
#include <QPalette>

#include <optional>

#include "Shared/HeltorTab.h"

class QWidget;

namespace heltor {

// Light or dark, as the palette a widget paints with says.
enum class Appearance { light, dark };

// The platform's hierarchical foreground styles, taken from the inherited text colour.
enum class Hierarchy { primary, secondary, tertiary };

// The colours every screen paints with. Adaptive roles take their light or dark value when they
// are drawn, from the palette of the widget being painted, so an appearance change recolours
// every widget at its next paint without rebuilding anything.
class Theme {
public:
    enum class Role { window, panel, raised, border, hairline, track, grid, rowHover, toolbarFill };

    static QColor color(Role role, Appearance appearance);
    static QColor color(Role role, const QWidget* widget) { return color(role, appearanceOf(widget)); }

    static QColor window(const QWidget* w) { return color(Role::window, w); }
    static QColor panel(const QWidget* w) { return color(Role::panel, w); }
    static QColor raised(const QWidget* w) { return color(Role::raised, w); }
    static QColor border(const QWidget* w) { return color(Role::border, w); }
    static QColor hairline(const QWidget* w) { return color(Role::hairline, w); }
    static QColor track(const QWidget* w) { return color(Role::track, w); }
    static QColor grid(const QWidget* w) { return color(Role::grid, w); }
    static QColor rowHover(const QWidget* w) { return color(Role::rowHover, w); }
    static QColor toolbarFill(const QWidget* w) { return color(Role::toolbarFill, w); }

    // The states' named colours (Shared/NamedColors.h), fixed in both appearances.
    static QColor good();
    static QColor caution();
    static QColor critical();
    // The Overview tab's tint.
    static QColor brand();
    // A tab's tint, the colour of its icon, bars and figures.
    static QColor tint(HeltorTab tab);

    static constexpr qreal radius = 12;

    // Dark when the palette's window colour is dark; a widget without a palette of its own
    // inherits the application's. No widget means the application palette.
    static Appearance appearanceOf(const QPalette& palette);
    static Appearance appearanceOf(const QWidget* widget);

    // The text colour of a hierarchy level, from the widget's inherited text colour.
    static QColor foreground(const QWidget* widget, Hierarchy level = Hierarchy::primary);
    static QColor foreground(const QPalette& palette, Hierarchy level);

    // The system's accent colour (focus rings).
    static QColor accent(const QWidget* widget);

    // The application palette for an appearance, built from the roles above.
    static QPalette palette(Appearance appearance);
    // Follows the appearance setting: light or dark, or the platform's own palette when absent.
    static void applyAppearance(std::optional<Appearance> appearance);
};

// An sRGB colour shifted in brightness: `amount` is added to each of red, green and blue
// (clamped to 0…1); opacity stays. −0.25 darkens a tint for light backgrounds.
QColor adjustBrightness(const QColor& color, double amount);

// A length in layout units rounded up to whole pixels, for size hints: never negative, and 0 for
// not a number.
int pixelsUp(double length);

// The colour of the core library's plain sRGB value.
QColor toQColor(const SRGBColor& color);

// A colour with its opacity multiplied by `opacity`.
QColor withOpacity(const QColor& color, double opacity);

// The opaque colour a translucent one gives over an opaque background (the background's own
// opacity is taken as full). Painting on a known surface, an opaque colour is many times faster
// for the painter than blending a translucent one.
QColor opaqueOver(const QColor& color, const QColor& background);

// The contrast ratio of two colours as the accessibility guidelines define it, 1…21, from their
// relative luminance; a translucent `foreground` is taken as laid over the opaque `background`.
double contrastRatio(const QColor& foreground, const QColor& background);

// `text` as it lies over `background`, moved toward black or white (whichever stands further from
// the background) by the least that gives at least `minimum` contrast; unchanged when it already
// does. For a label the user has dimmed that must still be read.
QColor legibleOver(const QColor& text, const QColor& background, double minimum = 4.5);

}  // namespace heltor
