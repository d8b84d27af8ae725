#include "Heltor/Views/Popover/GlassMorphicCard.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Heltor/Views/Design/PanelStyle.h"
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

void GlassMorphicCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const PanelStyle style = PanelStyle::of(this);
    Glass::paint(p, rect(), cornerRadius, style.glassVariant, this);
    if (style.glassOpacity > 0) {
        const QColor overlay = Theme::appearanceOf(this) == Appearance::dark ? QColor(Qt::black) : QColor(Qt::white);
        QPainterPath tint;
        tint.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        p.fillPath(tint, withOpacity(overlay, style.glassOpacity));
    }
}

}  // namespace heltor
