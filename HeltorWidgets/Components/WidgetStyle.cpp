/*
 * Turns the widgets' choices of text level, appearance, weight and named colour into concrete Qt
 * colours and fonts. The colour functions work from their arguments alone. widgetFont starts from
 * the application font as it is at the call, so a later change of that font reaches only fonts
 * made afterwards.
 */
#include "HeltorWidgets/Components/WidgetStyle.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

#include "Shared/Numeric.h"

namespace heltor {

QColor widgetForeground(WidgetHierarchy level) {
    switch (level) {
        case WidgetHierarchy::primary: return QColor::fromRgbF(1, 1, 1, 0.96f);
        case WidgetHierarchy::secondary: return QColor::fromRgbF(1, 1, 1, 0.64f);
        case WidgetHierarchy::tertiary: return QColor::fromRgbF(1, 1, 1, 0.42f);
    }
    // Reached only by a value outside the enumeration.
    return Qt::white;
}

QColor widgetSurface(WidgetAppearance appearance) {
    return appearance == WidgetAppearance::dark ? QColor::fromRgbF(0.13f, 0.13f, 0.14f) : QColor::fromRgbF(0.93f, 0.93f, 0.94f);
}

// Each channel is held to 0..1 before scaling, so 0.2 becomes 51 and 1.3 becomes 255.
QColor widgetColor(const SRGBColor& color) {
    // The widgets draw in whole bytes of sRGB, the form the platform gives its system colours in.
    const auto byte = [](double v) { return roundOrZero<int>(std::clamp(v, 0.0, 1.0) * 255); };
    return QColor(byte(color.red), byte(color.green), byte(color.blue), byte(color.opacity));
}

// Multiplies the alpha the colour already has instead of replacing it: 0.64 at opacity 0.5 gives
// 0.32.
QColor withAlpha(const QColor& color, double opacity) {
    QColor c = color;
    c.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return c;
}

namespace {

bool hasTabularDigits(const QFont& font) {
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char d = '1'; d <= '9'; ++d) {
        if (std::abs(metrics.horizontalAdvance(QLatin1Char(d)) - width) > 0.01) return false;
    }
    return true;
}

}  // namespace

QFont widgetFont(int pixelSize, WidgetWeight weight, bool monospacedDigits, double letterSpacing) {
    QFont font = QGuiApplication::font();
    // Qt refuses a pixel size of zero or less, so 1 is the floor.
    font.setPixelSize(std::max(1, pixelSize));
    switch (weight) {
        case WidgetWeight::regular: font.setWeight(QFont::Normal); break;
        case WidgetWeight::medium: font.setWeight(QFont::Medium); break;
        case WidgetWeight::semibold: font.setWeight(QFont::DemiBold); break;
        case WidgetWeight::bold: font.setWeight(QFont::Bold); break;
    }
    // Digit widths depend on size and weight, so this test comes after both are set; changing the
    // family keeps them.
    if (monospacedDigits && !hasTabularDigits(font)) font.setFamilies({QStringLiteral("DejaVu Sans")});
    if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

}  // namespace heltor
