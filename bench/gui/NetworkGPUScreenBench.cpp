/*
 * Times full renders of the network and GPU screens into an image, with all data put in place
 * before the timed loop starts. Each benchmark supplies a function that makes a reading from its
 * index; the fixture feeds those readings to the state, then sets one scan on the scanner and
 * waits for it to arrive. The screen is built on that filled state, and a shared routine shows it,
 * unfolds some rows and renders it repeatedly.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Components/ProcessTable.h"
#include "Heltor/Views/Dashboard/GPUScreen.h"
#include "Heltor/Views/Dashboard/NetworkScreen.h"

using namespace heltor;

namespace {

// Returns a copy of the snapshot last passed to set(), or a default one before that. The lock lets
// a scan on one of the hub's workers overlap a set() on the main thread.
class OneScan final : public hub::ProcessScanner {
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

// A hub that reads nothing of this machine, 300 readings from `reading` and one scan of 250
// apps of 2 processes each, with traffic and GPU time.
template <class Reading>
struct FilledHub {
    // Declared first so that the folder exists before the state is built on its path and is
    // removed only after the state is gone.
    QTemporaryDir dir;
    std::shared_ptr<OneScan> scanner = std::make_shared<OneScan>();
    std::unique_ptr<AppState> state;
    ScreenServices services;

    explicit FilledHub(Reading reading) {
        AppStateServices s;
        s.power.root = std::make_shared<SysRoot>(dir.path().toStdString());
        s.power.busAddress = std::string();
        s.sleepBusAddress = std::string();
        s.processes = scanner;
        state = std::make_unique<AppState>(std::move(s));
        for (int i = 0; i < 300; ++i) {
            SystemMetrics m = reading(i);
            // Readings lie two seconds apart, so the last (i = 299) is at 1'700'000'598 and the
            // scan below follows two seconds later.
            m.timestamp = Date::fromUnix(1'700'000'000.0 + 2.0 * i);
            state->updateMetrics(m);
        }
        hub::FullSnapshot scan;
        scan.timestamp = Date::fromUnix(1'700'000'600.0);
        scan.hasNetworkAttribution = true;
        scan.hasGPUAttribution = true;
        for (int i = 0; i < 250; ++i) {
            AppGroup g;
            g.id = "app." + std::to_string(i);
            g.name = "App " + std::to_string(i);
            g.kind = AppGroupKind::app;
            for (int k = 0; k < 2; ++k) {
                ProcessUsageItem p;
                // Ten ids are set aside per app, which keeps them unique: app 3 has 10030 and
                // 10031.
                p.id = 10000 + i * 10 + k;
                p.name = g.name + " helper " + std::to_string(k);
                p.cpuPercent = std::fmod(37.0 * (i + 1) + 11.0 * k, 97.0);
                // The cast binds before the shift, so the shift is done in 64 bits. Sizes run from
                // 1 to 900 MiB; i = 0, k = 1 gives 330 MiB.
                p.memoryBytes = static_cast<uint64_t>(1 + (i * 7919 + k * 104729) % 900) << 20;
                p.networkDownloadBytesPerSec = static_cast<uint64_t>((i * 7919 + k * 31) % 200'000);
                p.networkUploadBytesPerSec = static_cast<uint64_t>((i * 104729 + k) % 40'000);
                p.gpuPercent = std::fmod(13.0 * i + 7.0 * k, 50.0);
                g.cpuPercent += p.cpuPercent;
                g.memoryBytes += p.memoryBytes;
                // The group's rates start unset, so value_or(0) lets the first process begin the
                // sum.
                g.networkDownloadBytesPerSec = g.networkDownloadBytesPerSec.value_or(0) + *p.networkDownloadBytesPerSec;
                g.networkUploadBytesPerSec = g.networkUploadBytesPerSec.value_or(0) + *p.networkUploadBytesPerSec;
                g.gpuPercent = g.gpuPercent.value_or(0) + *p.gpuPercent;
                g.processes.push_back(p);
            }
            g.processCount = 2;
            scan.totalProcessCount += 2;
            scan.appGroups.push_back(std::move(g));
        }
        // Must come before the refresh, which would otherwise pick up the default snapshot.
        scanner->set(std::move(scan));
        // The callback holds a reference to this local, so the constructor may not return until it
        // has run.
        bool done = false;
        state->refreshProcesses([&] { done = true; });
        while (!done) QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
};

// Paints the whole screen once per iteration, at the main window's size, with ten apps unfolded.
template <class Screen>
void paintFully(benchmark::State& state, Screen& screen) {
    screen.resize(1120, 760);
    screen.show();
    ProcessTable* table = screen.page()->table();
    // An unfolded app is followed by its two process rows, so the next folded app sits three rows
    // further on: 0, 3, 6, up to 27. The rows are fetched again each time, and the step must
    // change if the fixture's processes per app do.
    for (int i = 0; i < 10; ++i) table->toggle(table->rows()[static_cast<std::size_t>(i * 3)].appID);
    // Handles the events left by showing and unfolding now, outside the timed loop.
    QApplication::processEvents();
    QImage image(screen.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        screen.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The Network screen of a laptop on Wi-Fi: two 300-point rate charts, every connection row.
void BM_NetworkScreenFullPaint(benchmark::State& state) {
    FilledHub hub([](int i) {
        SystemMetrics m = SystemMetrics::empty();
        // The swing is smaller than the base, giving 100'000 to 2'900'000, so the value never goes
        // negative before the unsigned cast.
        m.network.downloadSpeed = static_cast<uint64_t>(1'500'000 + 1'400'000 * std::sin(i / 9.0));
        m.network.uploadSpeed = static_cast<uint64_t>(200'000 + 150'000 * std::cos(i / 5.0));
        m.network.todayDownloaded = 1'234'000'000;
        m.network.totalDownloaded = 12'300'000'000;
        m.network.primaryInterface = "wlp2s0";
        m.wifi.ssid = "Harbour Café";
        m.wifi.rssi = -58;
        m.wifi.noise = -92;
        m.wifi.txRate = 866;
        m.wifi.localIP = "2001:db8:85a3:1234:5678:8a2e:370:7334";
        return m;
    });
    MetricScreen screen(ScreenContext{*hub.state, hub.services}, networkScreen());
    paintFully(state, screen);
}
BENCHMARK(BM_NetworkScreenFullPaint)->Unit(benchmark::kMillisecond);

// The GPU screen of a laptop's GPU: a 300-point utilisation chart, the graphics rows and tiles.
void BM_GPUScreenFullPaint(benchmark::State& state) {
    FilledHub hub([](int i) {
        SystemMetrics m = SystemMetrics::empty();
        m.gpu.utilization = 0.4 + 0.35 * std::sin(i / 7.0);
        m.gpu.model = "AMD GPU 1002:73ff (amdgpu)";
        m.gpu.vramUsed = 1536ULL << 20;
        // 8192 << 20 is 2^33, too large for a 32-bit int, hence the ULL.
        m.gpu.vramTotal = 8192ULL << 20;
        m.thermal.gpuTemperature = 52;
        return m;
    });
    // Declared after the hub, so the screen is destroyed before the state and services it was
    // given.
    MetricScreen screen(ScreenContext{*hub.state, hub.services}, gpuScreen());
    paintFully(state, screen);
}
BENCHMARK(BM_GPUScreenFullPaint)->Unit(benchmark::kMillisecond);

}  // namespace
