#pragma once
#include <QColor>
#include <QWidget>

#include <string>
#include <string_view>

#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

class GlassMorphicCard;
class SparklineView;
class SymbolView;
class TextLabel;

// The headline card of a quick-panel detail: symbol, title and current value, a 28-point
// sparkline of the history, then the caller's detail content, on a glass card. Fonts follow the
// panel style's text scale; the symbol and value are drawn 0.25 darker in light appearance. A
// value that does not fit beside the title goes under it, never smaller than at 100 %.
class MetricCardView : public QWidget {
    Q_OBJECT
public:
    // `title` is looked up in the translations; `value` is shown as given.
    MetricCardView(MetricType metricType, std::string_view icon, const QString& title, const QString& value,
                   const QColor& color, const MetricHistory& history, QWidget* detail = nullptr,
                   QWidget* parent = nullptr);

    void setValue(const QString& value);
    void setHistory(const MetricHistory& history);
    // A card whose look follows its reading (the battery's charge state).
    void setSymbol(std::string_view icon);
    void setColor(const QColor& color);

    MetricType metricType() const { return metricType_; }
    // −0.25 in light appearance, 0 in dark.
    double colorBrightness() const;

    SymbolView* symbolView() const { return symbol_; }
    TextLabel* titleLabel() const { return title_; }
    TextLabel* valueLabel() const { return value_; }
    SparklineView* sparkline() const { return sparkline_; }
    GlassMorphicCard* glass() const { return card_; }

protected:
    bool event(QEvent* event) override;

private:
    void applyStyle();

    MetricType metricType_;
    QColor color_;
    GlassMorphicCard* card_;
    SymbolView* symbol_;
    TextLabel* title_;
    TextLabel* value_;
    SparklineView* sparkline_;
};

}  // namespace heltor
