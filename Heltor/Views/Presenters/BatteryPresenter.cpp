/*
 * Turns one system reading, the scanned app groups and the charge history into the content of the
 * battery screen, and a list of power assertions into the rows of a side panel.
 * presentBatteryScreen adds the hero and the battery's own tiles only when the reading holds a
 * battery; the placeholder, the tile for the app using most energy and the note under the table
 * are filled on every call. The helpers each build one text or tile and swap a missing or
 * non-finite reading for a dash or a shorter sentence. Nothing is kept between calls, so the
 * result depends on the arguments alone.
 */
#include "Heltor/Views/Presenters/BatteryPresenter.h"

#include <algorithm>
#include <cmath>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Presenters/ProcessTableCells.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {

// Charging is tested before plugged in, so a battery that is both reads as charging. The estimate
// appears only while charging or on battery; on the adapter without charging it is ignored, even
// if one was reported.
QString subtitleOf(const BatteryMetrics& b) {
    // A negative or endless estimate is no estimate.
    std::optional<QString> time;
    // An estimate of 0 still counts and is shown; only a missing, non-finite or negative one
    // leaves the text out.
    if (const auto t = finiteOrNone(b.timeRemaining); t && *t >= 0) time = qtext(Formatters::formatDuration(*t));
    if (b.isCharging) return time ? QStringLiteral("Charging · ") + *time + QStringLiteral(" until full") : QStringLiteral("Charging");
    if (b.isPluggedIn) {
        return b.isFullyCharged ? QStringLiteral("Charged · on power adapter") : QStringLiteral("On power adapter · not charging");
    }
    return time ? QStringLiteral("On battery · ") + *time + QStringLiteral(" remaining") : QStringLiteral("On battery");
}

// The adapter's wattage, when known, takes the caption whatever the direction of flow; otherwise
// the caption says which way the power goes. A reading of -12.34 shows as "12.3" with the unit W,
// and no reading shows a dash without a unit.
TileContent powerTile(const BatteryMetrics& b, const QColor& tint) {
    const char* title = b.isCharging ? "Charging Power" : b.isPluggedIn ? "Battery Power" : "Discharge Rate";
    const auto watts = finiteOrNone(b.powerWatts);
    QString caption;
    if (b.adapterWatts) {
        caption = QString::number(*b.adapterWatts) + QStringLiteral(" W adapter");
    } else {
        caption = b.isCharging ? QStringLiteral("going in") : QStringLiteral("coming out");
    }
    // Charging and discharging both read positive.
    return makeTile(title, "bolt", tint, watts ? QString::asprintf("%.1f", std::abs(*watts)) : kDash,
                watts ? std::optional<QString>(QStringLiteral("W")) : std::nullopt, caption);
}

// The figure and the caption fall back separately: the caption needs both capacities, while the
// figure needs only what healthPercent() returns.
TileContent capacityTile(const BatteryMetrics& b, const QColor& tint) {
    const auto health = b.healthPercent();
    const QString caption = b.maxCapacity && b.designCapacity
                                ? QStringLiteral("%1 of %2 mAh").arg(*b.maxCapacity).arg(*b.designCapacity)
                                : QStringLiteral("not reported");
    if (!health) return makeTile("Maximum Capacity", "heart", tint, kDash, std::nullopt, caption);
    // Health is in percent and percentTile takes a fraction, so 87 becomes 0.87.
    const double fraction = static_cast<double>(*health) / 100.0;
    return percentTile("Maximum Capacity", "heart", tint, fraction, caption);
}

// The battery's own temperature wins, and the thermal reading's battery value is used only when
// the first is missing or not finite. The caption is the same for both sources.
TileContent temperatureTile(const BatteryMetrics& b, const ThermalMetrics& thermal) {
    auto celsius = finiteOrNone(b.temperature);
    if (!celsius) celsius = finiteOrNone(thermal.batteryTemperature);
    // Rounding can also yield nothing, so the figure and the unit both test the rounded value: the
    // unit never stands beside a dash.
    const auto whole = celsius ? saturatingRound<int64_t>(*celsius) : std::nullopt;
    return makeTile("Temperature", "thermometer.medium", Tints::caution(), whole ? QString::number(*whole) : kDash,
                whole ? std::optional<QString>(QStringLiteral("°C")) : std::nullopt, QStringLiteral("battery sensor"));
}

// Missing and non-finite figures rank as 0, because a NaN would make the comparisons between
// groups meaningless.
double energyOf(const AppGroup& g) {
    const double mw = g.powerMilliwatts.value_or(0);
    return std::isfinite(mw) ? mw : 0;
}

// One group with a figure is enough, and a figure of 0 counts as measured. An empty list gives
// false, so callers that must tell "not scanned yet" from "not measured" have to check for
// emptiness first.
bool energyMeasured(const std::vector<AppGroup>& groups) {
    return std::any_of(groups.begin(), groups.end(), [](const AppGroup& g) { return g.powerMilliwatts.has_value(); });
}

// The empty list is handled before the measurement test; in the other order a scan still under way
// would be reported as energy not being measured. Both early returns leave `inspects` unset.
TileContent mostEnergyTile(const std::vector<AppGroup>& groups, const QColor& tint) {
    TileContent t = makeTile("Most Energy", "crown", tint, kDash, std::nullopt, QStringLiteral("Reading processes…"));
    // The tile always carries its action; without an app it does nothing.
    t.hasAction = true;
    if (groups.empty()) return t;
    if (!energyMeasured(groups)) {
        // Linux bills no energy to a process: no app can be named.
        t.caption = QStringLiteral("not measured per app on Linux");
        return t;
    }
    const AppGroup* top = topApp(groups, energyOf);
    t.value = PlainText::isolated(top->name);
    t.caption = qtext(Display::power(energyOf(*top))) + QStringLiteral(" · ") + QString::number(top->processCount) +
                QStringLiteral(" processes");
    t.inspects = top->id;
    return t;
}

}  // namespace

BatteryScreenContent presentBatteryScreen(const SystemMetrics& metrics, const std::vector<AppGroup>& groups,
                                          const MetricHistory& chargeHistory) {
    const QColor tint = Tints::tint(HeltorTab::battery);
    BatteryScreenContent c;
    const bool measured = energyMeasured(groups);

    // Filled even when a battery exists; the absence of `hero` is what tells the screen to show
    // it. Before the first scan there are no groups, so the wording for unmeasured energy is used.
    c.noBattery.symbol = "powerplug";
    c.noBattery.title = QStringLiteral("No internal battery");
    c.noBattery.message = measured ? platformText(QStringLiteral(
                                         "This Mac runs on external power. Energy use per app is still measured below."))
                                   : QStringLiteral("This computer runs on external power. The apps below still show "
                                                    "their CPU and memory use.");

    if (const auto& battery = metrics.battery) {
        HeroContent hero;
        hero.tab = HeltorTab::battery;
        hero.title = QStringLiteral("Battery");
        hero.value = {QString::number(battery->percentage), QStringLiteral("%")};
        hero.subtitle = subtitleOf(*battery);
        // History values are multiplied by 100 to fit the axis that ends at 100: a stored 0.8 is
        // drawn at 80. The percentage in the hero's value is written as it comes, without scaling.
        hero.series = {ChartSeries(QStringLiteral("Charge"), tint, chargeHistory, 100)};
        hero.yMax = 100;
        hero.format = chartPercent;
        c.hero = std::move(hero);

        c.tiles.push_back(powerTile(*battery, tint));
        c.tiles.push_back(capacityTile(*battery, tint));
        // A count of 0 is a reading and shows as "0"; only a missing count shows the dash.
        c.tiles.push_back(makeTile("Cycle Count", "arrow.triangle.2.circlepath", tint,
                               battery->cycleCount ? QString::number(*battery->cycleCount) : kDash, std::nullopt,
                               QStringLiteral("full charge cycles")));
        c.tiles.push_back(temperatureTile(*battery, metrics.thermal));
    }
    c.tiles.push_back(mostEnergyTile(groups, tint));

    // A note about unmeasured figures replaces the explanation of macOS energy billing, so the two
    // never appear together.
    if (auto note = unmeasuredFiguresNote(HeltorTab::battery, groups, DiskReadability{})) {
        c.tableNote = std::move(*note);
    } else {
        c.tableNote = platformText(QStringLiteral(
            "Energy is the CPU energy macOS bills to each process. It excludes the display and other components, so "
            "it does not add up to the Mac\u2019s total draw."));
    }
    return c;
}

// Rows keep the order of the input and stop at kShownRows: of seven assertions the first five are
// shown and the other two are dropped without a mention. The text for an empty list is set in any
// case.
AssertionsContent presentAssertions(const std::vector<PowerAssertion>& assertions) {
    AssertionsContent c;
    c.title = platformText(QStringLiteral("Keeping This Mac Awake"));
    c.empty = QStringLiteral("Nothing is preventing sleep.");
    c.source = platformText(QStringLiteral("From macOS power assertions."));
    const std::size_t shown = std::min(assertions.size(), AssertionsContent::kShownRows);
    for (std::size_t i = 0; i < shown; ++i) {
        const PowerAssertion& a = assertions[i];
        c.rows.push_back({qtext(a.processName), qtext(a.kind), qtext(a.reason)});
    }
    return c;
}

}  // namespace heltor
