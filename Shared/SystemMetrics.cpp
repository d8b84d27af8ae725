/*
 * Supplies the empty forms of the reading records, the figures derived from their fields, and the
 * texts of the user-interface vocabularies. The derived figures settle missing or zero input
 * themselves, so callers never divide by zero. Each vocabulary rests on one constant table whose
 * row index is the case's underlying value: raw text is searched for in the table, while a case
 * indexes it directly. The JSON serializers at the end go through those same two routes, so
 * written and parsed texts cannot drift apart.
 */
#include "Shared/SystemMetrics.h"

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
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
    // Reached only by a value that is none of the enumerators; it reads as unavailable instead of
    // running off the end of the function.
    return "unavailable";
}

// Compares against rawValue() rather than a second set of texts, so both directions agree. A new
// level must join this list too, or its text would not be recognized. The match is exact:
// "Warning" gives nullopt.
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
    // Zero counts as "not given" here: with active at 300, an appMemory of 0 is stored as 300. A
    // true zero therefore cannot be recorded through make().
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

// An unknown total reads as 0 instead of dividing by zero. The result is not clamped, so used
// above total gives more than 1.
double MemoryMetrics::usageRatio() const {
    return total == 0 ? 0.0 : static_cast<double>(used) / static_cast<double>(total);
}

NetworkMetrics NetworkMetrics::empty() { return NetworkMetrics{}; }

BatteryMetrics BatteryMetrics::empty() { return BatteryMetrics{}; }

// Needs both capacities and a positive design capacity. For example, 4500 of 5000 gives 90; a
// battery holding more than its design capacity gives more than 100.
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

// Unlike the memory and disk ratios, an unknown figure stays absent, so a caller can tell it from
// a true 0.0, which means a known total with nothing used.
std::optional<double> GPUMetrics::vramUsageRatio() const {
    if (!vramUsed || !vramTotal || *vramTotal == 0) return std::nullopt;
    return static_cast<double>(*vramUsed) / static_cast<double>(*vramTotal);
}

ThermalMetrics ThermalMetrics::empty() { return ThermalMetrics{}; }

WiFiMetrics WiFiMetrics::empty() { return WiFiMetrics{}; }

// Maps rssi linearly from -100 (0) to -30 (1) and clamps beyond both ends: -65 gives 35 / 70 =
// 0.5. A missing rssi also gives 0, so it cannot be told from the weakest signal.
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
    // Each remainder drops the larger units first: 93784 seconds split into 1 day, 2 hours and 3
    // minutes, and the 4 seconds left over are cut off, not rounded.
    const int64_t d = s / 86400, h = (s % 86400) / 3600, m = (s % 3600) / 60;
    // Once a larger unit shows, the smaller ones stay even at zero: exactly 86400 gives "1d 0h
    // 0m", while 59 seconds give "0m".
    if (s >= 86400) return std::to_string(d) + "d " + std::to_string(h) + "h " + std::to_string(m) + "m";
    if (s >= 3600) return std::to_string(h) + "h " + std::to_string(m) + "m";
    return std::to_string(m) + "m";
}

const SystemMetrics& SystemMetrics::empty() {
    // Built once, on the first call, and thread-safe as a function-local static; the returned
    // reference stays valid afterwards. The battery is left absent rather than set to
    // BatteryMetrics::empty(), so an empty reading claims no battery.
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

// ---- Shared vocabularies -------------------------------------------------------------------

namespace {

// One translation context for every display text of the app, so a text such as "Memory" has one
// translation wherever it shows.
constexpr const char* kTextContext = "Vexlor";

// One case's texts. The label is a C string because QCoreApplication::translate takes one, and a
// symbol is left empty where the vocabulary offers none.
struct VocabularyRow {
    std::string_view raw;
    const char* label;
    bool localized;
    std::string_view symbol;
};

// Translates at each call, so a label follows the translators installed at that moment. Qt returns
// the source text when it finds no translation, so the English label is the fallback.
std::string labelText(const VocabularyRow& row) {
    if (!row.localized) return row.label;
    return QCoreApplication::translate(kTextContext, row.label).toStdString();
}

// Rows are in declaration order, so a case's underlying value is its row index.
template <class V, size_t N>
std::optional<V> caseFromRaw(const std::array<VocabularyRow, N>& rows, std::string_view raw) {
    // The index of the matching row becomes the case: "gpu" sits at index 1 of the popover rows
    // and so gives PopoverSection::gpu. A table out of step with its enum would return the wrong
    // case without any error.
    for (size_t i = 0; i < N; ++i) {
        if (rows[i].raw == raw) return V(static_cast<typename V::Case>(i));
    }
    return std::nullopt;
}

// Expands the indices 0 to N-1 straight into the array's initializer, because V has no default
// constructor and the array could not be filled afterwards. N must equal the number of cases,
// which holds while the table has one row for each.
template <class V, size_t N>
std::array<V, N> casesInOrder() {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return std::array<V, N>{V(static_cast<typename V::Case>(I))...};
    }(std::make_index_sequence<N>{});
}

// The typeName only serves the error message. Both failures use the same exception type and id, so
// a caller that catches type_error handles a wrong kind of value and an unknown text alike.
template <class V>
V vocabularyFromJSON(const nlohmann::json& j, const char* typeName) {
    if (!j.is_string()) {
        throw nlohmann::json::type_error::create(302, std::string("type must be string for ") + typeName, &j);
    }
    const auto parsed = V::fromRawValue(j.get_ref<const std::string&>());
    if (!parsed) {
        throw nlohmann::json::type_error::create(302, std::string("unknown ") + typeName + " text", &j);
    }
    return *parsed;
}

constexpr std::array<VocabularyRow, 5> kMetricTypeRows{{
    {"cpu", "CPU", false, "cpu.fill"},
    {"memory", "Memory", false, "memorychip.fill"},
    {"network", "Network", false, "network"},
    {"battery", "Battery", false, "battery.75percent"},
    {"disk", "Disk", false, "internaldrive.fill"},
}};

// QT_TRANSLATE_NOOP only marks a literal for extraction into the catalogue; the lookup happens in
// labelText(). Its context must be a literal equal to kTextContext, or the lookup would miss the
// entry. A row with true but no marker would not be extracted from here.
constexpr std::array<VocabularyRow, 9> kPopoverSectionRows{{
    {"cpu", "CPU", false, {}},
    {"gpu", "GPU", false, {}},
    {"memory", QT_TRANSLATE_NOOP("Vexlor", "Memory"), true, {}},
    {"battery", QT_TRANSLATE_NOOP("Vexlor", "Battery"), true, {}},
    {"system", QT_TRANSLATE_NOOP("Vexlor", "System"), true, {}},
    {"disk", "Disk", false, {}},
    {"wifi", "WiFi", false, {}},
    {"network", QT_TRANSLATE_NOOP("Vexlor", "Network"), true, {}},
    {"processes", QT_TRANSLATE_NOOP("Vexlor", "Top Processes"), true, {}},
}};

// The raw texts are what the serializer writes, so renaming one makes JSON written earlier fail to
// load. Labels can change freely, apart from their translations, which are keyed by the English
// text.
constexpr std::array<VocabularyRow, 12> kMenuBarItemRows{{
    {"cpuUsage", QT_TRANSLATE_NOOP("Vexlor", "CPU Usage"), true, {}},
    {"cpuTemp", QT_TRANSLATE_NOOP("Vexlor", "CPU Temperature"), true, {}},
    {"fanRPM", QT_TRANSLATE_NOOP("Vexlor", "Fan Speed"), true, {}},
    {"gpu", QT_TRANSLATE_NOOP("Vexlor", "GPU Usage"), true, {}},
    {"power", QT_TRANSLATE_NOOP("Vexlor", "System Power"), true, {}},
    {"memory", QT_TRANSLATE_NOOP("Vexlor", "Memory"), true, {}},
    {"networkDown", QT_TRANSLATE_NOOP("Vexlor", "Network Down"), true, {}},
    {"networkUp", QT_TRANSLATE_NOOP("Vexlor", "Network Up"), true, {}},
    {"battery", QT_TRANSLATE_NOOP("Vexlor", "Battery"), true, {}},
    {"batteryTime", QT_TRANSLATE_NOOP("Vexlor", "Battery Time"), true, {}},
    {"disk", QT_TRANSLATE_NOOP("Vexlor", "Disk Usage"), true, {}},
    {"ip", QT_TRANSLATE_NOOP("Vexlor", "Local IP"), true, {}},
}};

}  // namespace

std::optional<MetricType> MetricType::fromRawValue(std::string_view raw) {
    return caseFromRaw<MetricType>(kMetricTypeRows, raw);
}
std::span<const MetricType> MetricType::allCases() {
    // Built on the first call and kept for the life of the process, so the returned span stays
    // valid.
    static const auto all = casesInOrder<MetricType, kMetricTypeRows.size()>();
    return all;
}
// Indexes without a bounds check, so case_ must be one of the enumerators.
std::string_view MetricType::rawValue() const { return kMetricTypeRows[static_cast<size_t>(case_)].raw; }
std::string MetricType::label() const { return labelText(kMetricTypeRows[static_cast<size_t>(case_)]); }
std::string_view MetricType::sfSymbol() const { return kMetricTypeRows[static_cast<size_t>(case_)].symbol; }

std::optional<PopoverSection> PopoverSection::fromRawValue(std::string_view raw) {
    return caseFromRaw<PopoverSection>(kPopoverSectionRows, raw);
}
std::span<const PopoverSection> PopoverSection::allCases() {
    static const auto all = casesInOrder<PopoverSection, kPopoverSectionRows.size()>();
    return all;
}
std::string_view PopoverSection::rawValue() const { return kPopoverSectionRows[static_cast<size_t>(case_)].raw; }
std::string PopoverSection::label() const { return labelText(kPopoverSectionRows[static_cast<size_t>(case_)]); }

std::optional<MenuBarItem> MenuBarItem::fromRawValue(std::string_view raw) {
    return caseFromRaw<MenuBarItem>(kMenuBarItemRows, raw);
}
std::span<const MenuBarItem> MenuBarItem::allCases() {
    static const auto all = casesInOrder<MenuBarItem, kMenuBarItemRows.size()>();
    return all;
}
std::string_view MenuBarItem::rawValue() const { return kMenuBarItemRows[static_cast<size_t>(case_)].raw; }
std::string MenuBarItem::label() const { return labelText(kMenuBarItemRows[static_cast<size_t>(case_)]); }

}  // namespace heltor

namespace nlohmann {
// Copies the text into a std::string, so the JSON value owns it.
void adl_serializer<heltor::MetricType>::to_json(json& j, heltor::MetricType v) { j = std::string(v.rawValue()); }
heltor::MetricType adl_serializer<heltor::MetricType>::from_json(const json& j) {
    return heltor::vocabularyFromJSON<heltor::MetricType>(j, "MetricType");
}
void adl_serializer<heltor::PopoverSection>::to_json(json& j, heltor::PopoverSection v) { j = std::string(v.rawValue()); }
// The type picks the table: "gpu" is a valid PopoverSection, but the same text read as a
// MetricType throws.
heltor::PopoverSection adl_serializer<heltor::PopoverSection>::from_json(const json& j) {
    return heltor::vocabularyFromJSON<heltor::PopoverSection>(j, "PopoverSection");
}
void adl_serializer<heltor::MenuBarItem>::to_json(json& j, heltor::MenuBarItem v) { j = std::string(v.rawValue()); }
heltor::MenuBarItem adl_serializer<heltor::MenuBarItem>::from_json(const json& j) {
    return heltor::vocabularyFromJSON<heltor::MenuBarItem>(j, "MenuBarItem");
}
}  // namespace nlohmann
