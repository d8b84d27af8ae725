/*
 * Times AppState::updateMetrics on the calling thread, with a process scan of 600 entries already
 * loaded. The hub gets a made-up scanner, an empty folder for its power readings and a no-op for
 * shared metrics. One scan has to finish first, then untimed readings warm the hub up, and only
 * then are further readings timed, each stamped 2 s after the last.
 */
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

#include "BenchApplication.h"
#include "Heltor/State/AppState.h"

using namespace heltor;

namespace {

// A scan of a busy desktop: 150 apps of 4 processes each.
class BusyScanner final : public hub::ProcessScanner {
public:
    hub::FullSnapshot scan(const hub::ProcessScanOptions&) override {
        hub::FullSnapshot s;
        s.timestamp = Date::fromReference(0);
        for (int i = 0; i < 150; ++i) {
            AppGroup g;
            g.id = "app." + std::to_string(i);
            g.name = "App " + std::to_string(i);
            g.cpuPercent = i % 17;
            g.memoryBytes = static_cast<uint64_t>(i) << 20;
            for (int p = 0; p < 4; ++p) {
                ProcessUsageItem item;
                // Ten ids are set aside per app, so the four never collide: app 149 gets 1490 to
                // 1493.
                item.id = i * 10 + p;
                item.name = g.name;
                item.path = "/usr/lib/app" + std::to_string(i) + "/bin/worker";
                g.processes.push_back(item);
            }
            g.processCount = 4;
            s.appGroups.push_back(std::move(g));
        }
        return s;
    }
};

// CPU and GPU loads are fractions of 1, while memory pressure and battery charge are percentages.
SystemMetrics typicalReading() {
    SystemMetrics m = SystemMetrics::empty();
    m.cpu.totalUsage = 0.31;
    m.cpu.userUsage = 0.2;
    m.cpu.totalCores = 8;
    for (int i = 0; i < 8; ++i) m.cpu.cores.push_back(CoreMetric{i, false, 0.3});
    m.memory.total = 16ull << 30;
    m.memory.used = 9ull << 30;
    m.memory.pressurePercent = 35;
    m.disk.totalSpace = 500'000'000'000;
    m.disk.usedSpace = 200'000'000'000;
    m.network.downloadSpeed = 1'200'000;
    m.network.uploadSpeed = 80'000;
    m.network.activeInterfaces = {"wlan0", "lo"};
    m.gpu.utilization = 0.12;
    m.thermal.cpuTemperature = 51;
    BatteryMetrics b = BatteryMetrics::empty();
    b.percentage = 80;
    b.powerWatts = 8.5;
    m.battery = b;
    return m;
}

// One reading taken in on the main thread: the reading, the system insights, the seventeen full
// histories, the minute-history and baseline hand-offs and the throttles. The work the hand-offs
// start runs on the hub's workers and is not counted.
void BM_AppStateReadingIntake(benchmark::State& state) {
    bench::coreApplication();
    QTemporaryDir empty;
    int fds[2] = {-1, -1};
    ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds);
    AppStateServices services;
    services.processes = std::make_shared<BusyScanner>();
    services.power = PowerStateMonitor::Sources{std::make_shared<SysRoot>(empty.path().toStdString()), std::string(), fds[0]};
    services.sleepBusAddress = std::string();
    services.writeSharedMetrics = [](const SystemMetrics&) {};
    AppState hub(services);

    bool scanned = false;
    // The callback sets a local by reference, and events are processed until it has run, so the
    // scan is done before the first reading.
    hub.refreshProcesses([&] { scanned = true; });
    while (!scanned) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    SystemMetrics reading = typicalReading();
    // One capacity's worth of untimed readings comes first, so the timed ones meet full histories
    // rather than growing ones.
    for (int i = 0; i < Readings::kHistoryCapacity; ++i) {
        reading.timestamp = reading.timestamp.addingSeconds(2);
        hub.updateMetrics(reading);
    }
    int64_t n = 0;
    for (auto _ : state) {
        reading.timestamp = reading.timestamp.addingSeconds(2);
        hub.updateMetrics(reading);
        // Events queued for this thread are handled at the 256th reading, the 512th and so on,
        // which keeps them from piling up; the pause leaves that work out of the figure.
        if (++n % 256 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(hub.readings().history(ShortHistory::cpu).count());
    ::close(fds[1]);
}

}  // namespace

// Goal: at most 100 µs per reading.
BENCHMARK(BM_AppStateReadingIntake)->Unit(benchmark::kMicrosecond);
