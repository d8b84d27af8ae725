/*
 * Supplies the panel tests with sample readings and with the state a panel is built on. Each
 * reading function takes a time and a CPU fraction and fills in the rest with fixed values, so
 * tests can compare against exact texts. PanelHarness passes such a function to feed(), which
 * calls it repeatedly to build up a history.
 */
#pragma once
#include <memory>

#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Shared/SystemMetrics.h"
#include "State/HubFakes.h"

namespace heltor::testing {

constexpr uint64_t GiB = 1ull << 30;

// A laptop's reading: battery, Wi-Fi, GPU and every sensor.
inline SystemMetrics laptopReading(double at = 7.0e8, double cpu = 0.457) {
    SystemMetrics m;
    m.timestamp = Date::fromReference(at);
    // User and system split the total 66 to 34 and idle is the remainder, so the parts stay
    // consistent for any fraction from 0 to 1.
    m.cpu.totalUsage = cpu;
    m.cpu.userUsage = cpu * 0.66;
    m.cpu.systemUsage = cpu * 0.34;
    m.cpu.idleUsage = 1 - cpu;
    m.cpu.activeCores = 8;
    m.cpu.totalCores = 10;
    m.thermal.cpuTemperature = 52.9;
    m.thermal.fanRPM = 1850;
    m.thermal.systemPower = 12.34;
    m.thermal.batteryTemperature = 31.44;
    m.thermal.ssdTemperature = 38.4;
    m.memory.total = 16 * GiB;
    m.memory.used = 11 * GiB + GiB / 4;
    m.memory.appMemory = 7 * GiB;
    m.memory.wired = 2 * GiB + GiB / 2;
    m.memory.compressed = GiB + GiB / 5;
    BatteryMetrics b;
    b.percentage = 87;
    // In seconds: 5400 is shown as 1h 30m.
    b.timeRemaining = 5400;
    b.cycleCount = 312;
    // 4520 of 5000 is 90.4 %, which the battery card shows as 90%.
    b.maxCapacity = 4520;
    b.designCapacity = 5000;
    m.battery = b;
    m.disk.totalSpace = 512 * GiB;
    // Used and free add up to the total: 301 + 211 = 512.
    m.disk.usedSpace = 301 * GiB;
    m.disk.freeSpace = 211 * GiB;
    m.disk.readSpeed = 1'500'000;
    m.disk.writeSpeed = 250'000;
    m.gpu.utilization = 0.429;
    m.gpu.vramUsed = GiB + GiB / 2;
    m.gpu.temperature = 61.9;
    m.network.downloadSpeed = 3'400'000;
    m.network.uploadSpeed = 120'000;
    m.network.totalDownloaded = 12 * GiB;
    m.network.totalUploaded = GiB;
    m.wifi.ssid = "Café Lumière 5G";
    m.wifi.rssi = -58;
    m.wifi.txRate = 866;
    m.wifi.channel = "36";
    m.wifi.localIP = "192.168.1.42";
    m.systemInfo.hostname = "aurora";
    m.systemInfo.username = "Ada Lovelace";
    m.systemInfo.osVersion = "Debian GNU/Linux 12 (bookworm)";
    m.systemInfo.modelName = "LENOVO ThinkPad X1 Carbon Gen 11";
    // One day, one hour, one minute and one second, so each unit of the uptime text appears.
    m.systemInfo.uptime = 90061;
    return m;
}

// A virtual machine like the one the tests run on: no battery, GPU, Wi-Fi or sensors.
inline SystemMetrics vmReading(double at = 7.0e8, double cpu = 0.123) {
    // Starts from the laptop, so whatever is not replaced below, such as the network speeds, keeps
    // the laptop's value.
    SystemMetrics m = laptopReading(at, cpu);
    m.cpu.activeCores = 8;
    m.cpu.totalCores = 8;
    m.thermal = ThermalMetrics::empty();
    m.battery.reset();
    m.gpu = GPUMetrics::empty();
    m.wifi = WiFiMetrics::empty();
    m.memory.total = 8 * GiB;
    m.memory.used = 3 * GiB;
    m.disk.totalSpace = 64 * GiB;
    m.disk.usedSpace = 22 * GiB;
    m.disk.freeSpace = 42 * GiB;
    m.systemInfo.modelName = "QEMU Standard PC (Q35 + ICH9, 2009)";
    m.systemInfo.hostname = "build-vm";
    m.systemInfo.username = "builder";
    m.systemInfo.uptime = 4380;
    return m;
}

// The hub on fakes and the services a panel is made with.
struct PanelHarness {
    // Members are built in this order: the state needs the hub's services, and the context needs
    // both the state and the screen services.
    HubFixture hub;
    std::unique_ptr<AppState> state = std::make_unique<AppState>(hub.services());
    ScreenServices services;
    ScreenContext context{*state, services};

    // Every section on, in the default order.
    void showAllSections() {
        for (const PopoverSection section : PopoverSection::allCases()) {
            state->settings().setSectionOn(section, true);
        }
    }
    // A few readings, so the sparklines have a line to draw.
    void feed(SystemMetrics (*reading)(double, double), int count = 40) {
        for (int i = 0; i < count; ++i) {
            // The swings add up to at most 0.35 either way, so the value stays between 0 and 0.7,
            // a valid fraction.
            const double wave = 0.35 + 0.25 * std::sin(i / 4.0) + 0.1 * std::sin(i * 1.7);
            // Readings are two seconds apart. Both arguments are given because a function pointer
            // carries no default arguments.
            state->updateMetrics(reading(7.0e8 + 2 * i, wave));
        }
    }
};

}  // namespace heltor::testing
