/*
 * Checks what the GPU tab shows for a computer without a GPU reading, for one that reports fully
 * or in part, and for figures that are not finite. Each test builds system metrics, app groups and
 * a utilization history, passes them to presentGPUScreen and compares the resulting hero, graphics
 * rows and tiles. Utilization enters as a fraction from 0 to 1 and is shown in percent, whereas
 * the apps' GPU figures are percentages already.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Views/Presenters/GPUPresenter.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Views/Presenters/InfoRows.h"
#include "Views/Presenters/MetricTabReadings.h"
#include "support/AppGroups.h"
#include "support/NonFinite.h"

using namespace heltor;
using namespace heltor::testing;

namespace {


// Appends the values as samples two seconds apart, the first one two seconds after the base time,
// so that each has its own later timestamp.
MetricHistory historyOf(std::initializer_list<double> values) {
    MetricHistory h(300);
    double at = 0;
    for (const double v : values) h.append(v, Date::fromUnix(1'700'000'000.0 + (at += 2)));
    return h;
}


}  // namespace

TEST(GPUScreenContent, WithoutAGPUTheScreenSaysSo) {
    const GPUScreenContent c = presentGPUScreen(SystemMetrics::empty(), {}, kNone);
    EXPECT_EQ(c.hero.title, "GPU");
    EXPECT_EQ(c.hero.value, (ValueText{"—", ""}));
    EXPECT_EQ(c.hero.subtitle, "This computer does not report GPU utilization");
    EXPECT_FALSE(c.hero.secondaryValue);
    ASSERT_EQ(c.hero.series.size(), 1u);
    EXPECT_EQ(c.hero.series[0].name, "GPU");
    EXPECT_TRUE(c.hero.series[0].points.empty());
    // The axis stays fixed at 100 percent even with no points to draw.
    EXPECT_EQ(c.hero.yMax, 100);
    EXPECT_TRUE(c.hero.legend.empty());
    // Missing figures read as a dash, but missing dedicated memory is described in words.
    EXPECT_EQ(c.graphics, infoRows({{"Model", "—"}, {"Cores", "—"}, {"Memory in use", "—"}, {"Dedicated VRAM", "None, unified memory"}}));
    EXPECT_FALSE(c.graphicsNote.contains("Apple"));

    for (const TileContent& t : c.tiles) {
        EXPECT_EQ(t.value, "—") << t.title.toStdString();
        EXPECT_EQ(t.unit, std::nullopt) << t.title.toStdString();
        EXPECT_EQ(t.meter, std::nullopt) << t.title.toStdString();
    }
    EXPECT_EQ(tileNamed(c, "GPU Memory").caption, "in use by the GPU driver");
    EXPECT_EQ(tileNamed(c, "Average").caption, "over the chart above");
    EXPECT_EQ(tileNamed(c, "Temperature").caption, "sensor not exposed on this computer");
    EXPECT_EQ(tileNamed(c, "Temperature").tint, Tints::caution());
}

TEST(GPUScreenContent, AReportingGPU) {
    SystemMetrics m = withGPU(0.427);
    m.gpu.coreCount = 32;
    // The history holds fractions while the chart plots percent, so the last sample, 0.6, becomes
    // the point 60.
    const GPUScreenContent c = presentGPUScreen(m, {}, historyOf({0.2, 0.4, 0.6}));
    EXPECT_EQ(c.hero.value, (ValueText{"43", "%"}));
    EXPECT_EQ(c.hero.subtitle, "AMD GPU 1002:73ff (amdgpu) · 32 cores");
    EXPECT_DOUBLE_EQ(c.hero.series[0].points.back().value, 60);
    // The chart's formatter takes a percentage and cuts the decimals, so 42.7 reads 42%, whereas
    // the hero value rounds 0.427 to 43.
    EXPECT_EQ(c.hero.format(42.7), "42%");
    EXPECT_EQ(c.graphics, infoRows({{"Model", "AMD GPU 1002:73ff (amdgpu)"},
                                    {"Cores", "32"},
                                    {"Memory in use", "1.5 GB"},
                                    {"Dedicated VRAM", "8 GB"}}));
    EXPECT_EQ(tileNamed(c, "GPU Memory").value, "1.50");
    EXPECT_EQ(tileNamed(c, "GPU Memory").unit, "GB");
    const TileContent& average = tileNamed(c, "Average");
    EXPECT_EQ(average.value, "40");
    EXPECT_EQ(average.unit, "%");
    // The mean of 0.2, 0.4 and 0.6 is 0.4: the tile prints it as 40 percent, while its meter keeps
    // the fraction.
    EXPECT_NEAR(*average.meter, 0.4, 1e-12);
    // 48.5 rounds half away from zero.
    EXPECT_EQ(tileNamed(c, "Temperature").value, "49");
    EXPECT_EQ(tileNamed(c, "Temperature").unit, "°C");
    EXPECT_EQ(tileNamed(c, "Temperature").caption, "GPU sensors average");

    // Utilisation without a model or a core count.
    SystemMetrics bare = SystemMetrics::empty();
    bare.gpu.utilization = 0.05;
    const GPUScreenContent b = presentGPUScreen(bare, {}, kNone);
    EXPECT_EQ(b.hero.value, (ValueText{"5", "%"}));
    // With no model to name, the subtitle falls back to the plain word GPU and adds no core count.
    EXPECT_EQ(b.hero.subtitle, "GPU");
}

TEST(GPUScreenContent, FiguresThatAreNotNumbersReadAsADash) {
    SystemMetrics m = withGPU(kNaN);
    m.thermal.gpuTemperature = std::numeric_limits<double>::infinity();
    const GPUScreenContent c = presentGPUScreen(m, {usingGPU("a", "Alpha", kNaN)}, historyOf({kNaN, 0.3, 0.5}));
    EXPECT_EQ(c.hero.value, (ValueText{"—", ""}));
    // The model is still named when the utilization is unusable, since the two are independent.
    EXPECT_EQ(c.hero.subtitle, "AMD GPU 1002:73ff (amdgpu)");
    EXPECT_EQ(tileNamed(c, "Temperature").value, "—");
    EXPECT_EQ(tileNamed(c, "Temperature").caption, "sensor not exposed on this computer");
    // A value that is no number is no reading: the mean of the others.
    EXPECT_EQ(tileNamed(c, "Average").value, "40");
    EXPECT_EQ(tileNamed(c, "Busiest App").value, "—");
    // With no usable sample left there is no average at all, rather than an average of 0.
    EXPECT_FALSE(gpuAverage(historyOf({kNaN})));
}

// An app counts as busy only above 0.05 percent. Just over that, 0.06 prints as 0.1% after
// rounding to one decimal, so a shown app never reads 0.0%.
TEST(GPUScreenContent, TheBusiestAppUsesMoreThanAHairOfGPUTime) {
    const std::vector<BusiestAppCase> cases = {
        {"no groups", {}, "—", "no app using the GPU now", std::nullopt},
        {"no figures", {usingGPU("a", "Alpha", std::nullopt)}, "—", "no app using the GPU now", std::nullopt},
        {"exactly 0.05 is idle", {usingGPU("a", "Alpha", 0.05)}, "—", "no app using the GPU now", std::nullopt},
        {"just above", {usingGPU("a", "Alpha", 0.06)}, "\u2068Alpha\u2069", "0.1% of GPU time", "a"},
        {"a tie: the first listed",
         {usingGPU("a", "Alpha", std::nullopt), usingGPU("b", "Beta", 37.5), usingGPU("c", "Gamma", 37.5)},
         "\u2068Beta\u2069", "37.5% of GPU time", "b"},
    };
    // The metrics are empty here, so the tile depends on the app groups alone and works without a
    // reading for the whole GPU.
    expectBusiestAppTiles(cases, "Busiest App",
                          [](const auto& groups) { return presentGPUScreen(SystemMetrics::empty(), groups, kNone); });
}
