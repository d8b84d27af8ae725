/*
 * Drives the GPU screen with made-up readings and scans, then checks what it shows and what a
 * screen reader can find on it. Each test feeds a ScreenRig through updateMetrics and a scan, lets
 * Qt process its events, and reads the hero, chart, panel and tiles. The first test goes from no
 * GPU to a reporting one on a single screen, the second checks accessible names and values, and
 * the last writes pictures without checking them.
 */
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
#include "Views/Dashboard/ScreenTesting.h"
#include "Views/Presenters/MetricTabReadings.h"
#include "Views/ScreenRig.h"
#include "support/AppGroups.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// A scan that measured GPU time, as the rig's scans do not.
void scanWithGPUTime(ScreenRig& rig, std::vector<AppGroup> groups) {
    hub::FullSnapshot s;
    s.timestamp = Date::fromUnix(1'700'000'300.0);
    // Summed before the groups are moved into the snapshot below; after the move there would be
    // nothing left to count.
    for (const AppGroup& g : groups) s.totalProcessCount += g.processCount;
    s.hasGPUAttribution = true;
    s.appGroups = std::move(groups);
    rig.f.processes->setSnapshot(std::move(s));
    bool done = false;
    rig.state.refreshProcesses([&] { done = true; });
    // The scan answers through the callback while the main thread is pumped, so callers can use
    // its result as soon as this returns.
    pumpMainThreadUntil([&] { return done; });
}

}  // namespace

// Made through makeScreen, so the metric screen sits in its InspectorHost as it does for the tab.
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
    // The same pointer is read again after the GPU appears, so the later checks hold for the hero
    // updated in place, not for a new one.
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
    // The hero follows the latest reading, 0.50, and not the average of 0.30 and 0.50, which would
    // be 40.
    EXPECT_EQ(hero->value()->value(), "50");
    EXPECT_EQ(hero->subtitle()->text(), "AMD GPU 1002:73ff (amdgpu)");
    EXPECT_EQ(screen->side<InfoPanel>()->row("Dedicated VRAM")->row().value, "8 GB");

    // The busiest tile inspects the app using the GPU.
    rig.scan(inScanOrder({usingGPU("org.blender.Blender", "Blender", 61.2), usingGPU("b", "Beta", 2)}));
    QApplication::processEvents();
    StatTile* busiest = screen->page()->tiles().back();
    // U+2068 and U+2069 isolate the app's name, so a name in right-to-left script cannot reorder
    // the figure beside it.
    EXPECT_EQ(busiest->accessibleLabel(), "Busiest App, \u2068Blender\u2069, 61.2% of GPU time");
    click(busiest, busiest->rect().center());
    // The selection holds the group's id, not the name shown on the tile.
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
    // The latest reading is 42.7%. The hero says 43 and the chart below says 42, so the two turn
    // the fraction into a whole number differently, and both results are pinned here.
    EXPECT_EQ(hero->text(QAccessible::Name), "GPU, 43 %");
    const AccessibleNode* chart = findAccessible(tree, QAccessible::Chart, "GPU");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->value, "GPU 42%");
    EXPECT_NE(findAccessible(tree, QAccessible::StaticText, "Memory in use, 1.5 GB"), nullptr);
    const AccessibleNode* average = findAccessible(tree, QAccessible::Grouping, "Average");
    ASSERT_NE(average, nullptr);
    bool readsValue = false;
    // The average is (30 + 42.7) / 2 = 36.35, shown as 36. It may stand in the name or the value
    // of any element inside the tile.
    for (const AccessibleNode& n : descendants(*average)) readsValue |= n.name.contains("36") || n.value.contains("36");
    EXPECT_TRUE(readsValue) << "the tile's value (36 %) is readable";
}

TEST(GPUScreen, WritesLightAndDarkScreenshots) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (const bool laptop : {true, false}) {
            // A new rig for each picture, so the readings of one machine do not run on into the
            // next.
            ScreenRig rig;
            for (int i = 0; i < 90; ++i) {
                // Swings between 0.10 and 0.60 and rises by 0.25 for the last 29 readings, up to
                // 0.85 at most, so it stays within the 0 to 1 range.
                const double wave = 0.35 + 0.25 * std::sin(i / 6.0) + (i > 60 ? 0.25 : 0);
                SystemMetrics m = laptop ? withGPU(wave, i * 2) : SystemMetrics::empty();
                m.timestamp = Date::fromUnix(1'700'000'000.0 + i * 2);
                rig.state.updateMetrics(m);
            }
            auto groups = sampleAppGroups();
            if (laptop) {
                // The group's figure is the sum of its processes: 30.1 + 8.3 = 38.4, and 6.1 for
                // the third group. Keep them in step, and keep enough sample groups and processes
                // for these fixed indexes.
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
            // Made after the readings and the scan, so it has to draw what the state already
            // holds, unlike the first test, where they arrive while it is open.
            MetricScreen screen(rig.context, gpuScreen());
            screen.setPalette(Theme::palette(appearance));
            screen.resize(1120, 760);
            screen.show();
            QApplication::processEvents();
            writeScreenshot(&screen, laptop ? "gpu-screen-laptop" : "gpu-screen-vm", appearance);
        }
    }
}
