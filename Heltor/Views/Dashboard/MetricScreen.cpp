/*
 * Runs a metric tab from its description: builds the page once, then renews it in place when the
 * hub's state changes. Change signals meet in `scheduleRefresh`, which queues one `refresh`; that
 * calls the description's `present`, which fills the side panel itself, and `apply` puts the rest
 * on the page.
 */
#include "Heltor/Views/Dashboard/MetricScreen.h"

#include <QVBoxLayout>

#include "Heltor/State/Processes.h"
#include "Heltor/State/Readings.h"
#include "Heltor/State/Settings.h"
#include "Heltor/Views/Dashboard/MetricScreenLayout.h"
#include "Heltor/Views/Design/Panels.h"

namespace heltor {

namespace {

// The new widget has no parent yet; the caller must hand it to the page.
QWidget* heroFor(const MetricPageContent& content) {
    if (content.hero) return new HeroView(*content.hero);
    const PlaceholderContent& none = content.placeholder;
    return new EmptyState(none.symbol, none.title, none.message);
}

}  // namespace

MetricScreen::MetricScreen(const ScreenContext& context, const MetricScreenDescription& description, QWidget* parent)
    : QWidget(parent), context_(context), description_(description) {
    setObjectName(QString::fromUtf8(description_.name));
    // The side panel comes first because `present` writes into it while making the content for the
    // page.
    QWidget* side = description_.makeSide(context);
    const MetricPageContent content = description_.present(context, *side);
    page_ = new MetricScreenLayout(context, description_.tab, heroFor(content), side, content.tiles, content.tableNote);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);

    // Connected after `page_` is set, since a refresh reads the side panel through it.
    connect(&context.readings, &Readings::metricsChanged, this, &MetricScreen::scheduleRefresh);
    connect(&context.readings, &Readings::historiesChanged, this, &MetricScreen::scheduleRefresh);
    connect(&context.processes, &Processes::snapshotChanged, this, &MetricScreen::scheduleRefresh);
    if (description_.followsMonitoringSettings) {
        connect(&context.settings, &Settings::monitoringSettingsChanged, this, &MetricScreen::scheduleRefresh);
    }
}

QWidget* MetricScreen::sideWidget() const { return page_->side(); }

EmptyState* MetricScreen::placeholder() const { return qobject_cast<EmptyState*>(page_->heroContent()); }

void MetricScreen::scheduleRefresh() {
    // A reading changes the metrics and the histories one after the other: one update for both.
    if (refreshPending_) return;
    refreshPending_ = true;
    // Queued on this object, so the call is dropped if the screen is destroyed first. A direct
    // `refresh` in between clears the flag, and the queued call then does nothing.
    QMetaObject::invokeMethod(this, [this] {
        if (refreshPending_) refresh();
    }, Qt::QueuedConnection);
}

void MetricScreen::refresh() {
    refreshPending_ = false;
    apply(description_.present(context_, *page_->side()));
}

void MetricScreen::apply(const MetricPageContent& content) {
    // What the hero shows may change kind (a laptop's battery pack swapped out).
    if (content.hero) {
        // A hero or placeholder already shown is kept and updated; the panel's content is replaced
        // when the kind changes.
        if (HeroView* hero = page_->hero()) {
            hero->setContent(*content.hero);
        } else {
            page_->setHero(new HeroView(*content.hero));
        }
    } else if (!placeholder()) {
        page_->setHero(heroFor(content));
    } else if (placeholder()->messageLabel()->text() != content.placeholder.message) {
        placeholder()->messageLabel()->setText(content.placeholder.message);
    }
    page_->setTiles(content.tiles);
    page_->setTableNote(content.tableNote);
}

QWidget* makeMetricScreen(const ScreenContext& context, const MetricScreenDescription& description) {
    return hostInspector(context, new MetricScreen(context, description));
}

}  // namespace heltor
