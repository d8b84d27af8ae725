#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

#include "Heltor/App/Shell/MainWindowController.h"
#include "Heltor/App/Shell/QuickPanelHost.h"
#include "Heltor/App/Shell/StatusBarController.h"
#include "Heltor/Platform/QSettingsStore.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Design/Motion.h"
#include "Heltor/Views/Popover/QuickPanelContent.h"
#include "Heltor/Views/Settings/SettingsWindow.h"

using namespace heltor;

namespace {

// A desktop's scan: 60 apps of 3 processes each.
class DesktopScanner final : public hub::ProcessScanner {
public:
    hub::FullSnapshot scan(const hub::ProcessScanOptions&) override {
        hub::FullSnapshot s;
        for (int i = 0; i < 60; ++i) {
            AppGroup g;
            g.id = "app." + std::to_string(i);
            g.name = "App " + std::to_string(i);
            g.cpuPercent = (i * 37) % 101;
            g.memoryBytes = static_cast<uint64_t>(i + 1) << 22;
            for (int p = 0; p < 3; ++p) {
                ProcessUsageItem item;
                item.id = 1000 + i * 10 + p;
                item.name = g.name;
                item.isMain = p == 0;
                g.processes.push_back(item);
            }
            g.processCount = 3;
            s.appGroups.push_back(std::move(g));
        }
        return s;
    }
};

SystemMetrics reading(int i) {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromReference(7.0e8 + 2.0 * i);
    m.cpu.totalUsage = 0.4;
    m.cpu.userUsage = 0.3;
    m.cpu.systemUsage = 0.1;
    m.cpu.idleUsage = 0.6;
    m.cpu.activeCores = 8;
    m.cpu.totalCores = 8;
    m.memory.total = 16ull << 30;
    m.memory.used = 9ull << 30;
    m.disk.totalSpace = 512ull << 30;
    m.disk.usedSpace = 300ull << 30;
    m.network.downloadSpeed = 1'200'000;
    m.systemInfo.modelName = "Laptop";
    return m;
}

// Bytes the heap holds in use now (every arena, and the chunks malloc maps on their own).
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Runs the event loop until what the cycle left behind (deferred deletes, posted results) is done.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// A hub on a scan of 60 apps with full histories, in a folder of its own; nothing of this
// machine is read.
struct OpenCloseRig {
    QTemporaryDir dir;
    int fds[2] = {-1, -1};
    std::unique_ptr<AppState> hub;
    ScreenServices screens;

    OpenCloseRig() {
        ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds);
        AppStateServices services;
        services.settings = std::make_shared<QSettingsStore>(dir.filePath("settings.ini").toStdString());
        services.processes = std::make_shared<DesktopScanner>();
        services.power = PowerStateMonitor::Sources{std::make_shared<SysRoot>(dir.path().toStdString()), std::string(), fds[0]};
        services.sleepBusAddress = std::string();
        services.writeSharedMetrics = [](const SystemMetrics&) {};
        services.refreshWidgets = [] {};
        hub = std::make_unique<AppState>(services);
        for (int i = 0; i < Readings::kHistoryCapacity; ++i) hub->updateMetrics(reading(i));
        bool scanned = false;
        hub->refreshProcesses([&] { scanned = true; });
        while (!scanned) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ~OpenCloseRig() {
        hub.reset();
        ::close(fds[1]);
    }

    SettingsEnvironment settingsEnvironment() const {
        SettingsEnvironment e;
        const std::string root = dir.path().toStdString();
        e.loginItem = {root + "/config", root + "/bin/Vexlor", {"--launched-at-login"}};
        e.launcher = root + "/bin/Vexlor";
        e.privacy.publicIPURL = "https://api.ipify.org/";
        e.privacy.dataFolder = root + "/data/Vexlor";
        e.privacy.homeFolder = root;
        e.shortVersion = "0.1.0";
        e.buildNumber = "bench";
        return e;
    }
};

// Runs `cycle` 100 times to warm up (caches filled, Qt's own first-use allocations made), then
// once per iteration, and reports what the heap kept per cycle after warm-up.
void measureCycles(benchmark::State& state, const std::function<void()>& cycle) {
    for (int i = 0; i < 100; ++i) cycle();
    settle();
    const size_t before = heapInUse();
    int64_t cycles = 0;
    for (auto _ : state) {
        cycle();
        ++cycles;
    }
    settle();
    const size_t after = heapInUse();
    state.counters["kept_bytes_per_cycle"] =
        benchmark::Counter((static_cast<double>(after) - static_cast<double>(before)) / static_cast<double>(cycles));
}

// The Settings window opened as the application opens it (with the application's commands on
// it), each of its panes shown and scrolled through, and the window closed as the user closes it.
void BM_SettingsOpenCloseMemory(benchmark::State& state) {
    OpenCloseRig rig;
    MainWindowController window(nullptr);
    window.configure(rig.hub.get());
    measureCycles(state, [&] {
        SettingsWindow* settings = SettingsWindow::open(*rig.hub, rig.settingsEnvironment());
        window.addApplicationActions(settings);
        settle();  // shown and exposed: what follows paints at once
        for (int pane = 0; pane < settings->tabs()->count(); ++pane) {
            settings->tabs()->setCurrentIndex(pane);
            settings->repaint();
            // Scrolled to its end, so every control of the pane is drawn.
            QWidget* page = settings->tabs()->widget(pane);
            QList<QScrollArea*> areas = page->findChildren<QScrollArea*>();
            if (auto* area = qobject_cast<QScrollArea*>(page)) areas.prepend(area);
            for (QScrollArea* area : areas) area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            settings->repaint();
        }
        settle();
        settings->close();
        settle();
    });
}
BENCHMARK(BM_SettingsOpenCloseMemory)->Iterations(400)->Unit(benchmark::kMillisecond);

// The quick panel opened from the tray item with every section shown, painted once, and closed by
// a second click.
void BM_QuickPanelOpenCloseMemory(benchmark::State& state) {
    OpenCloseRig rig;
    for (const PopoverSection section : {PopoverSection::disk, PopoverSection::wifi, PopoverSection::network,
                                         PopoverSection::gpu, PopoverSection::battery}) {
        rig.hub->settings().setSectionOn(section, true);
    }
    MainWindowController window(nullptr);
    window.configure(rig.hub.get());
    StatusBarController tray(*rig.hub, window);
    ScreenContext context{*rig.hub, rig.screens};
    tray.setPanelContentFactory([&context] { return makeQuickPanelContent(context); });
    measureCycles(state, [&] {
        tray.togglePanel();
        tray.panel().repaint();
        settle();
        tray.togglePanel();
        settle();
    });
}
BENCHMARK(BM_QuickPanelOpenCloseMemory)->Iterations(400)->Unit(benchmark::kMillisecond);

// The app inspector opened on an app and closed (motion reduced: it appears and goes at once).
void BM_InspectorOpenCloseMemory(benchmark::State& state) {
    OpenCloseRig rig;
    const bool reduced = Motion::reduced();
    Motion::setReduced(true);
    ScreenContext context{*rig.hub, rig.screens};
    InspectorHost host(context, new QWidget);
    host.resize(1120, 700);
    host.show();
    int app = 0;
    measureCycles(state, [&] {
        rig.hub->selection().setInspectedAppID("app." + std::to_string(app++ % 60));
        host.repaint();
        settle();
        rig.hub->selection().setInspectedAppID(std::nullopt);
        settle();
    });
    Motion::setReduced(reduced);
}
BENCHMARK(BM_InspectorOpenCloseMemory)->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace
