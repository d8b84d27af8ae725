#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Dashboard/BatteryScreen.h"

using namespace heltor;

namespace {

// Answers every read with the same locks from the event loop, as the bus source does.
class FixedAssertions final : public PowerAssertionSource {
public:
    explicit FixedAssertions(std::vector<PowerAssertion> list) : list_(std::move(list)) {}
    void current(PowerAssertionCompletion done) override {
        QMetaObject::invokeMethod(qApp, [done = std::move(done), list = list_] { done(list); }, Qt::QueuedConnection);
    }

private:
    std::vector<PowerAssertion> list_;
};

class OneBatteryScan final : public hub::ProcessScanner {
public:
    hub::FullSnapshot scan(const hub::ProcessScanOptions&) override {
        std::lock_guard guard(mutex_);
        return next_;
    }
    void set(hub::FullSnapshot s) {
        std::lock_guard guard(mutex_);
        next_ = std::move(s);
    }

private:
    std::mutex mutex_;
    hub::FullSnapshot next_;
};

PowerAssertion assertion(const std::string& name, const char* kind, const std::string& reason) {
    return {"1-sleep-" + reason, 1, name, kind, reason};
}

// A hub that reads nothing of this machine, with `readings` battery readings and 250 apps of
// two processes each.
struct BatteryHub {
    QTemporaryDir dir;
    std::shared_ptr<OneBatteryScan> scanner = std::make_shared<OneBatteryScan>();
    std::unique_ptr<AppState> state;
    std::unique_ptr<ScreenServices> services;

    explicit BatteryHub(bool battery) {
        AppStateServices s;
        s.power.root = std::make_shared<SysRoot>(dir.path().toStdString());
        s.power.busAddress = std::string();
        s.sleepBusAddress = std::string();
        s.processes = scanner;
        state = std::make_unique<AppState>(std::move(s));
        services = std::make_unique<ScreenServices>();
        services->setPowerAssertionSource(std::make_shared<FixedAssertions>(std::vector<PowerAssertion>{
            assertion("firefox", PowerAssertion::kKeepsDisplayOn, "Playing video"),
            assertion("rsync", PowerAssertion::kPreventsSleep, "Copying files")}));
        for (int i = 0; i < 300; ++i) {
            SystemMetrics m = SystemMetrics::empty();
            m.timestamp = Date::fromUnix(1'700'000'000.0 + 2.0 * i);
            if (battery) {
                BatteryMetrics b = BatteryMetrics::empty();
                b.percentage = 90 - i / 6;
                b.timeRemaining = 3 * 3600.0;
                b.powerWatts = -6.3 - std::sin(i / 7.0);
                b.maxCapacity = 4512;
                b.designCapacity = 5103;
                b.cycleCount = 214;
                b.temperature = 31;
                m.battery = b;
            }
            state->updateMetrics(m);
        }
        hub::FullSnapshot snap;
        snap.timestamp = Date::fromUnix(1'700'000'600.0);
        for (int i = 0; i < 250; ++i) {
            AppGroup g;
            g.id = "app." + std::to_string(i);
            g.name = "App " + std::to_string(i);
            g.kind = AppGroupKind::app;
            for (int k = 0; k < 2; ++k) {
                ProcessUsageItem p;
                p.id = 10000 + i * 10 + k;
                p.name = g.name + " helper " + std::to_string(k);
                p.cpuPercent = std::fmod(37.0 * (i + 1) + 11.0 * k, 97.0);
                p.memoryBytes = static_cast<uint64_t>(1 + (i * 7919 + k * 104729) % 900) << 20;
                g.cpuPercent += p.cpuPercent;
                g.memoryBytes += p.memoryBytes;
                g.processes.push_back(p);
            }
            g.processCount = 2;
            snap.totalProcessCount += 2;
            snap.appGroups.push_back(std::move(g));
        }
        scanner->set(std::move(snap));
        bool done = false;
        state->refreshProcesses([&] { done = true; });
        while (!done) QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
};

// One full paint of the Battery screen at the main window's size: the hero chart of 300
// readings (arg 1) or the no-battery state (arg 0), the tiles, two locks in the side panel and a
// table of 250 apps.
void BM_BatteryScreenFullPaint(benchmark::State& state) {
    BatteryHub hub(state.range(0) != 0);
    ScreenContext context{*hub.state, *hub.services};
    MetricScreen screen(context, batteryScreen());
    screen.resize(1120, 760);
    screen.show();
    while (screen.side<AssertionsPanel>()->rows().size() != 2) QApplication::processEvents(QEventLoop::AllEvents, 1);
    QApplication::processEvents();
    QImage image(screen.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        screen.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_BatteryScreenFullPaint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The panel's own share of the main thread at each refresh: the answer set into the rows and
// the panel repainted (the read's share is the bus source's, measured in vexlor_bench). The list
// alternates between two and five locks, so rows come and go.
void BM_BatteryAssertionsRefreshMainThread(benchmark::State& state) {
    BatteryHub hub(true);
    ScreenContext context{*hub.state, *hub.services};
    MetricScreen screen(context, batteryScreen());
    screen.resize(1120, 760);
    screen.show();
    QApplication::processEvents();
    AssertionsPanel* panel = screen.side<AssertionsPanel>();
    std::vector<PowerAssertion> two = {assertion("firefox", PowerAssertion::kKeepsDisplayOn, "Playing video"),
                                       assertion("rsync", PowerAssertion::kPreventsSleep, "Copying files")};
    std::vector<PowerAssertion> five = two;
    for (const char* name : {"steam", "vlc", "zoom"}) five.push_back(assertion(name, PowerAssertion::kPreventsSleep, "Busy"));
    int turn = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        panel->setAssertions(++turn % 2 ? five : two);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        panel->repaint();
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_BatteryAssertionsRefreshMainThread)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
