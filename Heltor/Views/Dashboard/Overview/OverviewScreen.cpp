/*
 * Builds the column of panels once, then keeps it current through a set of dirty bits. Signals
 * from the readings, the state and the processes go to mark(), which adds the bits of the panels
 * concerned and starts a zero-length timer. When it fires, refreshNow() takes the bits and
 * refresh() redraws the panels they name. A new panel needs its own bit, a signal that marks it
 * and a line in refresh(), and allParts must grow with it.
 */
#include "Heltor/Views/Dashboard/Overview/OverviewScreen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "Heltor/State/AppState.h"
#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Dashboard/Overview/OverviewPanels.h"
#include "Heltor/Views/Design/ScrollBars.h"
#include "Heltor/Views/Design/Theme.h"

namespace heltor {

namespace {

// The scroll area's page: it holds the column in its middle, at most the column's width with
// its inset, and the whole width when narrower.
class CentredPage final : public QWidget {
public:
    CentredPage(int maximumWidth, QWidget* parent = nullptr) : QWidget(parent), maximumWidth_(maximumWidth) {
        // The layout must exist from the start: resizeEvent() and the screen's constructor both
        // use layout() without a null check.
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // Half the spare width goes to each side: with a maximum of 1240, a page 1500 wide gets
        // margins of 130, while one 1000 wide would get -120 and is held at 0.
        const int side = std::max(0, (event->size().width() - maximumWidth_) / 2);
        layout()->setContentsMargins(side, 0, side, 0);
        QWidget::resizeEvent(event);
    }

private:
    int maximumWidth_;
};

}  // namespace

OverviewScreen::OverviewScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), scroll_(new QScrollArea(this)) {
    setObjectName(QStringLiteral("OverviewScreen"));
    AppState& state = context_.state;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, which is what gives CentredPage the width it centres
    // within.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Neither the viewport nor the page fills itself, so the colour painted by paintEvent() shows
    // behind the panels.
    scroll_->viewport()->setAutoFillBackground(false);
    useSlimScrollBars(scroll_);
    outer->addWidget(scroll_);

    page_ = new CentredPage(kColumnWidth);
    page_->setAutoFillBackground(false);
    column_ = new QWidget(page_);
    column_->setObjectName(QStringLiteral("OverviewColumn"));
    page_->layout()->addWidget(column_);
    auto* regions = new QVBoxLayout(column_);
    regions->setContentsMargins(kInset, kInset, kInset, kInset);
    regions->setSpacing(20);

    headline_ = new StatusHeadline(state, column_);
    primary_ = new PrimaryInsightPanel(state, column_);
    grid_ = new MetricGrid(state, column_);
    worth_ = new WorthALook(state, column_);
    changed_ = new WhatChangedPanel(state, column_);
    consumers_ = new TopConsumersPanel(state, column_);
    regions->addWidget(headline_);
    regions->addWidget(primary_);
    regions->addWidget(grid_);
    regions->addWidget(worth_);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(16);
    bottom->addWidget(changed_, 1, Qt::AlignTop);
    bottom->addWidget(consumers_, 1, Qt::AlignTop);
    regions->addLayout(bottom);
    regions->addStretch(1);
    scroll_->setWidget(page_);

    pending_.setSingleShot(true);
    // An interval of 0 fires once control is back in the event loop, after the signals emitted in
    // the same run have all been marked.
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, &OverviewScreen::refreshNow);

    // Which panels read what. A reading brings metricsChanged, insightsChanged and
    // historiesChanged one after another; a scan snapshotChanged, appTrendsChanged and
    // insightsChanged: each panel is redrawn once for all of them.
    connect(&state.readings(), &Readings::metricsChanged, this, [this] { mark(headlinePart | worthPart); });
    connect(&state.readings(), &Readings::historiesChanged, this, [this] { mark(gridPart | chartPart); });
    connect(&state.readings(), &Readings::historicalSamplesChanged, this, [this] { mark(chartPart); });
    connect(&state, &AppState::insightsChanged, this, [this] { mark(headlinePart | primaryPart | worthPart); });
    connect(&state.processes(), &Processes::snapshotChanged, this,
            [this] { mark(primaryPart | worthPart | moversPart | consumersPart); });
    connect(&state.processes(), &Processes::appTrendsChanged, this, [this] { mark(moversPart); });

    // The first fill is direct, so the panels hold values before the timer has ever run.
    refresh(allParts);
}

void OverviewScreen::mark(unsigned parts) {
    // Bits add up: headlinePart | worthPart is 9, and a following headlinePart | primaryPart |
    // worthPart makes it 11, so three panels are redrawn once each.
    dirty_ |= parts;
    if (!pending_.isActive()) pending_.start();
}

void OverviewScreen::refreshNow() {
    // A direct call does the waiting work itself, so the timer must not fire again for it.
    pending_.stop();
    const unsigned parts = dirty_;
    // Cleared before the redraw, so that a mark made while the panels refresh is kept for the next
    // round instead of being wiped.
    dirty_ = 0;
    if (parts) refresh(parts);
}

void OverviewScreen::refresh(unsigned parts) {
    AppState& state = context_.state;
    // Read once, so that the findings and the chart are drawn for the same moment.
    const Date now = state.now();
    if (parts & headlinePart) headline_->refresh();
    if (parts & primaryPart) {
        const std::vector<Insight> active = state.activeInsights();
        // The panel is filled before it is shown, so it never appears with an older finding. With
        // no findings it is hidden and front() is not called.
        if (!active.empty()) primary_->setInsight(active.front());
        primary_->setVisible(!active.empty());
    }
    if (parts & gridPart) grid_->refresh();
    if (parts & worthPart) worth_->refresh(now);
    if (parts & chartPart) changed_->refreshChart(now);
    // The same panel as the chart but with a bit of its own: a process scan redraws these rows and
    // leaves the chart alone.
    if (parts & moversPart) changed_->refreshMovers();
    if (parts & consumersPart) consumers_->refresh();
}

void OverviewScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::window(this));
}

QWidget* makeOverviewScreen(const ScreenContext& context) {
    return new InspectorHost(context, new OverviewScreen(context));
}

}  // namespace heltor
