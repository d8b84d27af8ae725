#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Heltor/Services/Processes/AppTrendStore.h"

using namespace heltor;

namespace {

// The heap in use by this process, in KiB (glibc's arenas and its mapped blocks).
double heapKiB() {
    const struct mallinfo2 m = ::mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / 1024.0;
}

// Process churn as bench/churn_soak.sh makes it, seen by the per-app trends: a scan every 3 s
// (the window open), 60 apps that stay, and the short-lived programs a build starts, each a group
// of its own (configure's test program runs from a new folder every time, so a new path and a
// new id) seen by one or two scans and gone. 4 hours on a fake clock; the store keeps 2. The
// counters give the tracked apps, their samples and the heap at each half hour, and the lowest and
// highest heap of each minute after 2 h: the apps and samples stay as they are from 2 h on; the
// heap takes one more step when the lasting apps' buffers move into their final size (half as
// much room again as a full window), then stays.
void BM_TrendStoreUnderChurn_4Hours(benchmark::State& state) {
    constexpr double kScan = 3;
    constexpr int kNewPerScan = 5;  // 100 short-lived programs a minute caught by a scan
    for (auto _ : state) {
        std::vector<AppGroup> steady;
        for (int i = 0; i < 60; ++i) {
            AppGroup g;
            g.id = "org.example.application" + std::to_string(i);
            g.name = "Application " + std::to_string(i);
            g.kind = AppGroupKind::app;
            g.cpuPercent = 0.5 * (i % 7);
            g.memoryBytes = (100ULL + static_cast<uint64_t>(i)) << 20;
            g.processCount = 1 + i % 4;
            steady.push_back(std::move(g));
        }
        const double heapBefore = heapKiB();
        AppTrendStore store;
        std::vector<AppGroup> previous;
        uint64_t serial = 0;
        int scan = 0;
        for (double t = 0; t <= 4 * 3600; t += kScan, ++scan) {
            std::vector<AppGroup> groups = steady;
            // Last scan's programs are seen once more half the time; then they end.
            for (std::size_t i = 0; i < previous.size(); i += 2) groups.push_back(previous[i]);
            previous.clear();
            for (int n = 0; n < kNewPerScan; ++n) {
                AppGroup g;
                g.id = "process:/home/user/.cache/build/conftest-" + std::to_string(serial++) + "/conftest";
                g.name = "conftest";
                g.kind = AppGroupKind::process;
                g.cpuPercent = 12;
                g.memoryBytes = 2 << 20;
                g.processCount = 1;
                previous.push_back(g);
                groups.push_back(std::move(g));
            }
            store.record(groups, Date::fromReference(700'000'000 + t));
            benchmark::DoNotOptimize(store.snapshot());
            if (t > 2 * 3600 && scan % 20 == 0) {  // every minute past 2 h: the band it stays in
                const double heap = heapKiB() - heapBefore;
                auto& low = state.counters["heapKiBMin@2h-4h"];
                auto& high = state.counters["heapKiBMax@2h-4h"];
                if (low.value == 0 || heap < low.value) low = heap;
                if (heap > high.value) high = heap;
            }
            if (scan % 600 == 0 && scan > 0) {  // every half hour
                std::size_t samples = 0;
                for (const auto& [id, name] : store.names()) samples += store.trend(id).size();
                const std::string at = std::to_string(scan / 1200) + "h" + (scan % 1200 ? "30" : "");
                state.counters["apps@" + at] = static_cast<double>(store.appCount());
                state.counters["samples@" + at] = static_cast<double>(samples);
                state.counters["heapKiB@" + at] = heapKiB() - heapBefore;
            }
        }
    }
}

}  // namespace

BENCHMARK(BM_TrendStoreUnderChurn_4Hours)->Unit(benchmark::kMillisecond)->Iterations(1);
