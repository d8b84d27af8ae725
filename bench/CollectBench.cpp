#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Heltor/Services/Collectors/CPUMonitor.h"
#include "Heltor/Services/Collectors/MemoryMonitor.h"
#include "Heltor/Services/Collectors/SystemMonitor.h"

using namespace heltor;

namespace {

// A monitor with only the CPU and memory collectors; the other domains report their empty values.
std::shared_ptr<SystemMonitor> cpuMemoryMonitor(const std::string& root) {
    const auto sysRoot = std::make_shared<SysRoot>(root);
    CollectorSet set;
    set.cpu = std::make_unique<CPUMonitor>(sysRoot);
    set.memory = std::make_unique<MemoryMonitor>(sysRoot);
    return SystemMonitor::create(std::move(set));
}

void collect(benchmark::State& state, const std::string& root) {
    const auto monitor = cpuMemoryMonitor(root);
    monitor->collectMetrics();  // the first reading has no previous counters to compare with
    for (auto _ : state) benchmark::DoNotOptimize(monitor->collectMetrics());
}

void BM_CollectMetrics_Live(benchmark::State& state) { collect(state, "/"); }
void BM_CollectMetrics_FixtureVM8(benchmark::State& state) {
    collect(state, std::string(VEXLOR_FIXTURES) + "/cpumem/vm8");
}
void BM_CollectMetrics_FixtureHybrid12(benchmark::State& state) {
    collect(state, std::string(VEXLOR_FIXTURES) + "/cpumem/hybrid12");
}

}  // namespace

// A reading must cost well under 1 ms of CPU time at 8 cores.
BENCHMARK(BM_CollectMetrics_Live)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectMetrics_FixtureVM8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectMetrics_FixtureHybrid12)->Unit(benchmark::kMicrosecond);
