/*
 * Drives the disk screen through a real widget, with made-up disk readings and app groups fed into
 * the rig's state. One test reads results back through the accessibility tree and clicks a tile to
 * see which app becomes inspected; the other renders two disk profiles in both appearances and
 * checks that a note fits its panel. Each test pumps the Qt event loop after feeding or showing,
 * before it looks at the widgets. The rig is declared before the screen that uses its context, so
 * it is destroyed after it.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Components/ProcessTable.h"
#include "Heltor/Views/Dashboard/DiskScreen.h"
#include "Heltor/Views/Dashboard/FigureElement.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "ScreenTesting.h"
#include "Views/Presenters/MetricTabReadings.h"
#include "Views/ScreenRig.h"
#include "support/AppGroups.h"
#include "support/PrintQString.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// Decimal, 10^9 bytes. The ull suffix keeps products such as 62 * GB in 64 bits, since they
// overflow a 32-bit int.
constexpr uint64_t GB = 1000ull * 1000 * 1000;

}  // namespace

TEST(DiskScreen, ShowsTheReadingsReadablyAndTheBusiestWriterTileInspects) {
    ScreenRig rig;
    MetricScreen view(rig.context, diskScreen());
    MetricScreen* screen = &view;
    QWidget* host = &view;
    host->resize(1120, 740);
    host->show();
    QApplication::processEvents();

    for (int i = 0; i < 2; ++i) {
        SystemMetrics m = SystemMetrics::empty();
        m.timestamp = Date::fromUnix(1'700'000'000.0 + 2 * i);
        m.disk = laptopDisk();
        rig.state.updateMetrics(m);
    }
    // Apps that write nothing: the tile leads nowhere.
    rig.scan(sampleAppGroups(), 3);
    QApplication::processEvents();
    StatTile* busiest = screen->page()->tiles().back();
    EXPECT_EQ(busiest->accessibleLabel(), "Busiest Writer, —, nothing writing now");
    click(busiest, busiest->rect().center());
    EXPECT_EQ(rig.state.selection().inspectedAppID(), std::nullopt);

    auto groups = sampleAppGroups();
    groups[3].writeBytesPerSec = 4'200'000;
    rig.scan(groups, 3);
    QApplication::processEvents();

    // Taken only after the second scan's events have run. The AccessibleNode pointers below are
    // looked up in this snapshot, so it has to outlive them.
    const auto nodes = accessibleTree(host);
    QAccessibleInterface* hero = QAccessible::queryAccessibleInterface(screen->page()->hero()->valueElement());
    EXPECT_EQ(hero->text(QAccessible::Name), "Disk, 88.50 GB");
    const AccessibleNode* chart = findAccessible(nodes, QAccessible::Chart, "Disk");
    // ASSERT rather than EXPECT, because the next line dereferences the pointer; a miss ends the
    // test instead of crashing it.
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->value.startsWith("Read 1.5 MB/s, Write 250.0 kB/s")) << chart->value.toStdString();
    const AccessibleNode* meter = findAccessible(nodes, QAccessible::ProgressBar, "Used");
    ASSERT_NE(meter, nullptr);
    // Used over used plus available: 405.5 / (405.5 + 88.5) = 0.8208, shown as 82.
    EXPECT_EQ(meter->value, "82 percent");
    for (const char* figure : {"Used, 405.5 GB", "Available, 88.5 GB", "Full, 82%"}) {
        EXPECT_NE(findAccessible(nodes, QAccessible::StaticText, QString::fromUtf8(figure)), nullptr) << figure;
    }
    const AccessibleNode* reading = findAccessible(nodes, QAccessible::Grouping, "Reading");
    ASSERT_NE(reading, nullptr);
    // Searching only below the "Reading" group proves that the figure belongs to that tile; the
    // chart's value carries the same rate.
    EXPECT_NE(findAccessible(descendants(*reading), QAccessible::StaticText, "1.5 MB/s"), nullptr);

    busiest = screen->page()->tiles().back();
    // U+2068 and U+2069 isolate the app name's text direction, so a right-to-left name cannot
    // reorder the rate and process count after it.
    const QString label = QStringLiteral("Busiest Writer, \u2068") + QString::fromStdString(groups[3].name) + "\u2069, 4.2 MB/s · " +
                          QString::number(groups[3].processCount) + " processes";
    EXPECT_NE(findAccessible(nodes, QAccessible::Button, label), nullptr) << label.toStdString();
    click(busiest, busiest->rect().center());
    EXPECT_EQ(rig.state.selection().inspectedAppID(), groups[3].id);
}

TEST(DiskScreen, WritesLightAndDarkScreenshots) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (const bool laptop : {true, false}) {
            ScreenRig rig;
            // A laptop's NVMe disk, busy now and then; this VM's small virtual disk, mostly quiet.
            for (int i = 0; i < 150; ++i) {
                SystemMetrics m = SystemMetrics::empty();
                m.timestamp = Date::fromUnix(1'700'000'000.0 + 2.0 * i);
                m.disk = laptopDisk();
                if (!laptop) {
                    m.disk.totalSpace = 62 * GB;
                    m.disk.freeSpace = 21 * GB + 400'000'000;
                    // Derived so that used and free add up to the total: 62 - 21.4 = 40.6 GB.
                    m.disk.usedSpace = m.disk.totalSpace - m.disk.freeSpace;
                    m.disk.readToday = 900'000'000;
                    m.disk.writtenToday = 2 * GB;
                }
                // Read bursts last 6 of every 37 samples and write bursts 4 of every 23, so the
                // two drift against each other. The sine factor stays between 0 and 2, so the cast
                // to unsigned never sees a negative; laptop reads peak near 6 MB/s.
                const double burst = (i % 37 < 6) ? 1.0 : 0.05;
                m.disk.readSpeed = static_cast<uint64_t>((laptop ? 3e6 : 4e5) * burst * (1 + std::sin(i / 5.0)));
                m.disk.writeSpeed = static_cast<uint64_t>((laptop ? 1.2e6 : 2e6) * (i % 23 < 4 ? 1.0 : 0.1));
                rig.state.updateMetrics(m);
            }
            auto groups = sampleAppGroups();
            groups[0].writeBytesPerSec = 820'000;
            groups[0].readBytesPerSec = 1'200'000;
            groups[2].writeBytesPerSec = 64'000;
            rig.scan(groups, 14);
            MetricScreen screen(rig.context, diskScreen());
            screen.setPalette(Theme::palette(appearance));
            screen.resize(1120, 760);
            screen.show();
            QApplication::processEvents();
            // The note under the figures fits the panel, which keeps the hero row's height.
            StartupDiskPanel* startup = screen.side<StartupDiskPanel>();
            EXPECT_EQ(startup->note()->text(),
                      "'Available' is what your account can still write; the reserve the file system keeps for the "
                      "system is left out of the total, so the total is smaller than the disk's size.");
            EXPECT_TRUE(startup->note()->isVisible());
            // Keeps a bottom margin: in a panel 200 pixels high, the note may reach 192 at most.
            EXPECT_LE(startup->note()->geometry().bottom(), startup->height() - 8);
            writeScreenshot(&screen, laptop ? "disk-screen-laptop" : "disk-screen-vm", appearance);
        }
    }
}
