#pragma once
#include <QWidget>

#include <functional>

#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Presenters/MetricContent.h"
#include "Heltor/Views/Dashboard/MetricScreenLayout.h"
#include "Shared/HeltorTab.h"

namespace heltor {

class EmptyState;

// What makes one metric tab: its side panel and how the tab presents the hub's state.
struct MetricScreenDescription {
    HeltorTab tab = HeltorTab::cpu;
    const char* name = "";  // the screen's object name
    std::function<QWidget*(const ScreenContext&)> makeSide;
    // Fills the side panel (the one `makeSide` made) from the state and returns the rest of the page.
    std::function<MetricPageContent(const ScreenContext&, QWidget& side)> present;
    // Whether the monitoring settings change what the tab shows, beside the readings and scans.
    bool followsMonitoringSettings = false;
};

// A metric tab: the hero with its chart, the side panel, the statistic tiles and the app table,
// renewed in place once per event-loop turn after the readings, histories or scan change.
//
//   auto* screen = new MetricScreen(context, cpuScreen());
class MetricScreen final : public QWidget {
    Q_OBJECT
public:
    MetricScreen(const ScreenContext& context, const MetricScreenDescription& description, QWidget* parent = nullptr);

    HeltorTab tab() const { return description_.tab; }
    MetricScreenLayout* page() const { return page_; }
    template <class Side>
    Side* side() const {
        return qobject_cast<Side*>(sideWidget());
    }
    // The hero panel's placeholder while the tab has nothing to chart; null while the hero shows.
    EmptyState* placeholder() const;
    // Applies the hub's latest values now (updates otherwise wait for the event loop, once per turn).
    void refresh();

private:
    QWidget* sideWidget() const;
    void scheduleRefresh();
    void apply(const MetricPageContent& content);

    ScreenContext context_;
    MetricScreenDescription description_;
    MetricScreenLayout* page_ = nullptr;
    bool refreshPending_ = false;
};

// A metric tab's whole screen as the main window shows it, under the inspector host.
QWidget* makeMetricScreen(const ScreenContext& context, const MetricScreenDescription& description);

}  // namespace heltor
