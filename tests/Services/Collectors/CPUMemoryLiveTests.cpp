/*
 * Takes two real readings through SystemMonitor and checks the second one only for ranges and
 * sums, because the load, core count and memory size of the machine are not known beforehand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Heltor/Services/Collectors/SystemMonitor.h"

using namespace heltor;

// The only test that reads this machine: invariants that hold on any Linux system.
TEST(CPUMemoryLive, TwoReadingsOneSecondApartKeepTheirInvariants) {
    const auto monitor = SystemMonitor::create(PlatformContext{});
    // The first result is dropped: usage comes from the change between two readings, and this one
    // gives the next something to measure from.
    monitor->collectMetrics();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const SystemMetrics m = monitor->collectMetrics();

    EXPECT_GE(m.cpu.totalCores, 1);
    EXPECT_EQ(m.cpu.cores.size(), static_cast<std::size_t>(m.cpu.totalCores));
    EXPECT_GE(m.cpu.activeCores, 1);
    EXPECT_FALSE(m.cpu.chipModel.empty());
    for (double f : {m.cpu.totalUsage, m.cpu.userUsage, m.cpu.systemUsage, m.cpu.idleUsage}) {
        EXPECT_GE(f, 0.0);
        EXPECT_LE(f, 1.0);
    }
    for (const auto& core : m.cpu.cores) {
        EXPECT_GE(core.usage, 0.0);
        EXPECT_LE(core.usage, 1.0);
    }

    EXPECT_GT(m.memory.total, 0u);
    EXPECT_LE(m.memory.used, m.memory.total);
    EXPECT_EQ(m.memory.used + m.memory.free, m.memory.total);
    EXPECT_LE(m.memory.swapUsed, m.memory.swapTotal);
    EXPECT_GE(m.memory.pressurePercent, 0);
    EXPECT_LE(m.memory.pressurePercent, 100);
}
