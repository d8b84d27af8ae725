#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Heltor/Platform/LoginItem.h"
#include "Heltor/Services/Insights/Insight.h"
#include "Heltor/State/HubServices.h"
#include "Heltor/State/SettingsModel.h"
#include "Heltor/Views/Presenters/History/HistoryErase.h"
#include "Shared/GlassVariant.h"
#include "Shared/SystemMetrics.h"

// What each pane of the Settings window shows, as a function of the settings it reads: texts,
// flags, indexes and slider positions. The panes' widgets only copy these into their controls.
// Every written text here is shown through the platform-words table.
namespace heltor {

// ---- Rearrangeable lists (menu-bar items, quick-panel sections) ------------------------------

struct OrderRow {
    std::string id;  // the item's raw value: a row keeps it when it moves
    std::string label;
    bool on = false;
    bool canMoveUp = false;
    bool canMoveDown = false;
    std::string moveUpName;    // "Move CPU Usage up"
    std::string moveDownName;  // "Move CPU Usage down"
    // Where the row is, said after each press of its move buttons and read with a button that can
    // move it no further: "Fan Speed, 3 of 12"; at the ends ", at the top" or ", at the bottom".
    std::string place;

    bool operator==(const OrderRow&) const = default;
};

std::vector<OrderRow> presentOrder(const std::vector<MenuBarItem>& order, const std::function<bool(MenuBarItem)>& isOn);
std::vector<OrderRow> presentOrder(const std::vector<PopoverSection>& order,
                                   const std::function<bool(PopoverSection)>& isOn);

// The order with the entries at `index` and `index + direction` swapped; nothing when either
// lies outside the list.
template <class T>
std::optional<std::vector<T>> movedInOrder(const std::vector<T>& order, std::ptrdiff_t index, int direction) {
    const std::ptrdiff_t target = index + direction;
    const auto size = static_cast<std::ptrdiff_t>(order.size());
    if (index < 0 || index >= size || target < 0 || target >= size) return std::nullopt;
    std::vector<T> moved = order;
    std::swap(moved[static_cast<std::size_t>(index)], moved[static_cast<std::size_t>(target)]);
    return moved;
}

// What "Reset to Default" turns on: CPU Usage and Memory in the menu bar; every section but
// Disk, WiFi and Network in the quick panel.
bool isOnByDefault(MenuBarItem item);
bool isOnByDefault(PopoverSection section);

// ---- General -----------------------------------------------------------------------------------

inline constexpr double kUpdateIntervals[] = {1, 2, 5, 10};
inline constexpr double kBatteryIntervals[] = {3, 5, 10, 15};

// "1 s", "2 s", …
std::vector<std::string> intervalSegments(std::span<const double> seconds);
// The segment holding exactly this value; −1 (no segment chosen) for any other.
int segmentIndex(std::span<const double> values, double value);

struct GeneralInput {
    std::optional<LoginItemStatus> loginStatus;  // none until first read
    std::optional<std::string> loginError;       // the last failed change's reason
    bool openWindowAtLaunch = true;
    bool showInDock = true;
    AppAppearance appearance = AppAppearance::system;
    double updateInterval = 2;
    double batterySavingInterval = 5;
};

struct GeneralView {
    bool openAtLogin = false;
    bool loginToggleEnabled = false;              // once the status is known
    std::optional<std::string> approvalText;      // while the desktop has turned the entry off
    std::optional<std::string> loginErrorText;    // "Could not change login item: …"
    bool openWindowAtLaunch = true;
    bool showInDock = true;
    int appearanceIndex = 0;
    int intervalIndex = -1;
    int batteryIntervalIndex = -1;
};

GeneralView presentGeneral(const GeneralInput& input);

// ---- Alerts ------------------------------------------------------------------------------------

enum class ThresholdField { appCPUPercent, appCPUMinutes, appMemoryGrowthGB, systemCPUPercent, systemCPUMinutes, lowDiskGB };

struct ThresholdSetting {
    enum class Format { percentOfACore, minutes, growthGB, percentOfAllCores, gigabytes };
    ThresholdField field;
    const char* title;
    const char* accessibilityTitle;
    double lower;
    double upper;
    double step;
    Format format;
};

// The six thresholds in the pane's order: three per app, then three for the computer.
std::span<const ThresholdSetting> thresholdSettings();
double thresholdValue(const InsightThresholds& thresholds, ThresholdField field);
void setThresholdValue(InsightThresholds& thresholds, ThresholdField field, double value);

// "80% of a core", "5 min", "1.5 GB in an hour", "85% of all cores", "20 GB". Whole numbers are
// cut toward zero (saturating); a value that is no finite number shows "—".
std::string formatThreshold(ThresholdSetting::Format format, double value);

// One press: the value moved by `delta`, then kept within lower…upper. Not relative to a grid.
// A value that is no number goes to the bound the press moves away from (up: the lower bound,
// down: the upper one); an infinite one to its nearest bound.
double adjustedThreshold(double value, double delta, double lower, double upper);

struct StepperView {
    std::string title;
    std::string value;         // shown beside the title and read with both buttons
    std::string increaseName;  // "Increase per-app CPU threshold"
    std::string decreaseName;
    bool canIncrease = false;  // below the upper bound (a value that is no number may move)
    bool canDecrease = false;
    // Why a button that cannot step does not: "800% of a core, at the highest step"; a stored value
    // beyond the bound is "above the highest step" ("below the lowest step").
    std::string increaseHeld;
    std::string decreaseHeld;

    bool operator==(const StepperView&) const = default;
};

StepperView presentStepper(const ThresholdSetting& entry, double value);

struct AlertsView {
    bool sendNotifications = false;
    std::optional<std::string> deniedText;  // only once the status says denied
    std::vector<StepperView> appSteppers;
    std::vector<StepperView> systemSteppers;
};

AlertsView presentAlerts(const InsightThresholds& thresholds, bool notificationsEnabled,
                         hub::NotificationAuthorization status);

// ---- Panel -------------------------------------------------------------------------------------

struct SliderRange {
    int minimum;  // whole percent
    int maximum;
    int step;
};
inline constexpr SliderRange kOpacitySlider{0, 80, 5};
inline constexpr SliderRange kTextScaleSlider{80, 130, 5};
inline constexpr SliderRange kContrastSlider{40, 100, 5};

// The setting a slider position (whole percent) stands for: 35 → 0.35.
double sliderValue(int position);

struct PanelInput {
    GlassVariant glassVariant = GlassVariant::defaultVariant();
    double glassOpacity = 0.2;
    double textScale = 1;
    double textColorBrightness = 0.8;
    std::vector<PopoverSection> sectionOrder;
    std::function<bool(PopoverSection)> isSectionOn;
};

struct PanelView {
    int glassVariantIndex = 0;
    int opacityPosition = 0;  // the sliders' positions, kept within their ranges
    int textScalePosition = 0;
    int contrastPosition = 0;
    std::string opacityText;  // "20%", from the value as stored
    std::string textScaleText;
    std::string contrastText;
    std::string opacityValueText;  // "20 percent": what assistive technology reads of the slider
    std::string textScaleValueText;
    std::string contrastValueText;
    std::string previewStyleText;  // "Style A"
    std::vector<OrderRow> sections;
};

PanelView presentPanel(const PanelInput& input);

// ---- Privacy -----------------------------------------------------------------------------------

struct PrivacyInput {
    std::size_t historyCount = 0;
    std::size_t insightCount = 0;
    bool notificationsEnabled = false;
    std::string publicIPURL;  // the address the public-IP lookup asks
    std::string dataFolder;   // the application-support folder, as shown ("~/.local/share/Vexlor")
    LocalHistoryErase lastErase;  // what the last erase left on disk; nothing before the first
};

struct PrivacyView {
    std::string publicIPFooter;
    std::string historyText;  // "12 readings"
    std::string insightsText; // "3 kept"
    std::string locationText;
    std::string notificationsText;  // "On" / "Off"
    std::optional<std::string> eraseFailureText;
};

PrivacyView presentPrivacy(const PrivacyInput& input);

// ---- Integrations ------------------------------------------------------------------------------

struct CommandRow {
    std::string id;
    std::string command;
    std::string buttonText;  // "Copy", or "Copied" on the row copied last

    bool operator==(const CommandRow&) const = default;
};

// A path as one shell word: as it is when it holds only characters no shell treats specially,
// else in single quotes.
std::string shellWord(const std::string& path);
// The MCP server's command, then the three command-line examples, each starting `launcher`.
std::vector<CommandRow> presentCommands(const std::string& launcher, const std::optional<std::string>& copiedID);

// ---- About -------------------------------------------------------------------------------------

// The journal's entries of the last 30 minutes that Vexlor wrote, info level and above.
std::string logCommand();

struct AboutView {
    std::string versionText;  // "Version 0.1.0 (v0.1.0-12-gabc1234)"
    std::string creditText;
    std::string logCommand;
    std::string copyButtonText;
    std::string attributionText;
};

AboutView presentAbout(const std::optional<std::string>& shortVersion, const std::optional<std::string>& buildNumber,
                       bool logCopied);

}  // namespace heltor
