#pragma once
#include <QColor>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/Views/Presenters/ChartSeries.h"
#include "Heltor/Views/Presenters/TileContent.h"
#include "Shared/HeltorTab.h"

// What the metric tabs show, as plain values their presenters build at every update.
namespace heltor {

// A fraction as the metric screens print it: the rounded whole percent and "%", or "—" with no
// unit when there is no percent to print.
ValueText percentValue(double fraction);
// A tile whose figure is a fraction's percent as the metric screens print it, over a meter of the
// same fraction said by the same rule.
TileContent percentTile(const char* title, const char* symbol, const QColor& tint, double fraction, QString caption);
// A chart's value in percent as its labels read it, cut toward zero ("49%" for 49.99).
QString chartPercent(double percent);

struct LegendEntry {
    QColor color;
    QString label;
    std::optional<QString> value;
    bool operator==(const LegendEntry&) const = default;
};

// The hero block of a metric tab.
struct HeroContent {
    HeltorTab tab = HeltorTab::cpu;
    QString title;
    ValueText value;
    std::optional<ValueText> secondaryValue;
    QString subtitle;
    std::vector<ChartSeries> series;
    std::optional<double> yMax;
    ChartFormat format;
    std::vector<LegendEntry> legend;
};

// The hero panel while there is nothing to chart: a symbol, a title and a message.
struct PlaceholderContent {
    std::string symbol;
    QString title;
    QString message;
    bool operator==(const PlaceholderContent&) const = default;
};

// A metric tab's page besides its side panel.
struct MetricPageContent {
    std::optional<HeroContent> hero;  // none: `placeholder` instead
    PlaceholderContent placeholder;
    std::vector<TileContent> tiles;
    std::optional<QString> tableNote;
};

// One label and value line of a side panel.
struct InfoRow {
    QString label;
    QString value;
    bool operator==(const InfoRow&) const = default;
};

// The app with the highest figure, the first in list order on a tie (the tab's last tile names
// it); none without apps.
template <class Figure>
const AppGroup* topApp(const std::vector<AppGroup>& groups, Figure figure) {
    const AppGroup* top = nullptr;
    for (const AppGroup& g : groups) {
        if (!top || figure(g) > figure(*top)) top = &g;
    }
    return top;
}

}  // namespace heltor
