/*
 * Checks what GPUMonitor reads from the DRM entries in /sys and from the fdinfo files of
 * processes, using ready-made fixture trees and small edits to them. The GPU temperature is not
 * read by the monitor: the caller passes it to read(), usually from a ThermalMonitor reading taken
 * just before. Figures that cannot be read are expected to be absent, not zero. The last tests run
 * both collectors together, first on a card that goes to sleep and then on the real machine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Heltor/Services/Collectors/GPUMonitor.h"
#include "Heltor/Services/Collectors/ThermalMonitor.h"
#include "NetdiskTestSupport.h"
#include "support/FixtureTree.h"
#include "support/LogCapture.h"

using namespace heltor;
using heltor::testing::contextFor;
using heltor::testing::FixtureTree;
using heltor::testing::fixturePath;
using heltor::testing::LogCapture;

TEST(GPUMonitor, AmdCardReading) {
    GPUMonitor monitor(contextFor(std::make_shared<SysRoot>(fixturePath("thermal/amd-desktop"))));
    GPUMetrics want;
    want.utilization = 0.37;
    want.vramUsed = 1073741824;
    want.vramTotal = 8589934592;
    want.temperature = 48;
    want.model = "AMD GPU 1002:73bf (amdgpu)";
    // The whole struct is compared, so fields not set in `want` must be absent in the reading as
    // well.
    EXPECT_EQ(monitor.read(48), want);
}

TEST(GPUMonitor, BusyPercentBecomesAClampedFraction) {
    FixtureTree tree;
    GPUMonitor monitor(contextFor(tree.root()));
    // Percent divided by 100 and limited to 0..1: 250 gives 1.0 and -5 gives 0.0. One monitor
    // serves all cases, so the file must be read afresh each time.
    const std::pair<const char*, double> cases[] = {{"37", 0.37}, {"250", 1.0}, {"100", 1.0}, {"0", 0.0}, {"-5", 0.0}};
    for (const auto& [text, want] : cases) {
        tree.write("/sys/class/drm/card0/device/gpu_busy_percent", std::string(text) + "\n");
        EXPECT_EQ(monitor.read(std::nullopt).utilization, want) << text;
    }
    tree.write("/sys/class/drm/card0/device/gpu_busy_percent", "busy\n");
    // Text that is no number means unknown, which must not look like an idle card.
    EXPECT_EQ(monitor.read(std::nullopt).utilization, std::nullopt);
}

TEST(GPUMonitor, MemoryInUseStaysWithinTheCardsMemory) {
    FixtureTree tree("thermal/amd-desktop");
    // The largest 64-bit value has to parse without overflow and is then limited to the total of 1
    // byte.
    tree.write("/sys/class/drm/card0/device/mem_info_vram_used", "18446744073709551615\n");
    tree.write("/sys/class/drm/card0/device/mem_info_vram_total", "1\n");
    const auto g = GPUMonitor(contextFor(tree.root())).read(std::nullopt);
    EXPECT_EQ(g.vramUsed, 1u);
    EXPECT_EQ(g.vramTotal, 1u);
}

TEST(GPUMonitor, WithoutDrmEverythingIsAbsentButTheTemperature) {
    FixtureTree empty;
    LogCapture log;
    GPUMonitor monitor(contextFor(empty.root()));
    const auto g = monitor.read(51.5);
    GPUMetrics want;
    want.temperature = 51.5;
    EXPECT_EQ(g, want);
    // The second reading fails in the same way but must add no second log record.
    monitor.read(51.5);
    ASSERT_EQ(log.records().size(), 1u) << "no DRM class is no failure: said once, at debug level";
    EXPECT_EQ(log.records()[0].level, LogLevel::debug);
    EXPECT_EQ(log.records()[0].message, "/sys/class/drm could not be read: errno=2");
}

TEST(GPUMonitor, LaterCardsOverwriteEarlierOnes) {
    const auto g = GPUMonitor(contextFor(std::make_shared<SysRoot>(fixturePath("thermal/arm-board")))).read(45);
    GPUMetrics want;
    want.temperature = 45;
    want.model = "vc4";
    // Besides the model, this requires that no utilization or memory figures are reported.
    EXPECT_EQ(g, want);
}

// Ids are printed as hex padded to four digits, so 0x1 becomes 0001. Without ids the driver name
// stands alone, and a vendor id with neither device id nor driver gives no text.
TEST(GPUMonitor, ModelText) {
    EXPECT_EQ(GPUMonitor::modelText(0x10de, 0x2684, "nvidia"), "NVIDIA GPU 10de:2684 (nvidia)");
    EXPECT_EQ(GPUMonitor::modelText(0x8086, 0x46a6, ""), "Intel GPU 8086:46a6");
    EXPECT_EQ(GPUMonitor::modelText(0xabcd, 0x1, "foo"), "GPU abcd:0001 (foo)");
    EXPECT_EQ(GPUMonitor::modelText(std::nullopt, std::nullopt, "panfrost"), "panfrost");
    EXPECT_EQ(GPUMonitor::modelText(0x1002, std::nullopt, ""), std::nullopt);
}

TEST(GPUMonitor, AccumulatedGPUTimeFromFdinfo) {
    const auto times = GPUMonitor::accumulatedGPUTimeByPID(SysRoot(fixturePath("thermal/fdinfo")));
    const std::unordered_map<int32_t, uint64_t> want = {
        {100, 1750},  // client 7 on fds 3 and 4 once (1000 + 500 ns), client 9 adds 250; cycles, KiB, capacity
                      // ignored; fd 6 is no DRM device, so its fdinfo is never read
        {200, 1500},  // the same client shared with another process counts there too
        {400, 0},     // a client without engine figures yet
        {600, 42},    // one id on two GPUs is two clients
    };
    EXPECT_EQ(times, want) << "300 (unreadable) and 500 (no GPU client) are left out";

    // No DRM device on the machine: no descriptor is looked at.
    FixtureTree noGPU("thermal/fdinfo");
    // The processes' fdinfo files are still in the tree, so an empty result shows that the missing
    // device directory alone ends the search.
    noGPU.remove("/dev/dri");
    EXPECT_TRUE(GPUMonitor::accumulatedGPUTimeByPID(*noGPU.root()).empty());
}

TEST(GPUAndThermal, SleepingGraphicsCardIsNotWoken) {
    // A hybrid laptop's discrete card must be able to stay runtime-suspended between readings.
    FixtureTree tree("thermal/amd-desktop");
    PlatformContext context = contextFor(tree.root());
    ThermalMonitor thermal(context);
    GPUMonitor gpu(context);
    // Sleeping again after being active shows that the state is checked at each reading and that
    // old figures are not repeated.
    for (const std::string status : {"suspended", "active", "suspended"}) {
        SCOPED_TRACE(status);
        tree.write("/sys/class/drm/card0/device/power/runtime_status", status + "\n");
        // The card is reached by two paths, one per collector, so both status files must agree.
        tree.write("/sys/class/hwmon/hwmon2/device/power/runtime_status", status + "\n");
        const bool awake = status == "active";
        const ThermalMetrics t = thermal.read();
        const GPUMetrics g = gpu.read(t.gpuTemperature);
        EXPECT_EQ(t.gpuTemperature, awake ? std::optional<double>(48) : std::nullopt);
        EXPECT_EQ(g.utilization, awake ? std::optional<double>(0.37) : std::nullopt);
        EXPECT_EQ(g.vramTotal, 8589934592u) << "the memory figures do not wake the card";
        // The fan speed is reported in both states, so a sleeping card does not cost the other
        // sensors their readings.
        EXPECT_EQ(t.fanRPM, 1100);
    }
}

TEST(GPUAndThermal, DefaultCollectorsReadTheMachine) {
    // The live machine, whatever it has: only invariants.
    auto set = makeDefaultCollectors(PlatformContext{});
    const ThermalMetrics t = set.thermal->read();
    const std::vector<std::pair<std::string, double>> states = {
        {"Normal", 0.1}, {"Warm", 0.4}, {"Hot", 0.75}, {"Critical", 1.0}, {"Unknown", 0}};
    // Label and level are looked up as a pair: "Hot" with 0.4 would fail.
    EXPECT_NE(std::find(states.begin(), states.end(), std::make_pair(t.stateLabel, t.level)), states.end());
    for (auto v : {t.cpuTemperature, t.gpuTemperature, t.ssdTemperature, t.hottestTemperature}) {
        EXPECT_TRUE(!v || (*v > 0 && *v < 130));
    }
    EXPECT_GE(t.fanRPM.value_or(0), 0);
    // The fallback of 1 lets an absent maximum pass while a reported 0 fails.
    EXPECT_GT(t.fanMaxRPM.value_or(1), 0);
    EXPECT_TRUE(!t.systemPower || (*t.systemPower > 0 && *t.systemPower < 500));

    const GPUMetrics g = set.gpu->read(t.gpuTemperature);
    EXPECT_EQ(g.temperature, t.gpuTemperature);
    EXPECT_TRUE(!g.utilization || (*g.utilization >= 0 && *g.utilization <= 1));
    EXPECT_EQ(g.coreCount, std::nullopt);
    // The result depends on what is running, so the call only has to return without failing.
    GPUMonitor::accumulatedGPUTimeByPID();
}
