#include <gtest/gtest.h>

#include "MCPHarness.h"
#include "support/GoldenReadings.h"
#include "support/NonFinite.h"

namespace {

using namespace heltor;

// The get_system_metrics reply, byte for byte: every figure present, none of the optional ones,
// and figures that are not finite.
TEST(MCPMetricsGolden, ReplyIsKeptByteForByte) {
    SystemMetrics damaged = heltor::testing::goldenFullReading();
    damaged.cpu.totalUsage = heltor::testing::kNaN;
    damaged.gpu.utilization = heltor::testing::kInf;
    damaged.thermal.systemPower = -heltor::testing::kInf;
    damaged.memory.pressure = MemoryPressureLevel::unavailable;
    std::string replies;
    for (const SystemMetrics& reading :
         {heltor::testing::goldenFullReading(), heltor::testing::goldenBareReading(), damaged}) {
        MCPHarness h;
        h.readings = {reading};
        const auto out = h.run({R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_system_metrics"}})"});
        ASSERT_EQ(out.size(), 1u);
        replies += out[0] + "\n";
    }
    heltor::testing::expectGolden("mcp-metrics.txt", replies);
}

}  // namespace
