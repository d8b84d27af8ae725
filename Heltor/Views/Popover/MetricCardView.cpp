#include "Heltor/Views/Popover/MetricCardView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

#include "Heltor/Views/Design/PanelStyle.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Popover/FittingRow.h"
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
    // The value stands at the row's trailing edge; when it does not fit beside the title at its
    // size, it goes under the title rather than being drawn smaller.
    auto* header = new FittingRow;
    header->setSpacing(6);
    header->setLastAtTrailingEdge(true);
    symbol_ = new SymbolView(icon, 13, color, body);
    header->addWidget(symbol_);
    title_ = new TextLabel(QCoreApplication::translate("Vexlor", title.toUtf8().constData()), body);
    scaledFont(title_, 12, FontWeight::semibold, FontDesign::rounded);
    header->addWidget(title_);
    value_ = new TextLabel(value, body);
    scaledFont(value_, 12, FontWeight::bold, FontDesign::monospaced);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(value_);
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
    // On a line of its own a value wider than the card is drawn smaller, but never below its size
    // at 100 %; a smaller text size keeps its own size and cuts.
    value_->setMinimumScale(style.textScale > 1 ? 1 / style.textScale : 1.0);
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
