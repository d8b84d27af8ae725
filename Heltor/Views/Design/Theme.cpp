/*
 * Holds the colours of the light and dark appearance and the colour arithmetic that drawing code
 * shares. A table of roles feeds a QPalette, which can be set on the whole application; whether a
 * widget is light or dark is later read back from its palette's window colour, so no separate flag
 * has to be kept in step. Levels of text are factors on the palette's WindowText colour. The
 * contrast functions flatten translucent colours first, then move a label toward black or white
 * until it is legible.
 */
#include "Heltor/Views/Design/Theme.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

#include "Shared/HeltorTab.h"
#include "Shared/NamedColors.h"
#include "Shared/Numeric.h"

namespace heltor {

namespace {

QColor grey(double white, double alpha) { return QColor::fromRgbF(white, white, white, alpha); }
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(r, g, b, 1.0); }

struct AdaptiveRole {
    QColor light;
    QColor dark;
};

// In Role order.
const std::array<AdaptiveRole, 9>& adaptiveRoles() {
    static const std::array<AdaptiveRole, 9> roles{{
        {grey(0.955, 1), rgb(0.105, 0.107, 0.115)},  // window
        {grey(1, 1), rgb(0.15, 0.153, 0.163)},       // panel
        {grey(0.975, 1), rgb(0.185, 0.188, 0.2)},    // raised
        {grey(0, 0.075), grey(1, 0.065)},            // border
        {grey(0, 0.06), grey(1, 0.06)},              // hairline
        {grey(0, 0.07), grey(1, 0.09)},              // track
        {grey(0, 0.07), grey(1, 0.07)},              // grid
        {grey(0, 0.035), grey(1, 0.04)},             // rowHover
        {grey(0, 0.045), grey(1, 0.06)},             // toolbarFill
    }};
    return roles;
}

// The platform's label colours: black or white at these opacities.
constexpr double kPrimaryOpacity = 0.85;
// Divided by the primary opacity because the factors multiply a text colour that already carries
// it. Light secondary text is 0.50 / 0.85 = 0.588, and 0.85 * 0.588 brings back 0.50.
constexpr std::array<double, 3> kLightHierarchy{1.0, 0.50 / kPrimaryOpacity, 0.26 / kPrimaryOpacity};
constexpr std::array<double, 3> kDarkHierarchy{1.0, 0.55 / kPrimaryOpacity, 0.25 / kPrimaryOpacity};

}  // namespace

QColor Theme::color(Role role, Appearance appearance) {
    // The role's number is the index and is not checked, so a new role needs its row in the table
    // at the same place.
    const auto& r = adaptiveRoles()[static_cast<size_t>(role)];
    return appearance == Appearance::dark ? r.dark : r.light;
}

QColor Theme::good() { return toQColor(NamedColor::good); }
QColor Theme::caution() { return toQColor(NamedColor::caution); }
QColor Theme::critical() { return toQColor(NamedColor::critical); }
QColor Theme::brand() {
    static const QColor brand = tint(HeltorTab::overview);
    return brand;
}

QColor Theme::tint(HeltorTab tab) { return toQColor(tab.tintColor()); }

Appearance Theme::appearanceOf(const QPalette& palette) {
    // The two window colours lie far to either side of the middle, with a lightness of 0.955 and
    // 0.11, so a palette made here reads back as the appearance it was made for.
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

Appearance Theme::appearanceOf(const QWidget* widget) {
    return appearanceOf(widget ? widget->palette() : QApplication::palette());
}

QColor Theme::foreground(const QPalette& palette, Hierarchy level) {
    const auto& factors = appearanceOf(palette) == Appearance::dark ? kDarkHierarchy : kLightHierarchy;
    return withOpacity(palette.color(QPalette::WindowText), factors[static_cast<size_t>(level)]);
}

QColor Theme::foreground(const QWidget* widget, Hierarchy level) {
    return foreground(widget ? widget->palette() : QApplication::palette(), level);
}

QColor Theme::accent(const QWidget* widget) {
    return (widget ? widget->palette() : QApplication::palette()).color(QPalette::Highlight);
}

QPalette Theme::palette(Appearance appearance) {
    const bool dark = appearance == Appearance::dark;
    // This one stays translucent, as the hierarchy factors expect; the solid text colour next to
    // it is for the roles that item views, fields and buttons draw with.
    const QColor text = dark ? grey(1, kPrimaryOpacity) : grey(0, kPrimaryOpacity);
    const QColor solidText = dark ? grey(0.92, 1) : grey(0.1, 1);
    const QColor accent = dark ? rgb(0.04, 0.52, 1.0) : rgb(0.0, 0.48, 1.0);
    QPalette p;
    p.setColor(QPalette::Window, color(Role::window, appearance));
    p.setColor(QPalette::Base, color(Role::panel, appearance));
    p.setColor(QPalette::AlternateBase, color(Role::raised, appearance));
    p.setColor(QPalette::Button, color(Role::raised, appearance));
    p.setColor(QPalette::ToolTipBase, color(Role::raised, appearance));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, solidText);
    p.setColor(QPalette::ButtonText, solidText);
    p.setColor(QPalette::ToolTipText, solidText);
    p.setColor(QPalette::BrightText, dark ? grey(1, 1) : grey(0, 1));
    // The tertiary level is worked out from this palette's own Window and WindowText, so both must
    // be set before this line.
    p.setColor(QPalette::PlaceholderText, foreground(p, Hierarchy::tertiary));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, grey(1, 1));
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::Light, dark ? grey(0.35, 1) : grey(1, 1));
    p.setColor(QPalette::Midlight, dark ? grey(0.28, 1) : grey(0.9, 1));
    p.setColor(QPalette::Mid, dark ? grey(0.22, 1) : grey(0.75, 1));
    p.setColor(QPalette::Dark, dark ? grey(0.08, 1) : grey(0.55, 1));
    p.setColor(QPalette::Shadow, grey(0, 1));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        // Only the Disabled group is written, while foreground reads the palette's current group.
        // The first pass, which changes WindowText, therefore does not fade the two roles after it
        // a second time.
        p.setColor(QPalette::Disabled, role, foreground(p, Hierarchy::tertiary));
    }
    return p;
}

void Theme::applyAppearance(std::optional<Appearance> appearance) {
    // An empty palette resolves every role from the platform's own again.
    QApplication::setPalette(appearance ? palette(*appearance) : QPalette());
}

// Each channel moves by the same amount and stops at 0 or 1, so 0.95 raised by 0.1 gives 1. The
// opacity is kept.
QColor adjustBrightness(const QColor& color, double amount) {
    const QColor c = color.toRgb();
    const auto shift = [amount](float v) { return std::clamp(static_cast<double>(v) + amount, 0.0, 1.0); };
    return QColor::fromRgbF(shift(c.redF()), shift(c.greenF()), shift(c.blueF()), c.alphaF());
}

// A length of 12.2 becomes 13, so content measured in fractions still fits; negative lengths
// become 0.
int pixelsUp(double length) { return std::max(0, truncateOrZero<int>(std::ceil(length))); }

namespace {

double relativeLuminance(const QColor& c) {
    // Undoes the sRGB curve, which is linear near black and a power above it, before weighting the
    // channels. The weights add up to 1, so black gives 0 and white 1.
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double luminanceContrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

}  // namespace

// Translucent text is first laid over the background, since its contrast is that of the mixed
// colour. The background itself is taken as opaque.
double contrastRatio(const QColor& foreground, const QColor& background) {
    const QColor base = background.toRgb();
    return luminanceContrast(relativeLuminance(opaqueOver(foreground.toRgb(), base)), relativeLuminance(base));
}

QColor legibleOver(const QColor& text, const QColor& background, double minimum) {
    const QColor base = background.toRgb();
    const QColor start = opaqueOver(text.toRgb(), base);
    if (contrastRatio(start, base) >= minimum) return start;
    const double backgroundLuminance = relativeLuminance(base);
    // Picks the end with more contrast to the background, whichever side the text is on. At a
    // background luminance of 0.2, black gives 0.25 / 0.05 = 5 and white 1.05 / 0.25 = 4.2, so
    // black wins.
    const QColor end = luminanceContrast(0, backgroundLuminance) >= luminanceContrast(1, backgroundLuminance)
                           ? QColor(Qt::black)
                           : QColor(Qt::white);
    // In whole 8-bit steps, as the colour is painted, so the painted label has the contrast too.
    const auto mix = [&](double t) {
        const auto at = [t](double from, double to) { return static_cast<int>(std::lround((from + (to - from) * t) * 255)); };
        return QColor(at(start.redF(), end.redF()), at(start.greenF(), end.greenF()), at(start.blueF(), end.blueF()));
    };
    if (contrastRatio(end, base) < minimum) return end;  // no grey reaches it: the furthest there is
    // Contrast grows with the mix toward the far end: halve the step until the least that reaches it.
    double low = 0, high = 1;
    // The upper bound starts at the far end, which was found to suffice, and moves only to mixes
    // that suffice, so it is the one returned. Twenty halvings leave a gap of about a millionth,
    // far finer than an 8-bit step.
    for (int i = 0; i < 20; ++i) {
        const double middle = (low + high) / 2;
        (contrastRatio(mix(middle), base) >= minimum ? high : low) = middle;
    }
    return mix(high);
}

QColor toQColor(const SRGBColor& color) {
    // Clamping alone would let a NaN through, so a channel that is not finite becomes 0; for the
    // opacity that means fully transparent.
    const auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(unit(color.red), unit(color.green), unit(color.blue), unit(color.opacity));
}

// Multiplies the opacity rather than replacing it: a colour at 0.85 with 0.5 ends at 0.425.
QColor withOpacity(const QColor& color, double opacity) {
    QColor c = color;
    c.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0, 1.0));
    return c;
}

// Black at 0.5 over white gives 0 * 0.5 + 1 * 0.5, a middle grey. The background's own opacity is
// not looked at, and the result is opaque.
QColor opaqueOver(const QColor& color, const QColor& background) {
    const double a = color.alphaF();
    const auto mix = [a](double top, double bottom) { return static_cast<float>(top * a + bottom * (1 - a)); };
    return QColor::fromRgbF(mix(color.redF(), background.redF()), mix(color.greenF(), background.greenF()),
                            mix(color.blueF(), background.blueF()));
}

}  // namespace heltor
