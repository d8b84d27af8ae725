#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/SysRoot.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/InsightSources.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Dashboard/Overview/OverviewPanels.h"
#include "Heltor/Views/Dashboard/Overview/OverviewScreen.h"
#include "Heltor/Views/Design/Panels.h"

using namespace heltor;

namespace {

constexpr uint64_t MiB = 1ULL << 20;

// A scan of a busy computer: 300 groups over 500 processes, memory growing a little each scan
// so the movers have something to find.
class GrowingScanner final : public hub::ProcessScanner {
public:
    explicit GrowingScanner(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}
    hub::FullSnapshot scan(const hub::ProcessScanOptions&) override {
        hub::FullSnapshot s;
        s.timestamp = clock_->now();
        s.totalProcessCount = 500;
        ++round_;
        for (int i = 0; i < 300; ++i) {
            AppGroup g;
            g.id = "org.example.app" + std::to_string(i);
            g.name = "App " + std::to_string(i);
            g.cpuPercent = std::fmod(i * 7.3, 120.0);
            g.memoryBytes = static_cast<uint64_t>(40 + (i * 37) % 900) * MiB + (i < 6 ? round_ * 40 * MiB : 0);
            g.processCount = i < 200 ? 1 : 3;
            s.appGroups.push_back(std::move(g));
        }
        return s;
    }

private:
    std::shared_ptr<FakeClock> clock_;
    uint64_t round_ = 0;
};

SystemMetrics reading(int i, Date at) {
    SystemMetrics m;
    m.timestamp = at;
    m.cpu.chipModel = "AMD EPYC 7763 64-Core Processor";
    m.cpu.totalUsage = 0.5 + 0.3 * std::sin(i / 9.0);
    m.cpu.userUsage = m.cpu.totalUsage * 0.7;
    m.cpu.systemUsage = m.cpu.totalUsage * 0.3;
    m.cpu.loadAverage1Min = 3.2;
    m.memory.total = 24ULL << 30;
    m.memory.used = static_cast<uint64_t>((0.6 + 0.05 * std::sin(i / 20.0)) * static_cast<double>(m.memory.total));
    m.memory.pressure = MemoryPressureLevel::nominal;
    m.disk.totalSpace = 500'000'000'000;
    m.disk.freeSpace = 245'000'000'000;
    m.disk.writeSpeed = static_cast<uint64_t>(2e6 * (1.2 + std::sin(i / 5.0)));
    m.network.downloadSpeed = static_cast<uint64_t>(9e5 * (1.1 + std::sin(i / 4.0)));
    m.thermal.stateLabel = "Normal";
    return m;
}

// Counts the paints the widgets it watches receive.
class PaintCount final : public QObject {
public:
    int64_t paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A hub on a fake clock with thirteen scans 30 s apart (six minutes: the busy apps have become
// findings, the growing ones movers) and 300 readings in it, and the Overview shown on it.
struct Rig {
    Rig() {
        int fds[2] = {-1, -1};
        ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds);
        writer = fds[1];
        AppStateServices s;
        s.clock = clock;
        s.processes = std::make_shared<GrowingScanner>(clock);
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
        for (int i = 0; i < 13; ++i) {
            bool done = false;
            state->refreshProcesses([&] { done = true; });
            while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            clock->advance(30);
        }
        for (; n < 300; ++n) next();
        screen = std::make_unique<OverviewScreen>(ScreenContext{*state, services});
        screen->resize(1120, 1180);
        screen->show();
        QApplication::processEvents();
    }
    ~Rig() {
        screen.reset();
        state.reset();
        ::close(writer);
    }
    void next() {
        clock->advance(2);
        state->updateMetrics(reading(n, clock->now()));
    }

    QTemporaryDir empty;
    int writer = -1;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    ScreenServices services;
    std::unique_ptr<AppState> state;
    std::unique_ptr<OverviewScreen> screen;
    int n = 0;
};

// One full paint of the Overview of a busy computer, 1120 × 1180 (everything in view): the
// headline, the primary finding, six blocks with 150-point sparklines, four findings worth a
// look, the hour's chart of 300 readings, the movers and ten consumers; every widget painted
// once, into an image of its own.
void BM_OverviewFullPaint(benchmark::State& state) {
    Rig rig;
    PaintCount count;
    for (QWidget* w : rig.screen->findChildren<QWidget*>()) w->installEventFilter(&count);
    QImage image(rig.screen->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        rig.screen->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["widgets painted"] = static_cast<double>(count.paints) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OverviewFullPaint)->Unit(benchmark::kMillisecond);

// The panel surface under every block and panel, 340 points wide, as high as the argument.
void BM_PanelSurface(benchmark::State& state) {
    QWidget owner;
    QImage image(340, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    for (auto _ : state) paintPanelSurface(painter, QRectF(0, 0, 340, static_cast<double>(state.range(0))), &owner);
}
BENCHMARK(BM_PanelSurface)->Arg(90)->Arg(170)->Arg(400)->Unit(benchmark::kMicrosecond);

// The once-a-second step: the "Updated" text set anew, and the repaint it asks for.
void BM_OverviewTick(benchmark::State& state) {
    Rig rig;
    PaintCount count;
    for (QWidget* w : rig.screen->findChildren<QWidget*>()) w->installEventFilter(&count);
    StatusHeadline* headline = rig.screen->headline();
    for (auto _ : state) {
        rig.clock->advance(1);
        headline->tick();
        QApplication::processEvents();
    }
    state.counters["widgets painted"] = static_cast<double>(count.paints) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OverviewTick)->Unit(benchmark::kMicrosecond);

// A reading taken in with the Overview shown: the hub's own work, the panels that read it
// brought up to date and repainted.
void BM_OverviewReading(benchmark::State& state) {
    Rig rig;
    PaintCount count;
    for (QWidget* w : rig.screen->findChildren<QWidget*>()) w->installEventFilter(&count);
    for (auto _ : state) {
        rig.next();
        ++rig.n;
        rig.screen->refreshNow();
        QApplication::processEvents();
    }
    state.counters["widgets painted"] = static_cast<double>(count.paints) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OverviewReading)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Opening the Overview: the screen made (its panels and their first values from the hub), laid
// out at 1120 × 780 and painted once; the part of a tab change to it that is the Overview's own.
void BM_OverviewOpen(benchmark::State& state) {
    Rig rig;
    rig.screen->hide();
    int64_t painted = 0;
    for (auto _ : state) {
        std::unique_ptr<QWidget> screen(makeOverviewScreen(ScreenContext{*rig.state, rig.services}));
        PaintCount count;
        screen->installEventFilter(&count);
        for (QWidget* w : screen->findChildren<QWidget*>()) w->installEventFilter(&count);
        screen->resize(1120, 780);
        screen->show();
        while (count.paints == 0) QApplication::processEvents();
        state.PauseTiming();
        painted += count.paints;
        screen.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["widgets painted"] = static_cast<double>(painted) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OverviewOpen)->Unit(benchmark::kMillisecond);

}  // namespace
