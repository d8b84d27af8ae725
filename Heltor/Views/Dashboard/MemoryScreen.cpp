/*
 * Draws the Memory tab's side panel and describes the tab to the shared metric screen. That screen
 * calls the description's `makeSide` once, then its `present` at the start and again at each
 * refresh. `present` turns the readings and the app groups into one content object, gives the type
 * part to the side panel and returns the hero and tiles. The panel writes the same entries into
 * its rows and its bar, so both show one reading. The bar keeps its own copy, from which it paints
 * and answers assistive technology.
 */
#include "Heltor/Views/Dashboard/MemoryScreen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/State/Processes.h"
#include "Heltor/State/Readings.h"
#include "Heltor/Views/Dashboard/FigureElement.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {
constexpr double kBarHeight = 8;
}  // namespace

// ---- MemoryTypeBar ------------------------------------------------------------------------------

MemoryTypeBar::MemoryTypeBar(QWidget* parent) : QWidget(parent) {
    installDesignAccessibility();
    setAccessibleName(QStringLiteral("By Type"));
    setFixedHeight(static_cast<int>(kBarHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Equal content returns early, so a refresh that changes nothing costs no repaint and announces no
// value change. The copy is stored before the announcement because `accessibleValueText` builds
// the spoken value from `types_`.
void MemoryTypeBar::setTypes(const MemoryTypesContent& types) {
    if (types == types_) return;
    types_ = types;
    update();
    announceValueChange(this);
}

// Entries named A and B with shares 40% and 10% read "A 40%, B 10%"; no entries give an empty
// text.
QString MemoryTypeBar::accessibleValueText() const {
    QStringList parts;
    for (const MemoryTypeEntry& e : types_.entries) parts << e.name + u' ' + e.shareText;
    return parts.join(QStringLiteral(", "));
}

void MemoryTypeBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(0, 0, width(), height());
    QPainterPath capsule;
    // Half the height as the radius makes both ends half circles: 4 for a height of 8.
    capsule.addRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    // The bar lies on the panel: the track as the opaque colour it gives there fills faster.
    p.fillPath(capsule, opaqueOver(Theme::track(this), Theme::panel(this)));
    const std::vector<QRectF> segments = memoryTypeSegments(types_, bar.width(), bar.height());
    // Segment i takes its colour from entry i, so `memoryTypeSegments` must keep the order of the
    // entries and return no more segments than there are entries.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // Nothing of these would show: a segment without width, or one that starts at or past the
        // right end, such as at 200 in a bar 200 wide.
        if (segments[i].width() <= 0 || segments[i].left() >= bar.right()) continue;
        QPainterPath segment;
        segment.addRect(segments[i]);
        // Cutting the segment with the capsule rounds what lies at the bar's ends and leaves the
        // inner borders straight.
        p.fillPath(capsule.intersected(segment), types_.entries[i].color);
    }
}

// ---- MemoryTypePanel ----------------------------------------------------------------------------

MemoryTypePanel::MemoryTypePanel(QWidget* parent)
    : QWidget(parent),
      bar_(new MemoryTypeBar),
      rowsBlock_(new QWidget),
      note_(new TextLabel(QStringLiteral("Cached files can be reclaimed at any time and are not part of Used."))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(9);
    column->addWidget(new PanelTitle(QStringLiteral("By Type"), "square.stack", Theme::tint(HeltorTab::memory)));
    column->addWidget(bar_);
    auto* rows = new QVBoxLayout(rowsBlock_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(9);
    column->addWidget(rowsBlock_);
    note_->setFont(systemFont(9.5));
    note_->setInk(Hierarchy::tertiary);
    note_->setMaximumLines(0);
    column->addWidget(note_);
    column->addStretch(1);
}

QWidget* MemoryTypePanel::TypeRow::widget() const { return figure; }

std::vector<FigureElement*> MemoryTypePanel::rows() const {
    std::vector<FigureElement*> out;
    for (const TypeRow* row : rows_.rows()) out.push_back(row->figure);
    return out;
}

// The first callback builds an empty row, the second fills row i from entry i. Fonts, widths and
// layout belong in the first, whatever depends on the reading in the second.
void MemoryTypePanel::setContent(const MemoryTypesContent& types) {
    // The cast holds because the constructor gave `rowsBlock_` a QVBoxLayout; another kind of
    // layout there must change this line too.
    auto* rows = static_cast<QVBoxLayout*>(rowsBlock_->layout());
    rows_.show(
        types.entries.size(),
        [rows](std::size_t) {
            auto* row = new TypeRow{new FigureElement, new LegendDot({}, {}), new TextLabel, new TextLabel};
            auto* line = new QHBoxLayout(row->figure);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            line->addWidget(row->dot, 0, Qt::AlignVCenter);
            line->addStretch(1);
            row->bytes->setFont(withMonospacedDigits(systemFont(11.5, FontWeight::semibold)));
            line->addWidget(row->bytes, 0, Qt::AlignVCenter);
            row->share->setFont(systemFont(10.5));
            row->share->setInk(Hierarchy::secondary);
            // Right-aligned in a fixed width, the shares form a column, and the bytes beside them
            // end at the same edge in each row whatever the length of the share text.
            row->share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->share->setFixedWidth(30);
            line->addWidget(row->share, 0, Qt::AlignVCenter);
            rows->addWidget(row->figure);
            return row;
        },
        [&types](TypeRow& row, std::size_t i) {
            const MemoryTypeEntry& e = types.entries[i];
            row.dot->setEntry(e.color, e.name, std::nullopt);
            row.bytes->setText(e.bytesText);
            row.share->setText(e.shareText);
            // The row speaks as one figure: the type is its name, the bytes and the share are its
            // value.
            row.figure->setFigure(e.name, spokenParts({e.bytesText, e.shareText}));
        });
    bar_->setTypes(types);
}

void MemoryTypePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanelSurface(p, rect(), this);
}

// ---- The Memory tab -----------------------------------------------------------------------------

const MetricScreenDescription& memoryScreen() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const MetricScreenDescription description = [] {
        MetricScreenDescription d;
        d.tab = HeltorTab::memory;
        d.name = "MemoryScreen";
        d.makeSide = [](const ScreenContext&) -> QWidget* { return new MemoryTypePanel; };
        d.present = [](const ScreenContext& context, QWidget& side) {
            const Readings& r = context.readings;
            MemoryScreenContent c = presentMemoryScreen(r.metrics().memory, context.processes.appGroups(),
                                                        r.history(ShortHistory::memoryUsed), r.history(ShortHistory::swap));
            // The cast relies on `side` being the widget that `makeSide` above returned; the two
            // lambdas must change together.
            static_cast<MemoryTypePanel&>(side).setContent(c.types);
            // The placeholder stays empty, and without a table note the page hides its note row.
            return MetricPageContent{std::move(c.hero), {}, std::move(c.tiles), std::nullopt};
        };
        return d;
    }();
    return description;
}

QWidget* makeMemoryScreen(const ScreenContext& context) { return makeMetricScreen(context, memoryScreen()); }

}  // namespace heltor
