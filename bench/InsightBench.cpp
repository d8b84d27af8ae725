#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Heltor/Platform/DesktopNotifications.h"
#include "Heltor/Services/Insights/InsightEngine.h"
#include "Heltor/Services/Processes/AppTrendStore.h"

using namespace heltor;

namespace {

class SilentCenter final : public NotificationCenter {
public:
    void add(const NotificationRequest&, NotificationCompletion) override {}
};

// 300 apps as a scan reports them: a handful busy, the rest idle, memory in the hundreds of MB.
std::vector<AppGroup> scanOf300() {
    std::vector<AppGroup> groups;
    for (int i = 0; i < 300; ++i) {
        AppGroup g;
        g.id = "org.example.application" + std::to_string(i);
        g.name = "Application " + std::to_string(i);
        g.kind = i == 0 ? AppGroupKind::system : AppGroupKind::app;
        g.cpuPercent = i % 60 == 1 ? 140.0 : 0.5 * (i % 7);
        g.memoryBytes = (100ULL + static_cast<uint64_t>(i)) << 20;
        g.processCount = 1 + i % 4;
        groups.push_back(std::move(g));
    }
    return groups;
}

constexpr double kScanSpacing = 6;  // scans every 3 s with the window shown: a sample every 6 s

// Two full hours of trends, the most the store keeps at this cadence.
AppTrendStore fullTrends(std::vector<AppGroup>& groups, double& t) {
    AppTrendStore trends;
    for (t = 0; t <= 7200; t += kScanSpacing) {
        for (auto& g : groups) g.memoryBytes += (static_cast<uint64_t>(t) % 3 == 0) ? 4096 : 0;
        trends.record(groups, Date::fromReference(700'000'000 + t));
    }
    return trends;
}

SystemMetrics busyReading() {
    SystemMetrics m;
    m.cpu.totalUsage = 0.92;
    m.cpu.totalCores = 8;
    m.memory.total = 16ULL << 30;
    m.memory.used = 15ULL << 30;
    m.memory.pressure = MemoryPressureLevel::warning;
    m.disk.totalSpace = 500'000'000'000;
    m.disk.usedSpace = 450'000'000'000;
    m.disk.freeSpace = 50'000'000'000;
    m.thermal.stateLabel = "Nominal";
    return m;
}

// One reading's system rules plus one scan's per-app rules, with findings being renewed.
void BM_EvaluateSystemAndApps_300Apps(benchmark::State& state) {
    auto groups = scanOf300();
    double t = 0;
    const AppTrendStore store = fullTrends(groups, t);
    const auto trends = store.snapshot();
    InsightEngine::Options options;
    options.filePath = std::nullopt;
    options.notifications = std::make_shared<SilentCenter>();
    InsightEngine engine(options);
    const InsightThresholds thresholds;
    const SystemMetrics reading = busyReading();
    const Date now = Date::fromReference(700'000'000 + t);
    for (int i = 0; i < 3; ++i) {  // past the waits, so the busy findings are renewed each time
        engine.evaluateSystem(reading, thresholds, groups, now.addingSeconds(-600 + i * 300));
        engine.evaluateApps(groups, *trends, thresholds, now.addingSeconds(-600 + i * 300));
    }
    for (auto _ : state) {
        engine.evaluateSystem(reading, thresholds, groups, now);
        engine.evaluateApps(groups, *trends, thresholds, now);
    }
}

// Recording one scan of 300 apps into full two-hour trends: one sample in, one out, per app.
void BM_RecordTrendPoint_300Apps(benchmark::State& state) {
    auto groups = scanOf300();
    double t = 0;
    AppTrendStore trends = fullTrends(groups, t);
    for (auto _ : state) {
        t += kScanSpacing;
        trends.record(groups, Date::fromReference(700'000'000 + t));
    }
}

// What the hub does after each scan: records it and makes the one snapshot that the insight
// rules, the screens, the health report and the assistant then share.
void BM_RecordAndSnapshotTrends_300Apps(benchmark::State& state) {
    auto groups = scanOf300();
    double t = 0;
    AppTrendStore trends = fullTrends(groups, t);
    std::shared_ptr<const AppTrendSnapshot> kept;  // a reader still holds the previous one
    for (auto _ : state) {
        t += kScanSpacing;
        trends.record(groups, Date::fromReference(700'000'000 + t));
        kept = trends.snapshot();
        benchmark::DoNotOptimize(kept);
    }
}

}  // namespace

// Goal: at most 200 µs.
BENCHMARK(BM_EvaluateSystemAndApps_300Apps)->Unit(benchmark::kMicrosecond);
// Goal: at most 100 µs.
BENCHMARK(BM_RecordTrendPoint_300Apps)->Unit(benchmark::kMicrosecond);
// Goal: at most 200 µs (the snapshot shares the samples; only its index of 300 apps is new).
BENCHMARK(BM_RecordAndSnapshotTrends_300Apps)->Unit(benchmark::kMicrosecond);
