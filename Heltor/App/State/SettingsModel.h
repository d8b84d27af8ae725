#pragma once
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

// Every setting is stored under the name of the AppState property that holds it.
namespace SettingsKeys {
inline constexpr const char* firstRunMarker = "v4init";
inline constexpr const char* barCPUUsage = "barCPUUsage";
inline constexpr const char* barCPUTemp = "barCPUTemp";
inline constexpr const char* barFanRPM = "barFanRPM";
inline constexpr const char* barMemory = "barMemory";
inline constexpr const char* barNetworkDown = "barNetworkDown";
inline constexpr const char* barNetworkUp = "barNetworkUp";
inline constexpr const char* barBattery = "barBattery";
inline constexpr const char* barGPU = "barGPU";
inline constexpr const char* barPower = "barPower";
inline constexpr const char* barDisk = "barDisk";
inline constexpr const char* barIP = "barIP";
inline constexpr const char* barBatteryTime = "barBatteryTime";
inline constexpr const char* menuBarOrder = "menuBarOrder";
inline constexpr const char* sectionCPU = "sectionCPU";
inline constexpr const char* sectionMemory = "sectionMemory";
inline constexpr const char* sectionNetwork = "sectionNetwork";
inline constexpr const char* sectionBattery = "sectionBattery";
inline constexpr const char* sectionDisk = "sectionDisk";
inline constexpr const char* sectionWiFi = "sectionWiFi";
inline constexpr const char* sectionGPU = "sectionGPU";
inline constexpr const char* sectionSystem = "sectionSystem";
inline constexpr const char* sectionProcesses = "sectionProcesses";
inline constexpr const char* sectionOrder = "sectionOrder";
inline constexpr const char* glassOpacity = "glassOpacity";
inline constexpr const char* glassVariant = "glassVariant";
inline constexpr const char* textScale = "textScale";
inline constexpr const char* textColorBrightness = "textColorBrightness";
inline constexpr const char* updateInterval = "updateInterval";
inline constexpr const char* batterySavingInterval = "batterySavingInterval";
inline constexpr const char* enablePublicIPLookup = "enablePublicIPLookup";
inline constexpr const char* openWindowAtLaunch = "openWindowAtLaunch";
inline constexpr const char* showInDock = "showInDock";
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

// Every setting as the launch reads it back, each by its own rule (what a missing key gives).
// The thresholds are read separately (InsightThresholds::load).
struct StoredSettings {
    bool barCPUUsage = false;
    bool barCPUTemp = false;
    bool barFanRPM = false;
    bool barMemory = false;
    bool barNetworkDown = false;
    bool barNetworkUp = false;
    bool barBattery = false;
    bool barGPU = false;
    bool barPower = false;
    bool barDisk = false;
    bool barIP = false;
    bool barBatteryTime = false;
    std::vector<MenuBarItem> menuBarOrder;
    bool sectionCPU = false;
    bool sectionMemory = false;
    bool sectionNetwork = false;
    bool sectionBattery = false;
    bool sectionDisk = false;
    bool sectionWiFi = false;
    bool sectionGPU = true;
    bool sectionSystem = true;
    bool sectionProcesses = true;
    std::vector<PopoverSection> sectionOrder;
    double glassOpacity = 0;
    GlassVariant glassVariant = GlassVariant::b;
    double textScale = 1;
    double textColorBrightness = 0.8;
    double updateInterval = 2;
    double batterySavingInterval = 5;
    bool enablePublicIPLookup = false;
    bool openWindowAtLaunch = true;
    bool showInDock = true;
    AppAppearance appearance = AppAppearance::system;
    bool insightNotificationsEnabled = false;
};

StoredSettings readStoredSettings(const TypedSettings& settings);

}  // namespace heltor
