#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QProcess>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>

#include "Heltor/Views/Dashboard/Bluetooth/BluetoothTabView.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Dashboard/Sound/SoundTabView.h"
#include "Heltor/Views/Design/Controls.h"
#include "Services/Audio/PulseServer.h"
#include "Views/Dashboard/TabHost.h"

using namespace heltor;

namespace {

double threadCPUSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double processCPUSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto seconds = [](const timeval& v) { return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) / 1e6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// Runs the event loop for a span without spinning: the process's own timers and posts only.
void runEventLoopFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// One refresh of the Sound tab as the main thread pays for it: the reading handed over from its
// worker, the texts, slider and rows updated in place and the changed parts repainted. The
// reading itself (the sound server's round trip, on the worker) is `BM_AudioRead_LocalServer`.
// Each reading differs from the one before (the volume moves), so every refresh repaints.
void BM_SoundTabRefreshMainThread(benchmark::State& state) {
    std::atomic<int> reads{0};
    SoundTabView::Sources sources;
    sources.read = [&reads] {
        const int n = ++reads;
        return AudioOutputSnapshot{"Built-in Audio Analog Stereo", n % 2 ? 0.62f : 0.63f, true,
                                   {{2318, "Firefox", "org.mozilla.firefox"}, {4121, "paplay", std::nullopt}}};
    };
    sources.setOutputVolume = [](float) { return true; };
    sources.pollInterval = std::chrono::milliseconds(0);
    std::unique_ptr<QWidget> tab(testing::hostedLikeTheWindow(new SoundTabView(sources), QStringLiteral("Sound")));
    tab->resize(820, 560);
    tab->show();
    auto* view = tab->findChild<SoundTabView*>();
    QApplication::processEvents();
    double mainThread = 0;
    int refreshes = 0;
    for (auto _ : state) {
        // Waits (not counted) for the next reading to be shown, then for its paint.
        const QString before = view->presentation().volumeText;
        const double start = threadCPUSeconds();
        while (view->presentation().volumeText == before) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        mainThread += threadCPUSeconds() - start;
        ++refreshes;
    }
    state.counters["main_thread_us_per_refresh"] = mainThread / refreshes * 1e6;
    // One refresh every 2 s, as a share of one core.
    state.counters["percent_of_a_core"] = mainThread / refreshes / 2.0 * 100;
}
BENCHMARK(BM_SoundTabRefreshMainThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The Sound tab with no volume to show: its busy indicator turns in the slider's place, 12.5
// frames a second for as long as the tab is open. Each iteration waits (not counted in the CPU
// figure) for the next turn and paints it; `paintSpinnerFrames` is the function to give
// callgrind's --toggle-collect for instructions per frame, free of the machine's load.
[[gnu::noinline]] double paintSpinnerFrames(const Spinner& spinner, int frames) {
    double cpu = 0;
    for (int i = 0; i < frames; ++i) {
        const int before = spinner.phase();
        while (spinner.phase() == before) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double start = threadCPUSeconds();
        QApplication::processEvents();
        cpu += threadCPUSeconds() - start;
    }
    return cpu;
}

void BM_SoundTabSpinnerFrames(benchmark::State& state) {
    SoundTabView::Sources sources;
    sources.read = [] { return AudioOutputSnapshot{"Built-in Audio Analog Stereo", std::nullopt, false, {}}; };
    sources.setOutputVolume = [](float) { return false; };
    std::unique_ptr<QWidget> tab(testing::hostedLikeTheWindow(new SoundTabView(sources), QStringLiteral("Sound")));
    tab->resize(820, 560);
    tab->show();
    const Spinner& spinner = *tab->findChild<SoundTabView*>()->volumeSpinner();
    // The first reading, and a whole turn drawn, before counting.
    for (int turned = 0; turned < 9;) {
        const int before = spinner.phase();
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (spinner.isVisible() && spinner.phase() != before) ++turned;
    }
    double cpu = 0;
    int frames = 0;
    for (auto _ : state) {
        cpu += paintSpinnerFrames(spinner, static_cast<int>(state.range(0)));
        frames += static_cast<int>(state.range(0));
    }
    state.counters["main_thread_us_per_frame"] = cpu / frames * 1e6;
}
BENCHMARK(BM_SoundTabSpinnerFrames)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole process's CPU time over a span with a tab shown, against the same window showing a
// stand-in: what having the tab open costs, all threads counted (the sound server's work in its
// own process is not). The Sound tab talks to a private PulseAudio server with one player.
// Without a server (`withServer` false) the Sound tab shows its busy indicator in the slider's
// place, turning for as long as the tab is open.
void tabOpenCost(benchmark::State& state, HeltorTab tab, bool withServer = true) {
    const std::chrono::milliseconds span(state.range(0));
    testing::PulseServer server;
    if (!server.ready()) {
        state.SkipWithError("pulseaudio did not start");
        return;
    }
    ::setenv("PULSE_SERVER", withServer ? server.address().c_str() : "unix:/nonexistent/native", 1);
    QProcess player;
    player.setProcessEnvironment(server.clientEnvironment());
    player.start("paplay", {"--raw", "--rate=8000", "--channels=1", "/dev/zero"});
    player.waitForStarted(5000);

    const auto measure = [&](QWidget* content) {
        std::unique_ptr<QWidget> window(content);
        window->resize(820, 560);
        window->show();
        runEventLoopFor(std::chrono::milliseconds(500));  // the first reading and paint
        const double start = processCPUSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        runEventLoopFor(span);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        return (processCPUSeconds() - start) / wall;
    };
    double withTab = 0;
    double without = 0;
    for (auto _ : state) {
        without = measure(new QWidget);
        withTab = measure(tab == HeltorTab::sound
                              ? testing::hostedLikeTheWindow(new SoundTabView(SoundTabView::Sources{}), QStringLiteral("Sound"))
                              : testing::hostedLikeTheWindow(new BluetoothTabView(BluetoothBatteryMonitor::Sources{}), QStringLiteral("Bluetooth")));
    }
    state.counters["percent_of_a_core_open"] = withTab * 100;
    state.counters["percent_of_a_core_standin"] = without * 100;
    state.counters["percent_of_a_core_beyond"] = (withTab - without) * 100;
    player.kill();
    player.waitForFinished(3000);
    ::unsetenv("PULSE_SERVER");
}

void BM_SoundTabOpenCost(benchmark::State& state) { tabOpenCost(state, HeltorTab::sound); }
void BM_SoundTabOpenCostWithoutServer(benchmark::State& state) { tabOpenCost(state, HeltorTab::sound, false); }
void BM_BluetoothTabOpenCost(benchmark::State& state) { tabOpenCost(state, HeltorTab::bluetooth); }
BENCHMARK(BM_SoundTabOpenCost)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SoundTabOpenCostWithoutServer)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_BluetoothTabOpenCost)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
