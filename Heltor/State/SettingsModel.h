#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Platform/SettingsStore.h"
#include "Shared/GlassVariant.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// The appearance setting: follow the system, or always light or dark. The raw text is its id
// and its picker text.
class AppAppearance {
public:
    enum class Case : uint8_t { system, light, dark };
    using enum Case;

    constexpr AppAppearance(Case c) : case_(c) {}
    constexpr operator Case() const { return case_; }

    // Exact and case-sensitive: "Dark" is an appearance, "dark" is not.
    static std::optional<AppAppearance> fromRawValue(std::string_view raw);
    static std::span<const AppAppearance> allCases();
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }

private:
    Case case_;
};

// The sections of the Developer screen; screen state, never saved. The raw text is the title.
class DeveloperSection {
public:
    enum class Case : uint8_t { projects, ports, agents, containers };
    using enum Case;

    constexpr DeveloperSection(Case c) : case_(c) {}
    constexpr operator Case() const { return case_; }

    static std::optional<DeveloperSection> fromRawValue(std::string_view raw);
    static std::span<const DeveloperSection> allCases();
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }

private:
    Case case_;
};

// Every setting is stored under the name of the Settings property that holds it. The on/off and
// numeric settings name their keys in their descriptions (describe); these are the rest.
namespace SettingsKeys {
inline constexpr const char* firstRunMarker = "v4init";
inline constexpr const char* menuBarOrder = "menuBarOrder";
inline constexpr const char* sectionOrder = "sectionOrder";
inline constexpr const char* glassVariant = "glassVariant";
inline constexpr const char* appearance = "appearance";
inline constexpr const char* insightNotificationsEnabled = "insightNotificationsEnabled";
inline constexpr const char* insightThresholds = "insightThresholds";
// Older switches that seed the notification setting while it has never been stored.
inline constexpr const char* cpuAlertsEnabled = "cpuAlertsEnabled";
inline constexpr const char* memoryAlertsEnabled = "memoryAlertsEnabled";
inline constexpr const char* lowDiskAlertsEnabled = "lowDiskAlertsEnabled";
}  // namespace SettingsKeys

// The ranges the numeric settings are kept in, whatever the file holds. A settings file edited
// by hand can hold 0, 1e-9 or 1e308; an interval of 1e-9 s would spin the reading loop.
namespace SettingsLimits {
inline constexpr double minimumInterval = 0.1;
inline constexpr double maximumInterval = 3600;
// The text-size slider's ends: a scale beyond them leaves the quick panel's cards unreadable.
inline constexpr double minimumTextScale = 0.8;
inline constexpr double maximumTextScale = 1.3;

// A positive stored interval, kept within 0.1…3600 s; none or a value ≤ 0 gives the fallback.
double interval(std::optional<double> stored, double fallback);
// A positive stored scale held to the slider's 0.8…1.3; none or a value ≤ 0 gives 1.
double textScale(std::optional<double> stored);
// A fraction within 0…1 (opacity, brightness); none gives the fallback.
double fraction(std::optional<double> stored, double fallback);
}  // namespace SettingsLimits

// Writes the values of the very first launch, once: when "v4init" is not true, it is set and the
// first-run values overwrite their keys. Returns whether it wrote them.
bool writeFirstRunValues(TypedSettings& settings);

// A rearrangeable list read back: the stored raw texts in order (unknown texts and repeats
// dropped, the first of a repeat kept), then every case not yet in it, in declaration order, so
// each case is in it once. A missing key, or one that is
// not an array of texts, gives every case in declaration order.
std::vector<MenuBarItem> readMenuBarOrder(const TypedSettings& settings);
std::vector<PopoverSection> readSectionOrder(const TypedSettings& settings);
std::vector<std::string> rawValues(const std::vector<MenuBarItem>& items);
std::vector<std::string> rawValues(const std::vector<PopoverSection>& sections);

// The groups of settings their readers follow; Settings has one change signal for each.
enum class SettingsGroup : uint8_t { menuBar, sections, style, monitoring, app };

// The on/off settings. The status item's flags stand in MenuBarItem's order and the quick panel's
// in PopoverSection's, so an item or a section is its flag's index.
enum class FlagSetting : uint8_t {
    barCPUUsage, barCPUTemp, barFanRPM, barGPU, barPower, barMemory, barNetworkDown, barNetworkUp, barBattery,
    barBatteryTime, barDisk, barIP,
    sectionCPU, sectionGPU, sectionMemory, sectionBattery, sectionSystem, sectionDisk, sectionWiFi, sectionNetwork,
    sectionProcesses,
    enablePublicIPLookup, openWindowAtLaunch, showInDock,
    count  // not a setting: how many there are
};
inline constexpr std::size_t kFlagSettingCount = static_cast<std::size_t>(FlagSetting::count);

// The numeric settings, each kept in its range by its normaliser.
enum class NumberSetting : uint8_t {
    glassOpacity, textScale, textColorBrightness, updateInterval, batterySavingInterval,
    count  // not a setting: how many there are
};
inline constexpr std::size_t kNumberSettingCount = static_cast<std::size_t>(NumberSetting::count);

// One on/off setting: its key, what a missing key reads as, what the very first launch writes
// (none: nothing) and the group whose signal its change raises.
struct FlagRow {
    const char* key;
    bool absent;
    std::optional<bool> firstRun;
    SettingsGroup group;
};

// One numeric setting: its key, the rule that brings any value (or none) into its range, what
// the very first launch writes, and its group.
struct NumberRow {
    const char* key;
    double (*normalise)(std::optional<double>);
    std::optional<double> firstRun;
    SettingsGroup group;
};

const FlagRow& describe(FlagSetting flag);
const NumberRow& describe(NumberSetting number);

constexpr FlagSetting flagOf(MenuBarItem item) {
    return static_cast<FlagSetting>(static_cast<uint8_t>(MenuBarItem::Case(item)));
}
constexpr FlagSetting flagOf(PopoverSection section) {
    return static_cast<FlagSetting>(static_cast<uint8_t>(FlagSetting::sectionCPU) +
                                    static_cast<uint8_t>(PopoverSection::Case(section)));
}

// Every setting as the launch reads it back, each by its own rule (what a missing key gives).
// The thresholds are read separately (InsightThresholds::load).
struct StoredSettings {
    std::array<bool, kFlagSettingCount> flags{};
    std::array<double, kNumberSettingCount> numbers{};
    std::vector<MenuBarItem> menuBarOrder;
    std::vector<PopoverSection> sectionOrder;
    GlassVariant glassVariant = GlassVariant::b;
    AppAppearance appearance = AppAppearance::system;
    bool insightNotificationsEnabled = false;

    bool flag(FlagSetting f) const { return flags[static_cast<std::size_t>(f)]; }
    double number(NumberSetting n) const { return numbers[static_cast<std::size_t>(n)]; }
};

StoredSettings readStoredSettings(const TypedSettings& settings);

}  // namespace heltor
