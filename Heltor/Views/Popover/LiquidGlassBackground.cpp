/*
 * Chooses and paints the glass fill behind cards. A variant selects a material, the material and
 * appearance select a colour, and the widget's window decides whether that colour stays
 * translucent or is blended into an opaque one. The two widgets at the end only hold settings and
 * geometry; their painting goes through the same functions.
 */
#include "Heltor/Views/Popover/LiquidGlassBackground.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Heltor/Platform/X11/X11Desktop.h"

namespace heltor {

GlassMaterial materialFor(GlassVariant variant) {
    switch (variant) {
        case GlassVariant::a: return GlassMaterial::popover;
        case GlassVariant::b: return GlassMaterial::hudWindow;
        case GlassVariant::c: return GlassMaterial::underWindowBackground;
    }
    return GlassMaterial::popover;
}

namespace Glass {

namespace {

// One value for the whole process; while it is empty, the desktop's own answer counts.
std::optional<bool>& compositorOverride() {
    static std::optional<bool> value;
    return value;
}

struct MaterialFill {
    QColor light;
    QColor dark;
};

MaterialFill materialFill(GlassMaterial material) {
    switch (material) {
        case GlassMaterial::popover:
            return {QColor::fromRgbF(0.97, 0.97, 0.975, 0.78), QColor::fromRgbF(0.17, 0.17, 0.18, 0.78)};
        case GlassMaterial::hudWindow:
            return {QColor::fromRgbF(0.90, 0.90, 0.91, 0.70), QColor::fromRgbF(0.11, 0.11, 0.12, 0.72)};
        case GlassMaterial::underWindowBackground:
            return {QColor::fromRgbF(0.93, 0.93, 0.935, 0.88), QColor::fromRgbF(0.13, 0.13, 0.14, 0.88)};
    }
    return {};
}

// Source-over blending on a bottom taken as opaque: a channel of 0.9 at opacity 0.7 over 0.5 gives
// 0.63 + 0.15 = 0.78.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    const auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()), 1.0);
}

}  // namespace

bool compositorRunning() {
    // Checked before the remembered answer and never stored in it, so clearing the override brings
    // back what the desktop reported.
    if (compositorOverride()) return *compositorOverride();
    static const bool running = x11::desktopComposites();
    return running;
}

void setCompositorOverride(std::optional<bool> running) { compositorOverride() = running; }

// Call this before the window is first shown: on X11 a native window gets its alpha channel when
// it is created, not later.
void prepareTopLevel(QWidget* window) {
    if (compositorRunning()) window->setAttribute(Qt::WA_TranslucentBackground);
}

bool isTranslucent(const QWidget* widget) {
    // The attribute belongs to the top-level window, so a nested widget asks its window. The
    // compositor is asked again because an override may have changed since the window was
    // prepared; without a widget the glass is opaque.
    return widget && widget->window()->testAttribute(Qt::WA_TranslucentBackground) && compositorRunning();
}

QColor fill(GlassMaterial material, Appearance appearance, bool translucent) {
    const MaterialFill f = materialFill(material);
    const QColor color = appearance == Appearance::dark ? f.dark : f.light;
    // Without a compositor the alpha would have nothing to show through to, so the fill is mixed
    // with the window colour of the same appearance.
    return translucent ? color : over(color, Theme::color(Theme::Role::window, appearance));
}

void paint(QPainter& painter, const QRectF& rect, double cornerRadius, GlassVariant variant, const QWidget* widget) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(shape, fill(materialFor(variant), Theme::appearanceOf(widget), isTranslucent(widget)));
    painter.restore();
}

}  // namespace Glass

LiquidGlassBackgroundView::LiquidGlassBackgroundView(double cornerRadius, GlassVariant variant, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius), variant_(variant) {
    // Clicks on the glass go to the widget beneath it, as if the layer were not there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LiquidGlassBackgroundView::setVariant(GlassVariant variant) {
    if (variant == variant_) return;
    variant_ = variant;
    update();
}

void LiquidGlassBackgroundView::setCornerRadius(double cornerRadius) {
    if (cornerRadius == cornerRadius_) return;
    cornerRadius_ = cornerRadius;
    update();
}

void LiquidGlassBackgroundView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Glass::paint(p, rect(), cornerRadius_, variant_, this);
}

// The glass is a child but stays out of the layout, so the content alone determines the size hint
// and the glass follows in resizeEvent.
LiquidGlassBackground::LiquidGlassBackground(GlassVariant variant, double cornerRadius, QWidget* content,
                                             QWidget* parent)
    : QWidget(parent), glass_(new LiquidGlassBackgroundView(cornerRadius, variant, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) layout->addWidget(content);
    // Siblings paint in stacking order; at the bottom, the glass cannot cover the content.
    glass_->lower();
}

void LiquidGlassBackground::resizeEvent(QResizeEvent* event) {
    glass_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace heltor
