#include <benchmark/benchmark.h>

#include <QImage>

#include "Heltor/App/Shell/StatusLine.h"

using namespace heltor;

namespace {

// The tray item's pictures at every size for one reading, as made whenever the first value or
// its bar changes (with a 2 s interval, about every reading for the CPU usage).
void BM_TrayIcon(benchmark::State& state) {
    SystemMetrics m;
    m.cpu.totalUsage = 0.2;
    int step = 0;
    for (auto _ : state) {
        m.cpu.totalUsage = (step++ % 90 + 5) / 100.0;
        const auto line = statusLine(m, {MenuBarItem::cpuUsage}, [](MenuBarItem) { return true; });
        QIcon icon = trayIcon(line);
        benchmark::DoNotOptimize(icon);
    }
}
BENCHMARK(BM_TrayIcon)->Unit(benchmark::kMicrosecond);

// The same for a four-character value with no bar ("4.1k" downloads).
void BM_TrayIconFourCharacters(benchmark::State& state) {
    SystemMetrics m;
    int step = 0;
    for (auto _ : state) {
        m.network.downloadSpeed = 4'000 + static_cast<uint64_t>(step++ % 9) * 100;
        const auto line = statusLine(m, {MenuBarItem::networkDown}, [](MenuBarItem) { return true; });
        QIcon icon = trayIcon(line);
        benchmark::DoNotOptimize(icon);
    }
}
BENCHMARK(BM_TrayIconFourCharacters)->Unit(benchmark::kMicrosecond);

}  // namespace
