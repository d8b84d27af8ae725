#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Shared/Date.h"

namespace heltor {

// One complete reading of the machine and its per-domain records. Plain values throughout.
// The JSON form (keys equal to the field names, absent optionals left out) lives in
// Shared/SystemMetricsJSON.h.

struct CoreMetric {
    int64_t id = 0;
    bool isPerformance = false;
    double usage = 0;
    bool operator==(const CoreMetric& o) const {
        return id == o.id && isPerformance == o.isPerformance && usage == o.usage;
    }
};

struct CPUMetrics {
    double totalUsage = 0;
    double userUsage = 0;
    double systemUsage = 0;
    double idleUsage = 0;
    int64_t activeCores = 0;
    int64_t totalCores = 0;
    std::vector<CoreMetric> cores;
    int64_t efficiencyCoreCount = 0;
    int64_t performanceCoreCount = 0;
    double loadAverage1Min = 0;
    double loadAverage5Min = 0;
    double loadAverage15Min = 0;
    std::string chipModel;
    // Whether the shares were measured over an interval. A collector's first reading (and the
    // first after the processors changed) has nothing to measure against, so its shares read 0
    // whatever the machine does. Kept in memory only, not in the JSON form.
    bool hasInterval = true;

    static CPUMetrics empty();
    bool operator==(const CPUMetrics&) const = default;
};

enum class MemoryPressureLevel { nominal, warning, critical, unavailable };
const char* rawValue(MemoryPressureLevel level);
std::optional<MemoryPressureLevel> memoryPressureLevelFromRaw(std::string_view raw);

struct MemoryMetrics {
    uint64_t total = 0;
    uint64_t used = 0;
    uint64_t free = 0;
    uint64_t active = 0;
    uint64_t inactive = 0;
    uint64_t wired = 0;
    uint64_t compressed = 0;
    uint64_t appMemory = 0;
    uint64_t cachedMemory = 0;
    uint64_t swapUsed = 0;
    uint64_t swapTotal = 0;
    MemoryPressureLevel pressure = MemoryPressureLevel::unavailable;
    int64_t pressurePercent = 0;
    std::string pressureDescription;
    uint64_t unusedPages = 0;

    // The initializer: an appMemory of 0 becomes `active`, a cachedMemory of 0 becomes `inactive`.
    // Decoding builds the record field by field and never applies this.
    static MemoryMetrics make(uint64_t total, uint64_t used, uint64_t free, uint64_t active,
                              uint64_t inactive, uint64_t wired, uint64_t compressed,
                              uint64_t appMemory, uint64_t cachedMemory, uint64_t swapUsed,
                              uint64_t swapTotal, MemoryPressureLevel pressure,
                              int64_t pressurePercent, std::string pressureDescription,
                              uint64_t unusedPages);
    static MemoryMetrics empty();
    double usageRatio() const;
    bool operator==(const MemoryMetrics&) const = default;
};

struct NetworkMetrics {
    uint64_t uploadSpeed = 0;
    uint64_t downloadSpeed = 0;
    uint64_t totalUploaded = 0;
    uint64_t totalDownloaded = 0;
    uint64_t todayUploaded = 0;
    uint64_t todayDownloaded = 0;
    std::optional<std::string> primaryInterface;
    std::vector<std::string> activeInterfaces;
    // The machine's address on its network: the primary interface's own, else a physical
    // interface's (IPv4 preferred). Wi-Fi's own address is the Wi-Fi reading's.
    std::optional<std::string> localIP;

    static NetworkMetrics empty();
    bool operator==(const NetworkMetrics&) const = default;
};

struct BatteryMetrics {
    int64_t percentage = 0;
    bool isCharging = false;
    bool isPluggedIn = false;
    std::optional<double> timeRemaining;
    std::optional<int64_t> cycleCount;
    std::optional<int64_t> maxCapacity;
    std::optional<int64_t> designCapacity;
    std::optional<double> powerWatts;
    std::optional<int64_t> adapterWatts;
    std::optional<std::string> adapterName;
    std::optional<double> temperature;
    bool isFullyCharged = false;

    static BatteryMetrics empty();
    std::optional<int64_t> healthPercent() const;
    bool operator==(const BatteryMetrics&) const = default;
};

struct DiskMetrics {
    uint64_t totalSpace = 0;
    uint64_t usedSpace = 0;
    uint64_t freeSpace = 0;
    uint64_t readSpeed = 0;
    uint64_t writeSpeed = 0;
    uint64_t readToday = 0;
    uint64_t writtenToday = 0;
    std::string busiestWriterApp = "macOS";
    uint64_t busiestWriterSpeed = 0;

    static DiskMetrics empty();
    double usageRatio() const;
    bool operator==(const DiskMetrics&) const = default;
};

struct GPUMetrics {
    std::optional<double> utilization;
    std::optional<uint64_t> vramUsed;
    std::optional<uint64_t> vramTotal;
    std::optional<double> temperature;
    std::optional<std::string> model;
    std::optional<int64_t> coreCount;

    static GPUMetrics empty();
    std::optional<double> vramUsageRatio() const;
    bool operator==(const GPUMetrics&) const = default;
};

struct ThermalMetrics {
    std::string stateLabel = "Unavailable";
    double level = 0;
    std::optional<double> cpuTemperature;
    std::optional<double> gpuTemperature;
    std::optional<int64_t> fanRPM;
    std::optional<double> batteryTemperature;
    std::optional<double> ssdTemperature;
    std::optional<double> systemPower;
    std::optional<double> hottestTemperature;
    std::optional<int64_t> fanMaxRPM;

    static ThermalMetrics empty();
    bool operator==(const ThermalMetrics&) const = default;
};

struct WiFiMetrics {
    std::optional<std::string> ssid;  // outside text: show as plain text
    std::optional<int64_t> rssi;
    std::optional<int64_t> noise;
    std::optional<int64_t> txRate;
    std::optional<std::string> channel;
    std::optional<std::string> localIP;
    std::optional<std::string> publicIP;

    static WiFiMetrics empty();
    double signalQuality() const;
    bool operator==(const WiFiMetrics&) const = default;
};

struct SystemInfoMetrics {
    std::string hostname;
    std::string username;
    std::string osVersion;
    std::string modelName;
    double uptime = 0;

    static SystemInfoMetrics empty();
    std::string formattedUptime() const;
    bool operator==(const SystemInfoMetrics&) const = default;
};

struct SystemMetrics {
    Date timestamp;
    CPUMetrics cpu;
    MemoryMetrics memory;
    NetworkMetrics network;
    std::optional<BatteryMetrics> battery;
    DiskMetrics disk;
    ThermalMetrics thermal;
    WiFiMetrics wifi;
    GPUMetrics gpu;
    SystemInfoMetrics systemInfo;
    double uptime = 0;

    // Its timestamp is fixed at the first use in the process.
    static const SystemMetrics& empty();
    bool operator==(const SystemMetrics&) const = default;
};

// The shared vocabularies of the user interface. Each case has a raw text that is also its id,
// its persisted form (settings lists, JSON) and its equality; making a case from raw text is
// exact and case-sensitive. `allCases` is the declaration order, which is also the default order
// of the lists the user can rearrange. Labels marked localized go through the translation
// catalogue with the English text as key; the others are fixed.

// The kinds of metric card.
class MetricType {
public:
    enum class Case : uint8_t { cpu, memory, network, battery, disk };
    using enum Case;

    constexpr MetricType(Case c) : case_(c) {}
    constexpr operator Case() const { return case_; }

    static std::optional<MetricType> fromRawValue(std::string_view raw);
    static std::span<const MetricType> allCases();

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string label() const;  // fixed
    std::string_view sfSymbol() const;

private:
    Case case_;
};

// The sections of the menu-bar quick panel.
class PopoverSection {
public:
    enum class Case : uint8_t { cpu, gpu, memory, battery, system, disk, wifi, network, processes };
    using enum Case;

    constexpr PopoverSection(Case c) : case_(c) {}
    constexpr operator Case() const { return case_; }

    static std::optional<PopoverSection> fromRawValue(std::string_view raw);
    static std::span<const PopoverSection> allCases();

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string label() const;  // localized for some cases, fixed for the others

private:
    Case case_;
};

// The readings the menu-bar status item can show.
class MenuBarItem {
public:
    enum class Case : uint8_t {
        cpuUsage, cpuTemp, fanRPM, gpu, power, memory, networkDown, networkUp, battery, batteryTime,
        disk, ip
    };
    using enum Case;

    constexpr MenuBarItem(Case c) : case_(c) {}
    constexpr operator Case() const { return case_; }

    static std::optional<MenuBarItem> fromRawValue(std::string_view raw);
    static std::span<const MenuBarItem> allCases();

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string label() const;  // localized

private:
    Case case_;
};

}  // namespace heltor

// Covers all three fields, like equality; a usage of -0 hashes like +0 since the two are equal.
template <> struct std::hash<heltor::CoreMetric> {
    size_t operator()(const heltor::CoreMetric& c) const noexcept {
        size_t h = std::hash<int64_t>{}(c.id);
        h ^= std::hash<bool>{}(c.isPerformance) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<double>{}(c.usage == 0 ? 0.0 : c.usage) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};
template <> struct std::hash<heltor::MetricType> {
    size_t operator()(heltor::MetricType v) const noexcept { return static_cast<size_t>(heltor::MetricType::Case(v)); }
};
template <> struct std::hash<heltor::PopoverSection> {
    size_t operator()(heltor::PopoverSection v) const noexcept { return static_cast<size_t>(heltor::PopoverSection::Case(v)); }
};
template <> struct std::hash<heltor::MenuBarItem> {
    size_t operator()(heltor::MenuBarItem v) const noexcept { return static_cast<size_t>(heltor::MenuBarItem::Case(v)); }
};

// JSON form: the raw text. Reading a non-string or an unknown text throws nlohmann::json::type_error.
// A serializer rather than to_json/from_json overloads, since the vocabularies have no default case.
// The bare enumerators (`MetricType::cpu`) get the same form, so they never turn into numbers.
namespace nlohmann {
template <> struct adl_serializer<heltor::MetricType> {
    static void to_json(json& j, heltor::MetricType v);
    static heltor::MetricType from_json(const json& j);
};
template <> struct adl_serializer<heltor::PopoverSection> {
    static void to_json(json& j, heltor::PopoverSection v);
    static heltor::PopoverSection from_json(const json& j);
};
template <> struct adl_serializer<heltor::MenuBarItem> {
    static void to_json(json& j, heltor::MenuBarItem v);
    static heltor::MenuBarItem from_json(const json& j);
};
template <> struct adl_serializer<heltor::MetricType::Case> {
    static void to_json(json& j, heltor::MetricType::Case v) { adl_serializer<heltor::MetricType>::to_json(j, v); }
    static heltor::MetricType::Case from_json(const json& j) { return adl_serializer<heltor::MetricType>::from_json(j); }
};
template <> struct adl_serializer<heltor::PopoverSection::Case> {
    static void to_json(json& j, heltor::PopoverSection::Case v) { adl_serializer<heltor::PopoverSection>::to_json(j, v); }
    static heltor::PopoverSection::Case from_json(const json& j) { return adl_serializer<heltor::PopoverSection>::from_json(j); }
};
template <> struct adl_serializer<heltor::MenuBarItem::Case> {
    static void to_json(json& j, heltor::MenuBarItem::Case v) { adl_serializer<heltor::MenuBarItem>::to_json(j, v); }
    static heltor::MenuBarItem::Case from_json(const json& j) { return adl_serializer<heltor::MenuBarItem>::from_json(j); }
};
}  // namespace nlohmann
