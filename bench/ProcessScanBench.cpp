#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Heltor/Services/Processes/ProcessMonitor.h"

using namespace heltor;

namespace {

// Idle processes for as long as this object lives; they add to the live scan. Spawned rather
// than forked, so the benchmark's own pages are not left copy-on-write.
class IdleChildren {
public:
    explicit IdleChildren(int count) {
        char sleep[] = "sleep";
        char longTime[] = "100000";
        char* argv[] = {sleep, longTime, nullptr};
        for (int i = 0; i < count; ++i) {
            pid_t pid = 0;
            if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) == 0) pids_.push_back(pid);
        }
        ::usleep(200 * 1000);  // until they have all started
    }
    ~IdleChildren() {
        for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

// A /proc of `count` processes of two users, like a desktop session's.
class ProcFixture {
public:
    explicit ProcFixture(int count) {
        char pattern[] = "/tmp/vexlor-procbench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        namespace fs = std::filesystem;
        write("/proc/stat", "cpu  1 2 3 4\nbtime 1700000000\n");
        for (int i = 0; i < count; ++i) {
            const int pid = 1000 + i;
            const std::string dir = "/proc/" + std::to_string(pid);
            const bool own = i % 3 != 0;
            write(dir + "/stat", std::to_string(pid) + " (worker " + std::to_string(i) +
                                     ") S 1 1000 1000 0 -1 4194304 500 0 0 0 " + std::to_string(100 + i) +
                                     " 40 0 0 20 0 4 0 " + std::to_string(5000 + i) +
                                     " 123456789 4000 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n");
            write(dir + "/status", std::string("Name:\tworker\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t") +
                                       std::to_string(pid) + "\nPid:\t" + std::to_string(pid) +
                                       "\nPPid:\t1\nUid:\t" + (own ? "1000\t1000\t1000\t1000" : "0\t0\t0\t0") +
                                       "\nGid:\t1000\t1000\t1000\t1000\nVmPeak:\t  300000 kB\nVmSize:\t  290000 kB\n"
                                       "VmRSS:\t   40000 kB\nRssAnon:\t   20000 kB\nRssFile:\t   19000 kB\n"
                                       "RssShmem:\t    1000 kB\nVmSwap:\t       0 kB\nThreads:\t4\n");
            if (own) write(dir + "/io", "rchar: 1\nwchar: 2\nsyscr: 3\nsyscw: 4\nread_bytes: 4096\nwrite_bytes: 8192\ncancelled_write_bytes: 0\n");
            write(dir + "/cmdline", std::string("/usr/lib/worker\0--token=x\0", 26));
            if (own) fs::create_symlink("/opt/tools/bin/worker-" + std::to_string(i), root_ + dir + "/exe");
        }
    }
    ~ProcFixture() { std::filesystem::remove_all(root_); }
    const std::string& root() const { return root_; }

private:
    void write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(root_ + path).parent_path());
        std::ofstream(root_ + path, std::ios::binary) << text;
    }
    std::string root_;
};

// The system's clocks moved on by `ahead` seconds: every reading costs what the application's
// does, and moving it on between scans makes each scan collect and compute rates.
class MovedClock final : public Clock {
public:
    Date now() const override { return system_.now().addingSeconds(ahead); }
    double monotonicSeconds() const override { return system_.monotonicSeconds() + ahead; }
    double secondsSinceBoot() const override { return system_.secondsSinceBoot() + ahead; }
    void advance(double s) { ahead += s; }
    double ahead = 0;

private:
    SystemClock system_;
};

// Scans with the clock moved 3 s between scans, so every scan collects and computes rates.
void scanRepeatedly(benchmark::State& state, const std::string& root, uint32_t uid) {
    // Stat files stay open between scans on the fixture too, as they do on the live machine.
    auto clock = std::make_shared<MovedClock>();
    ProcessMonitor::Environment env;
    env.reader = std::make_shared<ProcessReader>(std::make_shared<SysRoot>(root));
    env.clock = clock;
    env.sleep = [clock](double s) { clock->advance(s); };
    env.currentUID = uid;
    env.readsEveryProcessIO = false;
    env.keptFileLimit = 4096;
    ProcessMonitor monitor(env);
    int64_t processes = monitor.scan().totalProcessCount;
    for (auto _ : state) {
        clock->advance(3);
        benchmark::DoNotOptimize(monitor.scan());
    }
    state.counters["processes"] = static_cast<double>(processes);
    state.counters["per_process"] = benchmark::Counter(static_cast<double>(processes),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_ProcessScan_Live500Idle(benchmark::State& state) {
    const IdleChildren children(500);
    scanRepeatedly(state, "/", static_cast<uint32_t>(::getuid()));
}

void BM_ProcessScan_Fixture(benchmark::State& state) {
    const ProcFixture fixture(static_cast<int>(state.range(0)));
    scanRepeatedly(state, fixture.root(), 1000);
}

}  // namespace

// One collection must cost at most 15 µs of CPU per process (per_process), 500 processes 8 ms.
BENCHMARK(BM_ProcessScan_Live500Idle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessScan_Fixture)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
