/*
 * Lays out the page of a metric tab: the hero panel beside an optional side panel, a row of tiles,
 * and the app table with a note above it. The constructors build the fixed frame, and the setters
 * renew what depends on the readings, at the start as well as on later updates. Widgets are reused
 * where possible, so a refresh mostly changes texts and chart data. Pressing a tile that acts goes
 * through `tileTargets_` to the shared selection, which holds the inspected app.
 */
#include "Heltor/Views/Dashboard/MetricScreenLayout.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Heltor/State/Selection.h"
#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Components/ProcessTable.h"
#include "Heltor/Views/Dashboard/FigureElement.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Heltor/Views/Presenters/ShownText.h"

namespace heltor {

namespace {

// An empty unit becomes no unit at all, the form in which BigValue takes a value without one.
std::optional<QString> unitOf(const ValueText& v) {
    if (v.unit.isEmpty()) return std::nullopt;
    return v.unit;
}

// The number and unit as one text, "3.2" and "GB" as "3.2 GB", with no trailing space when the
// unit is empty.
QString spoken(const ValueText& v) { return v.unit.isEmpty() ? v.number : v.number + u' ' + v.unit; }

// The table on the panel surface: rounded, outlined, the rows kept clear of the corners.
class TableFrame final : public QWidget {
public:
    explicit TableFrame(QWidget* table, QWidget* parent = nullptr) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 4, 6, 6);
        layout->addWidget(table);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintPanelSurface(p, rect(), this);
    }
};

}  // namespace

// ---- HeroView -----------------------------------------------------------------------------------

HeroView::HeroView(const HeroContent& content, QWidget* parent)
    : QWidget(parent),
      tile_(new IconTile(content.tab.sfSymbol(), Theme::tint(content.tab), 26)),
      title_(new TextLabel(content.title)),
      valueElement_(new FigureElement(content.title, this)),
      values_(new QVBoxLayout(valueElement_)),
      subtitle_(new TextLabel(content.subtitle)),
      legendRow_(new QHBoxLayout),
      chart_(new TimeSeriesChart(content.series, content.yMax, 150, true, content.format)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);

    auto* left = new QWidget;
    left->setFixedWidth(190);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(tile_);
    title_->setFont(systemFont(13, FontWeight::semibold));
    heading->addWidget(title_, 1);
    column->addLayout(heading);
    // `values_` is the layout installed on `valueElement_`, so the class must declare
    // `valueElement_` first: members are initialized in the order of their declaration.
    values_->setContentsMargins(0, 0, 0, 0);
    values_->setSpacing(0);
    column->addWidget(valueElement_);
    subtitle_->setFont(systemFont(11.5));
    subtitle_->setInk(Hierarchy::secondary);
    subtitle_->setMaximumLines(2);
    column->addWidget(subtitle_);
    column->addStretch(1);
    row->addWidget(left, 0, Qt::AlignTop);

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    legendRow_->setSpacing(12);
    // This stretch stays last in the row, as the legend dots are inserted before it, and so holds
    // them at the left.
    legendRow_->addStretch(1);
    right->addLayout(legendRow_);
    right->addWidget(chart_);
    right->addStretch(1);
    row->addLayout(right, 1);

    // The big numbers and the legend dots do not exist until this call makes them.
    setContent(content);
}

void HeroView::setContent(const HeroContent& c) {
    tile_->setSymbol(c.tab.sfSymbol());
    tile_->setTint(Theme::tint(c.tab));
    title_->setText(c.title);
    // The main number is smaller when a second one sits under it.
    const bool hasSecondary = c.secondaryValue.has_value();
    // The size is given when a BigValue is made, so gaining or losing the second number rebuilds
    // both. Going from one number to two replaces the one of size 44 with one of 32 above one of
    // 24; while the count stays the same, the widgets are kept.
    if (!value_ || hasSecondary != hasSecondary_) {
        // Deleting a widget also takes it out of the layout, and deleting null does nothing, which
        // covers the first call and a hero without a second number.
        delete value_;
        delete secondary_;
        // Must be cleared, because the update below tests this pointer to see whether there is a
        // second number.
        secondary_ = nullptr;
        value_ = new BigValue(c.value.number, unitOf(c.value), hasSecondary ? 32 : 44);
        values_->addWidget(value_);
        if (hasSecondary) {
            secondary_ = new BigValue(c.secondaryValue->number, unitOf(*c.secondaryValue), 24, Hierarchy::secondary);
            values_->addWidget(secondary_);
        }
        hasSecondary_ = hasSecondary;
    }
    value_->setValue(c.value.number, unitOf(c.value));
    if (secondary_) secondary_->setValue(c.secondaryValue->number, unitOf(*c.secondaryValue));
    // Both numbers are spoken as the value of one figure named by the title.
    valueElement_->setFigure(c.title,
                             hasSecondary ? spokenParts({spoken(c.value), spoken(*c.secondaryValue)}) : spoken(c.value));
    subtitle_->setText(c.subtitle);
    setLegend(c.legend);
    chart_->setTitle(c.title);
    chart_->setYMax(c.yMax);
    chart_->setSeries(c.series);
}

void HeroView::setLegend(const std::vector<LegendEntry>& legend) {
    legendDots_.show(
        legend.size(),
        [this](std::size_t i) {
            auto* dot = new LegendDot({}, {});
            // Inserting at i puts the dots in the order of the legend and ahead of the stretch:
            // with two dots the stretch moves to index 2.
            legendRow_->insertWidget(static_cast<int>(i), dot);
            return dot;
        },
        [&legend](LegendDot& dot, std::size_t i) { dot.setEntry(legend[i].color, legend[i].label, legend[i].value); });
}

// ---- MetricScreenLayout -------------------------------------------------------------------------

MetricScreenLayout::MetricScreenLayout(const ScreenContext& context, HeltorTab tab, QWidget* hero, QWidget* side,
                                       const std::vector<TileContent>& tiles, std::optional<QString> tableNote,
                                       QWidget* parent)
    : QWidget(parent),
      context_(context),
      tab_(tab),
      heroPanel_(new Panel(hero)),
      side_(side),
      tilesRow_(new QHBoxLayout),
      note_(new UnavailableNote(QString())),
      noteRow_(new QWidget),
      table_(new ProcessTable(context, tab)) {
    setObjectName(QStringLiteral("MetricScreenLayout"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(16, 16, 16, 16);
    page->setSpacing(12);

    auto* heroRow = new QHBoxLayout;
    heroRow->setSpacing(12);
    heroPanel_->setFixedHeight(kHeroHeight);
    heroRow->addWidget(heroPanel_, 1);
    // A null side is allowed, and the hero panel then has the whole row. Otherwise both share one
    // fixed height, so their edges line up.
    if (side_) {
        side_->setFixedWidth(kSideWidth);
        side_->setFixedHeight(kHeroHeight);
        heroRow->addWidget(side_);
    }
    page->addLayout(heroRow);

    tilesRow_->setSpacing(12);
    page->addLayout(tilesRow_);
    setTiles(tiles);

    auto* region = new QWidget;
    region->setMinimumHeight(kTableMinimumHeight);
    auto* regionColumn = new QVBoxLayout(region);
    regionColumn->setContentsMargins(0, 0, 0, 0);
    regionColumn->setSpacing(4);
    auto* noteLayout = new QHBoxLayout(noteRow_);
    noteLayout->setContentsMargins(4, 0, 4, 0);
    noteLayout->addWidget(note_);
    regionColumn->addWidget(noteRow_);
    tableFrame_ = new TableFrame(table_);
    regionColumn->addWidget(tableFrame_, 1);
    // The one part of the page with a stretch factor, so it takes the height left over when the
    // window grows.
    page->addWidget(region, 1);
    // Also sets the first visibility of the note row, which is hidden without a note.
    setTableNote(std::move(tableNote));
}

QWidget* MetricScreenLayout::heroContent() const { return heroPanel_->content(); }

HeroView* MetricScreenLayout::hero() const { return qobject_cast<HeroView*>(heroPanel_->content()); }

void MetricScreenLayout::setHero(QWidget* hero) { heroPanel_->setContent(hero); }

void MetricScreenLayout::setTiles(const std::vector<TileContent>& tiles) {
    // The targets are renewed on each call, apart from the tiles, so that an action reads the app
    // named by the latest content.
    tileTargets_.resize(tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) tileTargets_[i] = tiles[i].inspects;
    tiles_.show(
        tiles.size(),
        [this, &tiles](std::size_t i) {
            auto* tile = new StatTile(tiles[i]);
            tilesRow_->addWidget(tile, 1);
            return tile;
        },
        [this, &tiles](StatTile& tile, std::size_t i) {
            tile.setContent(tiles[i]);
            // Whatever app the i-th tile names at the moment it is pressed. A tile that acts is
            // the same button whether it names an app now or not ("Busiest App, —"): pressed
            // with none to open, it says so.
            std::function<void()> action;
            if (tiles[i].hasAction) {
                // The action outlives this call, so it keeps the index and not `tiles`, which is a
                // reference to the caller's list. Holding the tile by reference works because the
                // tile itself owns the action.
                action = [this, i, &tile] {
                    // The bounds check covers a list that has become shorter: after going from
                    // four tiles to three, an action with index 3 finds no target and does not
                    // read past the end.
                    if (i < tileTargets_.size() && tileTargets_[i]) {
                        context_.selection.setInspectedAppID(*tileTargets_[i]);
                    } else {
                        tellResult(&tile, QCoreApplication::translate("Vexlor", "No app to inspect now."));
                    }
                };
            }
            // Set on each update, even when empty, so a reused tile whose new content has no
            // action loses the old one.
            tile.setAction(std::move(action));
        });
}

// Without a note the row is hidden and the old text stays in the label unseen; a later note
// replaces it before the row shows again.
void MetricScreenLayout::setTableNote(std::optional<QString> note) {
    if (note) note_->setText(*note);
    noteRow_->setVisible(note.has_value());
}

void MetricScreenLayout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::window(this));
}

QWidget* hostInspector(const ScreenContext& context, QWidget* screen) { return new InspectorHost(context, screen); }

}  // namespace heltor
