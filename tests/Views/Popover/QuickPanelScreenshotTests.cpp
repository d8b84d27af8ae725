#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "Heltor/App/Shell/QuickPanelHost.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Popover/LiquidGlassBackground.h"
#include "Heltor/Views/Popover/QuickPanelView.h"
#include "MonitorFixture.h"
#include "PanelFixtures.h"
#include "support/MainThreadPump.h"
#include "support/ScopedLocale.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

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
    QuickPanelView* view = nullptr;
    host.setContentFactory([&] { return view = new QuickPanelView(h.context, locator); });
    host.open(QRect(100, 0, 24, 24));
    pumpMainThreadUntil([&] { return view->header()->systemMonitor().has_value() == locator->lastFound().has_value(); });
    QApplication::processEvents();
    host.setFixedSize(QuickPanelHost::kWidth, view->contentHeight());
    QApplication::processEvents();
    QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    host.close();
    return image;
}

}  // namespace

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
                h.state->setTextScale(scale);
                std::vector<QImage> panels;
                for (const GlassVariant variant : GlassVariant::allCases()) {
                    h.state->setGlassVariant(variant);
                    panels.push_back(panelShot(h, locator, appearance));
                }
                // The three glass variants side by side over a desktop.
                int height = 0;
                for (const auto& p : panels) height = std::max(height, p.height());
                QImage sheet(QSize(40 + 3 * (QuickPanelHost::kWidth + 40), height + 80), QImage::Format_ARGB32_Premultiplied);
                QPainter painter(&sheet);
                QLinearGradient desktop(0, 0, sheet.width(), sheet.height());
                desktop.setColorAt(0, QColor(40, 110, 200));
                desktop.setColorAt(1, QColor(230, 120, 60));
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
