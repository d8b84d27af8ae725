// tools/call latency of the MCP server on this machine, after the start-up priming: the whole
// request line in, the reply text out, with the server's own live monitors.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include "Heltor/Services/MCP/MCPServer.h"

namespace {

heltor::MCPServer& primedServer() {
    static heltor::MCPServer* server = [] {
        static const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        auto context = heltor::MCPContext::standard(devNull, std::make_shared<heltor::PortManager>(),
                                                    std::make_shared<heltor::ContainerMonitor>());
        context.collectMetrics();
        context.sleep(1.0);
        context.collectMetrics();
        return new heltor::MCPServer(std::move(context));
    }();
    return *server;
}

void BM_MCP_GetSystemMetrics(benchmark::State& state) {
    auto& server = primedServer();
    const std::string line = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_system_metrics"}})";
    for (auto _ : state) benchmark::DoNotOptimize(server.answerLine(line));
}
BENCHMARK(BM_MCP_GetSystemMetrics)->Unit(benchmark::kMicrosecond);

// Every timed call is a fresh process scan: a project listing in between (untimed) asks with
// other options, so the monitor's short cache for equal options never answers list_apps.
void BM_MCP_ListApps(benchmark::State& state) {
    auto& server = primedServer();
    const std::string apps =
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_apps","arguments":{"limit":25}}})";
    const std::string projects =
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_developer_projects"}})";
    server.answerLine(apps);  // the monitor's first scan is seeded with an extra pause
    for (auto _ : state) {
        state.PauseTiming();
        server.answerLine(projects);
        state.ResumeTiming();
        benchmark::DoNotOptimize(server.answerLine(apps));
    }
}
BENCHMARK(BM_MCP_ListApps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
