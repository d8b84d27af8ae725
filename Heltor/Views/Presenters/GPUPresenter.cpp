/*
 * Composes the GPU tab's hero, graphics rows and four tiles from one metrics reading, the app
 * groups and the utilization history. heroOf shows the current reading, while gpuAverage condenses
 * the history behind the chart into the Average tile. Each tile is added whether or not its figure
 * exists, with a dash standing in, so the order and number of tiles stay the same.
 */
#include "Heltor/Views/Presenters/GPUPresenter.h"

#include <algorithm>
#include <cmath>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {

// In percent, and compared with a strict "greater than": an app at 0.05 counts as idle, one at
// 0.06 is named.
constexpr double kIdleGPUPercent = 0.05;

// Serves as both the ranking key and the displayed figure, so the two agree. A missing or
// non-finite share becomes 0, because NaN compares false with everything and would upset the
// ranking.
double gpuTime(const AppGroup& g) { return finiteOrNone(g.gpuPercent).value_or(0); }

HeroContent heroOf(const GPUMetrics& gpu, const MetricHistory& history) {
    HeroContent hero;
    hero.tab = HeltorTab::gpu;
    hero.title = QStringLiteral("GPU");
    // Two different dashes: a reading that is present but not finite keeps the model and cores in
    // the subtitle, while an absent one says that utilization is not reported.
    if (gpu.utilization) {
        const std::optional<double> utilization = finiteOrNone(gpu.utilization);
        hero.value = utilization ? percentValue(*utilization) : ValueText{QStringLiteral("—"), QString()};
        hero.subtitle = gpu.model ? qtext(*gpu.model) : QStringLiteral("GPU");
        if (gpu.coreCount) hero.subtitle += QStringLiteral(" · %1 cores").arg(*gpu.coreCount);
    } else {
        hero.value = {QStringLiteral("—"), QString()};
        hero.subtitle = platformText(QStringLiteral("This Mac does not report GPU utilization"));
    }
    hero.series = {ChartSeries(QStringLiteral("GPU"), Tints::tint(HeltorTab::gpu), history, 100)};
    // A percentage has a natural top, so the axis is fixed; the disk chart sets none because byte
    // rates have no such bound.
    hero.yMax = 100;
    hero.format = chartPercent;
    return hero;
}

}  // namespace

std::optional<double> gpuAverage(const MetricHistory& history) {
    double sum = 0;
    int64_t count = 0;
    for (const MetricSnapshot& s : history.values()) {
        // One NaN would turn the whole sum into NaN. Skipped values are left out of the count too:
        // 0.2, NaN and 0.4 give 0.6 / 2 = 0.3.
        if (!std::isfinite(s.value)) continue;
        sum += s.value;
        ++count;
    }
    // Avoids 0 / 0 and lets the tile show a dash instead of a false zero.
    if (count == 0) return std::nullopt;
    return sum / static_cast<double>(count);
}

GPUScreenContent presentGPUScreen(const SystemMetrics& metrics, const std::vector<AppGroup>& groups,
                                  const MetricHistory& utilization) {
    const GPUMetrics& gpu = metrics.gpu;
    const QColor tint = Tints::tint(HeltorTab::gpu);
    GPUScreenContent c;
    c.hero = heroOf(gpu, utilization);

    const QString none = QStringLiteral("—");
    c.graphics = {
        {QStringLiteral("Model"), gpu.model ? qtext(*gpu.model) : none},
        {QStringLiteral("Cores"), gpu.coreCount ? QString::number(*gpu.coreCount) : none},
        {QStringLiteral("Memory in use"), gpu.vramUsed ? qtext(Formatters::formatBytes(*gpu.vramUsed)) : none},
        {QStringLiteral("Dedicated VRAM"),
         gpu.vramTotal ? qtext(Formatters::formatBytes(*gpu.vramTotal)) : QStringLiteral("None, unified memory")},
    };
    // Where the figures come from here: the kernel's DRM driver, not a unified-memory GPU.
    c.graphicsNote = QStringLiteral("Read from the kernel's DRM driver; “in use” is what the driver currently holds.");

    // Tests whether a figure exists, not its size, so a reported 0 is shown as a figure.
    if (gpu.vramUsed) {
        const NumberAndUnit used = Display::bytes(*gpu.vramUsed);
        c.tiles.push_back(makeTile("GPU Memory", "memorychip", tint, qtext(used.number), qtext(used.unit),
                               QStringLiteral("in use by the GPU driver")));
    } else {
        c.tiles.push_back(makeTile("GPU Memory", "memorychip", tint, none, std::nullopt, QStringLiteral("in use by the GPU driver")));
    }

    if (const std::optional<double> average = gpuAverage(utilization)) {
        c.tiles.push_back(percentTile("Average", "chart.line.uptrend.xyaxis", tint, *average, QStringLiteral("over the chart above")));
    } else {
        c.tiles.push_back(makeTile("Average", "chart.line.uptrend.xyaxis", tint, none, std::nullopt,
                               QStringLiteral("over the chart above")));
    }

    // A non-finite temperature ends in the else branch, just like a missing sensor.
    if (const std::optional<double> celsius = finiteOrNone(metrics.thermal.gpuTemperature)) {
        c.tiles.push_back(makeTile("Temperature", "thermometer.medium", Tints::caution(),
                               QString::number(roundOrZero<long long>(*celsius)), QStringLiteral("°C"),
                               QStringLiteral("GPU sensors average")));
    } else {
        c.tiles.push_back(makeTile("Temperature", "thermometer.medium", Tints::caution(), none, std::nullopt,
                               platformText(QStringLiteral("sensor not exposed on this Mac"))));
    }

    TileContent busiest = makeTile("Busiest App", "crown", tint, none, std::nullopt, QStringLiteral("no app using the GPU now"));
    busiest.hasAction = true;
    const AppGroup* top = topApp(groups, gpuTime);
    // topApp's result can be null, so that is tested first. The threshold then keeps a group with
    // almost no GPU time from being named.
    if (top && gpuTime(*top) > kIdleGPUPercent) {
        busiest.value = PlainText::isolated(top->name);
        busiest.caption = qtext(Display::cpu(gpuTime(*top))) + QStringLiteral(" of GPU time");
        busiest.inspects = top->id;
    }
    c.tiles.push_back(std::move(busiest));
    return c;
}

}  // namespace heltor
