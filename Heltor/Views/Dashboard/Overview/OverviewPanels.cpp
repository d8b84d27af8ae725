/*
 * Builds the panels of a summary page: a status headline, the leading insight, six metric blocks,
 * recent insights, recent changes and the heaviest apps. Widgets are made in the constructors and
 * then updated in place: a refresh reads AppState, functions in the overview namespace turn the
 * readings into models, and setModel copies a model into the labels. Lists keep their widgets in a
 * RowPool, which is given functions to make, fill and identify rows. Clicks go the other way, into
 * state_.selection(), to change tab or inspect an app. The headline and the metric grid fill
 * themselves on construction; the other panels wait for their owner's first call.
 */
#include "Heltor/Views/Dashboard/Overview/OverviewPanels.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Heltor/State/AppState.h"
#include "Heltor/Views/Components/AppIconView.h"
#include "Heltor/Views/Components/InsightRow.h"
#include "Heltor/Views/Design/Charts.h"
#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Typography.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {

TextLabel* label(double size, FontWeight weight, const Ink& ink, QWidget* parent, const QString& text = {}) {
    return makeTextLabel(text, systemFont(size, weight), ink, parent);
}

// A label whose digits share one width, so a changing number does not shift its neighbours.
TextLabel* figureLabel(double size, FontWeight weight, const Ink& ink, QWidget* parent) {
    return makeTextLabel(QString(), withMonospacedDigits(systemFont(size, weight)), ink, parent);
}

// The layout installs itself on owner, and a widget can have one layout, so call this once per
// widget and before anything else gives it a layout.
QVBoxLayout* panelColumn(QWidget* owner, int spacing, int margin = 0) {
    auto* c = new QVBoxLayout(owner);
    c->setContentsMargins(margin, margin, margin, margin);
    c->setSpacing(spacing);
    return c;
}

// Rows act as one button: their parts never take the pointer.
void passClicksThrough(QWidget* row) {
    // The search goes through all descendants, but finds just those that exist now. Call it after
    // the last part is made; a part added later would take the pointer and its clicks would miss
    // the row.
    for (QWidget* part : row->findChildren<QWidget*>()) part->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Turns an empty unit into no unit at all, the form BigValue is given when there is nothing to
// print after the number.
std::optional<QString> optionalUnit(const QString& unit) {
    if (unit.isEmpty()) return std::nullopt;
    return unit;
}

}  // namespace

// ---- StatusHeadline ---------------------------------------------------------------------------

StatusHeadline::StatusHeadline(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("StatusHeadline"));
    // The texts in a column, and the time of the reading beside their first line, read after it.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    // The text column takes the spare width, which keeps the time against the right edge.
    grid->setColumnStretch(0, 1);
    auto* eyebrow = label(11, FontWeight::semibold, Hierarchy::secondary, this, QStringLiteral("System status").toUpper());
    title_ = label(26, FontWeight::bold, Hierarchy::primary, this);
    summary_ = label(12.5, FontWeight::regular, Hierarchy::secondary, this);
    updated_ = figureLabel(11, FontWeight::regular, Hierarchy::tertiary, this);
    updated_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wide enough for a four-digit count: the ticking text keeps its box, so a tick repaints
    // that box alone and moves nothing around it.
    updated_->setMinimumWidth(pixelsUp(QFontMetricsF(updated_->font()).horizontalAdvance(QStringLiteral("Updated 8888 s ago"))));
    grid->addWidget(eyebrow, 0, 0);
    grid->addWidget(updated_, 0, 1, Qt::AlignTop);
    grid->addWidget(title_, 1, 0);
    grid->addWidget(summary_, 2, 0);

    // Time passes between readings, so the age of the last one is rewritten each second. The timer
    // runs tick alone; title and summary change just when refresh is called.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &StatusHeadline::tick);
    timer_.start();
    // Fills the labels before the headline is first shown. It must come after all the labels
    // exist, since refresh and the tick it ends with write to them.
    refresh();
}

void StatusHeadline::refresh() {
    const overview::HeadlineModel m =
        overview::statusHeadline(state_.readings().hasReceivedMetrics(), state_.activeInsights().size(), state_.readings().metrics());
    title_->setText(m.title);
    summary_->setText(m.summary.value_or(QString()));
    // A hidden label takes no place in the grid, so without a summary the headline is one line
    // shorter rather than leaving a gap.
    summary_->setVisible(m.summary.has_value());
    tick();
}

// Compares the time of the last reading with the state's own clock, not the system's, so both
// times come from one source. When updatedText has nothing to say, the label is emptied and
// hidden.
void StatusHeadline::tick() {
    const auto text = overview::updatedText(state_.readings().lastMetricsAt(), state_.now());
    updated_->setText(text.value_or(QString()));
    updated_->setVisible(text.has_value());
}

// ---- PrimaryInsightPanel ----------------------------------------------------------------------

PrimaryInsightPanel::PrimaryInsightPanel(AppState& state, QWidget* parent)
    : Panel(new QWidget, 16, parent), state_(state) {
    setObjectName(QStringLiteral("PrimaryInsightPanel"));
    QWidget* body = content();
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    // The symbol is a placeholder until setModel supplies one. The caution tint stays, as setModel
    // changes the symbol alone.
    tile_ = new IconTile("cpu", Theme::caution(), 34, body);
    row->addWidget(tile_, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = label(15, FontWeight::semibold, Hierarchy::primary, body);
    detail_ = label(12.5, FontWeight::regular, Hierarchy::secondary, body);
    detail_->setMaximumLines(0);  // never cut short: the panel grows instead
    texts->addWidget(title_);
    texts->addWidget(detail_);

    evidenceRow_ = new QWidget(body);
    auto* evidence = new QHBoxLayout(evidenceRow_);
    evidence->setContentsMargins(0, 4, 0, 0);
    evidence->setSpacing(10);
    chip_ = new QWidget(evidenceRow_);
    auto* chip = new QHBoxLayout(chip_);
    chip->setContentsMargins(0, 0, 0, 0);
    chip->setSpacing(5);
    chipIcon_ = new AppIconView(std::nullopt, 16, chip_);
    chipName_ = label(12, FontWeight::medium, Hierarchy::primary, chip_);
    chipFigure_ = figureLabel(12, FontWeight::semibold, Hierarchy::primary, chip_);
    chip->addWidget(chipIcon_, 0, Qt::AlignVCenter);
    chip->addWidget(chipName_, 0, Qt::AlignVCenter);
    chip->addWidget(chipFigure_, 0, Qt::AlignVCenter);
    evidence->addWidget(chip_, 0, Qt::AlignVCenter);
    // This stretch has to remain the last item of the row: setModel inserts evidence lines just
    // before it by counting back from the end.
    evidence->addStretch(1);
    texts->addWidget(evidenceRow_);
    row->addLayout(texts, 1);

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(6);
    action_ = new ProminentButton(QStringLiteral("Inspect"), Theme::brand(), ProminentButton::Size::regular, body);
    since_ = label(11, FontWeight::regular, Hierarchy::tertiary, body);
    since_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    trailing->addWidget(action_, 0, Qt::AlignRight);
    trailing->addWidget(since_, 0, Qt::AlignRight);
    trailing->addStretch(1);
    row->addLayout(trailing);

    connect(action_, &QAbstractButton::clicked, this, &PrimaryInsightPanel::act);
}

// Looks up the running app the insight is about, so that the model can be built from both, then
// passes the result to setModel. The lookup is repeated on each call, because the app may have
// started or quit since.
void PrimaryInsightPanel::setInsight(const Insight& insight) {
    setModel(overview::primaryInsight(insight, runningApp(state_.processes(), insight.subjectID)));
}

void PrimaryInsightPanel::setModel(const overview::PrimaryInsightModel& m) {
    // An unchanged model costs no repaint. The title check lets the first call through even when
    // its model equals the default one that model_ starts with; without it the labels would stay
    // blank.
    if (m == model_ && !title_->text().isEmpty()) return;
    model_ = m;
    tile_->setSymbol(m.symbol);
    title_->setText(m.title);
    detail_->setText(m.detail);
    // Without a chip its widgets keep their old content but are hidden as a group, so they need no
    // clearing.
    chip_->setVisible(m.chip.has_value());
    if (m.chip) {
        chipIcon_->setApp(m.chip->icon);
        chipName_->setText(m.chip->name);
        chipFigure_->setText(m.chip->figure);
    }
    // Relies on the constructor having given evidenceRow_ a QHBoxLayout; changing that layout's
    // type means changing this cast.
    auto* row = static_cast<QHBoxLayout*>(evidenceRow_->layout());
    // With just the chip and the stretch, count() is 2 and the first line goes in at index 1. Then
    // count() is 3 and the second goes in at index 2, so the lines keep the order of m.evidence.
    evidence_.show(
        m.evidence.size(),
        [this, row](std::size_t) {
            auto* line = label(11.5, FontWeight::regular, Hierarchy::secondary, evidenceRow_);
            // After the chip and the lines before it, ahead of the closing stretch.
            row->insertWidget(row->count() - 1, line, 0, Qt::AlignVCenter);
            return line;
        },
        [&m](TextLabel& line, std::size_t i) { line.setText(m.evidence[i]); });
    PlainText::setText(action_, m.actionTitle);
    action_->setTint(m.actionTint);
    updateAccessibleName(action_, m.actionTitle);
    since_->setText(m.since);
}

void PrimaryInsightPanel::act() {
    // Copied first: leaving the tab destroys this panel.
    const std::optional<std::string> appID = model_.appID;
    const HeltorTab tab = model_.tab;
    state_.selection().inspect(appID, tab);
}

// ---- OverviewBlock ----------------------------------------------------------------------------

OverviewBlock::OverviewBlock(AppState& state, HeltorTab tab, QWidget* parent)
    : ClickableBlock(parent), state_(state), tab_(tab) {
    setCornerRadius(Theme::radius);
    // An explicit minimum replaces the one the parent's layout would work out from the contents,
    // so a block can become narrower than its texts ask for when the grid is short of room.
    setMinimumWidth(10);
    const QColor tint = Theme::tint(tab);
    auto* c = panelColumn(this, 6, 14);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    const std::string_view raw = tab.rawValue();
    header->addWidget(new SymbolView(tab.sfSymbol(), 13, Ink(tint), this), 0, Qt::AlignVCenter);
    // A string_view need not end in a zero byte, so the length is passed along instead of being
    // measured.
    header->addWidget(label(13, FontWeight::semibold, Ink(tint), this,
                            QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()))),
                      0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(new SymbolView("chevron.right", 9, Hierarchy::tertiary, this), 0, Qt::AlignVCenter);
    c->addLayout(header);

    label_ = label(11.5, FontWeight::regular, Hierarchy::secondary, this);
    c->addWidget(label_);

    auto* values = new QHBoxLayout;
    values->setSpacing(8);
    value_ = new BigValue(QString(), std::nullopt, 32, Hierarchy::primary, this);
    badge_ = new StatusPill(QString(), Hierarchy::secondary, this);
    badge_->hide();
    values->addWidget(value_, 1, Qt::AlignBottom);
    values->addWidget(badge_, 0, Qt::AlignVCenter);
    c->addLayout(values);

    auto* stats = new QHBoxLayout;
    stats->setSpacing(8);
    // Three columns of equal stretch, each a name over a value. setModel fills them by the same
    // index, so the count here and the loop there must agree.
    for (std::size_t i = 0; i < 3; ++i) {
        auto* stat = new QVBoxLayout;
        stat->setSpacing(1);
        statNames_[i] = label(10.5, FontWeight::regular, Hierarchy::secondary, this);
        statValues_[i] = figureLabel(12.5, FontWeight::semibold, Hierarchy::primary, this);
        stat->addWidget(statNames_[i]);
        stat->addWidget(statValues_[i]);
        stats->addLayout(stat, 1);
    }
    c->addLayout(stats);

    // Starts with no values and a ceiling of 1.0; setModel replaces both, so the scale follows the
    // metric shown.
    sparkline_ = new Sparkline({}, tint, 1.0, this);
    sparkline_->setFixedHeight(30);
    sparkline_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    c->addWidget(sparkline_);

    // Comes after the last child is made, so that a click anywhere on the block, including on its
    // number or sparkline, reaches the block.
    passClicksThrough(this);
    // Any change of tab also closes an open inspector.
    connect(this, &QAbstractButton::clicked, this, [this] { state_.selection().setSelectedTab(tab_); });
}

void OverviewBlock::setModel(const overview::OverviewBlockModel& m) {
    // The accessible name is empty until the first model has been applied, so it marks a block not
    // yet filled. That first model must go through even if it equals the default model_.
    if (m == model_ && !accessibleName().isEmpty()) return;
    model_ = m;
    label_->setText(m.label);
    value_->setValue(m.value, optionalUnit(m.unit));
    badge_->setVisible(m.badge.has_value());
    // Text and ink are touched just when there is a badge; otherwise the pill is hidden and its
    // old content does not matter.
    if (m.badge) {
        badge_->setText(m.badge->text);
        badge_->setInk(Ink(m.badge->color));
    }
    for (std::size_t i = 0; i < 3; ++i) {
        statNames_[i]->setText(m.stats[i].name);
        statValues_[i]->setText(m.stats[i].value);
    }
    sparkline_->setValues(m.trend);
    sparkline_->setMaxValue(m.trendMax);
    PlainText::setToolTip(this, m.toolTip);
    updateAccessibleName(this, m.accessibleName);
    updateAccessibleDescription(this, m.accessibleHint);
}

// Paints from back to front: the panel surface, then a faint wash for hover or press, then the
// focus ring, which must come last so that the wash does not dull it. The child widgets are drawn
// over all of this by Qt.
void OverviewBlock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(rect());
    paintPanelSurface(p, shape, this);
    // A disabled block shows no reaction to the pointer. Pressing wins over hovering: a block that
    // is both gets the stronger 0.06 wash, not 0.03.
    if (isEnabled() && (isDown() || isHovered())) {
        QColor overlay = Theme::foreground(this, Hierarchy::primary);
        overlay.setAlphaF(isDown() ? 0.06 : 0.03);
        p.setPen(Qt::NoPen);
        p.setBrush(overlay);
        p.drawRoundedRect(shape, Theme::radius, Theme::radius);
    }
    if (showsFocusRing(this)) paintFocusRingInside(p, shape, Theme::radius, this);
}

// ---- MetricGrid -------------------------------------------------------------------------------

MetricGrid::MetricGrid(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("MetricGrid"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // This order is also the order of the models: refresh gives model i to block i, so moving a
    // tab here without moving its model in overview::metricBlocks would show one metric's figures
    // under another's title.
    constexpr std::array<HeltorTab::Case, 6> tabs{HeltorTab::cpu,  HeltorTab::memory,  HeltorTab::gpu,
                                                   HeltorTab::disk, HeltorTab::network, HeltorTab::battery};
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        blocks_[i] = new OverviewBlock(state, tabs[i], this);
        // Fills row by row, three to a row: index 2 (gpu) lands in row 0, column 2, and index 3
        // (disk) in row 1, column 0.
        grid->addWidget(blocks_[i], static_cast<int>(i / 3), static_cast<int>(i % 3));
    }
    // Equal stretch shares the width evenly, whatever the length of the figures in a column.
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    // Runs after the loop because it writes to all six blocks.
    refresh();
}

void MetricGrid::refresh() {
    // The histories are matched to the fields of BlockTrends by position, not by name, so their
    // order matters. Disk is represented by its write rate and network by its download rate.
    overview::BlockTrends trends{
        overview::recentValues(state_.readings().history(ShortHistory::cpu)),       overview::recentValues(state_.readings().history(ShortHistory::memory)),
        overview::recentValues(state_.readings().history(ShortHistory::gpu)),       overview::recentValues(state_.readings().history(ShortHistory::diskWrite)),
        overview::recentValues(state_.readings().history(ShortHistory::networkDownRate)), overview::recentValues(state_.readings().history(ShortHistory::battery)),
    };
    const auto models = overview::metricBlocks(state_.readings().metrics(), trends);
    // The bound is the number of models, so metricBlocks must not return more than there are
    // blocks.
    for (std::size_t i = 0; i < models.size(); ++i) blocks_[i]->setModel(models[i]);
}

// ---- WorthALook -------------------------------------------------------------------------------

WorthALook::WorthALook(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("WorthALook"));
    auto* c = panelColumn(this, 10);
    // The text depends on how many insights there are, so it is left blank here and set in
    // refresh.
    showAll_ = new LinkButton(QString(), 12, this);
    c->addWidget(new SectionHeading(QStringLiteral("Worth a Look"), showAll_, this));

    auto* list = new QWidget;
    auto* rows = panelColumn(list, 0);
    rowStack_ = rows;

    // Besides being the message for an empty list, this widget marks where new lines go in:
    // refresh inserts them just before it. It must therefore stay in rowStack_ even while hidden.
    empty_ = new QWidget(list);
    auto* emptyRow = new QHBoxLayout(empty_);
    emptyRow->setContentsMargins(14, 12, 14, 12);
    emptyRow->setSpacing(10);
    emptyRow->addWidget(new SymbolView("checkmark.circle", 16, Ink(Theme::good()), empty_), 0, Qt::AlignTop);
    auto* emptyTexts = new QVBoxLayout;
    emptyTexts->setSpacing(2);
    emptyTexts->addWidget(label(13, FontWeight::medium, Hierarchy::primary, empty_,
                                QStringLiteral("Nothing stands out in the last 24 hours")));
    auto* message = label(11.5, FontWeight::regular, Hierarchy::secondary, empty_,
                          QStringLiteral("Vexlor watches sustained CPU use, memory growth per app, memory pressure, disk "
                                         "space and thermal state. Thresholds are in Settings \u2192 Alerts."));
    message->setMaximumLines(0);
    emptyTexts->addWidget(message);
    emptyRow->addLayout(emptyTexts, 1);
    rows->addWidget(empty_);

    c->addWidget(new Panel(list, 0, this));
    connect(showAll_, &QAbstractButton::clicked, this, [this] { state_.selection().setSelectedTab(HeltorTab::diagnosis); });
}

std::array<QWidget*, 2> WorthALook::Line::widgets() const { return {divider, row}; }

// The topmost line has no divider, as nothing is above it to separate. The result depends on
// first, so that flag has to be current when this is called.
void WorthALook::Line::setVisible(bool shown) {
    row->setVisible(shown);
    divider->setVisible(shown && !first);
}

// Gives the insight rows without their dividers. The vector is a fresh copy, but the widgets in it
// still belong to the list.
std::vector<InsightRow*> WorthALook::rows() const {
    std::vector<InsightRow*> out;
    for (const Line* line : rows_.rows()) out.push_back(line->row);
    return out;
}

// The caller supplies the time, and the same value both selects the insights and is handed to each
// row, so one pass cannot mix two moments. The callbacks below hold shown and now by reference and
// are valid just during this call.
void WorthALook::refresh(Date now) {
    const auto& all = state_.insights();
    const std::vector<Insight> shown = overview::worthALook(all, now);
    rows_.show(
        shown.size(),
        [this](std::size_t) {
            QWidget* list = empty_->parentWidget();
            // Made above the empty state, which stays last. Set in past the icon, so the line
            // starts under the text.
            auto* divider = new Divider(48, list);
            // The position of empty_ is looked up again for each insertion because it moves down
            // by one each time. The first line gives divider, row, empty_; the second gives
            // divider, row, divider, row, empty_.
            rowStack_->insertWidget(rowStack_->indexOf(empty_), divider);
            auto* row = new InsightRow(state_.processes(), state_.selection(), list);
            row->setCornerRadius(0);
            rowStack_->insertWidget(rowStack_->indexOf(empty_), row);
            return new Line{divider, row};
        },
        [&](Line& line, std::size_t i) {
            // Set on each fill, not once at creation, since a line can move to or from the top
            // when the insights change.
            line.first = i == 0;
            line.row->setInsight(shown[i], now);
        },
        [&](std::size_t i) { return shown[i].id; });
    empty_->setVisible(shown.empty());
    // The title is worked out from all insights, not from the few listed here. If there is none,
    // the button is hidden and its former text stays unseen.
    const auto showAll = overview::showAllTitle(all.size());
    if (showAll) PlainText::setText(showAll_, *showAll);
    showAll_->setVisible(showAll.has_value());
}

// ---- MoverRow ---------------------------------------------------------------------------------

MoverRow::MoverRow(AppState& state, QWidget* parent) : ClickableRow(parent), state_(state) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(8);
    icon_ = new AppIconView(std::nullopt, 16, this);
    name_ = label(12.5, FontWeight::regular, Hierarchy::primary, this);
    change_ = figureLabel(12, FontWeight::semibold, Ink(Theme::caution()), this);
    since_ = label(11.5, FontWeight::regular, Hierarchy::secondary, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(name_, 1, Qt::AlignVCenter);
    row->addWidget(change_, 0, Qt::AlignVCenter);
    row->addWidget(since_, 0, Qt::AlignVCenter);
    passClicksThrough(this);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A copy, because inspect can change the tab and so destroy this row, and model_ with it,
        // before the call is over.
        const std::string id = model_.appID;
        state_.selection().inspect(id, HeltorTab::memory);
    });
}

void MoverRow::setModel(const overview::MoverRowModel& m) {
    // As in the other setModel methods, the second test lets the first model through when it
    // equals the default one.
    if (m == model_ && !accessibleName().isEmpty()) return;
    model_ = m;
    icon_->setApp(m.icon);
    name_->setText(m.name);
    change_->setText(m.change);
    // Growth in memory use is shown in the caution colour and a fall in the good one. The ink is
    // set each time because a reused row may have shown the other direction before.
    change_->setInk(Ink(m.rising ? Theme::caution() : Theme::good()));
    since_->setText(QStringLiteral("since ") + m.since);
    updateAccessibleName(this, m.accessibleName);
    updateAccessibleDescription(this, m.accessibleHint);
}

// ---- WhatChangedPanel -------------------------------------------------------------------------

WhatChangedPanel::WhatChangedPanel(AppState& state, QWidget* parent) : Panel(new QWidget, 16, parent), state_(state) {
    setObjectName(QStringLiteral("WhatChangedPanel"));
    QWidget* body = content();
    auto* c = panelColumn(body, 10);
    history_ = new LinkButton(QStringLiteral("History"), 12, body);
    c->addWidget(new PanelTitle(QStringLiteral("What Changed"), "clock.arrow.circlepath", Theme::tint(HeltorTab::history),
                                history_, body));

    auto* legend = new QHBoxLayout;
    legend->setSpacing(12);
    legend->addWidget(new LegendDot(Theme::tint(HeltorTab::cpu), QStringLiteral("CPU"), std::nullopt, body));
    legend->addWidget(new LegendDot(Theme::tint(HeltorTab::memory), QStringLiteral("Memory in use"), std::nullopt, body));
    legend->addStretch(1);
    caption_ = label(11, FontWeight::regular, Hierarchy::tertiary, body);
    legend->addWidget(caption_);
    c->addLayout(legend);

    // The formatter expects values already in percent, so 42 stands for 42% and a fraction of 0.42
    // would read as less than one. CPU and memory can share the axis because both are given that
    // way.
    chart_ = new TimeSeriesChart({}, 100.0, 130, true,
                                 [](double v) { return QString::fromStdString(Percent::textFromPercent(v)); }, body);
    chart_->setTitle(QStringLiteral("What Changed"));
    c->addWidget(chart_);
    c->addWidget(new Divider(0, body));
    c->addWidget(label(12, FontWeight::semibold, Hierarchy::primary, body, QStringLiteral("Memory movers")));

    auto* rows = new QVBoxLayout;
    rows->setSpacing(0);
    moverStack_ = rows;
    // Shown when there are no movers, and also the mark before which refreshMovers inserts new
    // rows.
    empty_ = label(12, FontWeight::regular, Hierarchy::secondary, body,
                   QStringLiteral("No app has changed its memory use by more than 100 MB in the samples Vexlor holds."));
    empty_->setMaximumLines(0);
    rows->addWidget(empty_);
    c->addLayout(rows);

    connect(history_, &QAbstractButton::clicked, this, [this] { state_.selection().setSelectedTab(HeltorTab::history); });
}

// Rebuilds both lines from the long-term samples and the two short histories. The series must keep
// the tints of the CPU and memory tabs, because the legend was made once in the constructor with
// those colours and is not updated here.
void WhatChangedPanel::refreshChart(Date now) {
    overview::ChangeChart data =
        overview::changeChart(state_.readings().historicalSamples(), state_.readings().history(ShortHistory::cpu), state_.readings().history(ShortHistory::memory), now);
    caption_->setText(data.caption);
    std::vector<ChartSeries> series;
    // The points are moved out of data rather than copied, so data.cpu and data.memory must not be
    // read after this.
    series.emplace_back(QStringLiteral("CPU"), Theme::tint(HeltorTab::cpu), std::move(data.cpu));
    series.emplace_back(QStringLiteral("Memory"), Theme::tint(HeltorTab::memory), std::move(data.memory));
    chart_->setSeries(std::move(series));
}

// Kept apart from refreshChart because it depends on the app trends and not on the time, so the
// owner can update either one alone.
void WhatChangedPanel::refreshMovers() {
    const std::vector<overview::Mover> movers = overview::memoryMovers(state_.processes().appTrends());
    rows_.show(
        movers.size(),
        [this](std::size_t) {
            // Made above the empty text, which stays last.
            auto* row = new MoverRow(state_, empty_->parentWidget());
            // Inserting before empty_ puts each new row below the earlier ones, so the rows follow
            // the order of movers.
            moverStack_->insertWidget(moverStack_->indexOf(empty_), row);
            return row;
        },
        [&](MoverRow& row, std::size_t i) {
            // The running app is looked up by the mover's id at each fill, so a row follows an app
            // that has started or quit since the last one.
            row.setModel(overview::moverRow(movers[i], runningApp(state_.processes(), movers[i].id)));
        },
        [&](std::size_t i) { return movers[i].id; });
    empty_->setVisible(movers.empty());
}

// ---- ConsumerRow ------------------------------------------------------------------------------

ConsumerRow::ConsumerRow(AppState& state, QWidget* parent) : ClickableRow(parent), state_(state) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(6);
    icon_ = new AppIconView(std::nullopt, 16, this);
    name_ = label(12.5, FontWeight::regular, Hierarchy::primary, this);
    meter_ = new Meter(0, Theme::tint(HeltorTab::memory), 3, this);
    // The fixed widths of the meter and the figure keep both in straight columns down the list;
    // the name alone stretches or gives way.
    meter_->setFixedWidth(60);
    value_ = figureLabel(12, FontWeight::medium, Hierarchy::primary, this);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value_->setFixedWidth(64);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(name_, 1, Qt::AlignVCenter);
    row->addWidget(meter_, 0, Qt::AlignVCenter);
    row->addWidget(value_, 0, Qt::AlignVCenter);
    passClicksThrough(this);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Both values are copied before the call, since inspect may switch tabs and destroy the
        // row that holds model_.
        const std::string id = model_.appID;
        const HeltorTab tab = model_.tab;
        state_.selection().inspect(id, tab);
    });
}

void ConsumerRow::setModel(const overview::ConsumerRowModel& m) {
    if (m == model_ && !accessibleName().isEmpty()) return;
    model_ = m;
    icon_->setApp(m.icon);
    name_->setText(m.name);
    meter_->setValue(m.fraction);
    // The same row type serves the memory and CPU lists, so the tint comes from the model's tab;
    // the memory tint given in the constructor is just a start.
    meter_->setTint(Theme::tint(m.tab));
    value_->setText(m.value);
    updateAccessibleName(this, m.accessibleName);
    updateAccessibleDescription(this, m.accessibleHint);
}

// ---- TopConsumersPanel ------------------------------------------------------------------------

TopConsumersPanel::TopConsumersPanel(AppState& state, QWidget* parent) : Panel(new QWidget, 16, parent), state_(state) {
    setObjectName(QStringLiteral("TopConsumersPanel"));
    setMaximumWidth(380);
    QWidget* body = content();
    column_ = panelColumn(body, 2);
    count_ = label(11, FontWeight::regular, Hierarchy::tertiary, body);
    column_->addWidget(
        new PanelTitle(QStringLiteral("Using the Most Now"), "chart.bar", Theme::tint(HeltorTab::memory), count_, body));
    column_->addSpacing(8);
    memoryHeading_ = label(11.5, FontWeight::semibold, Hierarchy::secondary, body, QStringLiteral("Memory"));
    column_->addWidget(memoryHeading_);
    column_->addSpacing(4);
    cpuHeading_ = label(11.5, FontWeight::semibold, Hierarchy::secondary, body, QStringLiteral("CPU"));
    column_->addWidget(cpuHeading_);
    // Both headings must already be in the column, because makeRow places rows by looking up their
    // heading.
    memory_.reserve(overview::kConsumerRows, makeRow(memoryHeading_));
    cpu_.reserve(overview::kConsumerRows, makeRow(cpuHeading_));
}

// Returns a function that makes row i directly under its heading. The column starts as title, gap,
// memory heading, gap, CPU heading, so memory row 0 goes in at index 2 + 1 + 0 = 3 and row 1 at 4,
// pushing the CPU heading down. The heading's index is therefore looked up at each call and not
// stored. Rows of one list have to be made in rising order of i to land in sequence.
std::function<ConsumerRow*(std::size_t)> TopConsumersPanel::makeRow(TextLabel* heading) {
    return [this, heading](std::size_t i) {
        auto* row = new ConsumerRow(state_, content());
        column_->insertWidget(column_->indexOf(heading) + 1 + static_cast<int>(i), row);
        return row;
    };
}

void TopConsumersPanel::refresh() {
    // The app the keyboard is on stays in its list while it runs, whatever its figure now.
    const overview::TopConsumersModel m = overview::topConsumers(
        state_.processes().appGroups(), state_.processes().snapshot().totalProcessCount,
        {memory_.keyboardItem(), cpu_.keyboardItem()});
    count_->setText(m.processCount);
    // Shared by the two lists, which differ just in pool, heading and models. The app's id
    // identifies a row, so the pool can follow an app as its rank changes.
    const auto fill = [this](RowPool<ConsumerRow>& rows, TextLabel* heading, const std::vector<overview::ConsumerRowModel>& models) {
        rows.show(
            models.size(), makeRow(heading), [&models](ConsumerRow& row, std::size_t i) { row.setModel(models[i]); },
            [&models](std::size_t i) { return models[i].appID; });
    };
    fill(memory_, memoryHeading_, m.memory);
    fill(cpu_, cpuHeading_, m.cpu);
}

}  // namespace heltor
