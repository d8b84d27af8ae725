#include <gtest/gtest.h>

#include "ContextFixture.h"
#include "support/GoldenReadings.h"
#include "support/NonFinite.h"

namespace heltor {
namespace {

class AssistantStatusGolden : public testing::PinnedLocaleTest {};

// The system status the model reads, byte for byte: every figure present, none of the optional
// ones, and figures that are not finite.
TEST_F(AssistantStatusGolden, TextIsKeptByteForByte) {
    SystemMetrics damaged = testing::goldenFullReading();
    damaged.cpu.totalUsage = testing::kNaN;
    damaged.cpu.loadAverage1Min = testing::kInf;
    damaged.gpu.utilization = testing::kNaN;
    damaged.thermal.cpuTemperature = testing::kNaN;
    damaged.battery->maxCapacity.reset();
    damaged.battery->cycleCount.reset();
    damaged.battery->isPluggedIn = false;
    std::string texts;
    for (const SystemMetrics& reading : {testing::goldenFullReading(), testing::goldenBareReading(), damaged}) {
        testing::ContextParts parts;
        parts.metrics = reading;
        parts.unreadable = 2;
        texts += parts.make().statusText() + "\n--\n";
    }
    testing::expectGolden("assistant-status.txt", texts);
}

}  // namespace
}  // namespace heltor
