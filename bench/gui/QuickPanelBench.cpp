#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

#include "Heltor/App/Shell/MainWindowController.h"
#include "Heltor/App/Shell/QuickPanelHost.h"
#include "Heltor/App/Shell/StatusBarController.h"
#include "Heltor/Platform/QSettingsStore.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Popover/QuickPanelContent.h"

using namespace heltor;

namespace {

// A scan of a busy desktop: 125 apps of 4 processes each, 500 processes.
class BusyScanner final : public hub::ProcessScanner {
public:
    hub::FullSnapshot scan(const hub::ProcessScanOptions&) override {
        hub::FullSnapshot s;
        for (int i = 0; i < 125; ++i) {
            AppGroup g;
            g.id = "app." + std::to_string(i);
            g.name = "App " + std::to_string(i);
            g.cpuPercent = (i * 37) % 101;
            g.memoryBytes = static_cast<uint64_t>(i) << 22;
            for (int p = 0; p < 4; ++p) {
                ProcessUsageItem item;
                item.id = i * 10 + p;
                item.name = g.name;
                item.isMain = p == 0;
                g.processes.push_back(item);
            }
            g.processCount = 4;
            s.appGroups.push_back(std::move(g));
        }
        return s;
    }
};

SystemMetrics laptopReading(int i) {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromReference(7.0e8 + 2.0 * i);
    m.cpu.totalUsage = 0.4 + 0.3 * std::sin(i / 5.0);
    m.cpu.userUsage = m.cpu.totalUsage * 0.7;
    m.cpu.systemUsage = m.cpu.totalUsage * 0.3;
    m.cpu.idleUsage = 1 - m.cpu.totalUsage;
    m.cpu.activeCores = 8;
    m.cpu.totalCores = 10;
    m.thermal.cpuTemperature = 52.9;
    m.thermal.fanRPM = 1850;
    m.memory.total = 16ull << 30;
    m.memory.used = 9ull << 30;
    m.disk.totalSpace = 512ull << 30;
    m.disk.usedSpace = 300ull << 30;
    m.network.downloadSpeed = 1'200'000;
    m.gpu.utilization = 0.12;
    m.gpu.vramUsed = 1ull << 30;
    BatteryMetrics b = BatteryMetrics::empty();
    b.percentage = 80;
    b.timeRemaining = 5400;
    m.battery = b;
    m.wifi.ssid = "Home";
    m.wifi.rssi = -58;
    m.wifi.localIP = "192.168.1.42";
    m.systemInfo.modelName = "Laptop";
    m.systemInfo.osVersion = "Debian GNU/Linux 12 (bookworm)";
    m.systemInfo.uptime = 90061;
    return m;
}

}  // namespace

// A click on the tray item until the panel has painted once: its content made (header, the nine
// cards with full 300-reading sparklines, footer), the window placed and shown, and one full
// paint of the whole tree. Closing it again is not counted. With argument 1 every symbol is drawn
// afresh, as at the first opening after launch. Goal: at most 50 ms.
void BM_TrayClickToFirstPanelPaint(benchmark::State& state) {
    QTemporaryDir dir;
    int fds[2] = {-1, -1};
    ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds);
    AppStateServices services;
    services.processes = std::make_shared<BusyScanner>();
    services.power = PowerStateMonitor::Sources{std::make_shared<SysRoot>(dir.path().toStdString()), std::string(), fds[0]};
    services.sleepBusAddress = std::string();
    services.writeSharedMetrics = [](const SystemMetrics&) {};
    services.refreshWidgets = [] {};
    AppState hub(services);
    for (const PopoverSection section : {PopoverSection::disk, PopoverSection::wifi, PopoverSection::network}) {
        hub.settings().setSectionOn(section, true);
    }
    for (int i = 0; i < Readings::kHistoryCapacity; ++i) hub.updateMetrics(laptopReading(i));
    bool scanned = false;
    hub.refreshTopProcesses([&] { scanned = true; });
    while (!scanned) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    ScreenServices screens;
    ScreenContext context{hub, screens};
    auto settings = std::make_shared<QSettingsStore>(dir.filePath("settings.ini").toStdString());
    MainWindowController window(settings);
    window.configure(&hub);
    StatusBarController tray(hub, window);
    tray.setPanelContentFactory([&context] { return makeQuickPanelContent(context); });

    for (auto _ : state) {
        tray.handleActivation(QSystemTrayIcon::Trigger);
        tray.panel().repaint();
        state.PauseTiming();
        tray.handleActivation(QSystemTrayIcon::Trigger);  // closes it
        QApplication::processEvents();                    // the content goes
        if (state.range(0) == 1) Symbols::dropCaches();
        state.ResumeTiming();
    }
    ::close(fds[1]);
}
BENCHMARK(BM_TrayClickToFirstPanelPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One reading taken in while the panel is open, on the main thread: the hub's intake, the cards'
// update in place and the repaint of what changed. The argument says whether the panel is open
// (1) or closed (0), so the difference is the panel's own share.
void BM_ReadingWithThePanelOpen(benchmark::State& state) {
    QTemporaryDir dir;
    int fds[2] = {-1, -1};
    ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds);
    AppStateServices services;
    services.processes = std::make_shared<BusyScanner>();
    services.power = PowerStateMonitor::Sources{std::make_shared<SysRoot>(dir.path().toStdString()), std::string(), fds[0]};
    services.sleepBusAddress = std::string();
    services.writeSharedMetrics = [](const SystemMetrics&) {};
    services.refreshWidgets = [] {};
    AppState hub(services);
    for (const PopoverSection section : {PopoverSection::disk, PopoverSection::wifi, PopoverSection::network}) {
        hub.settings().setSectionOn(section, true);
    }
    int i = 0;
    for (; i < Readings::kHistoryCapacity; ++i) hub.updateMetrics(laptopReading(i));
    ScreenServices screens;
    ScreenContext context{hub, screens};
    QuickPanelHost host;
    host.setContentFactory([&context] { return makeQuickPanelContent(context); });
    if (state.range(0) == 1) {
        host.open(QRect(800, 0, 24, 24));
        host.repaint();
    }
    for (auto _ : state) {
        hub.updateMetrics(laptopReading(i++));
        // The repaint of what changed, and the bars' 0.2 s moves to their new values.
        QEventLoop settle;
        QTimer::singleShot(static_cast<int>(state.range(1)), &settle, &QEventLoop::quit);
        settle.exec();
    }
    ::close(fds[1]);
}
BENCHMARK(BM_ReadingWithThePanelOpen)->Args({0, 0})->Args({1, 0})->Args({0, 300})->Args({1, 300})->Unit(benchmark::kMicrosecond);
