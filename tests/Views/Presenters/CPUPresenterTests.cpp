/*
 * Hands made-up readings, app groups and histories to presentCPUScreen and compares the content
 * that comes back: the hero figure with its chart, the per-core list and the tiles. No sensor is
 * read and nothing is drawn, so a failure here points at the wording or the arithmetic of the
 * presenter. The histories feed only the chart checks, while the reading and the app groups feed
 * the figures and captions. Tiles are looked up by title, so these tests do not fix their order.
 */
#include <gtest/gtest.h>

#include "Heltor/Views/Presenters/CPUPresenter.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Views/Presenters/MetricTabReadings.h"
#include "support/AppGroups.h"

using namespace heltor;
using namespace heltor::testing;

TEST(CPUScreenContent, BeforeTheFirstReadingAndScan) {
    const MetricHistory none(300);
    const CPUScreenContent c = presentCPUScreen(SystemMetrics::empty(), {}, none, none);
    EXPECT_EQ(c.hero.value, (ValueText{"0", "%"}));
    EXPECT_EQ(c.hero.subtitle, "Unavailable · 0 cores");
    EXPECT_FALSE(c.hero.secondaryValue);
    EXPECT_EQ(c.hero.series.size(), 2u);
    EXPECT_TRUE(c.hero.series[0].points.empty());
    EXPECT_EQ(c.hero.yMax, 100);
    EXPECT_TRUE(c.cores.cores.empty());
    const TileContent& load = tileNamed(c, "Load Average");
    EXPECT_EQ(load.value, "0.00");
    // The empty reading has 0 cores, and 0 divided by 0 would be NaN, which equals nothing; the
    // meter is 0.0 because the divisor is at least 1.
    EXPECT_EQ(load.meter, 0.0);
}

TEST(CPUScreenContent, HeroTilesAndCores) {
    MetricHistory total(300), user(300);
    total.append(0.30, Date::fromUnix(1'700'000'000.0));
    user.append(0.20, Date::fromUnix(1'700'000'000.0));
    const auto groups = inScanOrder({app("a", "Alpha", 30, 10, 3), app("b", "Beta", 30, 5, 2), app("c", "Gamma", 1)});
    const CPUScreenContent c = presentCPUScreen(cpuReading(0.423, 0.3), groups, total, user);
    EXPECT_EQ(c.hero.value, (ValueText{"42", "%"}));
    EXPECT_EQ(c.hero.subtitle, "AMD Ryzen 7 7840U · 8 cores");
    EXPECT_EQ(c.hero.series[0].name, "Total");
    // The histories hold fractions and the chart plots percent, so the 0.30 appended above comes
    // out as 30.
    EXPECT_EQ(c.hero.series[0].points.front().value, 30);
    EXPECT_EQ(c.hero.series[1].name, "User");
    // The chart's label cuts the decimals off instead of rounding: 42.7 reads 42%, not 43%.
    EXPECT_EQ(c.hero.format(42.7), "42%");
    EXPECT_EQ(c.hero.legend.size(), 2u);

    EXPECT_EQ(tileNamed(c, "User").value, "30");
    EXPECT_EQ(tileNamed(c, "System").value, "12");
    EXPECT_EQ(tileNamed(c, "Load Average").caption, "5 min 0.90 · 15 min 0.50");
    // The meter is the one-minute load per core: 1.25 over 8 cores is 0.15625.
    EXPECT_DOUBLE_EQ(*tileNamed(c, "Load Average").meter, 1.25 / 8);
    // Two apps share the highest figure: the first listed wins.
    EXPECT_EQ(tileNamed(c, "Busiest App").value, "\u2068Alpha\u2069");
    EXPECT_EQ(tileNamed(c, "Busiest App").caption, "30.0% · 3 processes");
    EXPECT_EQ(tileNamed(c, "Busiest App").inspects, "a");

    ASSERT_EQ(c.cores.cores.size(), 8u);
    EXPECT_EQ(c.cores.cores[3].help, "Core 4 (performance): 100%");
    EXPECT_EQ(c.cores.split, "0 efficiency · 8 performance");

    // A one-core (or zero-core) reading divides the load by 1.
    SystemMetrics single = cpuReading(0.5, 0.2);
    single.cpu.totalCores = 0;
    single.cpu.loadAverage1Min = 0.5;
    const CPUScreenContent one = presentCPUScreen(single, {}, total, user);
    EXPECT_DOUBLE_EQ(*tileNamed(one, "Load Average").meter, 0.5);
}

TEST(CPUScreenContent, TheTemperatureTile) {
    struct Case {
        std::optional<double> celsius;
        std::optional<int64_t> fan;
        const char* state;
        QString value;
        std::optional<QString> unit;
        QString caption;
    };
    // A fan at 0 and a fan with no reading are different cases: 0 says "fan off", while nullopt
    // drops the fan from the caption. With no temperature the fan speed is not shown either, even
    // when there is one. Degrees are rounded, so 61.6 reads 62.
    const std::vector<Case> cases = {
        {61.6, 2300, "Warm", "62", "°C", "fan 2300 rpm · thermal warm"},
        {40.2, 0, "Normal", "40", "°C", "fan off · thermal normal"},
        {40.2, std::nullopt, "Normal", "40", "°C", "thermal normal"},
        {std::nullopt, 2300, "Normal", "—", std::nullopt, "sensor not exposed on this computer"},
    };
    const MetricHistory none(300);
    for (const Case& c : cases) {
        SystemMetrics m = cpuReading(0.1, 0.1);
        m.thermal.cpuTemperature = c.celsius;
        m.thermal.fanRPM = c.fan;
        m.thermal.stateLabel = c.state;
        const CPUScreenContent content = presentCPUScreen(m, {}, none, none);
        const TileContent& t = tileNamed(content, "Temperature");
        EXPECT_EQ(t.value, c.value) << c.caption.toStdString();
        EXPECT_EQ(t.unit, c.unit) << c.caption.toStdString();
        EXPECT_EQ(t.caption, c.caption);
        // The tint does not follow the thermal state: it is the same for Warm, for Normal and for
        // a missing sensor.
        EXPECT_EQ(t.tint, Tints::caution());
    }
}
