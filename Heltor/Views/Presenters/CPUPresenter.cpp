/*
 * Builds the content of the CPU screen from one reading, the scanned groups and two usage
 * histories. presentCPUScreen fills the hero with its two chart series, then the tiles in the
 * order they are pushed, then one column per core. Usage arrives as fractions and is scaled to
 * percent for the chart, while the tiles and core texts leave the conversion to shared helpers.
 * Nothing is stored between calls.
 */
#include "Heltor/Views/Presenters/CPUPresenter.h"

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

// Sets the user series apart from the total, which is drawn in the same tint at full strength.
constexpr double kUserOpacity = 0.55;

QString fixed2(double v) { return QString::asprintf("%.2f", v); }

// Fan and thermal state are shown only beside a CPU temperature; without one the caption says that
// there is no sensor, even if a fan speed was read.
TileContent temperatureTile(const ThermalMetrics& thermal) {
    QString value = QStringLiteral("—");
    std::optional<QString> unit;
    QString caption;
    if (thermal.cpuTemperature) {
        value = QString::number(roundOrZero<long long>(*thermal.cpuTemperature));
        unit = QStringLiteral("°C");
        QStringList parts;
        if (thermal.fanRPM) {
            // A fan speed below 1 reads "fan off", while a missing speed leaves the fan out of the
            // caption altogether.
            parts << (*thermal.fanRPM < 1 ? QStringLiteral("fan off") : QStringLiteral("fan %1 rpm").arg(*thermal.fanRPM));
        }
        parts << QStringLiteral("thermal ") + qtext(thermal.stateLabel).toLower();
        caption = parts.join(QStringLiteral(" · "));
    } else {
        caption = platformText(QStringLiteral("sensor not exposed on this Mac"));
    }
    return makeTile("Temperature", "thermometer.medium", Tints::caution(), value, unit, caption);
}

}  // namespace

CPUScreenContent presentCPUScreen(const SystemMetrics& metrics, const std::vector<AppGroup>& groups,
                                  const MetricHistory& totalHistory, const MetricHistory& userHistory) {
    const CPUMetrics& cpu = metrics.cpu;
    const QColor tint = Tints::tint(HeltorTab::cpu);
    const QColor userTint = withOpacity(tint, kUserOpacity);
    CPUScreenContent c;

    HeroContent& hero = c.hero;
    hero.tab = HeltorTab::cpu;
    hero.title = QStringLiteral("CPU");
    hero.value = percentValue(cpu.totalUsage);
    hero.subtitle = qtext(cpu.chipModel) + QStringLiteral(" · ") + QString::number(cpu.totalCores) + QStringLiteral(" cores");
    // The factor 100 brings the history to the scale of `yMax`: a stored 0.42 is drawn at 42. The
    // legend below must use the same two colours as these series.
    hero.series = {ChartSeries(QStringLiteral("Total"), tint, totalHistory, 100),
                   ChartSeries(QStringLiteral("User"), userTint, userHistory, 100)};
    hero.yMax = 100;
    hero.format = chartPercent;
    hero.legend = {{tint, QStringLiteral("Total"), std::nullopt}, {userTint, QStringLiteral("User"), std::nullopt}};

    // At least 1, so that a reading without a core count cannot cause a division by zero. The load
    // tile's last argument is load per core: a load of 6 on 8 cores gives 0.75, and more waiting
    // work than cores gives a value above 1.
    const double cores = static_cast<double>(std::max<int64_t>(cpu.totalCores, 1));
    c.tiles.push_back(percentTile("User", "person", tint, cpu.userUsage, QStringLiteral("apps and your processes")));
    c.tiles.push_back(percentTile("System", "gearshape.2", tint, cpu.systemUsage, QStringLiteral("kernel work")));
    c.tiles.push_back(makeTile("Load Average", "gauge.with.dots.needle.50percent", tint, fixed2(cpu.loadAverage1Min), std::nullopt,
                           QStringLiteral("5 min ") + fixed2(cpu.loadAverage5Min) + QStringLiteral(" · 15 min ") +
                               fixed2(cpu.loadAverage15Min),
                           cpu.loadAverage1Min / cores));
    c.tiles.push_back(temperatureTile(metrics.thermal));
    // There may be no busiest group, so every use of the pointer below is guarded; the tile then
    // shows a dash and the reading message.
    const AppGroup* busiest = topApp(groups, [](const AppGroup& g) { return g.cpuPercent; });
    TileContent top = makeTile("Busiest App", "crown", tint, busiest ? PlainText::isolated(busiest->name) : QStringLiteral("—"), std::nullopt,
                           busiest ? qtext(Display::cpu(busiest->cpuPercent)) + QStringLiteral(" · ") +
                                         QString::number(busiest->processCount) + QStringLiteral(" processes")
                                   : QStringLiteral("Reading processes…"));
    // The action is present even without an app, and `inspects` then stays unset.
    top.hasAction = true;
    if (busiest) top.inspects = busiest->id;
    c.tiles.push_back(std::move(top));

    for (const CoreMetric& core : cpu.cores) {
        const QString kind = core.isPerformance ? QStringLiteral("performance") : QStringLiteral("efficiency");
        // Core ids count from 0 and the text from 1, so id 2 reads "Core 3". The column keeps the
        // raw id and the unrounded usage; only the text is rounded.
        c.cores.cores.push_back({core.id, core.isPerformance, core.usage,
                                 QStringLiteral("Core %1 (%2): %3").arg(core.id + 1).arg(kind, qtext(Percent::text(core.usage, Percent::Rule::rounded)))});
    }
    c.cores.split = QStringLiteral("%1 efficiency · %2 performance").arg(cpu.efficiencyCoreCount).arg(cpu.performanceCoreCount);
    return c;
}

}  // namespace heltor
