#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Shared/Percent.h"
#include "Shared/SystemMetrics.h"

// The reading's figures, each described once: one row per member of the reading's records, in
// the order of the record. The rows drive every form of the reading: the stored JSON (encoded and
// decoded by walking them, Shared/SystemMetricsJSON.h), the MCP metrics object, the rows of
// `status --csv` and the texts a person or the assistant reads. A new figure is a member and a
// row; the outputs that name it pick it up from here.

namespace heltor::ReadingFields {

// What a figure measures, which decides how it is shown.
enum class Unit : uint8_t {
    none,              // a name, a flag, a level, an id
    count,             // cores, cycles
    fraction,          // a share of a whole, 0…1: a percent where a person or a peer reads it
    percent,           // already a whole percent (a battery's charge)
    memoryBytes,       // 1024-based
    storageBytes,      // 1000-based
    bytesPerSecond,
    celsius,
    watts,
    rpm,
    seconds,
    milliampHours,
    decibelMilliwatts,
    megabitsPerSecond,
    loadAverage,       // runnable tasks averaged over a span
};

// The unit written beside a value in `status --csv`: "%" for a fraction (written × 100),
// "bytes", "bytes/s"; empty for a unit the status rows do not use.
std::string_view statusUnit(Unit unit);

// The row of `status --csv` a figure is: its place among the rows (0: none) and its metric name.
struct StatusRow {
    uint8_t place = 0;
    std::string_view metric;
};

// One stored figure of record R: its key in the stored JSON (the member's name), the member, its
// unit, its key in the MCP metrics object (empty: not there), its status row, and how a fraction
// becomes the whole percent a person reads.
template <class R, class T>
struct Field {
    using Record = R;
    using Value = T;
    static constexpr bool stored = true;

    std::string_view key;
    T R::*member;
    Unit unit = Unit::none;
    std::string_view mcpKey{};
    StatusRow status{};
    Percent::Rule rule = Percent::Rule::cut;

    constexpr Field mcp(std::string_view k) const {
        Field f = *this;
        f.mcpKey = k;
        return f;
    }
    constexpr Field inStatus(uint8_t place, std::string_view metric) const {
        Field f = *this;
        f.status = StatusRow{place, metric};
        return f;
    }
    const T& of(const R& record) const { return record.*member; }
    T& of(R& record) const { return record.*member; }
};

// A figure worked out from others (a battery's health): never stored, shown where a row says.
template <class R, class T>
struct Derived {
    using Record = R;
    using Value = T;
    static constexpr bool stored = false;

    std::string_view key;
    T (R::*get)() const;
    Unit unit = Unit::none;
    std::string_view mcpKey{};
    StatusRow status{};
    Percent::Rule rule = Percent::Rule::cut;

    constexpr Derived mcp(std::string_view k) const {
        Derived d = *this;
        d.mcpKey = k;
        return d;
    }
    T of(const R& record) const { return (record.*get)(); }
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member, Unit unit = Unit::none) {
    return Field<R, T>{key, member, unit};
}
template <class R, class T>
constexpr Derived<R, T> derived(std::string_view key, T (R::*get)() const, Unit unit = Unit::none) {
    return Derived<R, T>{key, get, unit};
}

// The rows of each record of the reading; `known` only for those records.
template <class R>
struct Rows {
    static constexpr bool known = false;
};

template <class T>
inline constexpr bool isRecord = Rows<T>::known;

template <>
struct Rows<CoreMetric> {
    static constexpr bool known = true;
    static constexpr auto all = std::tuple{
        field("id", &CoreMetric::id),
        field("isPerformance", &CoreMetric::isPerformance),
        field("usage", &CoreMetric::usage, Unit::fraction),
    };
};

template <>
struct Rows<CPUMetrics> {
    static constexpr bool known = true;
    static constexpr auto all = std::tuple{
        field("totalUsage", &CPUMetrics::totalUsage, Unit::fraction).mcp("usagePercent").inStatus(1, "CPU"),
        field("userUsage", &CPUMetrics::userUsage, Unit::fraction).mcp("userPercent"),
        field("systemUsage", &CPUMetrics::systemUsage, Unit::fraction).mcp("systemPercent"),
        field("idleUsage", &CPUMetrics::idleUsage, Unit::fraction),
        field("activeCores", &CPUMetrics::activeCores, Unit::count),
        field("totalCores", &CPUMetrics::totalCores, Unit::count).mcp("coreCount"),
        field("cores", &CPUMetrics::cores),
        field("efficiencyCoreCount", &CPUMetrics::efficiencyCoreCount, Unit::count),
        field("performanceCoreCount", &CPUMetrics::performanceCoreCount, Unit::count),
        field("loadAverage1Min", &CPUMetrics::loadAverage1Min, Unit::loadAverage).mcp("loadAverage1m"),
        field("loadAverage5Min", &CPUMetrics::loadAverage5Min, Unit::loadAverage),
        field("loadAverage15Min", &CPUMetrics::loadAverage15Min, Unit::loadAverage),
        field("chipModel", &CPUMetrics::chipModel).mcp("chip"),
    };
};

template <>
struct Rows<MemoryMetrics> {
    static constexpr bool known = true;
    static constexpr auto all = std::tuple{
        field("total", &MemoryMetrics::total, Unit::memoryBytes).mcp("totalBytes"),
        field("used", &MemoryMetrics::used, Unit::memoryBytes).mcp("usedBytes").inStatus(2, "Memory"),
        field("free", &MemoryMetrics::free, Unit::memoryBytes).mcp("availableBytes"),
        field("active", &MemoryMetrics::active, Unit::memoryBytes),
        field("inactive", &MemoryMetrics::inactive, Unit::memoryBytes),
        field("wired", &MemoryMetrics::wired, Unit::memoryBytes),
        field("compressed", &MemoryMetrics::compressed, Unit::memoryBytes),
        field("appMemory", &MemoryMetrics::appMemory, Unit::memoryBytes),
        field("cachedMemory", &MemoryMetrics::cachedMemory, Unit::memoryBytes),
        field("swapUsed", &MemoryMetrics::swapUsed, Unit::memoryBytes).mcp("swapUsedBytes"),
        field("swapTotal", &MemoryMetrics::swapTotal, Unit::memoryBytes),
        field("pressure", &MemoryMetrics::pressure).mcp("pressure"),
        field("pressurePercent", &MemoryMetrics::pressurePercent, Unit::percent),
        field("pressureDescription", &MemoryMetrics::pressureDescription),
        field("unusedPages", &MemoryMetrics::unusedPages, Unit::count),
    };
};

template <>
struct Rows<NetworkMetrics> {
    static constexpr bool known = true;
    static constexpr auto all = std::tuple{
        field("uploadSpeed", &NetworkMetrics::uploadSpeed, Unit::bytesPerSecond)
            .mcp("uploadBytesPerSecond").inStatus(6, "Network upload"),
        field("downloadSpeed", &NetworkMetrics::downloadSpeed, Unit::bytesPerSecond)
            .mcp("downloadBytesPerSecond").inStatus(5, "Network download"),
        field("totalUploaded", &NetworkMetrics::totalUploaded, Unit::storageBytes).mcp("totalUploadedBytes"),
        field("totalDownloaded", &NetworkMetrics::totalDownloaded, Unit::storageBytes).mcp("totalDownloadedBytes"),
        field("todayUploaded", &NetworkMetrics::todayUploaded, Unit::storageBytes),
        field("todayDownloaded", &NetworkMetrics::todayDownloaded, Unit::storageBytes),
        field("primaryInterface", &NetworkMetrics::primaryInterface),
        field("activeInterfaces", &NetworkMetrics::activeInterfaces),
        field("localIP", &NetworkMetrics::localIP),
    };
};

template <>
struct Rows<BatteryMetrics> {
    static constexpr bool known = true;
    static constexpr auto all = std::tuple{
        field("percentage", &BatteryMetrics::percentage, Unit::percent).mcp("percentage"),
        field("isCharging", &BatteryMetrics::isCharging).mcp("isCharging"),
        field("isPluggedIn", &BatteryMetrics::isPluggedIn),
        field("timeRemaining", &BatteryMetrics::timeRemaining, Unit::seconds),
        field("cycleCount", &BatteryMetrics::cycleCount, Unit::count).mcp("cycleCount"),
        field("maxCapacity", &BatteryMetrics::maxCapacity, Unit::milliampHours),
        field("designCapacity", &BatteryMetrics::designCapacity, Unit::milliampHours),
        field("powerWatts", &BatteryMetrics::powerWatts, Unit::watts),
        field("adapterWatts", &BatteryMetrics::adapterWatts, Unit::watts),
        field("adapterName", &BatteryMetrics::adapterName),
        field("temperature", &BatteryMetrics::temperature, Unit::celsius),
        field("isFullyCharged", &BatteryMetrics::isFullyCharged),
        derived("healthPercent", &BatteryMetrics::healthPercent, Unit::percent).mcp("healthPercent"),
    };
};

template <>
struct Rows<DiskMetrics> {
    static constexpr bool known = true;
    static constexpr auto all = std::tuple{
        field("totalSpace", &DiskMetrics::totalSpace, Unit::storageBytes).mcp("totalBytes"),
        field("usedSpace", &DiskMetrics::usedSpace, Unit::storageBytes).mcp("usedBytes"),
        field("freeSpace", &DiskMetrics::freeSpace, Unit::storageBytes).mcp("freeBytes").inStatus(4, "Disk free"),
        field("readSpeed", &DiskMetrics::readSpeed, Unit::bytesPerSecond).mcp("readBytesPerSecond"),
        field("writeSpeed", &DiskMetrics::writeSpeed, Unit::bytesPerSecond).mcp("writeBytesPerSecond"),
        field("readToday", &DiskMetrics::readToday, Unit::storageBytes),
        field("writtenToday", &DiskMetrics::writtenToday, Unit::storageBytes),
        field("busiestWriterApp", &DiskMetrics::busiestWriterApp),
        field("busiestWriterSpeed", &DiskMetrics::busiestWriterSpeed, Unit::bytesPerSecond),
    };
};

template <>
struct Rows<ThermalMetrics> {
    static constexpr bool known = true;
    static constexpr auto all = std::tuple{
        field("stateLabel", &ThermalMetrics::stateLabel).mcp("state"),
        field("level", &ThermalMetrics::level),
        field("cpuTemperature", &ThermalMetrics::cpuTemperature, Unit::celsius).mcp("cpuTemperatureCelsius"),
        field("gpuTemperature", &ThermalMetrics::gpuTemperature, Unit::celsius).mcp("gpuTemperatureCelsius"),
        field("fanRPM", &ThermalMetrics::fanRPM, Unit::rpm).mcp("fanRPM"),
        field("batteryTemperature", &ThermalMetrics::batteryTemperature, Unit::celsius),
        field("ssdTemperature", &ThermalMetrics::ssdTemperature, Unit::celsius),
        field("systemPower", &ThermalMetrics::systemPower, Unit::watts).mcp("systemPowerWatts"),
        field("hottestTemperature", &ThermalMetrics::hottestTemperature, Unit::celsius),
        field("fanMaxRPM", &ThermalMetrics::fanMaxRPM, Unit::rpm),
    };
};

template <>
struct Rows<WiFiMetrics> {
    static constexpr bool known = true;
    static constexpr auto all = std::tuple{
        field("ssid", &WiFiMetrics::ssid),
        field("rssi", &WiFiMetrics::rssi, Unit::decibelMilliwatts),
        field("noise", &WiFiMetrics::noise, Unit::decibelMilliwatts),
        field("txRate", &WiFiMetrics::txRate, Unit::megabitsPerSecond),
        field("channel", &WiFiMetrics::channel),
        field("localIP", &WiFiMetrics::localIP),
        field("publicIP", &WiFiMetrics::publicIP),
    };
};

template <>
struct Rows<GPUMetrics> {
    static constexpr bool known = true;
    static constexpr auto all = std::tuple{
        field("utilization", &GPUMetrics::utilization, Unit::fraction).mcp("utilizationPercent").inStatus(3, "GPU"),
        field("vramUsed", &GPUMetrics::vramUsed, Unit::memoryBytes).mcp("memoryUsedBytes"),
        field("vramTotal", &GPUMetrics::vramTotal, Unit::memoryBytes),
        field("temperature", &GPUMetrics::temperature, Unit::celsius),
        field("model", &GPUMetrics::model),
        field("coreCount", &GPUMetrics::coreCount, Unit::count),
    };
};

template <>
struct Rows<SystemInfoMetrics> {
    static constexpr bool known = true;
    static constexpr auto all = std::tuple{
        field("hostname", &SystemInfoMetrics::hostname),
        field("username", &SystemInfoMetrics::username),
        field("osVersion", &SystemInfoMetrics::osVersion),
        field("modelName", &SystemInfoMetrics::modelName),
        field("uptime", &SystemInfoMetrics::uptime, Unit::seconds),
    };
};

// The reading itself: its time, each record under its key, and the uptime.
template <>
struct Rows<SystemMetrics> {
    static constexpr bool known = true;
    static constexpr auto all = std::tuple{
        field("timestamp", &SystemMetrics::timestamp).mcp("timestamp"),
        field("cpu", &SystemMetrics::cpu).mcp("cpu"),
        field("memory", &SystemMetrics::memory).mcp("memory"),
        field("network", &SystemMetrics::network).mcp("network"),
        field("battery", &SystemMetrics::battery).mcp("battery"),
        field("disk", &SystemMetrics::disk).mcp("disk"),
        field("thermal", &SystemMetrics::thermal).mcp("thermal"),
        field("wifi", &SystemMetrics::wifi),
        field("gpu", &SystemMetrics::gpu).mcp("gpu"),
        field("systemInfo", &SystemMetrics::systemInfo),
        field("uptime", &SystemMetrics::uptime, Unit::seconds),
    };
};

// Calls f(row) for each row of record R, in order.
template <class R, class F>
constexpr void forEachRow(F&& f) {
    std::apply([&f](const auto&... row) { (f(row), ...); }, Rows<R>::all);
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The record a member holds, present or optional (the battery); the member's own type otherwise.
template <class T>
struct Held {
    using type = T;
    static const T* pointer(const T& v) { return &v; }
};
template <class T>
struct Held<std::optional<T>> {
    using type = T;
    static const T* pointer(const std::optional<T>& v) { return v ? &*v : nullptr; }
};

// Calls f(recordKey, row, record) for every figure of the records under the reading (not the
// records themselves); `record` is null for the figures of a record the reading lacks (no battery).
template <class F>
void forEachFigure(const SystemMetrics& m, F&& f) {
    forEachRow<SystemMetrics>([&](const auto& top) {
        using H = Held<typename std::decay_t<decltype(top)>::Value>;
        if constexpr (isRecord<typename H::type>) {
            const auto* record = H::pointer(top.of(m));
            forEachRow<typename H::type>([&](const auto& row) { f(top.key, row, record); });
        }
    });
}

// A figure named by its record's key and its own: "memory.swapUsed".
struct FigureName {
    std::string_view record;
    std::string_view key;
};

// The name checked against the rows when the program is compiled: a name no row has does not compile.
consteval FigureName figure(std::string_view path) {
    const auto dot = path.find('.');
    const FigureName name{path.substr(0, dot), dot == std::string_view::npos ? "" : path.substr(dot + 1)};
    bool found = false;
    forEachRow<SystemMetrics>([&](const auto& top) {
        using D = typename Held<typename std::decay_t<decltype(top)>::Value>::type;
        if constexpr (isRecord<D>) {
            if (top.key == name.record) forEachRow<D>([&](const auto& row) { found = found || row.key == name.key; });
        }
    });
    if (!found) throw "no row of the reading has this name";
    return name;
}

// The figure as a person reads it, in the form of its unit: a fraction as a whole percent by its
// rule ("45%", "—" when it can't be printed), bytes in memory or storage steps, rates per second,
// "1200 rpm", "52 °C" (cut to whole degrees), a load average with two decimals, a text cleaned for
// display. Nothing when the reading lacks the figure.
std::optional<std::string> text(const SystemMetrics& metrics, FigureName figure);
// The number itself, for a text that writes it its own way; nothing when absent.
std::optional<double> number(const SystemMetrics& metrics, FigureName figure);

}  // namespace heltor::ReadingFields
