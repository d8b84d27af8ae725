#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Services/CommandLine/VexlorCommandLine.h"
#include "Shared/SystemMetrics.h"

// U+FFFD, which the command line writes in place of each control character and invalid byte of
// outside text.
inline const std::string R = "\xEF\xBF\xBD";

// A reading with every domain filled in, battery and all optional values present.
inline heltor::SystemMetrics fullReading() {
    using namespace heltor;
    SystemMetrics m;
    m.timestamp = Date::fromUnix(1'700'000'000);  // 2023-11-14T22:13:20Z
    m.cpu.totalUsage = 0.459;
    m.cpu.userUsage = 0.3;
    m.cpu.systemUsage = 0.159;
    m.cpu.idleUsage = 0.541;
    m.cpu.activeCores = 8;
    m.cpu.totalCores = 8;
    m.cpu.cores = {{0, true, 0.5}, {1, false, 0.25}};
    m.cpu.efficiencyCoreCount = 4;
    m.cpu.performanceCoreCount = 4;
    m.cpu.loadAverage1Min = 1.5;
    m.cpu.loadAverage5Min = 1.25;
    m.cpu.loadAverage15Min = 1.0;
    m.cpu.chipModel = "Ryzen 7/5800X";
    m.memory = MemoryMetrics::make(17'179'869'184, 1'610'612'736, 2'000'000'000, 4'000'000'000, 3'000'000'000,
                                   1'000'000'000, 0, 5'000'000'000, 2'500'000'000, 1'048'576, 4'294'967'296,
                                   MemoryPressureLevel::warning, 62, "Memory is under some pressure", 123'456);
    m.network.uploadSpeed = 999;
    m.network.downloadSpeed = 1'500'000;
    m.network.totalUploaded = 10;
    m.network.totalDownloaded = 20;
    m.network.todayUploaded = 3;
    m.network.todayDownloaded = 4;
    m.network.primaryInterface = "eth0";
    m.network.localIP = "192.168.1.20";
    m.network.activeInterfaces = {"eth0", "wlan0"};
    BatteryMetrics b;
    b.percentage = 80;
    b.isCharging = true;
    b.isPluggedIn = true;
    b.timeRemaining = 3600;
    b.cycleCount = 120;
    b.maxCapacity = 4500;
    b.designCapacity = 5000;
    b.powerWatts = 12.5;
    b.adapterWatts = 65;
    b.adapterName = "USB-C";
    b.temperature = 31.5;
    b.isFullyCharged = false;
    m.battery = b;
    m.disk.totalSpace = 1'000'000'000'000;
    m.disk.usedSpace = 500'000'000'000;
    m.disk.freeSpace = 500'000'000'000;
    m.disk.readSpeed = 100;
    m.disk.writeSpeed = 200;
    m.disk.readToday = 300;
    m.disk.writtenToday = 400;
    m.disk.busiestWriterSpeed = 50;
    m.thermal.stateLabel = "Nominal";
    m.thermal.level = 0;
    m.thermal.cpuTemperature = 52.9;
    m.thermal.gpuTemperature = 48.0;
    m.thermal.fanRPM = 1200;
    m.thermal.batteryTemperature = 31.5;
    m.thermal.ssdTemperature = 40.25;
    m.thermal.systemPower = 18.75;
    m.thermal.hottestTemperature = 52.9;
    m.thermal.fanMaxRPM = 5000;
    m.wifi.ssid = "Home";
    m.wifi.rssi = -55;
    m.wifi.noise = -90;
    m.wifi.txRate = 866;
    m.wifi.channel = "36";
    m.wifi.localIP = "192.168.1.20";
    m.wifi.publicIP = "203.0.113.7";
    m.gpu.utilization = 0.12;
    m.gpu.vramUsed = 1'000'000;
    m.gpu.vramTotal = 8'000'000;
    m.gpu.temperature = 48.0;
    m.gpu.model = "Radeon";
    m.gpu.coreCount = 16;
    m.systemInfo.hostname = "host";
    m.systemInfo.username = "user";
    m.systemInfo.osVersion = "Debian GNU/Linux 12";
    m.systemInfo.modelName = "Desktop";
    m.systemInfo.uptime = 7384;
    m.uptime = 7384;
    return m;
}

// Runs the command line in this process with canned readings, a fake clock, a recording sleep
// and captured streams.
struct CommandLineHarness {
    std::string out;
    std::string err;
    std::vector<double> sleeps;
    std::shared_ptr<heltor::FakeClock> clock = std::make_shared<heltor::FakeClock>();
    // Each monitor made hands out these readings in turn (the last one repeats).
    std::vector<heltor::SystemMetrics> readings{heltor::SystemMetrics::empty()};
    int monitorsMade = 0;
    int readingsTaken = 0;
    // Called after each sleep has advanced the clock; may throw to end an endless watch loop.
    std::function<void(std::size_t sleepCount)> afterSleep;
    // What every process scan returns, and the options each scan was asked with.
    heltor::ProcessMonitor::FullSnapshot snapshot;
    std::vector<heltor::ProcessMonitor::Options> scans;
    // The stored history, and how often it was loaded.
    std::vector<heltor::HistoricalMetricSample> history;
    std::optional<std::string> historyFailure;  // why it could not be read
    int historyLoads = 0;
    // The lines standard input holds; the end of input after them.
    std::vector<std::string> input;
    std::size_t linesRead = 0;
    // The listening ports every scan finds, and how many scans ran.
    std::vector<heltor::ListeningPortInfo> ports;
    std::optional<std::string> portFailure;  // the port list could not be read
    int portScans = 0;
    // The stop requests (pid, start ticks) and what each one answers.
    std::vector<std::pair<int32_t, uint64_t>> stops;
    heltor::StopResult stopResult = heltor::StopResult::stopped;
    heltor::ContainerSnapshot containers;

    heltor::CommandLineContext context() {
        heltor::CommandLineContext c;
        c.streams.out = [this](std::string_view s) { out += s; };
        c.streams.err = [this](std::string_view s) { err += s; };
        c.makeSystemMonitor = [this] {
            ++monitorsMade;
            auto next = std::make_shared<std::size_t>(0);
            return heltor::ReadingSource([this, next] {
                ++readingsTaken;
                const std::size_t i = std::min(*next, readings.size() - 1);
                ++*next;
                return readings[i];
            });
        };
        c.sleep = [this](double s) {
            sleeps.push_back(s);
            clock->advance(s);
            if (afterSleep) afterSleep(sleeps.size());
        };
        c.clock = clock;
        c.scanProcesses = [this](heltor::ProcessMonitor::Options options) {
            scans.push_back(options);
            return snapshot;
        };
        c.loadHistory = [this] {
            ++historyLoads;
            return heltor::CommandLineContext::StoredHistory{history, historyFailure};
        };
        c.readLine = [this]() -> std::optional<std::string> {
            if (linesRead >= input.size()) return std::nullopt;
            return input[linesRead++];
        };
        c.scanPorts = [this] {
            ++portScans;
            return heltor::PortManager::PortScan{ports, portFailure};
        };
        c.stopProcess = [this](int32_t pid, uint64_t startTicks) {
            stops.emplace_back(pid, startTicks);
            return stopResult;
        };
        c.containerSnapshot = [this] { return containers; };
        return c;
    }

    // The exit status: 0 when run returned.
    int run(const std::vector<std::string>& arguments) {
        try {
            heltor::VexlorCommandLine::run(arguments, context());
            return 0;
        } catch (const heltor::CommandLineExit& e) {
            return e.status;
        }
    }
};
