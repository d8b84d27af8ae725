#pragma once
#include <QColor>
#include <QWidget>

#include <optional>

#include "Heltor/Views/Design/Theme.h"
#include "Shared/GlassVariant.h"

class QPainter;

namespace heltor {

// The material each glass variant selects; the numbers are the materials' raw values.
enum class GlassMaterial { popover = 6, hudWindow = 13, underWindowBackground = 21 };
GlassMaterial materialFor(GlassVariant variant);

// There is no blur of what lies behind a window here: glass is a translucent fill over a
// translucent top-level window, and an opaque one when no compositor can show what is behind.
namespace Glass {

// Whether a compositing manager runs (always on Wayland; on X11 the owner of _NET_WM_CM_S0).
// Asked once and remembered; an override decides instead while it is set (tests, screenshots).
bool compositorRunning();
void setCompositorOverride(std::optional<bool> running);

// Makes a top-level window translucent when a compositor can show it so.
void prepareTopLevel(QWidget* window);

// Whether glass in this widget is drawn translucent.
bool isTranslucent(const QWidget* widget);

// The fill of a material, translucent or blended over the window colour.
QColor fill(GlassMaterial material, Appearance appearance, bool translucent);

// Paints the glass of a variant into a rounded rectangle.
void paint(QPainter& painter, const QRectF& rect, double cornerRadius, GlassVariant variant, const QWidget* widget);

}  // namespace Glass

// The glass layer behind a card: as large as the widget, clipped to its corner radius.
class LiquidGlassBackgroundView : public QWidget {
    Q_OBJECT
public:
    LiquidGlassBackgroundView(double cornerRadius, GlassVariant variant, QWidget* parent = nullptr);
    void setVariant(GlassVariant variant);
    void setCornerRadius(double cornerRadius);
    GlassVariant variant() const { return variant_; }
    GlassMaterial material() const { return materialFor(variant_); }
    double cornerRadius() const { return cornerRadius_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double cornerRadius_;
    GlassVariant variant_;
};

// Content with the glass placed behind it, of the content's size.
class LiquidGlassBackground : public QWidget {
    Q_OBJECT
public:
    LiquidGlassBackground(GlassVariant variant, double cornerRadius, QWidget* content, QWidget* parent = nullptr);
    LiquidGlassBackgroundView* glass() const { return glass_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    LiquidGlassBackgroundView* glass_;
};

}  // namespace heltor
