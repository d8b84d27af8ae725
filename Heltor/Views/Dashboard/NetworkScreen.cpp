/*
 * Describes the Network tab as a set of values and callbacks and hands that description to
 * makeMetricScreen, which builds the page from it. One callback makes the side panel; the other
 * turns the current readings, settings and app groups into the hero, tiles and table note, filling
 * the side panel on the way.
 */
#include "Heltor/Views/Dashboard/NetworkScreen.h"

#include "Heltor/State/Processes.h"
#include "Heltor/State/Readings.h"
#include "Heltor/State/Settings.h"
#include "Heltor/Views/Design/Theme.h"

namespace heltor {

// ---- The Network tab ----------------------------------------------------------------------------

const MetricScreenDescription& networkScreen() {
    static const MetricScreenDescription description = [] {
        MetricScreenDescription d;
        d.tab = HeltorTab::network;
        d.name = "NetworkScreen";
        d.makeSide = [](const ScreenContext&) -> QWidget* {
            return new InfoPanel(QStringLiteral("Connection"), "wifi", Theme::tint(HeltorTab::network), InfoValueStyle::selectable);
        };
        d.present = [](const ScreenContext& context, QWidget& side) {
            const Readings& r = context.readings;
            NetworkScreenContent c =
                presentNetworkScreen(r.metrics(), context.settings.enablePublicIPLookup(), context.processes.appGroups(),
                                     r.history(ShortHistory::networkDownRate), r.history(ShortHistory::networkUpRate));
            // The cast is unchecked: it relies on side being the InfoPanel that makeSide returned,
            // so the two callbacks must change together.
            static_cast<InfoPanel&>(side).setRows(c.connection);
            return MetricPageContent{std::move(c.hero), {}, std::move(c.tiles), std::move(c.tableNote)};
        };
        // The public address shows only while its lookup is on.
        d.followsMonitoringSettings = true;
        return d;
    }();
    return description;
}

QWidget* makeNetworkScreen(const ScreenContext& context) { return makeMetricScreen(context, networkScreen()); }

}  // namespace heltor
