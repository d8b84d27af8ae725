/*
 * Describes the GPU tab to the shared metric screen, which calls back for the side panel and for
 * its content. The present function turns metrics, app groups and the short GPU history into one
 * content object, fills the side panel with its rows and note, and returns the rest for the page.
 */
#include "Heltor/Views/Dashboard/GPUScreen.h"

#include "Heltor/State/Processes.h"
#include "Heltor/State/Readings.h"
#include "Heltor/Views/Design/Theme.h"

namespace heltor {

// ---- The GPU tab --------------------------------------------------------------------------------

const MetricScreenDescription& gpuScreen() {
    static const MetricScreenDescription description = [] {
        MetricScreenDescription d;
        d.tab = HeltorTab::gpu;
        d.name = "GPUScreen";
        d.makeSide = [](const ScreenContext&) -> QWidget* {
            return new InfoPanel(QStringLiteral("Graphics"), "cube.transparent", Theme::tint(HeltorTab::gpu), InfoValueStyle::figures);
        };
        d.present = [](const ScreenContext& context, QWidget& side) {
            GPUScreenContent c = presentGPUScreen(context.readings.metrics(), context.processes.appGroups(),
                                                  context.readings.history(ShortHistory::gpu));
            // Valid only while makeSide returns an InfoPanel, since static_cast checks nothing at
            // run time.
            auto& graphics = static_cast<InfoPanel&>(side);
            graphics.setRows(c.graphics);
            graphics.setNote(c.graphicsNote);
            return MetricPageContent{std::move(c.hero), {}, std::move(c.tiles), std::nullopt};
        };
        return d;
    }();
    return description;
}

QWidget* makeGPUScreen(const ScreenContext& context) { return makeMetricScreen(context, gpuScreen()); }

}  // namespace heltor
