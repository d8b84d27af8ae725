#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Heltor/Services/Collectors/CPUMonitor.h"
#include "Heltor/Services/Collectors/MemoryMonitor.h"
#include "Heltor/Services/Collectors/SystemMonitor.h"

using namespace heltor;

namespace {

// The system clock, with a second added to its monotonic time at every look: readings taken back
// to back each measure every collector, as readings a second apart do (sooner ones would repeat
// the last rates without reading the counters).
class SteppingClock final : public Clock {
public:
    Date now() const override { return SystemClock().now(); }
    double monotonicSeconds() const override { return SystemClock().monotonicSeconds() + static_cast<double>(++steps_); }
    double secondsSinceBoot() const override { return SystemClock().secondsSinceBoot(); }

private:
    mutable int64_t steps_ = 0;
};

// The system clock moved on by hand: readings as far apart as the polling loop takes them, so
// what collectors keep for some seconds (the interfaces' addresses) is kept as in the application.
class PacedClock final : public Clock {
public:
    Date now() const override { return SystemClock().now().addingSeconds(offset); }
    double monotonicSeconds() const override { return SystemClock().monotonicSeconds() + offset; }
    double secondsSinceBoot() const override { return SystemClock().secondsSinceBoot() + offset; }
    double offset = 0;
};

// A monitor with only the CPU and memory collectors; the other domains report their empty values.
std::shared_ptr<SystemMonitor> cpuMemoryMonitor(const std::string& root) {
    const auto sysRoot = std::make_shared<SysRoot>(root);
    CollectorSet set;
    set.cpu = std::make_unique<CPUMonitor>(sysRoot);
    set.memory = std::make_unique<MemoryMonitor>(sysRoot);
    return SystemMonitor::create(std::move(set), std::make_shared<SteppingClock>());
}

void collect(benchmark::State& state, const std::string& root) {
    const auto monitor = cpuMemoryMonitor(root);
    monitor->collectMetrics();  // the first reading has no previous counters to compare with
    for (auto _ : state) benchmark::DoNotOptimize(monitor->collectMetrics());
}

void BM_CollectMetrics_Live(benchmark::State& state) { collect(state, "/"); }

// One full reading with every default collector on this machine, as the command line and the
// polling loop take it (settings in memory, so the user's daily counters are left alone).
void BM_CollectMetrics_AllCollectorsLive(benchmark::State& state) {
    PlatformContext context;
    context.clock = std::make_shared<SteppingClock>();
    const auto monitor = SystemMonitor::create(context);
    monitor->collectMetrics();
    for (auto _ : state) benchmark::DoNotOptimize(monitor->collectMetrics());
}
// The same, readings 2 s apart, as the polling loop takes them by default.
void BM_CollectMetrics_AllCollectorsLiveEvery2s(benchmark::State& state) {
    auto clock = std::make_shared<PacedClock>();
    PlatformContext context;
    context.clock = clock;
    const auto monitor = SystemMonitor::create(context);
    monitor->collectMetrics();
    for (auto _ : state) {
        clock->offset += 2;
        benchmark::DoNotOptimize(monitor->collectMetrics());
    }
}
void BM_CollectMetrics_FixtureVM8(benchmark::State& state) {
    collect(state, std::string(VEXLOR_FIXTURES) + "/cpumem/vm8");
}
void BM_CollectMetrics_FixtureHybrid12(benchmark::State& state) {
    collect(state, std::string(VEXLOR_FIXTURES) + "/cpumem/hybrid12");
}

}  // namespace

// A reading must cost well under 1 ms of CPU time at 8 cores.
BENCHMARK(BM_CollectMetrics_Live)->Unit(benchmark::kMicrosecond);
// A full reading must cost at most 200 µs of CPU time.
BENCHMARK(BM_CollectMetrics_AllCollectorsLive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectMetrics_AllCollectorsLiveEvery2s)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectMetrics_FixtureVM8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectMetrics_FixtureHybrid12)->Unit(benchmark::kMicrosecond);
