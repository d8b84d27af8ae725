#pragma once
#include <QColor>
#include <QEvent>

#include "Heltor/Views/Design/Typography.h"
#include "Shared/GlassVariant.h"

class QWidget;

namespace heltor {

// The quick panel's appearance settings, handed down from the panel's root widget to everything
// inside it. Widgets outside such a root see the defaults.
struct PanelStyle {
    double glassOpacity = 0.0;
    GlassVariant glassVariant = GlassVariant::defaultVariant();
    double textScale = 1.0;
    double textColorBrightness = 1.0;
    // Secondary text must be dark: true on a light appearance.
    bool textColorIsDark = false;

    bool operator==(const PanelStyle&) const = default;

    // The style in force for a widget: that of its nearest ancestor (or itself) that has one.
    static PanelStyle of(const QWidget* widget);
    // Sets the style of a root and tells the root and every widget inside it (a PanelStyleChange
    // event) when it differs from the one it had.
    static void set(QWidget* root, const PanelStyle& style);
    // The event type sent on a change.
    static QEvent::Type changeEventType();

    // size × textScale, not rounded or clamped.
    double scaledSize(double baseSize) const { return baseSize * textScale; }
    // Grey of level 1 − brightness when the text must be dark, else brightness; opacity 0.93.
    QColor adaptiveSecondaryColor() const;
};

// The widget's font becomes the system font of baseSize × the text scale in force, now and
// whenever the panel style or the widget's place changes; with `monospacedDigits`, one whose
// digits share one width, so figures that change do not jitter.
void scaledFont(QWidget* widget, double baseSize, FontWeight weight = FontWeight::regular,
                FontDesign design = FontDesign::standard, bool monospacedDigits = false);

// The widget's text colour (and its children's inherited one) becomes the panel style's adaptive
// secondary grey, now and whenever the panel style or the widget's place changes.
void adaptiveSecondary(QWidget* widget);

}  // namespace heltor
