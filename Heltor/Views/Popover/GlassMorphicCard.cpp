#include "Heltor/Views/Popover/GlassMorphicCard.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/PanelStyle.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Popover/LiquidGlassBackground.h"

namespace heltor {

GlassMorphicCard::GlassMorphicCard(QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(0);
    setContent(content);
}

void GlassMorphicCard::setContent(QWidget* content) {
    if (content == content_) return;
    delete content_;
    content_ = content;
    if (content_) layout()->addWidget(content_);
}

void GlassMorphicCard::setRingedBy(const QWidget* control) {
    ringedBy_ = control;
    update();
}

void GlassMorphicCard::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const PanelStyle style = PanelStyle::of(this);
    const QColor overlay = Theme::appearanceOf(this) == Appearance::dark ? QColor(Qt::black) : QColor(Qt::white);
    const bool ringed = ringedBy_ && showsFocusRing(ringedBy_);
    // A bar moving inside the card repaints it a dozen times a reading: a repaint clear of the
    // corners (and of the ring along the edge) is plain rectangles, the rounded shape is
    // rasterized only when a corner is in it.
    const QRect area = event->rect();
    const int ringPixels = ringed ? static_cast<int>(std::ceil(kFocusRingWidth)) + 1 : 0;
    if (isInsideRoundedFill(rect(), area, cornerRadius, ringPixels)) {
        p.fillRect(area, Glass::fill(materialFor(style.glassVariant), Theme::appearanceOf(this), Glass::isTranslucent(this)));
        if (style.glassOpacity > 0) p.fillRect(area, withOpacity(overlay, style.glassOpacity));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    Glass::paint(p, rect(), cornerRadius, style.glassVariant, this);
    if (style.glassOpacity > 0) {
        QPainterPath tint;
        tint.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        p.fillPath(tint, withOpacity(overlay, style.glassOpacity));
    }
    if (ringed) paintFocusRingInside(p, QRectF(rect()), cornerRadius, this);
}

}  // namespace heltor
