#include "Shared/SystemMetrics.h"

#include <algorithm>
#include <chrono>

#include "Shared/Numeric.h"

namespace heltor {

const char* rawValue(MemoryPressureLevel level) {
    switch (level) {
        case MemoryPressureLevel::nominal: return "nominal";
        case MemoryPressureLevel::warning: return "warning";
        case MemoryPressureLevel::critical: return "critical";
        case MemoryPressureLevel::unavailable: return "unavailable";
    }
    return "unavailable";
}

std::optional<MemoryPressureLevel> memoryPressureLevelFromRaw(std::string_view raw) {
    for (auto l : {MemoryPressureLevel::nominal, MemoryPressureLevel::warning,
                   MemoryPressureLevel::critical, MemoryPressureLevel::unavailable}) {
        if (raw == rawValue(l)) return l;
    }
    return std::nullopt;
}

CPUMetrics CPUMetrics::empty() {
    CPUMetrics m;
    m.chipModel = "Unavailable";
    return m;
}

MemoryMetrics MemoryMetrics::make(uint64_t total, uint64_t used, uint64_t free, uint64_t active,
                                  uint64_t inactive, uint64_t wired, uint64_t compressed,
                                  uint64_t appMemory, uint64_t cachedMemory, uint64_t swapUsed,
                                  uint64_t swapTotal, MemoryPressureLevel pressure,
                                  int64_t pressurePercent, std::string pressureDescription,
                                  uint64_t unusedPages) {
    MemoryMetrics m;
    m.total = total;
    m.used = used;
    m.free = free;
    m.active = active;
    m.inactive = inactive;
    m.wired = wired;
    m.compressed = compressed;
    m.appMemory = appMemory == 0 ? active : appMemory;
    m.cachedMemory = cachedMemory == 0 ? inactive : cachedMemory;
    m.swapUsed = swapUsed;
    m.swapTotal = swapTotal;
    m.pressure = pressure;
    m.pressurePercent = pressurePercent;
    m.pressureDescription = std::move(pressureDescription);
    m.unusedPages = unusedPages;
    return m;
}

MemoryMetrics MemoryMetrics::empty() {
    MemoryMetrics m;
    m.pressure = MemoryPressureLevel::unavailable;
    m.pressureDescription = "Unavailable";
    return m;
}

double MemoryMetrics::usageRatio() const {
    return total == 0 ? 0.0 : static_cast<double>(used) / static_cast<double>(total);
}

NetworkMetrics NetworkMetrics::empty() { return NetworkMetrics{}; }

BatteryMetrics BatteryMetrics::empty() { return BatteryMetrics{}; }

std::optional<int64_t> BatteryMetrics::healthPercent() const {
    if (!maxCapacity || !designCapacity || *designCapacity <= 0) return std::nullopt;
    return saturatingRound<int64_t>(static_cast<double>(*maxCapacity) /
                                    static_cast<double>(*designCapacity) * 100.0);
}

DiskMetrics DiskMetrics::empty() { return DiskMetrics{}; }

double DiskMetrics::usageRatio() const {
    return totalSpace == 0 ? 0.0 : static_cast<double>(usedSpace) / static_cast<double>(totalSpace);
}

GPUMetrics GPUMetrics::empty() { return GPUMetrics{}; }

std::optional<double> GPUMetrics::vramUsageRatio() const {
    if (!vramUsed || !vramTotal || *vramTotal == 0) return std::nullopt;
    return static_cast<double>(*vramUsed) / static_cast<double>(*vramTotal);
}

ThermalMetrics ThermalMetrics::empty() { return ThermalMetrics{}; }

WiFiMetrics WiFiMetrics::empty() { return WiFiMetrics{}; }

double WiFiMetrics::signalQuality() const {
    if (!rssi) return 0;
    // Widened so that an extreme rssi cannot overflow the sum.
    const double sum = static_cast<double>(*rssi) + 100.0;
    const double q = sum / 70.0;
    if (q <= 0) return 0;
    if (q > 1) return 1;
    return q;
}

SystemInfoMetrics SystemInfoMetrics::empty() { return SystemInfoMetrics{}; }

std::string SystemInfoMetrics::formattedUptime() const {
    // A negative or non-finite uptime never comes from the collectors; it reads as 0m.
    const int64_t s = std::max<int64_t>(0, truncateOrZero<int64_t>(uptime));
    const int64_t d = s / 86400, h = (s % 86400) / 3600, m = (s % 3600) / 60;
    if (s >= 86400) return std::to_string(d) + "d " + std::to_string(h) + "h " + std::to_string(m) + "m";
    if (s >= 3600) return std::to_string(h) + "h " + std::to_string(m) + "m";
    return std::to_string(m) + "m";
}

const SystemMetrics& SystemMetrics::empty() {
    static const SystemMetrics value = [] {
        SystemMetrics m;
        m.timestamp = Date::fromSystemClock(std::chrono::system_clock::now());
        m.cpu = CPUMetrics::empty();
        m.memory = MemoryMetrics::empty();
        m.network = NetworkMetrics::empty();
        m.disk = DiskMetrics::empty();
        m.thermal = ThermalMetrics::empty();
        m.wifi = WiFiMetrics::empty();
        m.gpu = GPUMetrics::empty();
        m.systemInfo = SystemInfoMetrics::empty();
        return m;
    }();
    return value;
}

}  // namespace heltor
