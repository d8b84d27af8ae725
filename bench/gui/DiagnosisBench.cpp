#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/SysRoot.h"
#include "Heltor/Services/Health/QeshDiagnosticsService.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/InsightSources.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Dashboard/Diagnosis/DiagnosisScreen.h"

using namespace heltor;

namespace {

constexpr uint64_t kDiagnosisMiB = 1ULL << 20;

// 300 groups over 500 processes: five spin a core, six grow by 60 MiB a scan, the rest idle
// along, their figures moving a little every scan.
class DiagnosisScanner final : public hub::ProcessScanner {
public:
    explicit DiagnosisScanner(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}
    hub::FullSnapshot scan(const hub::ProcessScanOptions&) override {
        hub::FullSnapshot s;
        s.timestamp = clock_->now();
        s.totalProcessCount = 500;
        ++round_;
        for (int i = 0; i < 300; ++i) {
            AppGroup g;
            g.id = "org.example.app" + std::to_string(i);
            g.name = "App " + std::to_string(i);
            g.cpuPercent = i < 5 ? 95.0 + static_cast<double>(round_ % 7) : std::fmod(i * 7.3 + static_cast<double>(round_), 40.0);
            g.memoryBytes = static_cast<uint64_t>(40 + (i * 37) % 900) * kDiagnosisMiB +
                            (i >= 5 && i < 11 ? round_ * 60 * kDiagnosisMiB : (round_ % 3) * kDiagnosisMiB);
            g.processCount = i < 200 ? 1 : 3;
            s.appGroups.push_back(std::move(g));
        }
        return s;
    }

private:
    std::shared_ptr<FakeClock> clock_;
    uint64_t round_ = 0;
};

SystemMetrics diagnosisReading(int i, Date at) {
    SystemMetrics m;
    m.timestamp = at;
    m.cpu.totalCores = 8;
    m.cpu.totalUsage = 0.5 + 0.3 * std::sin(i / 9.0);
    m.memory.total = 24ULL << 30;
    m.memory.used = static_cast<uint64_t>((0.6 + 0.05 * std::sin(i / 20.0)) * static_cast<double>(m.memory.total));
    m.memory.pressure = MemoryPressureLevel::warning;
    m.disk.totalSpace = 500'000'000'000;
    m.disk.freeSpace = 12'000'000'000;
    m.disk.usedSpace = m.disk.totalSpace - m.disk.freeSpace;
    m.thermal.stateLabel = "Normal";
    return m;
}

// A hub on a fake clock with the real trend store and insight engine, fed an hour of scans a
// minute apart (the spinning and growing apps have become findings) and a reading, and the
// Diagnosis screen shown on it at 1120 × 900.
struct DiagnosisRig {
    DiagnosisRig() {
        int fds[2] = {-1, -1};
        ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds);
        writer = fds[1];
        AppStateServices s;
        s.clock = clock;
        s.processes = std::make_shared<DiagnosisScanner>(clock);
        s.trends = std::make_shared<AppTrendSource>();
        InsightEngine::Options options;
        options.filePath = std::nullopt;
        options.clock = clock;
        s.insights = std::make_shared<InsightEngineSource>(std::move(options));
        s.power = PowerStateMonitor::Sources{std::make_shared<SysRoot>(empty.path().toStdString()), std::string(), fds[0]};
        s.sleepBusAddress = std::string();
        s.writeSharedMetrics = [](const SystemMetrics&) {};
        s.refreshWidgets = [] {};
        state = std::make_unique<AppState>(std::move(s));
        ScreenServices::Parts parts;
        parts.diagnostics = std::make_shared<QeshDiagnosticsService>(clock);
        services = std::make_unique<ScreenServices>(std::move(parts));
        for (int i = 0; i < 61; ++i) {
            bool done = false;
            state->refreshProcesses([&] { done = true; });
            while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            clock->advance(60);
        }
        state->updateMetrics(diagnosisReading(0, clock->now()));
        screen = std::make_unique<DiagnosisScreen>(ScreenContext{*state, *services});
        screen->resize(1120, 900);
        screen->show();
        while (screen->isAwaitingReport()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::processEvents();
    }
    ~DiagnosisRig() {
        screen.reset();
        state.reset();
        ::close(writer);
    }

    // One report as the loop has it built, off the main thread.
    QeshHealthReport report() {
        std::optional<QeshHealthReport> got;
        services->healthReport(screen.get(), *state, [&](QeshHealthReport r) { got = std::move(r); });
        while (!got) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return std::move(*got);
    }

    QTemporaryDir empty;
    int writer = -1;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unique_ptr<ScreenServices> services;
    std::unique_ptr<AppState> state;
    std::unique_ptr<DiagnosisScreen> screen;
};

// The main thread's part of asking for a report: the inputs taken from the hub (the reading,
// ports and baseline copied, the apps and trends shared) and handed to a worker. The wait for
// the worker is not timed.
void BM_DiagnosisReportHandOff(benchmark::State& state) {
    DiagnosisRig rig;
    QObject receiver;
    for (auto _ : state) {
        bool done = false;
        rig.services->healthReport(&receiver, *rig.state, [&](QeshHealthReport r) {
            done = true;
            benchmark::DoNotOptimize(r.issues.data());
        });
        state.PauseTiming();
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DiagnosisReportHandOff)->Unit(benchmark::kMicrosecond);

// The main thread's part of a report arriving: the header, the findings (cards kept and updated
// in place), the ask panel's availability and the insight log brought up to date, and the
// repaint. Two reports a minute apart alternate, so each pass changes what it shows.
void BM_DiagnosisReportShown(benchmark::State& state) {
    DiagnosisRig rig;
    const QeshHealthReport first = rig.report();
    rig.clock->advance(60);
    rig.state->updateMetrics(diagnosisReading(1, rig.clock->now()));
    const QeshHealthReport second = rig.report();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        rig.screen->showReport(flip ? first : second);
        QApplication::processEvents();
    }
    state.counters["findings"] = static_cast<double>(first.issues.size());
}
BENCHMARK(BM_DiagnosisReportShown)->Unit(benchmark::kMicrosecond);

// For reference, the worker's part: building the report of 300 apps with an hour of trends.
void BM_DiagnosisReportBuild(benchmark::State& state) {
    DiagnosisRig rig;
    QeshDiagnosticsService diagnostics(rig.clock);
    const auto groups = rig.state->processes().sharedAppGroups();
    const auto trends = rig.state->processes().sharedAppTrends();
    for (auto _ : state) {
        QeshHealthReport r = diagnostics.generateReport(rig.state->readings().metrics(), *groups, *trends,
                                                        rig.state->processes().listeningPorts(), rig.state->olvaneBaseline());
        benchmark::DoNotOptimize(r.issues.data());
    }
}
BENCHMARK(BM_DiagnosisReportBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
