#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QProcess>

#include "Heltor/Services/Audio/AudioActivityMonitor.h"
#include "Services/Audio/PulseServer.h"

using namespace heltor;

namespace {

// What the Sound tab pays on the main thread every 2 s: one connection to a local sound server,
// three requests, and the close; with one client playing.
void BM_AudioRead_LocalServer(benchmark::State& state) {
    testing::PulseServer server;
    if (!server.ready()) {
        state.SkipWithError("pulseaudio did not start");
        return;
    }
    ::setenv("PULSE_SERVER", server.address().c_str(), 1);
    QProcess player;
    player.setProcessEnvironment(server.clientEnvironment());
    player.setStandardInputFile("/dev/zero");
    player.start("pacat", {"--playback", "--raw", "--client-name=Player"});
    player.waitForStarted(5000);
    for (int i = 0; i < 500 && AudioActivityMonitor::read().activeProcesses.empty(); ++i) {}
    for (auto _ : state) benchmark::DoNotOptimize(AudioActivityMonitor::read());
    player.kill();
    player.waitForFinished(3000);
    ::unsetenv("PULSE_SERVER");
}

}  // namespace

BENCHMARK(BM_AudioRead_LocalServer)->Unit(benchmark::kMillisecond);
