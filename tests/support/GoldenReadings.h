#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "Shared/SystemMetrics.h"

// Two readings whose every output (the stored file, command output in each form, the MCP reply,
// the assistant's texts) is kept byte for byte in tests/fixtures/golden: any change to how a
// figure is written shows up as a difference against these files.
namespace heltor::testing {

// Every optional figure present, with values at the edges of how numbers and texts are written:
// the largest unsigned value, negative integers, fractions that print long, whole floating
// values, escapes, a bidirectional override, a C1 control and bytes that are not UTF-8.
inline SystemMetrics goldenFullReading() {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromReference(721'692'800.75);  // 2023-11-14T22:13:20.75Z
    m.cpu.totalUsage = 0.459;
    m.cpu.userUsage = 0.1 + 0.2;
    m.cpu.systemUsage = 0.159;
    m.cpu.idleUsage = 0.541;
    m.cpu.activeCores = 8;
    m.cpu.totalCores = 12;
    m.cpu.cores = {{0, true, 0.5}, {1, false, 1.0}, {11, false, 1e-7}};
    m.cpu.efficiencyCoreCount = 4;
    m.cpu.performanceCoreCount = 8;
    m.cpu.loadAverage1Min = 1.5;
    m.cpu.loadAverage5Min = 12.345678901234567;
    m.cpu.loadAverage15Min = 0.0;
    m.cpu.chipModel = "Ryzen 7/5800X \"Zen 3\" \\ caf\xC3\xA9";
    m.memory = MemoryMetrics::make(std::numeric_limits<uint64_t>::max(), 1'610'612'736, 2'000'000'000,
                                   4'000'000'000, 3'000'000'000, 1'000'000'000, 7, 5'000'000'000, 2'500'000'000,
                                   1'048'576, 4'294'967'296, MemoryPressureLevel::critical, -3,
                                   "Memory\tis under\npressure", 123'456);
    m.network.uploadSpeed = 999;
    m.network.downloadSpeed = 1'500'000;
    m.network.totalUploaded = std::numeric_limits<uint64_t>::max() - 1;
    m.network.totalDownloaded = 20;
    m.network.todayUploaded = 3;
    m.network.todayDownloaded = 4;
    m.network.primaryInterface = "wlan\xFF";
    m.network.localIP = "192.0.2.2";
    m.network.activeInterfaces = {"eth0", "wlan\xFF", "tun\x1B[0m"};
    BatteryMetrics b;
    b.percentage = 80;
    b.isCharging = false;
    b.isPluggedIn = true;
    b.timeRemaining = 3600.0;
    b.cycleCount = 120;
    b.maxCapacity = 4500;
    b.designCapacity = 5000;
    b.powerWatts = -7.25;
    b.adapterWatts = 65;
    b.adapterName = "USB-C \u202Eevil";
    b.temperature = 31.5;
    b.isFullyCharged = true;
    m.battery = b;
    m.disk.totalSpace = 1'000'000'000'000;
    m.disk.usedSpace = 500'000'000'000;
    m.disk.freeSpace = 499'999'999'999;
    m.disk.readSpeed = 100;
    m.disk.writeSpeed = 20'000'000'000;
    m.disk.readToday = 300;
    m.disk.writtenToday = 400;
    m.disk.busiestWriterApp = "backup\xC2\x9B";
    m.disk.busiestWriterSpeed = 50;
    m.thermal.stateLabel = "Fair";
    m.thermal.level = 0.25;
    m.thermal.cpuTemperature = 52.9;
    m.thermal.gpuTemperature = 48.0;
    m.thermal.fanRPM = 1200;
    m.thermal.batteryTemperature = 31.5;
    m.thermal.ssdTemperature = 40.25;
    m.thermal.systemPower = 18.75;
    m.thermal.hottestTemperature = 1e20;
    m.thermal.fanMaxRPM = 5000;
    m.wifi.ssid = "Caf\xC3\xA9 <Home>";
    m.wifi.rssi = -55;
    m.wifi.noise = std::numeric_limits<int64_t>::min();
    m.wifi.txRate = 866;
    m.wifi.channel = "36";
    m.wifi.localIP = "192.168.1.20";
    m.wifi.publicIP = "203.0.113.7";
    m.gpu.utilization = 0.12;
    m.gpu.vramUsed = 1'000'000;
    m.gpu.vramTotal = 8'000'000;
    m.gpu.temperature = 48.5;
    m.gpu.model = "Radeon";
    m.gpu.coreCount = 16;
    m.systemInfo.hostname = "host";
    m.systemInfo.username = "user";
    m.systemInfo.osVersion = "Debian GNU/Linux 12";
    m.systemInfo.modelName = "Desktop";
    m.systemInfo.uptime = 7384.5;
    m.uptime = 7384;
    return m;
}

// The reading of a machine that reports nothing beyond the required figures.
inline SystemMetrics goldenBareReading() {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromUnix(1'700'000'000);
    return m;
}

// The text must equal tests/fixtures/golden/<name> byte for byte.
inline void expectGolden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(VEXLOR_FIXTURES) + "/golden/" + name;
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(actual, expected.str()) << name;
}

}  // namespace heltor::testing
