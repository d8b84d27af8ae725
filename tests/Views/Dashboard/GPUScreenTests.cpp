#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>

#include <cmath>
#include <limits>

#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Components/ProcessTable.h"
#include "Heltor/Views/Dashboard/GPUScreen.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Views/Dashboard/InfoRows.h"
#include "Views/Dashboard/ScreenTesting.h"
#include "Views/ScreenRig.h"
#include "support/AppGroups.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

constexpr uint64_t MiB = 1024 * 1024;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A laptop's discrete GPU as the DRM driver reports it.
SystemMetrics withGPU(std::optional<double> utilization, double at = 0) {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromUnix(1'700'000'000.0 + at);
    m.gpu.utilization = utilization;
    m.gpu.model = "AMD GPU 1002:73ff (amdgpu)";
    m.gpu.vramUsed = 1536 * MiB;
    m.gpu.vramTotal = 8192 * MiB;
    m.thermal.gpuTemperature = 48.5;
    return m;
}

MetricHistory historyOf(std::initializer_list<double> values) {
    MetricHistory h(300);
    double at = 0;
    for (const double v : values) h.append(v, Date::fromUnix(1'700'000'000.0 + (at += 2)));
    return h;
}

AppGroup usingGPU(const std::string& id, const std::string& name, std::optional<double> gpu) {
    AppGroup g = app(id, name, 1);
    g.gpuPercent = gpu;
    return g;
}


const MetricHistory kNone(300);

// A scan that measured GPU time, as the rig's scans do not.
void scanWithGPUTime(ScreenRig& rig, std::vector<AppGroup> groups) {
    hub::FullSnapshot s;
    s.timestamp = Date::fromUnix(1'700'000'300.0);
    for (const AppGroup& g : groups) s.totalProcessCount += g.processCount;
    s.hasGPUAttribution = true;
    s.appGroups = std::move(groups);
    rig.f.processes->setSnapshot(std::move(s));
    bool done = false;
    rig.state.refreshProcesses([&] { done = true; });
    pumpMainThreadUntil([&] { return done; });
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
    EXPECT_EQ(c.hero.yMax, 100);
    EXPECT_TRUE(c.hero.legend.empty());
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
    EXPECT_EQ(tileNamed(c, "Temperature").tint, Theme::caution());
}

TEST(GPUScreenContent, AReportingGPU) {
    SystemMetrics m = withGPU(0.427);
    m.gpu.coreCount = 32;
    const GPUScreenContent c = presentGPUScreen(m, {}, historyOf({0.2, 0.4, 0.6}));
    EXPECT_EQ(c.hero.value, (ValueText{"43", "%"}));
    EXPECT_EQ(c.hero.subtitle, "AMD GPU 1002:73ff (amdgpu) · 32 cores");
    EXPECT_DOUBLE_EQ(c.hero.series[0].points.back().value, 60);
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
    EXPECT_EQ(b.hero.subtitle, "GPU");
}

TEST(GPUScreenContent, FiguresThatAreNotNumbersReadAsADash) {
    SystemMetrics m = withGPU(kNaN);
    m.thermal.gpuTemperature = std::numeric_limits<double>::infinity();
    const GPUScreenContent c = presentGPUScreen(m, {usingGPU("a", "Alpha", kNaN)}, historyOf({kNaN, 0.3, 0.5}));
    EXPECT_EQ(c.hero.value, (ValueText{"—", ""}));
    EXPECT_EQ(c.hero.subtitle, "AMD GPU 1002:73ff (amdgpu)");
    EXPECT_EQ(tileNamed(c, "Temperature").value, "—");
    EXPECT_EQ(tileNamed(c, "Temperature").caption, "sensor not exposed on this computer");
    // A value that is no number is no reading: the mean of the others.
    EXPECT_EQ(tileNamed(c, "Average").value, "40");
    EXPECT_EQ(tileNamed(c, "Busiest App").value, "—");
    EXPECT_FALSE(gpuAverage(historyOf({kNaN})));
}

TEST(GPUScreenContent, TheBusiestAppUsesMoreThanAHairOfGPUTime) {
    struct Case {
        const char* name;
        std::vector<AppGroup> groups;
        QString value;
        QString caption;
        std::optional<std::string> inspects;
    };
    const std::vector<Case> cases = {
        {"no groups", {}, "—", "no app using the GPU now", std::nullopt},
        {"no figures", {usingGPU("a", "Alpha", std::nullopt)}, "—", "no app using the GPU now", std::nullopt},
        {"exactly 0.05 is idle", {usingGPU("a", "Alpha", 0.05)}, "—", "no app using the GPU now", std::nullopt},
        {"just above", {usingGPU("a", "Alpha", 0.06)}, "\u2068Alpha\u2069", "0.1% of GPU time", "a"},
        {"a tie: the first listed",
         {usingGPU("a", "Alpha", std::nullopt), usingGPU("b", "Beta", 37.5), usingGPU("c", "Gamma", 37.5)},
         "\u2068Beta\u2069", "37.5% of GPU time", "b"},
    };
    for (const Case& c : cases) {
        const TileContent t = tileNamed(presentGPUScreen(SystemMetrics::empty(), c.groups, kNone), "Busiest App");
        EXPECT_EQ(t.value, c.value) << c.name;
        EXPECT_EQ(t.caption, c.caption) << c.name;
        EXPECT_EQ(t.inspects, c.inspects) << c.name;
    }
}

TEST(GPUScreen, WithoutAGPUShowsTheUnavailableState) {
    ScreenRig rig;
    std::unique_ptr<QWidget> made(makeScreen(HeltorTab::gpu, rig.context));
    auto* host = qobject_cast<InspectorHost*>(made.get());
    ASSERT_NE(host, nullptr);
    auto* screen = qobject_cast<MetricScreen*>(host->content());
    ASSERT_NE(screen, nullptr);
    host->resize(1120, 740);
    host->show();
    // This machine's shape: readings with no GPU figure at all.
    for (int i = 0; i < 5; ++i) {
        SystemMetrics m = SystemMetrics::empty();
        m.timestamp = Date::fromUnix(1'700'000'000.0 + 2 * i);
        rig.state.updateMetrics(m);
    }
    QApplication::processEvents();
    HeroView* hero = screen->page()->hero();
    EXPECT_EQ(hero->value()->value(), "—");
    EXPECT_EQ(hero->subtitle()->text(), "This computer does not report GPU utilization");
    const auto tree = accessibleTree(screen);
    const AccessibleNode* chart = findAccessible(tree, QAccessible::Chart, "GPU");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->value, "Collecting readings…");
    EXPECT_EQ(screen->side<InfoPanel>()->row("Dedicated VRAM")->row().value, "None, unified memory");
    EXPECT_EQ(screen->page()->tiles()[1]->accessibleName(), "Average");

    // A GPU starts reporting: the figures follow in place.
    rig.state.updateMetrics(withGPU(0.30, 20));
    rig.state.updateMetrics(withGPU(0.50, 22));
    QApplication::processEvents();
    EXPECT_EQ(hero->value()->value(), "50");
    EXPECT_EQ(hero->subtitle()->text(), "AMD GPU 1002:73ff (amdgpu)");
    EXPECT_EQ(screen->side<InfoPanel>()->row("Dedicated VRAM")->row().value, "8 GB");

    // The busiest tile inspects the app using the GPU.
    rig.scan(inScanOrder({usingGPU("org.blender.Blender", "Blender", 61.2), usingGPU("b", "Beta", 2)}));
    QApplication::processEvents();
    StatTile* busiest = screen->page()->tiles().back();
    EXPECT_EQ(busiest->accessibleLabel(), "Busiest App, \u2068Blender\u2069, 61.2% of GPU time");
    click(busiest, busiest->rect().center());
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "org.blender.Blender");
}

TEST(GPUScreen, TheHeroChartPanelAndTilesAreReadableByName) {
    ScreenRig rig;
    MetricScreen screen(rig.context, gpuScreen());
    rig.state.updateMetrics(withGPU(0.30, 0));
    rig.state.updateMetrics(withGPU(0.427, 2));
    screen.resize(1120, 740);
    screen.show();
    QApplication::processEvents();
    const auto tree = accessibleTree(&screen);
    QAccessibleInterface* hero = QAccessible::queryAccessibleInterface(screen.page()->hero()->valueElement());
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->text(QAccessible::Value), "43 %");
    const AccessibleNode* chart = findAccessible(tree, QAccessible::Chart, "GPU");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->value, "GPU 42%");
    const AccessibleNode* memory = findAccessible(tree, QAccessible::StaticText, "Memory in use");
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->value, "1.5 GB");
    const AccessibleNode* average = findAccessible(tree, QAccessible::Grouping, "Average");
    ASSERT_NE(average, nullptr);
    bool readsValue = false;
    for (const AccessibleNode& n : descendants(*average)) readsValue |= n.name.contains("36") || n.value.contains("36");
    EXPECT_TRUE(readsValue) << "the tile's value (36 %) is readable";
}

TEST(GPUScreen, WritesLightAndDarkScreenshots) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (const bool laptop : {true, false}) {
            ScreenRig rig;
            for (int i = 0; i < 90; ++i) {
                const double wave = 0.35 + 0.25 * std::sin(i / 6.0) + (i > 60 ? 0.25 : 0);
                SystemMetrics m = laptop ? withGPU(wave, i * 2) : SystemMetrics::empty();
                m.timestamp = Date::fromUnix(1'700'000'000.0 + i * 2);
                rig.state.updateMetrics(m);
            }
            auto groups = sampleAppGroups();
            if (laptop) {
                groups[0].gpuPercent = 38.4;
                groups[0].processes[0].gpuPercent = 30.1;
                groups[0].processes[2].gpuPercent = 8.3;
                groups[1].gpuPercent = 0;
                groups[2].gpuPercent = 6.1;
                groups[2].processes[1].gpuPercent = 6.1;
                groups[3].gpuPercent = 0.2;
                scanWithGPUTime(rig, groups);
            } else {
                rig.scan(groups);
            }
            MetricScreen screen(rig.context, gpuScreen());
            screen.setPalette(Theme::palette(appearance));
            screen.resize(1120, 760);
            screen.show();
            QApplication::processEvents();
            writeScreenshot(&screen, laptop ? "gpu-screen-laptop" : "gpu-screen-vm", appearance);
        }
    }
}
