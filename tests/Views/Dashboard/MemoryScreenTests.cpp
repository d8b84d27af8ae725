/*
 * Drives the memory screen with made-up readings and checks what comes out. Readings go into the
 * rig's state through updateMetrics and app groups through scan, and processEvents then lets the
 * screen catch up before anything is looked at. The first test reads the screen through its
 * accessible tree and clicks a tile; the second draws the screen for two memory shapes in both
 * appearances and writes the pictures out.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Components/ProcessTable.h"
#include "Heltor/Views/Dashboard/FigureElement.h"
#include "Heltor/Views/Dashboard/MemoryScreen.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Design/Panels.h"
#include "ScreenTesting.h"
#include "Views/Presenters/MetricTabReadings.h"
#include "Views/ScreenRig.h"
#include "support/AppGroups.h"
#include "support/PrintQString.h"

using namespace heltor;
using namespace heltor::testing;

TEST(MemoryScreen, ShowsTheReadingsReadablyAndTheLargestAppTileInspects) {
    ScreenRig rig;
    MetricScreen view(rig.context, memoryScreen());
    MetricScreen* screen = &view;
    QWidget* host = &view;
    host->resize(1120, 740);
    host->show();
    QApplication::processEvents();

    for (int i = 0; i < 2; ++i) {
        SystemMetrics m = SystemMetrics::empty();
        m.timestamp = Date::fromUnix(1'700'000'000.0 + 2 * i);
        m.memory = laptopMemory();
        rig.state.updateMetrics(m);
    }
    rig.scan(sampleAppGroups(), 3);
    QApplication::processEvents();

    // Read once the events have run, so the lookups below all search one state of the screen.
    const auto nodes = accessibleTree(host);
    QAccessibleInterface* hero = QAccessible::queryAccessibleInterface(screen->page()->hero()->valueElement());
    EXPECT_EQ(hero->text(QAccessible::Name), "Memory, 9.29 GB");
    const AccessibleNode* chart = findAccessible(nodes, QAccessible::Chart, "Memory");
    // Asserted rather than expected, because the next line dereferences it.
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->value.startsWith("Used 9.29 GB, Swap 700")) << chart->value.toStdString();
    const AccessibleNode* bar = findAccessible(nodes, QAccessible::Chart, "By Type");
    ASSERT_NE(bar, nullptr);
    // The shares add up to 46 + 7 + 3 + 31 = 87, so the named types need not fill the bar.
    EXPECT_EQ(bar->value, "App 46%, Wired 7%, Compressed 3%, Cached files 31%");
    EXPECT_NE(findAccessible(nodes, QAccessible::StaticText, "Wired, 1.2 GB, 7%"), nullptr);
    // A tile without an action is a group whose parts speak for themselves.
    const AccessibleNode* pressure = findAccessible(nodes, QAccessible::Grouping, "Pressure");
    ASSERT_NE(pressure, nullptr);
    // Searching only below the tile keeps a "Normal" elsewhere on the screen from passing the
    // check.
    const auto parts = descendants(*pressure);
    EXPECT_NE(findAccessible(parts, QAccessible::StaticText, "Normal"), nullptr);
    EXPECT_NE(findAccessible(parts, QAccessible::StaticText, "38% · 62% available, as the kernel reports it"), nullptr);
    const auto meters = withRole(parts, QAccessible::ProgressBar);
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_EQ(meters.front().value, "38 percent");
    // The largest app is Code (900 MB over three processes); its tile is one button.
    const AccessibleNode* top = findAccessible(nodes, QAccessible::Button, "Largest App, \u2068Code\u2069, 900 MB · 3 processes");
    ASSERT_NE(top, nullptr);
    // The pressure's level gives its tile another tint, so the row was made anew.
    StatTile* largest = screen->page()->tiles().back();
    click(largest, largest->rect().center());
    // The selection lives in the rig's state, so the click shows there although this screen stands
    // without an inspector around it.
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "code.desktop");
}

namespace {

// A laptop: 16 GB with swap and compressed memory; this VM: 8 GB, no swap, nothing compressed.
void feed(ScreenRig& rig, const MemoryMetrics& shape, bool swaps) {
    for (int i = 0; i < 120; ++i) {
        SystemMetrics m = SystemMetrics::empty();
        m.timestamp = Date::fromUnix(1'700'000'000.0 + 2.0 * i);
        m.memory = shape;
        // A swing of at most 6% either way, raised by 8 points after reading 90. At i = 91 the
        // sine is about 0.91, so used is about 1.135 times the shape's figure.
        const double wave = std::sin(i / 11.0) * 0.06 + (i > 90 ? 0.08 : 0);
        m.memory.used = static_cast<uint64_t>(static_cast<double>(shape.used) * (1 + wave));
        if (swaps) m.memory.swapUsed = static_cast<uint64_t>(static_cast<double>(shape.swapUsed) * (i > 60 ? 1.0 : 0.6));
        rig.state.updateMetrics(m);
    }
    rig.scan(sampleAppGroups(), 14);
}

}  // namespace

TEST(MemoryScreen, WritesLightAndDarkScreenshots) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (const bool laptop : {true, false}) {
            // A fresh rig for each picture keeps one shape's history out of the next one's chart.
            ScreenRig rig;
            feed(rig, laptop ? laptopMemory() : vmMemory(), laptop);
            MetricScreen screen(rig.context, memoryScreen());
            screen.setPalette(Theme::palette(appearance));
            screen.resize(1120, 760);
            screen.show();
            QApplication::processEvents();
            // The type panel fits its content into the hero row.
            MemoryTypePanel* types = screen.side<MemoryTypePanel>();
            // In a panel 200 high, the note's last pixel row may be 192 at most.
            EXPECT_LE(types->note()->geometry().bottom(), types->height() - 8);
            writeScreenshot(&screen, laptop ? "memory-screen-laptop" : "memory-screen-vm", appearance);
        }
    }
}
