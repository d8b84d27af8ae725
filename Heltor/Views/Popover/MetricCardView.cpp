#include "Heltor/Views/Popover/MetricCardView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Heltor/Views/Design/PanelStyle.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Popover/GlassMorphicCard.h"
#include "Heltor/Views/Popover/SparklineView.h"

namespace heltor {

MetricCardView::MetricCardView(MetricType metricType, std::string_view icon, const QString& title, const QString& value,
                               const QColor& color, const MetricHistory& history, QWidget* detail, QWidget* parent)
    : QWidget(parent), metricType_(metricType), color_(color) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    card_ = new GlassMorphicCard(body, this);
    outer->addWidget(card_);

    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    symbol_ = new SymbolView(icon, 13, color, body);
    header->addWidget(symbol_, 0, Qt::AlignVCenter);
    title_ = new TextLabel(QCoreApplication::translate("Vexlor", title.toUtf8().constData()), body);
    scaledFont(title_, 12, FontWeight::semibold, FontDesign::rounded);
    // A short title keeps its width; a long value is what gives way on a narrow card.
    title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(title_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    value_ = new TextLabel(value, body);
    scaledFont(value_, 12, FontWeight::bold, FontDesign::monospaced);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A long headline ("1,023.99 GB / 1,023.99 GB" beside "Memory") is drawn smaller to stay whole,
    // also at the largest text size, where the title beside it takes more of the row.
    value_->setMinimumScale(0.5);
    header->addWidget(value_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    sparkline_ = new SparklineView(history, color, body);
    sparkline_->setFixedHeight(28);
    column->addWidget(sparkline_);
    if (detail) column->addWidget(detail);
    applyStyle();
}

void MetricCardView::setValue(const QString& value) { value_->setText(value); }

void MetricCardView::setHistory(const MetricHistory& history) { sparkline_->setHistory(history); }

void MetricCardView::setSymbol(std::string_view icon) { symbol_->setSymbol(icon); }

void MetricCardView::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    sparkline_->setColor(color);
    applyStyle();
}

double MetricCardView::colorBrightness() const { return Theme::appearanceOf(this) == Appearance::light ? -0.25 : 0.0; }

void MetricCardView::applyStyle() {
    const PanelStyle style = PanelStyle::of(this);
    symbol_->setFontSize(style.scaledSize(13));
    const QColor shifted = adjustBrightness(color_, colorBrightness());
    symbol_->setInk(shifted);
    value_->setInk(shifted);
}

bool MetricCardView::event(QEvent* event) {
    const auto type = event->type();
    if (type == PanelStyle::changeEventType() || type == QEvent::PaletteChange || type == QEvent::ParentChange ||
        type == QEvent::Polish) {
        applyStyle();
    }
    return QWidget::event(event);
}

}  // namespace heltor
