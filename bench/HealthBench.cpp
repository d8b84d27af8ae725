#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Heltor/Services/Health/HealthReport.h"

namespace {

using namespace heltor;

// 300 apps, each with two hours of 5 s trend samples, under memory pressure and heat, with
// shared dev ports and readings above the baseline. The argument is how many apps are busy and
// growing: a handful on a real machine; all 300 in the worst case, where every per-app rule fires.
void BM_HealthReport300Apps(benchmark::State& state) {
    const auto firing = static_cast<std::size_t>(state.range(0));
    const Date now = Date::fromUnix(1'700'000'000);
    SystemMetrics metrics;
    metrics.cpu.totalCores = 8;
    metrics.cpu.totalUsage = 0.9;
    metrics.memory.total = 16ull << 30;
    metrics.memory.used = 15ull << 30;
    metrics.memory.pressure = MemoryPressureLevel::warning;
    metrics.disk.totalSpace = 500ull << 30;
    metrics.disk.freeSpace = 10ull << 30;
    metrics.thermal.level = 0.75;
    metrics.thermal.stateLabel = "Hot";
    std::vector<AppGroup> groups(300);
    AppTrendStore trends;
    for (int step = 1440; step >= 0; --step) {
        for (std::size_t i = 0; i < groups.size(); ++i) {
            AppGroup& g = groups[i];
            g.id = "app." + std::to_string(i);
            g.name = "App " + std::to_string(i);
            g.cpuPercent = i < firing ? 90 : 5;
            g.memoryBytes = (1ull << 30) + (i < firing ? static_cast<uint64_t>(1440 - step) * (1ull << 20) : 0);
            g.processCount = 3;
            g.processes.resize(3);
        }
        trends.record(groups, now.addingSeconds(-5.0 * step));
    }
    std::vector<ListeningPortInfo> ports(20);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        ports[i].pid = static_cast<int32_t>(100 + i);
        ports[i].command = "node";
        ports[i].port = 3000 + static_cast<int64_t>(i / 2);
        ports[i].address = "*";
        ports[i].isDevServer = true;
        ports[i].status = ListeningPortInfo::PortStatus::conflict;
    }
    OlvaneBaselineState baseline;
    baseline.sampleCount = 100;
    baseline.cpuAboveBaseline = baseline.memoryAboveBaseline = true;
    // What a screen hands the report: the hub's snapshot of the latest scan, shared, not copied.
    const auto shared = trends.snapshot();
    for (auto _ : state) {
        auto report = buildHealthReport(metrics, groups, *shared, ports, baseline, now);
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(BM_HealthReport300Apps)->Arg(10)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
