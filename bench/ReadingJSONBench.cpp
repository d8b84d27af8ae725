// The reading's JSON forms: the shared metrics file written by the app every few seconds and read
// by each desktop widget, the command line's `status --json`, and the MCP server's metrics reply.
#include <benchmark/benchmark.h>

#include "Heltor/Services/CommandLine/CommandLineOutput.h"
#include "Heltor/Services/MCP/MCPServer.h"
#include "Shared/SystemMetricsJSON.h"

namespace {

using namespace heltor;

// A reading as a laptop with 16 cores gives it: every domain filled, a battery, a few interfaces.
SystemMetrics laptopReading() {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromUnix(1'700'000'000.25);
    m.cpu = CPUMetrics{0.459, 0.3, 0.159, 0.541, 16, 16, {}, 8, 8, 1.52, 1.25, 0.98, "AMD Ryzen 7 PRO 7840U"};
    for (int64_t i = 0; i < 16; ++i) m.cpu.cores.push_back(CoreMetric{i, i >= 8, 0.01 * static_cast<double>(i)});
    m.memory = MemoryMetrics::make(33'554'432'000, 12'610'612'736, 2'000'000'000, 9'000'000'000, 3'000'000'000,
                                   1'000'000'000, 0, 8'000'000'000, 6'500'000'000, 1'048'576, 8'589'934'592,
                                   MemoryPressureLevel::nominal, 38, "Memory is available.", 123'456);
    m.network = NetworkMetrics{12'345, 1'500'000, 9'000'000'000, 40'000'000'000, 300'000'000, 4'000'000'000,
                               "wlp1s0", {"wlp1s0", "enp2s0", "tailscale0"}, "192.168.1.23"};
    BatteryMetrics b;
    b.percentage = 80;
    b.isPluggedIn = true;
    b.timeRemaining = 5400;
    b.cycleCount = 120;
    b.maxCapacity = 4500;
    b.designCapacity = 5000;
    b.powerWatts = 12.5;
    b.adapterWatts = 65;
    b.adapterName = "USB-C";
    b.temperature = 31.5;
    m.battery = b;
    m.disk = DiskMetrics{1'000'000'000'000, 500'000'000'000, 500'000'000'000, 100'000, 2'000'000, 300'000'000,
                         400'000'000, "firefox", 1'500'000};
    m.thermal = ThermalMetrics{"Nominal", 0, 52.9, 48.0, 2100, 31.5, 40.25, 18.75, 52.9, 5000};
    m.wifi = WiFiMetrics{"Home", -55, -90, 866, "36", "192.168.1.20", std::nullopt};
    m.gpu = GPUMetrics{0.12, 1'000'000'000, 8'000'000'000, 48.0, "AMD Radeon 780M", 12};
    m.systemInfo = SystemInfoMetrics{"laptop", "ada", "Debian GNU/Linux 12 (bookworm)", "ThinkPad T14s", 90061.5};
    m.uptime = 90061.5;
    return m;
}

// What the app does for the shared file: the reading to JSON text.
void BM_ReadingEncodeStored(benchmark::State& state) {
    const SystemMetrics m = laptopReading();
    for (auto _ : state) benchmark::DoNotOptimize(encodeSystemMetrics(m)->dump());
}
BENCHMARK(BM_ReadingEncodeStored)->Unit(benchmark::kMicrosecond);

// What a desktop widget does with it: the text back to a reading.
void BM_ReadingDecodeStored(benchmark::State& state) {
    const std::string text = encodeSystemMetrics(laptopReading())->dump();
    for (auto _ : state) benchmark::DoNotOptimize(decodeSystemMetrics(text));
}
BENCHMARK(BM_ReadingDecodeStored)->Unit(benchmark::kMicrosecond);

// `status --json`: the reading with ISO dates, pretty-printed.
void BM_ReadingStatusJSONText(benchmark::State& state) {
    const SystemMetrics m = laptopReading();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            CommandLineOutput::prettyJSON(*encodeSystemMetrics(m, JSONDateStyle::iso8601)));
    }
}
BENCHMARK(BM_ReadingStatusJSONText)->Unit(benchmark::kMicrosecond);

// get_system_metrics without the live monitor: the metrics object and its tool result.
void BM_ReadingMCPMetrics(benchmark::State& state) {
    const SystemMetrics m = laptopReading();
    for (auto _ : state) benchmark::DoNotOptimize(MCPServer::toolResult(MCPServer::metricsObject(m)));
}
BENCHMARK(BM_ReadingMCPMetrics)->Unit(benchmark::kMicrosecond);

}  // namespace
