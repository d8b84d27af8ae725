#include <benchmark/benchmark.h>
#include <time.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <memory>
#include <string>
#include <vector>

#include "BenchApplication.h"
#include "Heltor/Platform/PowerAssertions.h"
#include "Platform/FakeInhibitors.h"
#include "support/FixtureTree.h"
#include "support/PrivateBus.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

double threadCPUSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One refresh of the Battery screen's list, as the main thread pays for it: both connections
// opened and authenticated, logind's list and the session manager's inhibitors asked for and
// read, the names looked up in /proc and the rows sorted. The fake services answer from threads
// of their own and the bus daemons are processes of their own, so the time is the main thread's
// CPU time only; waiting for the answers costs it nothing (the event loop sleeps in poll).
struct Services {
    PrivateBus systemBus;
    PrivateBus sessionBus;
    FixtureTree tree;
    std::unique_ptr<FakeLogindInhibitors> logind;
    std::unique_ptr<FakeSessionManager> manager;

    // Six logind locks (two of them delay locks) and three session inhibitors: ten rows.
    Services() {
        std::vector<LogindInhibitor> locks;
        for (uint32_t pid = 1000; pid < 1006; ++pid) {
            tree.write("/proc/" + std::to_string(pid) + "/comm", "player" + std::to_string(pid) + "\n");
            locks.push_back(
                {pid % 2 ? "sleep:idle" : "sleep", "Player", "Playing", pid % 3 ? "block" : "delay", 1000, pid});
        }
        logind = std::make_unique<FakeLogindInhibitors>(systemBus.address(), locks);
        manager = std::make_unique<FakeSessionManager>(
            sessionBus.address(), std::vector<FakeSessionManager::Inhibitor>{{"firefox", "Playing video", 8},
                                                                             {"org.example.Backup", "Backing up", 4},
                                                                             {"org.example.Music", "Playing", 12}});
    }
    bool ok() const { return logind->ok() && manager->ok(); }
    InhibitorAssertionSource::Sources sources() const {
        return {tree.root(), systemBus.address(), sessionBus.address()};
    }
};

// Reads once, waiting in the event loop; the main thread's CPU time spent.
double timedRead(InhibitorAssertionSource& source, size_t& rows) {
    const double start = threadCPUSeconds();
    QEventLoop loop;
    source.current([&](std::vector<PowerAssertion> list) {
        rows = list.size();
        loop.quit();
    });
    loop.exec();
    return threadCPUSeconds() - start;
}

// One refresh of the Battery screen's list, as the main thread pays for it: logind's list and
// the session manager's inhibitors asked for and read over the open connections, the names
// looked up in /proc and the rows sorted. The fake services answer from threads of their own and
// the bus daemons are processes of their own, so the time is the main thread's CPU time only;
// waiting for the answers costs it nothing (the event loop sleeps in poll).
void BM_PowerAssertionsRefreshMainThread(benchmark::State& state) {
    bench::coreApplication();
    Services services;
    if (!services.ok()) {
        state.SkipWithError("no private bus");
        return;
    }
    InhibitorAssertionSource source(services.sources());
    size_t rows = 0;
    timedRead(source, rows);  // opens the connections
    for (auto _ : state) state.SetIterationTime(timedRead(source, rows));
    state.counters["rows"] = static_cast<double>(rows);
}

// The first refresh after the Battery tab is shown: both connections are opened too.
void BM_PowerAssertionsFirstRefreshMainThread(benchmark::State& state) {
    bench::coreApplication();
    Services services;
    if (!services.ok()) {
        state.SkipWithError("no private bus");
        return;
    }
    size_t rows = 0;
    for (auto _ : state) {
        InhibitorAssertionSource source(services.sources());
        state.SetIterationTime(timedRead(source, rows));
    }
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

// Goal: at most 1 ms of main-thread time per refresh.
BENCHMARK(BM_PowerAssertionsRefreshMainThread)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PowerAssertionsFirstRefreshMainThread)->UseManualTime()->Unit(benchmark::kMicrosecond);
