/*
 * Times the steps behind per-app network traffic separately: turning socket counters into
 * per-process rates, finding which process holds each socket, and the kernel's socket dump. The
 * first two run on a temporary directory tree of symlinks, which stands in for /proc and is tied
 * to the made-up counters only by matching inode numbers. The last opens real loopback
 * connections, so its result also depends on the machine and its descriptor limit. Each benchmark
 * does its setup before the timed loop.
 */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Heltor/Platform/ProcessTraffic.h"
#include "Heltor/Platform/SockDiag.h"
#include "Heltor/Services/Processes/NetworkGPUSampler.h"

using namespace heltor;

namespace {

constexpr int kProcesses = 500;
// Keep this a multiple of kProcesses: each process gets kSockets / kProcesses links, here 4, and a
// remainder would leave sockets in GrowingSource that no process holds. The live benchmark opens
// them in pairs, so it must be even too.
constexpr int kSockets = 2000;

// A /proc of 500 processes holding 2,000 TCP sockets between them (4 each), among pipes and
// files, and a socket source that reports them with growing counters.
class TrafficFixture {
public:
    TrafficFixture() {
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/vexlor-trafficbench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        namespace fs = std::filesystem;
        for (int i = 0; i < kProcesses; ++i) {
            const std::string fd = root_ + "/proc/" + std::to_string(1000 + i) + "/fd";
            fs::create_directories(fd);
            fs::create_symlink("/dev/null", fd + "/0");
            // The link text is all that matters here; a symlink can be created though its target
            // does not exist.
            fs::create_symlink("pipe:[" + std::to_string(900000 + i) + "]", fd + "/1");
            fs::create_symlink("/home/u/.cache/log", fd + "/2");
            for (int k = 0; k < kSockets / kProcesses; ++k) {
                // Numbers run on without gaps from 100000, the same range GrowingSource reports:
                // process i = 2 with k = 1 holds inode 100009 as descriptor 4.
                const int inode = 100000 + i * (kSockets / kProcesses) + k;
                fs::create_symlink("socket:[" + std::to_string(inode) + "]", fd + "/" + std::to_string(3 + k));
            }
        }
    }
    // remove_all deletes the symlinks themselves and does not follow them.
    ~TrafficFixture() { std::filesystem::remove_all(root_); }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

class GrowingSource final : public TCPSocketSource {
public:
    GrowingSource() {
        for (int i = 0; i < kSockets; ++i) {
            sockets_.push_back({static_cast<uint64_t>(100000 + i), static_cast<uint64_t>(i + 1), 1000, 0, 0});
        }
    }
    // Each call adds to the totals, so a process with four sockets gains 6,000 bytes received and
    // 1,200 acknowledged between samples. The returned copy of the list is part of the timed work.
    std::optional<std::vector<TCPSocketCounters>> dump(int*) override {
        for (auto& s : sockets_) {
            s.bytesReceived += 1500;
            s.bytesAcked += 300;
        }
        return sockets_;
    }

private:
    std::vector<TCPSocketCounters> sockets_;
};

}  // namespace

// One per-app traffic sample as the process scan takes it (socket counters summed per process,
// turned into rates), the sockets' owners already known: everything but the kernel's dump.
static void BM_AppTraffic_Sample500Processes2000Sockets(benchmark::State& state) {
    TrafficFixture fixture;
    auto clock = std::make_shared<FakeClock>();
    auto counters = std::make_shared<ProcessTrafficCounters>(
        std::make_shared<GrowingSource>(),
        std::make_shared<ProcessReader>(std::make_shared<SysRoot>(fixture.root()), HostCPU::other, 100), 1000,
        clock);
    NetworkGPUSampler::Environment env;
    env.clock = clock;
    env.readNetworkCounters = NetworkGPUSampler::trafficReader(counters);
    NetworkGPUSampler sampler(env);
    // Untimed first sample: it reads the sockets' owners and gives the timed samples earlier
    // totals to compare with.
    sampler.sampleNetwork();
    for (auto _ : state) {
        clock->advance(3);
        benchmark::DoNotOptimize(sampler.sampleNetwork());
    }
    // The inode set never changes, so the owners are read once; a further read would put
    // descriptor scanning into the measured time.
    if (counters->ownerReads() != 1) state.SkipWithError("the owners were read again");
}
BENCHMARK(BM_AppTraffic_Sample500Processes2000Sockets)->Unit(benchmark::kMillisecond);

// Reading which of 500 processes holds each of 2,000 sockets: done again only when a socket
// shows up that is not known yet.
static void BM_AppTraffic_OwnerRead500Processes(benchmark::State& state) {
    TrafficFixture fixture;
    const ProcessReader reader(std::make_shared<SysRoot>(fixture.root()), HostCPU::other, 100);
    // Each pass covers 500 descriptor directories of 7 links, 3,500 in all, of which 2,000 are
    // sockets.
    for (auto _ : state) benchmark::DoNotOptimize(readSocketOwners(reader));
}
BENCHMARK(BM_AppTraffic_OwnerRead500Processes)->Unit(benchmark::kMillisecond);

// The kernel's dump of 2,000 connected loopback sockets (and whatever else the machine has open).
static void BM_AppTraffic_LiveDump2000Sockets(benchmark::State& state) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Both ends of every connection live in this process, so 2,000 descriptors are needed plus
    // some spare. The soft limit can rise only to the hard one; if that is too low, the loop below
    // stops early and the benchmark is skipped.
    if (limit.rlim_cur < kSockets + 200) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, kSockets + 200);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<int> fds;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 lets the kernel choose a free port, and getsockname writes it into addr for the
    // connects below.
    if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 128) != 0 ||
        ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        state.SkipWithError("no loopback listener");
        return;
    }
    // A loopback connect completes through the listen backlog before accept is called, so one
    // thread can play both ends.
    for (int i = 0; i < kSockets / 2; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c < 0 || ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
        const int a = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (a < 0) break;
        fds.push_back(c);
        fds.push_back(a);
    }
    // No return is needed: after a skip the timed loop does not run, and the sockets gathered so
    // far are still closed below.
    if (fds.size() < static_cast<std::size_t>(kSockets)) state.SkipWithError("could not open 2,000 sockets");
    SockDiagTCPSource source;
    std::size_t listed = 0;
    for (auto _ : state) {
        const auto sockets = source.dump();
        listed = sockets ? sockets->size() : 0;
        benchmark::DoNotOptimize(listed);
    }
    state.counters["sockets"] = static_cast<double>(listed);
    for (const int fd : fds) ::close(fd);
    ::close(server);
}
BENCHMARK(BM_AppTraffic_LiveDump2000Sockets)->Unit(benchmark::kMillisecond);
