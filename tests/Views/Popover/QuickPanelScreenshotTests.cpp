/*
 * Opens the quick panel with made-up readings, checks how its texts are laid out and saves
 * pictures of it as PNG files. Data goes from a reading function and a fixed list of apps through
 * a PanelHarness into a QuickPanelView, which a QuickPanelHost opens, sizes to its content and
 * draws into a QImage. The first test measures the labels of three sets of wide figures before it
 * saves; the second builds sheets that compare the glass variants. Settings, app snapshot and
 * monitor lookup are put in place before a panel opens, and both tests hold the static compositor
 * override while they run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <map>
#include <set>
#include <tuple>

#include "Heltor/App/Shell/QuickPanelHost.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Popover/LiquidGlassBackground.h"
#include "Heltor/Views/Popover/QuickPanelCards.h"
#include "Heltor/Views/Popover/QuickPanelView.h"
#include "MonitorFixture.h"
#include "PanelFixtures.h"
#include "TextInk.h"
#include "support/AccessibleTree.h"
#include "support/MainThreadPump.h"
#include "support/ScopedLocale.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// Builds five one-process groups whose id and name are the same string. The list is not sorted by
// CPU: Firefox ESR at 38.2 stands before cc1plus at 99.6, so a ranking has to come from the code
// that shows it.
hub::FullSnapshot busyApps() {
    hub::FullSnapshot snap;
    const auto app = [](const char* name, double cpu, uint64_t memory, int32_t pid) {
        AppGroup g;
        g.id = name;
        g.name = name;
        g.cpuPercent = cpu;
        g.memoryBytes = memory;
        ProcessUsageItem p;
        p.id = pid;
        p.name = name;
        p.isMain = true;
        g.processes = {p};
        return g;
    };
    snap.appGroups = {app("Firefox ESR", 38.2, 3 * GiB, 101), app("cc1plus", 99.6, GiB / 2, 102),
                      app("System", 6.4, 2 * GiB, 1), app("Visual Studio Code", 4.1, 2 * GiB + GiB / 3, 103),
                      app("pipewire", 0.8, GiB / 20, 104)};
    return snap;
}

// The panel as the tray opens it, as tall as its content, over a desktop.
QImage panelShot(PanelHarness& h, const std::shared_ptr<SystemMonitorLocator>& locator, Appearance appearance) {
    QuickPanelHost host;
    host.setPalette(Theme::palette(appearance));
    // Stays null until the host runs the factory. The wait after open() dereferences it, so the
    // content has to exist by the time open() returns.
    QuickPanelView* view = nullptr;
    host.setContentFactory([&] { return view = new QuickPanelView(h.context, locator); });
    host.open(QRect(100, 0, 24, 24));
    // The header learns of the system monitor asynchronously. Waiting until it agrees with the
    // locator keeps the monitor button from being missing in some pictures; with no monitor
    // installed both sides are empty and the wait ends at once.
    pumpMainThreadUntil([&] { return view->header()->systemMonitor().has_value() == locator->lastFound().has_value(); });
    QApplication::processEvents();
    // The events run before this line settle the layout that contentHeight() measures; those run
    // after it lay the cards out at the new size. Without the resize, a panel taller than its host
    // would be drawn scrolled and cut off.
    host.setFixedSize(QuickPanelHost::kWidth, view->contentHeight());
    QApplication::processEvents();
    QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the host's own background out, so pixels no
    // child paints stay transparent and the desktop gradient can show through them later.
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    host.close();
    return image;
}

// The widest figure each card can print; names short, so every text of a card must be whole.
SystemMetrics widestReading(double at, double) {
    constexpr uint64_t widest = 1024 * GiB - GiB / 100 - 1;  // "1,023.99 GB"
    SystemMetrics m = laptopReading(at, 1.0);
    m.cpu.activeCores = 128;
    m.cpu.totalCores = 128;
    m.thermal.cpuTemperature = 105.9;
    m.thermal.fanRPM = 65535;
    // With one decimal this prints as 999.9; from 999.95 on it would round up to 1000.0 and gain a
    // digit.
    m.thermal.systemPower = 999.94;
    m.thermal.batteryTemperature = 100.04;
    m.thermal.ssdTemperature = 100.4;
    m.memory.total = widest;
    m.memory.used = widest;
    m.memory.appMemory = widest;
    m.memory.wired = widest;
    m.memory.compressed = widest;
    m.battery->percentage = 100;
    // In seconds: 356,400 for 99 hours plus 3,540 for 59 minutes, one minute short of a
    // three-digit hour count.
    m.battery->timeRemaining = 99 * 3600 + 59 * 60;
    m.battery->cycleCount = 9999;
    m.battery->maxCapacity = 5000;
    m.disk.totalSpace = widest;
    m.disk.usedSpace = widest;
    m.disk.freeSpace = widest;
    m.disk.readSpeed = 999'999;  // "1000.0 kB/s"
    m.disk.writeSpeed = 999'999;
    m.gpu.utilization = 1.0;
    m.gpu.vramUsed = widest;
    m.gpu.temperature = 105.9;
    m.network.downloadSpeed = 999'999;
    m.network.uploadSpeed = 999'999;
    m.network.totalDownloaded = 1024 * 1024 * GiB - 1024 * GiB / 100 - 1;  // "1,023.99 TB"
    m.network.totalUploaded = m.network.totalDownloaded;
    m.wifi.ssid = "Home";
    m.wifi.rssi = -100;
    m.wifi.txRate = 2402;
    m.wifi.channel = "165";
    m.wifi.localIP = "255.255.255.255";
    m.wifi.publicIP = "255.255.255.255";
    m.systemInfo.hostname = "a";
    m.systemInfo.username = "a";
    m.systemInfo.osVersion = "Debian";
    m.systemInfo.modelName = "PC";
    // 999 days, 23 hours and 59 minutes in seconds, so that days, hours and minutes are each at
    // their widest together.
    m.systemInfo.uptime = 999 * 86400 + 23 * 3600 + 59 * 60;
    return m;
}

// Used memory between 1,000 and 1,023 MiB of 23.54 GiB, the disk writing while its temperature shows.
SystemMetrics thousandsOfMegabytes(double at, double cpu) {
    SystemMetrics m = laptopReading(at, cpu);
    // The multiplication comes before the division because these are integers: 54 / 100 on its own
    // would be 0 and the total would drop to 23 GiB.
    m.memory.total = 23 * GiB + GiB * 54 / 100;
    // GiB / 1024 is one MiB and GiB / 5120 a fifth of one, so this is 1,002.2 MiB.
    m.memory.used = 1002 * (GiB / 1024) + GiB / 5120;
    m.disk.writeSpeed = 250'000;
    return m;
}

// The widest figures a real machine shows: "1,023.9 MB / 23.54 GB" used, rows of the same width,
// rates of four digits.
SystemMetrics widestRealReading(double at, double cpu) {
    SystemMetrics m = laptopReading(at, cpu);
    constexpr uint64_t MiB = GiB / 1024;
    m.memory.total = 23 * GiB + GiB * 54 / 100;
    // A tenth of a MiB below one GiB, so the figure keeps four digits before the point in MB.
    m.memory.used = 1024 * MiB - MiB / 10;
    m.memory.appMemory = 1024 * MiB - MiB / 10;
    m.memory.wired = 1024 * MiB - MiB / 10;
    m.memory.compressed = 1024 * MiB - MiB / 10;
    m.disk.totalSpace = 1000 * GiB;
    m.disk.usedSpace = 999 * GiB;
    m.disk.freeSpace = 1023 * MiB;
    m.disk.readSpeed = 999'999;
    m.disk.writeSpeed = 999'999;
    m.network.downloadSpeed = 999'999;
    m.network.uploadSpeed = 999'999;
    m.network.totalDownloaded = 1023 * GiB;
    m.network.totalUploaded = 1023 * GiB;
    m.gpu.vramUsed = 1024 * MiB - MiB / 10;
    return m;
}

// The first text of a card showing `text`: its title (the card's name) or its headline figure
// (the card's value), as a screen reader hears them.
TextLabel* cardText(QuickPanelCard* card, const QString& text) {
    for (TextLabel* label : card->findChildren<TextLabel*>()) {
        if (label->isVisibleTo(card) && label->text() == text) return label;
    }
    return nullptr;
}

// The texts of a card in the order a screen reader reads them.
QStringList readTexts(QuickPanelCard* card) {
    QStringList texts;
    for (const AccessibleNode& node : accessibleTree(QAccessible::queryAccessibleInterface(card))) {
        if (node.role == QAccessible::StaticText) texts << node.name;
    }
    return texts;
}

}  // namespace

// At full text size and at the largest (130 %) no figure of any card is cut: long stats go on to
// a further line, in the panel's width. A headline figure is never drawn smaller than at 100 %:
// one that does not fit beside its title goes under it, and is still read right after it.
TEST(QuickPanelScreenshots, TheWidestFiguresOfEveryCardAreWholeAtEveryTextSize) {
    ScopedLocale english;
    // A static setting rather than one of a widget, so it is set before the first panel is built
    // and handed back with nullopt at the end.
    Glass::setCompositorOverride(true);
    MonitorFixture apps(true);
    auto locator = std::make_shared<SystemMonitorLocator>(apps.environment());
    locator->locate();
    struct Case { const char* name; SystemMetrics (*reading)(double, double); };
    for (const Case& c : {Case{"widest", &widestReading}, Case{"thousand-mb", &thousandsOfMegabytes},
                          Case{"widest-real", &widestRealReading}}) {
        PanelHarness h;
        h.showAllSections();
        hub::FullSnapshot snap = busyApps();
        // Only the shown name changes. The ids remain distinct, so the five groups are still five
        // rows, and a short name leaves no reason for a label to be shortened.
        for (AppGroup& g : snap.appGroups) g.name = "app";
        // 128 cores at 100 % each, in line with the core count in widestReading.
        snap.appGroups.front().cpuPercent = 12'800;
        snap.appGroups.front().memoryBytes = 1024 * GiB - GiB / 100 - 1;
        h.hub.processes->setSnapshot(snap);
        bool scanned = false;
        // The snapshot has to be set before this call, which scans in the background and reports
        // back through the main thread. The panels below would otherwise open before the rows have
        // arrived.
        h.state->refreshTopProcesses([&] { scanned = true; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return scanned; }));
        h.feed(c.reading, 4);
        // The cards whose header ends in a figure (the Wi-Fi network's and the model's names there
        // wrap or shorten by rules of their own), and each figure's width and its card's texts as
        // read at 100 %.
        const std::set<PopoverSection> headlined = {PopoverSection::cpu, PopoverSection::gpu, PopoverSection::memory,
                                                    PopoverSection::battery, PopoverSection::disk};
        std::map<std::pair<Appearance, PopoverSection>, std::pair<int, QStringList>> fullSize;
        // The order of the rows matters: the two at 1.0 fill fullSize, and those at 1.3 are
        // compared with it. With a 1.3 row first, the map would create an entry with width 0 and
        // no texts, so the width check would prove nothing. The last row also lowers the text
        // brightness to 0.4.
        for (const auto& [appearance, scale, contrast] :
             {std::tuple{Appearance::light, 1.0, 0.8}, std::tuple{Appearance::dark, 1.0, 0.8},
              std::tuple{Appearance::light, 1.3, 0.8}, std::tuple{Appearance::dark, 1.3, 0.4}}) {
            SCOPED_TRACE(std::string(c.name) + (appearance == Appearance::dark ? " dark " : " light ") +
                         std::to_string(scale));
            h.state->settings().setTextScale(scale);
            h.state->settings().setTextColorBrightness(contrast);
            QuickPanelHost host;
            host.setPalette(Theme::palette(appearance));
            QuickPanelView* view = nullptr;
            host.setContentFactory([&] { return view = new QuickPanelView(h.context, locator); });
            host.open(QRect(100, 0, 24, 24));
            QApplication::processEvents();
            host.setFixedSize(QuickPanelHost::kWidth, view->contentHeight());
            QApplication::processEvents();
            // With fewer cards the loop below would still pass, having checked less. The battery
            // card counts among the nine because the readings start from laptopReading, which has
            // a battery.
            ASSERT_EQ(view->shownSections().size(), 9u);
            for (const PopoverSection section : view->shownSections()) {
                QuickPanelCard* card = view->card(section);
                SCOPED_TRACE(card->accessibleName().toStdString());
                const QRect inPanel(card->mapTo(&host, QPoint()), card->size());
                EXPECT_GE(inPanel.left(), 0);
                // QRect::right() is the last column inside the rectangle: a card at x 0 that is
                // 300 wide has right() 299, hence the - 1.
                EXPECT_LE(inPanel.right(), host.width() - 1);
                for (TextLabel* label : card->findChildren<TextLabel*>()) {
                    if (!label->isVisibleTo(card) || label->text().isEmpty()) continue;
                    SCOPED_TRACE(label->text().toStdString());
                    EXPECT_TRUE(label->showsWholeText());
                    // Mapped into the card's coordinates so that nested labels compare with
                    // card->rect(). This also catches a text that wraps to a further line without
                    // the card growing in height.
                    const QRect at(label->mapTo(card, QPoint()), label->size());
                    EXPECT_TRUE(card->rect().contains(at)) << "inside its card";
                }
                if (!headlined.contains(section)) continue;
                TextLabel* title = cardText(card, card->title());
                TextLabel* headline = cardText(card, card->headline());
                ASSERT_NE(title, nullptr);
                ASSERT_NE(headline, nullptr);
                const QRect titleAt(title->mapTo(card, QPoint()), title->size());
                const QRect headlineAt(headline->mapTo(card, QPoint()), headline->size());
                EXPECT_FALSE(titleAt.intersects(headlineAt)) << "beside or under the title, never over it";
                const QStringList read = readTexts(card);
                // indexOf() gives -1 for a missing title, and the + 1 below would then quietly
                // pick the first text of the card.
                ASSERT_TRUE(read.contains(title->text()));
                // value() returns an empty string past the end, so a title that is read last fails
                // the comparison instead of reading out of range.
                EXPECT_EQ(read.value(read.indexOf(title->text()) + 1), headline->text()) << "read right after the title";
                // Bound by reference, so the assignments at scale 1.0 land in the map; operator[]
                // creates the entry the first time.
                auto& [widthAtFullSize, readAtFullSize] = fullSize[{appearance, section}];
                if (scale == 1.0) {
                    // The width check below runs at this scale too, against the value just stored:
                    // for 90 pixels, 89 drawn pass and 88 fail.
                    widthAtFullSize = fullWidth(headline->text(), headline->font());
                    readAtFullSize = read;
                } else {
                    EXPECT_EQ(read, readAtFullSize) << "read in the same order at every size";
                }
                // A pixel either way is where the glyphs fall on the pixel grid.
                EXPECT_GE(drawnWidth(headline) + 1, widthAtFullSize) << "never smaller than at 100 %";
            }
            QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            host.close();
            // QImage::save() does not create directories. mkpath() also succeeds when the
            // directory is already there.
            QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
            // Gives, for example, quick-panel-widest-dark-scale130.png. Brightness is not part of
            // the name, so a second row with the same appearance and scale would overwrite the
            // first one's picture.
            const QString path = QStringLiteral(VEXLOR_SCREENSHOTS "/quick-panel-%1-%2-scale%3.png")
                                     .arg(QString::fromUtf8(c.name),
                                          appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                          scale == 1.0 ? QStringLiteral("100") : QStringLiteral("130"));
            ASSERT_TRUE(image.save(path)) << path.toStdString();
        }
    }
    Glass::setCompositorOverride(std::nullopt);
}

// Two shapes, two appearances and two text scales make eight sheets, each with one panel per glass
// variant. Apart from the scan and the saving nothing is asserted; the sheets are for looking at.
TEST(QuickPanelScreenshots, EveryGlassVariantTextScaleAndAppearanceOnALaptopAndOnThisMachine) {
    ScopedLocale english;
    Glass::setCompositorOverride(true);
    struct Shape {
        const char* name;
        SystemMetrics (*reading)(double, double);
        bool monitorInstalled;
    };
    for (const Shape& shape : {Shape{"laptop", &laptopReading, true}, Shape{"vm", &vmReading, false}}) {
        MonitorFixture apps(shape.monitorInstalled);
        auto locator = std::make_shared<SystemMonitorLocator>(apps.environment());
        // Run here so that panelShot has a lookup result to compare the header with; for the
        // machine without a monitor that result is empty.
        locator->locate();
        PanelHarness h;
        h.showAllSections();
        h.hub.processes->setSnapshot(busyApps());
        bool scanned = false;
        h.state->refreshTopProcesses([&] { scanned = true; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return scanned; }));
        h.feed(shape.reading);
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            for (const double scale : {1.0, 1.3}) {
                h.state->settings().setTextScale(scale);
                std::vector<QImage> panels;
                for (const GlassVariant variant : GlassVariant::allCases()) {
                    h.state->settings().setGlassVariant(variant);
                    panels.push_back(panelShot(h, locator, appearance));
                }
                // The three glass variants side by side over a desktop.
                int height = 0;
                for (const auto& p : panels) height = std::max(height, p.height());
                // The width has room for three panels with a margin of 40 around each: at a panel
                // width of 300 they start at 40, 380 and 720 on a sheet 1,060 wide. A fourth
                // variant would start at 1,060, off the sheet, so the 3 has to follow the number
                // of variants.
                QImage sheet(QSize(40 + 3 * (QuickPanelHost::kWidth + 40), height + 80), QImage::Format_ARGB32_Premultiplied);
                QPainter painter(&sheet);
                QLinearGradient desktop(0, 0, sheet.width(), sheet.height());
                desktop.setColorAt(0, QColor(40, 110, 200));
                desktop.setColorAt(1, QColor(230, 120, 60));
                // Covers the whole sheet, which is needed because a QImage made from a size starts
                // with uninitialised pixels.
                painter.fillRect(sheet.rect(), desktop);
                for (std::size_t i = 0; i < panels.size(); ++i) {
                    painter.drawImage(40 + static_cast<int>(i) * (QuickPanelHost::kWidth + 40), 40, panels[i]);
                }
                painter.end();
                QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
                const QString path = QStringLiteral(VEXLOR_SCREENSHOTS "/quick-panel-%1-%2-scale%3.png")
                                         .arg(QString::fromUtf8(shape.name),
                                              appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                              scale == 1.0 ? QStringLiteral("100") : QStringLiteral("130"));
                ASSERT_TRUE(sheet.save(path)) << path.toStdString();
            }
        }
    }
    Glass::setCompositorOverride(std::nullopt);
}
