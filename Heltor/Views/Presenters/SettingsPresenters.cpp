/*
 * Turns stored settings and service states into the texts, flags, indexes and slider positions of
 * the Settings panes. The present functions take what they show as arguments and keep nothing
 * between calls, so a pane calls again after a change. Alerts and the sliders keep a stored value
 * apart from its permitted range: the text shows what is stored, while buttons and positions
 * follow the range. Text that comes from outside the code, such as errors, folders and versions,
 * passes through sanitizeForDisplay before it is shown.
 */
#include "Heltor/Views/Presenters/SettingsPresenters.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Services/Collectors/HttpsGetter.h"
#include "Shared/HeltorLog.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

// Stands in for a figure that is not finite, so neither "nan" nor "inf" reaches a pane.
constexpr const char* kNoValue = "\u2014";

// Builds the rows for both kinds of list. T is deduced from both arguments, so callers must pass a
// real std::function; a bare lambda would not compile. An empty function leaves every row off.
template <class T>
std::vector<OrderRow> orderRows(const std::vector<T>& order, const std::function<bool(T)>& isOn) {
    std::vector<OrderRow> rows;
    rows.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const T item = order[i];
        OrderRow row;
        row.id = fmt::format("{}", item.rawValue());
        row.label = item.label();
        row.on = isOn && isOn(item);
        row.canMoveUp = i > 0;
        row.canMoveDown = i + 1 < order.size();
        row.moveUpName = "Move " + row.label + " up";
        row.moveDownName = "Move " + row.label + " down";
        // Places count from 1: index 2 of 12 reads "3 of 12".
        row.place = row.label + ", " + std::to_string(i + 1) + " of " + std::to_string(order.size());
        // The top is tested first, so the row of a one-item list, which can move neither way, says
        // only "at the top".
        if (!row.canMoveUp) {
            row.place += ", at the top";
        } else if (!row.canMoveDown) {
            row.place += ", at the bottom";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The finite check comes before the conversion, so a missing figure shows as a dash and cannot
// pass for a real number.
std::string wholeNumber(double value) {
    if (!std::isfinite(value)) return kNoValue;
    return std::to_string(truncateOrZero<int64_t>(value));
}

std::string percentText(double fraction) { return Percent::text(fraction); }

// Maps a stored fraction to a whole-percent position inside the range: 0.95 on the 0 to 80 opacity
// slider gives 80.
int sliderPosition(const SliderRange& range, double fraction) {
    const auto percent = Percent::whole(fraction);
    // The comparison is false for NaN, which therefore goes to the minimum along with negative
    // infinity; positive infinity goes to the maximum.
    if (!percent) return fraction > 0 ? range.maximum : range.minimum;  // also not a number
    // Clamping while still 64 bits wide keeps the cast to int within range.
    return static_cast<int>(std::clamp<int64_t>(*percent, range.minimum, range.maximum));
}

}  // namespace

// ---- Rearrangeable lists --------------------------------------------------------------------------

std::vector<OrderRow> presentOrder(const std::vector<MenuBarItem>& order, const std::function<bool(MenuBarItem)>& isOn) {
    return orderRows(order, isOn);
}

std::vector<OrderRow> presentOrder(const std::vector<PopoverSection>& order,
                                   const std::function<bool(PopoverSection)>& isOn) {
    return orderRows(order, isOn);
}

bool isOnByDefault(MenuBarItem item) { return item == MenuBarItem::cpuUsage || item == MenuBarItem::memory; }

// Lists what is off, unlike the menu-bar overload, which lists what is on. A newly added section
// therefore starts on, a new menu-bar item off.
bool isOnByDefault(PopoverSection section) {
    return section != PopoverSection::disk && section != PopoverSection::wifi && section != PopoverSection::network;
}

// ---- General --------------------------------------------------------------------------------------

std::vector<std::string> intervalSegments(std::span<const double> seconds) {
    std::vector<std::string> out;
    // The g format drops trailing zeros: 2.0 becomes "2 s", 0.5 would become "0.5 s".
    for (const double s : seconds) out.push_back(fmt::format("{:g} s", s));
    return out;
}

// Compares doubles exactly, which works because the offered intervals are whole numbers. A stored
// 3 is not among 1, 2, 5 and 10, so it gives −1, as does NaN.
int segmentIndex(std::span<const double> values, double value) {
    const auto it = std::find(values.begin(), values.end(), value);
    return it == values.end() ? -1 : static_cast<int>(it - values.begin());
}

GeneralView presentGeneral(const GeneralInput& in) {
    GeneralView v;
    // Until the status has been read the toggle is disabled and shows off.
    v.loginToggleEnabled = in.loginStatus.has_value();
    if (in.loginStatus) {
        switch (*in.loginStatus) {
            case LoginItemStatus::enabled: v.openAtLogin = true; break;
            // The toggle stays on here, with the text telling the user what is still needed for it
            // to take effect.
            case LoginItemStatus::requiresApproval:
                v.openAtLogin = true;
                v.approvalText = platformText("Approve Vexlor in System Settings \u2192 General \u2192 Login Items.");
                break;
            case LoginItemStatus::notRegistered:
            case LoginItemStatus::notFound: break;
        }
    }
    if (in.loginError) v.loginErrorText = "Could not change login item: " + sanitizeForDisplay(*in.loginError);
    v.openWindowAtLaunch = in.openWindowAtLaunch;
    v.showInDock = in.showInDock;
    const auto appearances = AppAppearance::allCases();
    // The index counts in allCases() order, so the pane's choices must be listed in that same
    // order.
    v.appearanceIndex = static_cast<int>(std::find(appearances.begin(), appearances.end(), in.appearance) - appearances.begin());
    v.intervalIndex = segmentIndex(kUpdateIntervals, in.updateInterval);
    v.batteryIntervalIndex = segmentIndex(kBatteryIntervals, in.batterySavingInterval);
    return v;
}

// ---- Alerts ---------------------------------------------------------------------------------------

std::span<const ThresholdSetting> thresholdSettings() {
    using F = ThresholdSetting::Format;
    // Static storage keeps the returned span valid after the call. The numbers in each row are
    // lower bound, upper bound and step. Row order matters: presentAlerts puts the first three in
    // the app group by position, so a row added or moved there needs its split changed too.
    static constexpr ThresholdSetting entries[] = {
        {ThresholdField::appCPUPercent, "Uses more CPU than", "per-app CPU threshold", 20, 800, 10, F::percentOfACore},
        {ThresholdField::appCPUMinutes, "For at least", "per-app CPU duration", 1, 60, 1, F::minutes},
        {ThresholdField::appMemoryGrowthGB, "Grows in memory by", "per-app memory growth threshold", 0.25, 16, 0.25,
         F::growthGB},
        {ThresholdField::systemCPUPercent, "Uses more CPU than", "system CPU threshold", 50, 100, 5, F::percentOfAllCores},
        {ThresholdField::systemCPUMinutes, "For at least", "system CPU duration", 1, 60, 1, F::minutes},
        {ThresholdField::lowDiskGB, "Has less free disk space than", "low disk space threshold", 5, 200, 5, F::gigabytes},
    };
    return entries;
}

double thresholdValue(const InsightThresholds& t, ThresholdField field) {
    switch (field) {
        case ThresholdField::appCPUPercent: return t.appCPUPercent;
        case ThresholdField::appCPUMinutes: return t.appCPUMinutes;
        case ThresholdField::appMemoryGrowthGB: return t.appMemoryGrowthGB;
        case ThresholdField::systemCPUPercent: return t.systemCPUPercent;
        case ThresholdField::systemCPUMinutes: return t.systemCPUMinutes;
        case ThresholdField::lowDiskGB: return t.lowDiskGB;
    }
    // Reached only by a value that is none of the enumerators.
    return 0;
}

// Stores the value as given; keeping it within bounds is up to the caller, for which
// adjustedThreshold exists.
void setThresholdValue(InsightThresholds& t, ThresholdField field, double value) {
    switch (field) {
        case ThresholdField::appCPUPercent: t.appCPUPercent = value; break;
        case ThresholdField::appCPUMinutes: t.appCPUMinutes = value; break;
        case ThresholdField::appMemoryGrowthGB: t.appMemoryGrowthGB = value; break;
        case ThresholdField::systemCPUPercent: t.systemCPUPercent = value; break;
        case ThresholdField::systemCPUMinutes: t.systemCPUMinutes = value; break;
        case ThresholdField::lowDiskGB: t.lowDiskGB = value; break;
    }
}

std::string formatThreshold(ThresholdSetting::Format format, double value) {
    // Needed here as well as in wholeNumber, because the growth format prints the value directly.
    if (!std::isfinite(value)) return kNoValue;
    switch (format) {
        case ThresholdSetting::Format::percentOfACore: return wholeNumber(value) + "% of a core";
        case ThresholdSetting::Format::minutes: return wholeNumber(value) + " min";
        // Two significant digits, not two decimals: 0.25 and 1.5 show in full, but 10.25 shows as
        // "10".
        case ThresholdSetting::Format::growthGB: return fmt::format("{:.2g} GB in an hour", value);
        case ThresholdSetting::Format::percentOfAllCores: return wholeNumber(value) + "% of all cores";
        case ThresholdSetting::Format::gigabytes: return wholeNumber(value) + " GB";
    }
    return kNoValue;
}

// The clamp also brings back a stored value from beyond the bounds: with limits 20 to 800, 795
// plus 10 gives 800, and 900 minus 10 gives 800 too.
double adjustedThreshold(double value, double delta, double lower, double upper) {
    // Handled first because every comparison with NaN is false, so max and min would pass it
    // through unchanged.
    if (std::isnan(value)) return delta >= 0 ? lower : upper;
    return std::min(std::max(value + delta, lower), upper);
}

StepperView presentStepper(const ThresholdSetting& entry, double value) {
    StepperView v;
    v.title = entry.title;
    v.value = formatThreshold(entry.format, value);
    v.increaseName = std::string("Increase ") + entry.accessibilityTitle;
    v.decreaseName = std::string("Decrease ") + entry.accessibilityTitle;
    // Negated on purpose of NaN: both comparisons are then false and both buttons stay usable, so
    // a press can replace the value. Written as value < upper, the buttons would be stuck.
    v.canIncrease = !(value >= entry.upper);
    v.canDecrease = !(value <= entry.lower);
    // Both held texts are always filled in, but apply only while the matching can flag is false. A
    // stored 900 with an upper bound of 800 reads "900% of a core, above the highest step".
    v.increaseHeld = v.value + (value > entry.upper ? ", above the highest step" : ", at the highest step");
    v.decreaseHeld = v.value + (value < entry.lower ? ", below the lowest step" : ", at the lowest step");
    return v;
}

AlertsView presentAlerts(const InsightThresholds& thresholds, bool notificationsEnabled,
                         hub::NotificationAuthorization status) {
    AlertsView v;
    v.sendNotifications = notificationsEnabled;
    // Any other status, including one not yet decided, leaves the text absent.
    if (status == hub::NotificationAuthorization::denied) {
        v.deniedText = platformText("Notifications are turned off for Vexlor in System Settings.");
    }
    const auto entries = thresholdSettings();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The first three table rows are per app, the rest for the whole computer.
        auto& list = i < 3 ? v.appSteppers : v.systemSteppers;
        list.push_back(presentStepper(entries[i], thresholdValue(thresholds, entries[i].field)));
    }
    return v;
}

// ---- Panel ----------------------------------------------------------------------------------------

double sliderValue(int position) { return position / 100.0; }

PanelView presentPanel(const PanelInput& in) {
    PanelView v;
    const auto variants = GlassVariant::allCases();
    v.glassVariantIndex = static_cast<int>(std::find(variants.begin(), variants.end(), in.glassVariant) - variants.begin());
    // Positions are clamped, while the texts below use the stored fraction: an opacity of 0.95
    // puts the slider at 80 but reads "95%".
    v.opacityPosition = sliderPosition(kOpacitySlider, in.glassOpacity);
    v.textScalePosition = sliderPosition(kTextScaleSlider, in.textScale);
    v.contrastPosition = sliderPosition(kContrastSlider, in.textColorBrightness);
    v.opacityText = percentText(in.glassOpacity);
    v.textScaleText = percentText(in.textScale);
    v.contrastText = percentText(in.textColorBrightness);
    v.opacityValueText = percentInWords(in.glassOpacity).toStdString();
    v.textScaleValueText = percentInWords(in.textScale).toStdString();
    v.contrastValueText = percentInWords(in.textColorBrightness).toStdString();
    v.previewStyleText = fmt::format("Style {}", in.glassVariant.label());
    v.sections = presentOrder(in.sectionOrder, in.isSectionOn);
    return v;
}

// ---- Privacy --------------------------------------------------------------------------------------

PrivacyView presentPrivacy(const PrivacyInput& in) {
    PrivacyView v;
    // What the lookup does with the stored address, by its own rule: the host it contacts, or
    // none for an address it refuses.
    if (const auto host = httpsURLHost(in.publicIPURL)) {
        v.publicIPFooter = "When on, Vexlor sends an HTTPS request to " + *host +
                           ". This is the only network request Vexlor makes on its own.";
    } else {
        v.publicIPFooter =
            "When on, Vexlor contacts no host: the public-IP lookup refuses the stored address, which is not an "
            "https address with a host name. Vexlor makes no network request on its own.";
    }
    v.historyText = std::to_string(in.historyCount) + " readings";
    v.insightsText = std::to_string(in.insightCount) + " kept";
    v.locationText = sanitizeForDisplay(in.dataFolder);
    v.notificationsText = in.notificationsEnabled ? "On" : "Off";
    v.eraseFailureText = presentEraseFailure(in.lastErase);
    return v;
}

// ---- Integrations ---------------------------------------------------------------------------------

std::string shellWord(const std::string& path) {
    // Only listed characters count as plain, so a space, "$" or "~" leads to quoting. An empty
    // path is not plain either: it becomes '' and still counts as one word.
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._-+,:@=").find(c) != std::string_view::npos;
    });
    if (plain) return path;
    std::string quoted = "'";
    for (const char c : path) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so this closes them, adds an escaped
            // quote and opens them again: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::vector<CommandRow> presentCommands(const std::string& launcher, const std::optional<std::string>& copiedID) {
    // Only the launcher needs quoting; the arguments appended to it are fixed plain words.
    const std::string program = shellWord(launcher);
    std::vector<CommandRow> rows = {
        {"mcp", program + " --mcp", {}},
        {"status", program + " --cli status", {}},
        {"top", program + " --cli top --by memory --limit 10", {}},
        {"ports", program + " --cli ports", {}},
    };
    // Without a copied id the comparison is false for each row, so all read "Copy".
    for (auto& row : rows) row.buttonText = copiedID == row.id ? "Copied" : "Copy";
    return rows;
}

// ---- About ----------------------------------------------------------------------------------------

std::string logCommand() {
    // The last argument is a journal field match, so only entries logged with that field and this
    // subsystem value are listed.
    return fmt::format("journalctl --since \"-30min\" -p info VEXLOR_SUBSYSTEM={}", HeltorLog::kSubsystem);
}

AboutView presentAbout(const std::optional<std::string>& shortVersion, const std::optional<std::string>& buildNumber,
                       bool logCopied) {
    AboutView v;
    // A missing and an empty string both become "?": version 0.1.0 without a build number reads
    // "Version 0.1.0 (?)".
    const auto shown = [](const std::optional<std::string>& s) { return s && !s->empty() ? sanitizeForDisplay(*s) : "?"; };
    v.versionText = "Version " + shown(shortVersion) + " (" + shown(buildNumber) + ")";
    v.creditText = "Made by Korvadesh";
    v.logCommand = logCommand();
    v.copyButtonText = logCopied ? "Copied" : "Copy Log Command";
    v.attributionText =
        "Vexlor builds on open-source libraries: Qt 6 (LGPL-3.0), fmt (MIT), simdjson (Apache-2.0), "
        "nlohmann-json (MIT), libnl (LGPL-2.1), libxcb (MIT) and libpulse (LGPL-2.1), with libsystemd "
        "(LGPL-2.1) and libcurl (curl licence, MIT-style) loaded while it runs.";
    return v;
}

}  // namespace heltor
