// The listening-port list on this machine, 40 listeners of this process among the others: from
// the kernel (sock_diag and the descriptors of the processes that can be read) against lsof, the
// path taken only where netlink is refused.
// The CPU of lsof itself is a child's: it is counted apart (children_cpu_us) from this
// process's own (the benchmark's CPU column).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Heltor/Services/Processes/PortManager.h"
#include "Shared/HeltorLog.h"

using namespace heltor;

namespace {

// Listening sockets on loopback for as long as this object lives, as a developer's machine has
// a few dozen of them.
class Listeners {
public:
    explicit Listeners(int count) {
        for (int i = 0; i < count; ++i) {
            const int s = ::socket(i % 2 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            bool ok = false;
            if (i % 2) {
                sockaddr_in6 addr{};
                addr.sin6_family = AF_INET6;
                addr.sin6_addr = in6addr_loopback;
                ok = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            } else {
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                ok = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            }
            if (ok && ::listen(s, 4) == 0) fds_.push_back(s);
            else ::close(s);
        }
    }
    ~Listeners() {
        for (const int fd : fds_) ::close(fd);
    }
    std::size_t size() const { return fds_.size(); }

private:
    std::vector<int> fds_;
};

double childrenCPUMicroseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

void listPorts(benchmark::State& state, PortManager::Environment env) {
    const Listeners listeners(40);
    PortManager ports(std::move(env));
    std::size_t found = ports.scan(true).ports.size();
    const double childrenBefore = childrenCPUMicroseconds();
    for (auto _ : state) {
        const auto scan = ports.scan(true);
        if (scan.failure) {
            state.SkipWithError(scan.failure->c_str());
            return;
        }
        found = scan.ports.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["ports"] = static_cast<double>(found);
    state.counters["children_cpu_us"] =
        (childrenCPUMicroseconds() - childrenBefore) / static_cast<double>(state.iterations());
}

// Calls a few seconds apart read only new processes' descriptors and the last holders'.
void BM_PortList_SockDiag(benchmark::State& state) { listPorts(state, PortManager::Environment{}); }

// The first call, and one a minute after the last full look: every readable process's descriptors.
void BM_PortList_SockDiagFullLook(benchmark::State& state) {
    const Listeners listeners(40);
    std::size_t found = 0;
    for (auto _ : state) {
        PortManager ports;
        found = ports.scan(true).ports.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["ports"] = static_cast<double>(found);
}

void BM_PortList_Lsof(benchmark::State& state) {
    PortManager::Environment env;
    env.listeningSockets = [](int* error) -> std::optional<std::vector<TCPListeningSocket>> {
        *error = EPERM;
        return std::nullopt;
    };
    HeltorLog::setSinkForTesting([](const LogRecord&) {});  // the refusal is logged at every call
    listPorts(state, std::move(env));
    HeltorLog::setSinkForTesting({});
}

}  // namespace

BENCHMARK(BM_PortList_SockDiag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortList_SockDiagFullLook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortList_Lsof)->Unit(benchmark::kMillisecond)->UseRealTime();
