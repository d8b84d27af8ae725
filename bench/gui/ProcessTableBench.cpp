#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Components/ProcessTable.h"
#include "Heltor/Views/Dashboard/CPUScreen.h"
#include "Heltor/Views/Dashboard/DiskScreen.h"
#include "Heltor/Views/Dashboard/MemoryScreen.h"
#include "Heltor/Views/Design/Panels.h"

using namespace heltor;

namespace {

// Hands the hub whatever scan the benchmark set last.
class PresetScanner final : public hub::ProcessScanner {
public:
    hub::FullSnapshot scan(const hub::ProcessScanOptions&) override {
        std::lock_guard lock(mutex_);
        return next_;
    }
    void set(hub::FullSnapshot s) {
        std::lock_guard lock(mutex_);
        next_ = std::move(s);
    }

private:
    std::mutex mutex_;
    hub::FullSnapshot next_;
};

// A hub that reads nothing of this machine: an empty tree for the power source, no bus, scans
// from the preset scanner.
struct BenchHub {
    QTemporaryDir dir;
    std::shared_ptr<PresetScanner> scanner = std::make_shared<PresetScanner>();
    std::unique_ptr<AppState> state;
    ScreenServices services;
    int scans = 0;

    BenchHub() {
        AppStateServices s;
        s.power.root = std::make_shared<SysRoot>(dir.path().toStdString());
        s.power.busAddress = std::string();
        s.sleepBusAddress = std::string();
        s.processes = scanner;
        state = std::make_unique<AppState>(std::move(s));
    }
    void scan(std::vector<AppGroup> groups) {
        hub::FullSnapshot s;
        s.timestamp = Date::fromUnix(1'700'000'000.0 + 3.0 * ++scans);
        for (const AppGroup& g : groups) s.totalProcessCount += g.processCount;
        s.appGroups = std::move(groups);
        scanner->set(std::move(s));
        bool done = false;
        state->refreshProcesses([&] { done = true; });
        while (!done) QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
};

// `apps` apps of `perApp` processes; `turn` moves every figure, so the order changes between
// turns, and swaps one app for another (a row out, a row in).
std::vector<AppGroup> scanOf(int apps, int perApp, int turn) {
    std::vector<AppGroup> groups;
    for (int i = 0; i < apps; ++i) {
        const int id = (i == 7 && turn % 2) ? 100000 : i;
        AppGroup g;
        g.id = "app." + std::to_string(id);
        g.name = "App " + std::to_string(id);
        g.kind = AppGroupKind::app;
        for (int k = 0; k < perApp; ++k) {
            ProcessUsageItem p;
            p.id = 10000 + id * 10 + k;
            p.name = g.name + " helper " + std::to_string(k);
            p.cpuPercent = std::fmod(37.0 * (i + 1) + 11.0 * k + 5.0 * turn, 97.0);
            p.memoryBytes = static_cast<uint64_t>(1 + ((i * 7919 + k * 104729 + turn * 31) % 900)) << 20;
            p.startTicks = static_cast<uint64_t>(1000 + id);
            g.cpuPercent += p.cpuPercent;
            g.memoryBytes += p.memoryBytes;
            g.processes.push_back(p);
        }
        g.processCount = perApp;
        groups.push_back(std::move(g));
    }
    std::stable_sort(groups.begin(), groups.end(), [](const AppGroup& a, const AppGroup& b) {
        return a.cpuPercent != b.cpuPercent ? a.cpuPercent > b.cpuPercent : a.memoryBytes > b.memoryBytes;
    });
    return groups;
}

// A rescan reaching a table of 600 rows (200 apps of 2 processes, all unfolded) sorted by CPU,
// with a row selected and the rows scrolled: the table's share of the main thread, from the
// hub's signal to the merged rows repainted. Each scan moves every figure and the order, and
// swaps one app for another. The selection and scroll position are checked after every scan.
void BM_ProcessTableRescan600Rows(benchmark::State& state) {
    BenchHub hub;
    QElapsedTimer clock;
    QObject::connect(&hub.state.get()->processes(), &Processes::snapshotChanged, [&] { clock.start(); });
    ProcessTable table(ScreenContext{*hub.state, hub.services}, HeltorTab::cpu);
    qint64 spent = 0;
    QObject::connect(&hub.state.get()->processes(), &Processes::snapshotChanged, [&] {
        table.view()->viewport()->repaint();
        spent = clock.nsecsElapsed();
    });
    table.resize(1000, 420);
    table.show();
    hub.scan(scanOf(200, 2, 0));
    for (const ProcessRow& row : std::vector<ProcessRow>(table.rows())) table.toggle(row.appID);
    if (table.rows().size() != 600) state.SkipWithError("not 600 rows");
    table.view()->verticalScrollBar()->setValue(2400);
    const int at = table.view()->rowAt(10);
    table.view()->setCurrentIndex(table.model()->index(at, 1));
    const auto selected = table.selection();
    int turn = 0;
    for (auto _ : state) {
        hub.scan(scanOf(200, 2, ++turn));
        state.SetIterationTime(static_cast<double>(spent) / 1e9);
        const auto rows = table.view()->selectionModel()->selectedRows();
        if (table.selection() != selected || rows.size() != 1 || table.model()->rowAt(rows.front().row())->key() != *selected ||
            table.view()->verticalScrollBar()->value() != 2400) {
            state.SkipWithError("the selection or the scroll position was lost");
            break;
        }
    }
    state.counters["rows"] = static_cast<double>(table.rows().size());
}
BENCHMARK(BM_ProcessTableRescan600Rows)->UseManualTime()->Unit(benchmark::kMillisecond);

// One full paint of the CPU screen at the main window's size: a full hero chart (300 readings),
// eight cores, the tiles and a table of 500 processes (250 apps, the first ten unfolded).
void BM_CPUScreenFullPaint(benchmark::State& state) {
    BenchHub hub;
    for (int i = 0; i < 300; ++i) {
        SystemMetrics m = SystemMetrics::empty();
        m.timestamp = Date::fromUnix(1'700'000'000.0 + 2.0 * i);
        m.cpu.totalUsage = 0.3 + 0.2 * std::sin(i / 9.0);
        m.cpu.userUsage = m.cpu.totalUsage * 0.7;
        m.cpu.totalCores = 8;
        m.cpu.chipModel = "AMD Ryzen 7 7840U";
        for (int c = 0; c < 8; ++c) m.cpu.cores.push_back({c, true, 0.1 * c});
        hub.state->updateMetrics(m);
    }
    hub.scan(scanOf(250, 2, 0));
    ScreenContext context{*hub.state, hub.services};
    MetricScreen screen(context, cpuScreen());
    screen.resize(1120, 760);
    screen.show();
    for (int i = 0; i < 10; ++i) screen.page()->table()->toggle(screen.page()->table()->rows()[static_cast<std::size_t>(i * 3)].appID);
    QApplication::processEvents();
    QImage image(screen.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        screen.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_CPUScreenFullPaint)->Unit(benchmark::kMillisecond);

// One full paint of a metric screen as BM_CPUScreenFullPaint paints the CPU screen: 300 readings
// in the hero chart, the side panel, the tiles and a table of 500 processes, ten apps unfolded.
void paintMetricScreen(benchmark::State& state, BenchHub& hub, const MetricScreenDescription& description) {
    hub.scan(scanOf(250, 2, 0));
    ScreenContext context{*hub.state, hub.services};
    MetricScreen screen(context, description);
    screen.resize(1120, 760);
    screen.show();
    for (int i = 0; i < 10; ++i) screen.page()->table()->toggle(screen.page()->table()->rows()[static_cast<std::size_t>(i * 3)].appID);
    QApplication::processEvents();
    QImage image(screen.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        screen.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_MemoryScreenFullPaint(benchmark::State& state) {
    BenchHub hub;
    constexpr uint64_t GiB = 1024ull * 1024 * 1024;
    for (int i = 0; i < 300; ++i) {
        SystemMetrics m = SystemMetrics::empty();
        m.timestamp = Date::fromUnix(1'700'000'000.0 + 2.0 * i);
        m.memory = MemoryMetrics::make(16 * GiB, static_cast<uint64_t>((9 + std::sin(i / 9.0)) * GiB), 6 * GiB, 7 * GiB,
                                       5 * GiB, GiB, GiB / 2, 7 * GiB, 5 * GiB, static_cast<uint64_t>(i) << 21, 4 * GiB,
                                       MemoryPressureLevel::nominal, 38, "Normal memory pressure", 2 * GiB);
        hub.state->updateMetrics(m);
    }
    paintMetricScreen(state, hub, memoryScreen());
}
BENCHMARK(BM_MemoryScreenFullPaint)->Unit(benchmark::kMillisecond);

void BM_DiskScreenFullPaint(benchmark::State& state) {
    BenchHub hub;
    for (int i = 0; i < 300; ++i) {
        SystemMetrics m = SystemMetrics::empty();
        m.timestamp = Date::fromUnix(1'700'000'000.0 + 2.0 * i);
        m.disk.totalSpace = 494'000'000'000;
        m.disk.freeSpace = 88'500'000'000;
        m.disk.usedSpace = m.disk.totalSpace - m.disk.freeSpace;
        m.disk.readSpeed = static_cast<uint64_t>(2e6 * (1 + std::sin(i / 7.0)));
        m.disk.writeSpeed = static_cast<uint64_t>(1e6 * (1 + std::cos(i / 5.0)));
        hub.state->updateMetrics(m);
    }
    paintMetricScreen(state, hub, diskScreen());
}
BENCHMARK(BM_DiskScreenFullPaint)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The panel surface of a large panel (the table's): the rounded fill and its outline.
void BM_TablePanelSurface(benchmark::State& state) {
    QWidget widget;
    QImage image(QSize(1088, 390), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        paintPanelSurface(p, QRectF(0, 0, 1088, 390), &widget);
    }
}
// Named as the Overview's panel surface is: the same surface, at the table's size.
BENCHMARK(BM_TablePanelSurface)->Name("BM_PanelSurface")->Unit(benchmark::kMicrosecond);

}  // namespace
