/*
 * Draws the side panel of the CPU tab and describes the tab to the shared metric screen. The
 * description makes a CoresPanel and, at each presentation, turns the current readings and app
 * groups into content: the cores go to the panel, the hero and the tiles back to the screen. The
 * panel switches between the bars and a note depending on whether there are cores. CoreBars uses
 * one geometry function, columnRect(), for both painting and hit testing, so a tooltip belongs to
 * the bar drawn under the pointer.
 */
#include "Heltor/Views/Dashboard/CPUScreen.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/State/Processes.h"
#include "Heltor/State/Readings.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

// ---- CoreBars -----------------------------------------------------------------------------------

namespace {
constexpr double kLetterSize = 9;
constexpr double kLetterGap = 4;
constexpr double kMinimumBar = 2;
}  // namespace

CoreBars::CoreBars(QWidget* parent) : QWidget(parent) {
    installDesignAccessibility();
    setAccessibleName(QStringLiteral("Cores"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Taken by value so the caller's list can be moved in. An equal list returns at once, so an
// unchanged sample causes neither a repaint nor an announcement to assistive technology.
void CoreBars::setCores(std::vector<CoreColumn> cores) {
    if (cores == cores_) return;
    cores_ = std::move(cores);
    update();
    announceValueChange(this);
}

QString CoreBars::accessibleValueText() const {
    QStringList helps;
    for (const CoreColumn& c : cores_) helps << c.help;
    return helps.join(QStringLiteral(", "));
}

QRectF CoreBars::columnRect(std::size_t i) const {
    const double n = static_cast<double>(cores_.size());
    // Many cores in little room: the gaps shrink before the bars do.
    const double spacing = std::min(4.0, width() / n * 0.25);
    // In a widget with no width this gives bars of width 0 rather than a negative one.
    const double w = std::max(0.0, (width() - spacing * (n - 1)) / n);
    return {static_cast<double>(i) * (w + spacing), 0, w, static_cast<double>(height())};
}

// Because columnRect() spans the full height, the letter and the empty part of a track count as
// the core too.
int CoreBars::coreAt(const QPoint& point) const {
    for (std::size_t i = 0; i < cores_.size(); ++i) {
        if (columnRect(i).contains(point)) return static_cast<int>(i);
    }
    return -1;
}

void CoreBars::paintEvent(QPaintEvent*) {
    if (cores_.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont letterFont = systemFont(kLetterSize, FontWeight::medium);
    const QFontMetricsF metrics(letterFont);
    const double letterHeight = metrics.height();
    // The bars lie on the panel: opaque colours, which the painter fills far faster.
    const QColor panel = Theme::panel(this);
    const QColor track = opaqueOver(Theme::track(this), panel);
    const QColor performance = Theme::tint(HeltorTab::cpu);
    const QColor efficiency = opaqueOver(withOpacity(performance, 0.7), panel);
    p.setFont(letterFont);
    for (std::size_t i = 0; i < cores_.size(); ++i) {
        const CoreColumn& core = cores_[i];
        const QRectF column = columnRect(i);
        // Room for the letter and its gap is taken off the bottom; in a widget lower than that the
        // bar area becomes 0 high instead of negative.
        const QRectF area(column.left(), column.top(), column.width(), std::max(0.0, column.height() - letterHeight - kLetterGap));
        // Half the width is the most a corner can round, so a bar narrower than 6 gets a smaller
        // radius than 3.
        const double radius = std::min(3.0, area.width() / 2);
        QPainterPath trackPath;
        trackPath.addRoundedRect(area, radius, radius);
        p.fillPath(trackPath, track);
        // NaN has to be caught before the clamp, which would pass it through because comparisons
        // with NaN are false. In an area 80 high, a usage of 0.5 fills 40, 0 or NaN fills 2, and
        // 1.3 is held to 80.
        const double usage = std::isnan(core.usage) ? 0 : std::clamp(core.usage, 0.0, 1.0);
        // An idle core still shows a sliver.
        const double fill = std::min(area.height(), std::max(kMinimumBar, usage * area.height()));
        QPainterPath bar;
        bar.addRoundedRect(QRectF(area.left(), area.bottom() - fill, area.width(), fill), radius, radius);
        p.fillPath(bar, core.isPerformance ? performance : efficiency);
        const QString letter = core.isPerformance ? QStringLiteral("P") : QStringLiteral("E");
        // A letter may be up to 2 wider than its column, and the text rectangle reaches 2 past
        // each side to hold it. In narrower columns it is left out, so letters do not run into
        // each other.
        if (metrics.horizontalAdvance(letter) <= column.width() + 2) {
            p.setPen(Theme::foreground(this, Hierarchy::secondary));
            p.drawText(QRectF(column.left() - 2, area.bottom() + kLetterGap, column.width() + 4, letterHeight),
                       Qt::AlignHCenter | Qt::AlignVCenter, letter);
        }
    }
}

bool CoreBars::event(QEvent* event) {
    // Both outcomes return true, so the base class does not handle the tooltip as well. Between
    // two bars the text of the last one is taken down.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int i = coreAt(help->pos());
        if (i >= 0) {
            QToolTip::showText(help->globalPos(), PlainText::toolTip(cores_[static_cast<std::size_t>(i)].help), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

// ---- CoresPanel ---------------------------------------------------------------------------------

CoresPanel::CoresPanel(QWidget* parent)
    : QWidget(parent),
      barsBlock_(new QWidget),
      noteBlock_(new QWidget),
      bars_(new CoreBars),
      split_(new TextLabel),
      note_(new UnavailableNote(QStringLiteral("Per-core readings appear after the second sample."))) {
    // The members were made without a parent; adding them to these layouts gives them one, and
    // with it an owner.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(new PanelTitle(QStringLiteral("Cores"), "square.grid.3x3", Theme::tint(HeltorTab::cpu)));

    auto* barsColumn = new QVBoxLayout(barsBlock_);
    barsColumn->setContentsMargins(0, 0, 0, 0);
    barsColumn->setSpacing(10);
    barsColumn->addWidget(bars_, 1);
    split_->setFont(systemFont(10.5));
    split_->setInk(Hierarchy::secondary);
    barsColumn->addWidget(split_);
    column->addWidget(barsBlock_, 1);

    auto* noteColumn = new QVBoxLayout(noteBlock_);
    noteColumn->setContentsMargins(0, 0, 0, 0);
    noteColumn->addStretch(1);
    noteColumn->addWidget(note_);
    noteColumn->addStretch(1);
    column->addWidget(noteBlock_, 1);
    // The panel starts with the bars' block showing; the first setContent() swaps in the note if
    // there are no cores yet.
    noteBlock_->hide();
}

void CoresPanel::setContent(const CoresContent& content) {
    const bool none = content.cores.empty();
    // isHidden() tells a block's own state even while the tab is off screen, when isVisible()
    // would be false for both. Visibility is set only on a change, and the two conditions leave
    // exactly one block showing.
    if (barsBlock_->isHidden() != none) barsBlock_->setVisible(!none);
    if (noteBlock_->isHidden() == none) noteBlock_->setVisible(none);
    // An empty list is passed on as well, which clears the bars behind the note so that old
    // figures do not linger in them.
    bars_->setCores(content.cores);
    split_->setText(content.split);
}

void CoresPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanelSurface(p, rect(), this);
}

// ---- The CPU tab --------------------------------------------------------------------------------

const MetricScreenDescription& cpuScreen() {
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid for the screens that hold it.
    static const MetricScreenDescription description = [] {
        MetricScreenDescription d;
        d.tab = HeltorTab::cpu;
        d.name = "CPUScreen";
        d.makeSide = [](const ScreenContext&) -> QWidget* { return new CoresPanel; };
        d.present = [](const ScreenContext& context, QWidget& side) {
            const Readings& r = context.readings;
            CPUScreenContent c = presentCPUScreen(r.metrics(), context.processes.appGroups(), r.history(ShortHistory::cpu),
                                                  r.history(ShortHistory::cpuUser));
            // The cast is unchecked and relies on makeSide above returning a CoresPanel; the two
            // have to change together.
            static_cast<CoresPanel&>(side).setContent(c.cores);
            return MetricPageContent{std::move(c.hero), {}, std::move(c.tiles), std::nullopt};
        };
        return d;
    }();
    return description;
}

QWidget* makeCPUScreen(const ScreenContext& context) { return makeMetricScreen(context, cpuScreen()); }

}  // namespace heltor
