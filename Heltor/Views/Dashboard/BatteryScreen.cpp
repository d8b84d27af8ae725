/*
 * Supplies the battery tab as a description for the shared metric screen, together with the side
 * panel that lists power locks. Two paths feed the tab: the description's present function turns
 * metrics, app groups and battery history into page content, while the panel asks the services for
 * locks itself. The panel reads only between its show and hide events, on a timer, and each answer
 * passes through presentAssertions into reused rows. A running count ties every answer to its
 * request, so one that arrives after a hide or a newer request changes nothing.
 */
#include "Heltor/Views/Dashboard/BatteryScreen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/State/Processes.h"
#include "Heltor/State/Readings.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Presenters/ProcessTableCells.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"

namespace heltor {

// ---- AssertionRow -------------------------------------------------------------------------------

AssertionRow::AssertionRow(QWidget* parent) : QWidget(parent), name_(new TextLabel), kind_(new TextLabel) {
    installDesignAccessibility();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    name_->setFont(systemFont(11.5, FontWeight::medium));
    kind_->setFont(systemFont(10.5));
    kind_->setInk(Hierarchy::secondary);
    // The name's own width is ignored, so a long one cannot widen the row or the panel; it gets
    // what the kind leaves over.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name_, 1, Qt::AlignVCenter);
    row->addWidget(kind_, 0, Qt::AlignVCenter);
}

void AssertionRow::setContent(const AssertionRowContent& content) {
    // The panel sets every row again after each read, so this return keeps an unchanged row from
    // being announced each time.
    if (content == content_) return;
    content_ = content;
    name_->setText(content.name);
    kind_->setText(content.kind);
    updateAccessibleName(this, content.name);
    updateAccessibleDescription(this, content.reason);
    PlainText::setToolTip(this, content.reason);
    announceValueChange(this);
}

// ---- AssertionsPanel ----------------------------------------------------------------------------

AssertionsPanel::AssertionsPanel(ScreenServices& services, QWidget* parent)
    : QWidget(parent), services_(services), list_(nullptr), listLayout_(nullptr), empty_(new TextLabel), source_(new TextLabel) {
    // Called with no locks just for the fixed texts: the title, the empty line and the source
    // note.
    const AssertionsContent content = presentAssertions({});
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(new PanelTitle(content.title, "moon.zzz", Theme::tint(HeltorTab::battery)));

    list_ = new RowList(content.title);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(8);
    column->addWidget(list_);
    list_->hide();

    empty_->setText(content.empty);
    empty_->setFont(systemFont(11.5));
    empty_->setInk(Hierarchy::secondary);
    column->addWidget(empty_);
    column->addStretch(1);

    source_->setText(content.source);
    source_->setFont(systemFont(9.5));
    source_->setInk(Hierarchy::tertiary);
    source_->setMaximumLines(2);
    column->addWidget(source_);

    // A continuous 10 s, without the coarse timer's slack.
    timer_.setTimerType(Qt::PreciseTimer);
    // Only the interval is set here; the timer first runs when the panel is shown.
    timer_.setInterval(kRefreshInterval);
    connect(&timer_, &QTimer::timeout, this, &AssertionsPanel::read);
}

void AssertionsPanel::setAssertions(const std::vector<PowerAssertion>& assertions) {
    assertions_ = assertions;
    const AssertionsContent content = presentAssertions(assertions_);
    // Rows are told apart by their place: two equal locks of one process share an id.
    rows_.show(
        content.rows.size(),
        [this](std::size_t) {
            auto* row = new AssertionRow;
            // The layout belongs to list_, so adding the row makes list_ its parent and owner.
            listLayout_->addWidget(row);
            return row;
        },
        [&](AssertionRow& row, std::size_t i) { row.setContent(content.rows[i]); });
    const bool none = content.rows.empty();
    // isHidden gives the widget's own flag even while the whole panel is off screen, where
    // isVisible would be false for both. With no rows, none is true: a list already hidden is left
    // alone, and the empty line is shown if it was hidden.
    if (list_->isHidden() != none) list_->setVisible(!none);
    if (empty_->isHidden() == none) empty_->setVisible(none);
}

void AssertionsPanel::read() {
    // If read 3 is still open when read 4 starts, the answer carrying 3 no longer matches reading_
    // and is dropped, so an older list cannot replace a newer one.
    const uint64_t asked = ++reading_;
    services_.powerAssertions(this, [this, asked](std::vector<PowerAssertion> assertions) {
        if (asked == reading_) setAssertions(assertions);
    });
}

void AssertionsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first read as soon as the panel is on screen, then every 10 s while it stays there.
    if (timer_.isActive()) return;
    read();
    timer_.start();
}

void AssertionsPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
    ++reading_;  // a read still under way is not wanted any more
}

void AssertionsPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanelSurface(p, rect(), this);
}

// ---- The Battery tab ----------------------------------------------------------------------------

const MetricScreenDescription& batteryScreen() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid for every caller.
    static const MetricScreenDescription description = [] {
        MetricScreenDescription d;
        d.tab = HeltorTab::battery;
        d.name = "BatteryScreen";
        d.makeSide = [](const ScreenContext& context) -> QWidget* { return new AssertionsPanel(context.services); };
        // The locks are the panel's own reads; the rest follows the readings.
        d.present = [](const ScreenContext& context, QWidget&) {
            BatteryScreenContent c = presentBatteryScreen(context.readings.metrics(), context.processes.appGroups(),
                                                          context.readings.history(ShortHistory::battery));
            return MetricPageContent{std::move(c.hero), std::move(c.noBattery), std::move(c.tiles), std::move(c.tableNote)};
        };
        return d;
    }();
    return description;
}

QWidget* makeBatteryScreen(const ScreenContext& context) { return makeMetricScreen(context, batteryScreen()); }

}  // namespace heltor
