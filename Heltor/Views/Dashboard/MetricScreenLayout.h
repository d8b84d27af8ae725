#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <span>
#include <vector>

#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Dashboard/FigureElement.h"
#include "Heltor/Views/Presenters/MetricContent.h"
#include "Heltor/Views/Design/Charts.h"
#include "Heltor/Views/Design/RowPool.h"
#include "Shared/HeltorTab.h"

class QHBoxLayout;
class QVBoxLayout;

namespace heltor {

class BigValue;
class IconTile;
class LegendDot;
class Panel;
class ProcessTable;
class StatTile;
class TextLabel;
class UnavailableNote;

// The hero: the tab's icon tile and title, the big number (and a second, smaller one), the
// subtitle, and beside them the legend over the chart. Updated in place from HeroContent; the
// chart's format is the one it was made with (a function cannot be compared, and setting it
// repaints the chart).
class HeroView final : public QWidget {
    Q_OBJECT
public:
    explicit HeroView(const HeroContent& content, QWidget* parent = nullptr);
    void setContent(const HeroContent& content);

    BigValue* value() const { return value_; }
    BigValue* secondaryValue() const { return secondary_; }
    // The element assistive technology reads: the title and the numbers ("Disk, 88.50 GB").
    FigureElement* valueElement() const { return valueElement_; }
    TextLabel* subtitle() const { return subtitle_; }
    TimeSeriesChart* chart() const { return chart_; }
    std::span<LegendDot* const> legend() const { return legendDots_.rows(); }

private:
    void setLegend(const std::vector<LegendEntry>& legend);

    IconTile* tile_;
    TextLabel* title_;
    FigureElement* valueElement_;
    QVBoxLayout* values_;
    BigValue* value_ = nullptr;
    BigValue* secondary_ = nullptr;
    TextLabel* subtitle_;
    QHBoxLayout* legendRow_;
    RowPool<LegendDot> legendDots_;
    TimeSeriesChart* chart_;
    bool hasSecondary_ = false;
};

// The page of every metric tab: the hero panel and the side panel in a 206-high row, the row of
// statistic tiles, then the app table of the tab (with an optional note above it), which takes
// the height left (never under 180). The screen that makes it fills and updates the parts; the
// layout owns the table and opens the inspector from the tiles.
//
//   auto* page = new MetricScreenLayout(context, HeltorTab::memory, new HeroView(hero), side, tiles);
//   ...at each reading: page->hero()->setContent(hero); page->setTiles(tiles);
class MetricScreenLayout final : public QWidget {
    Q_OBJECT
public:
    MetricScreenLayout(const ScreenContext& context, HeltorTab tab, QWidget* hero, QWidget* side,
                       const std::vector<TileContent>& tiles, std::optional<QString> tableNote = std::nullopt,
                       QWidget* parent = nullptr);

    HeltorTab tab() const { return tab_; }
    // The hero panel's content (a HeroView, or whatever the screen put there).
    QWidget* heroContent() const;
    HeroView* hero() const;
    // Replaces the hero panel's content (the old one is deleted).
    void setHero(QWidget* hero);
    Panel* heroPanel() const { return heroPanel_; }
    QWidget* side() const { return side_; }

    // Updates the tiles in place; a longer row makes the tiles it lacks.
    void setTiles(const std::vector<TileContent>& tiles);
    std::span<StatTile* const> tiles() const { return tiles_.rows(); }

    void setTableNote(std::optional<QString> note);
    UnavailableNote* tableNote() const { return note_; }
    ProcessTable* table() const { return table_; }
    QWidget* tableFrame() const { return tableFrame_; }

    static constexpr int kHeroHeight = 206;
    static constexpr int kSideWidth = 300;
    static constexpr int kTableMinimumHeight = 180;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ScreenContext context_;
    HeltorTab tab_;
    Panel* heroPanel_;
    QWidget* side_;
    QHBoxLayout* tilesRow_;
    RowPool<StatTile> tiles_;
    std::vector<std::optional<std::string>> tileTargets_;
    UnavailableNote* note_;
    QWidget* noteRow_;
    QWidget* tableFrame_;
    ProcessTable* table_;
};

// A metric tab's whole screen as the main window shows it: the screen under the inspector
// host, which lays the app inspector over its trailing edge while an app is inspected.
QWidget* hostInspector(const ScreenContext& context, QWidget* screen);

}  // namespace heltor
