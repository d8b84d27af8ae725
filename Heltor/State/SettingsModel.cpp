/*
 * Turns the raw contents of the settings store into values the program can use, and back into text
 * for the ordered lists. Two constant tables describe the flags and numbers, and the first-run
 * writer, the reader and the describe() lookups all index or walk them. Missing, unknown or
 * out-of-range values are replaced or clamped while reading, without writing anything back. The
 * first-run values must be written before reading, or a new store yields the missing-key values
 * instead.
 */
#include "Heltor/State/SettingsModel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace heltor {

namespace {

// Indexed by the enumerator's number, so the order must match AppAppearance::Case. The texts are
// also what the store holds: changing one makes values saved under the old text unknown.
constexpr std::array<std::string_view, 3> kAppearanceRaw{"System", "Light", "Dark"};
// In the order of DeveloperSection::Case, which supplies the index.
constexpr std::array<std::string_view, 4> kDeveloperSectionRaw{"Projects", "Servers & Ports", "Agents", "Containers"};

// Builds the array once, on first use, by casting 0 to N-1 to T::Case. The enumerators must
// therefore run from 0 without gaps, and N must be their count; the returned reference stays valid
// because the array is static.
template <class T, size_t N>
const std::array<T, N>& casesOf() {
    static const auto all = []<size_t... I>(std::index_sequence<I...>) {
        return std::array<T, N>{T(static_cast<typename T::Case>(I))...};
    }(std::make_index_sequence<N>{});
    return all;
}

// The position of the matching text is the enumerator's number: "Light" stands at index 1 and
// gives Case::light. A text that matches none gives nullopt and leaves the fallback to the caller.
template <class T, class Raw, size_t N>
std::optional<T> caseFor(const std::array<Raw, N>& raws, const Raw& raw) {
    for (size_t i = 0; i < N; ++i) {
        if (raws[i] == raw) return T(static_cast<typename T::Case>(i));
    }
    return std::nullopt;
}

// Takes the stored cases first, then appends those still absent, so a case added to the enum later
// shows up at the end of an existing user's list. With cases A, B, C, D and a stored C, A, C, the
// result is C, A, B, D.
template <class T>
std::vector<T> readOrderedList(const TypedSettings& settings, const char* key) {
    std::vector<T> list;
    if (const auto stored = settings.stringArray(key)) {
        // A hand-edited file may name a case twice; the list holds each case once, where it first stands.
        for (const auto& raw : *stored) {
            const auto item = T::fromRawValue(raw);
            if (item && std::find(list.begin(), list.end(), *item) == list.end()) list.push_back(*item);
        }
    }
    for (const T item : T::allCases()) {
        if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
    }
    return list;
}

template <class T>
std::vector<std::string> rawTexts(const std::vector<T>& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const T item : list) out.emplace_back(item.rawValue());
    return out;
}

}  // namespace

std::optional<AppAppearance> AppAppearance::fromRawValue(std::string_view raw) {
    return caseFor<AppAppearance>(kAppearanceRaw, raw);
}
std::span<const AppAppearance> AppAppearance::allCases() { return casesOf<AppAppearance, 3>(); }
std::string_view AppAppearance::rawValue() const { return kAppearanceRaw[static_cast<size_t>(case_)]; }

std::optional<DeveloperSection> DeveloperSection::fromRawValue(std::string_view raw) {
    return caseFor<DeveloperSection>(kDeveloperSectionRaw, raw);
}
std::span<const DeveloperSection> DeveloperSection::allCases() { return casesOf<DeveloperSection, 4>(); }
std::string_view DeveloperSection::rawValue() const { return kDeveloperSectionRaw[static_cast<size_t>(case_)]; }

namespace SettingsLimits {

// The finite check comes before the clamp because comparisons with NaN are false, so both the test
// for <= 0 and the clamp would let it through. Infinity also gives the fallback, not the maximum.
// With a fallback of 2, a stored 0.05 gives 0.1, 7200 gives 3600 and -1 gives 2.
double interval(std::optional<double> stored, double fallback) {
    if (!stored || !std::isfinite(*stored) || *stored <= 0) return fallback;
    return std::clamp(*stored, minimumInterval, maximumInterval);
}

double textScale(std::optional<double> stored) {
    if (!stored || !std::isfinite(*stored) || *stored <= 0) return 1.0;
    return std::clamp(*stored, minimumTextScale, maximumTextScale);
}

// Unlike the two rules above, zero is a real value here and a negative one is clamped, not
// replaced: with a fallback of 0.8, -0.5 gives 0 and only a missing or non-finite value gives 0.8.
double fraction(std::optional<double> stored, double fallback) {
    if (!stored || !std::isfinite(*stored)) return fallback;
    return std::clamp(*stored, 0.0, 1.0);
}

}  // namespace SettingsLimits

namespace {

using G = SettingsGroup;

// The on/off settings, in FlagSetting's order.
constexpr auto kFlags = std::to_array<FlagRow>({
    {"barCPUUsage", false, true, G::menuBar},
    {"barCPUTemp", false, false, G::menuBar},
    {"barFanRPM", false, false, G::menuBar},
    {"barGPU", false, false, G::menuBar},
    {"barPower", false, false, G::menuBar},
    {"barMemory", false, true, G::menuBar},
    {"barNetworkDown", false, false, G::menuBar},
    {"barNetworkUp", false, false, G::menuBar},
    {"barBattery", false, false, G::menuBar},
    {"barBatteryTime", false, false, G::menuBar},
    {"barDisk", false, false, G::menuBar},
    {"barIP", false, false, G::menuBar},
    {"sectionCPU", false, true, G::sections},
    {"sectionGPU", true, true, G::sections},
    {"sectionMemory", false, true, G::sections},
    {"sectionBattery", false, true, G::sections},
    {"sectionSystem", true, true, G::sections},
    {"sectionDisk", false, false, G::sections},
    {"sectionWiFi", false, false, G::sections},
    {"sectionNetwork", false, false, G::sections},
    {"sectionProcesses", true, true, G::sections},
    {"enablePublicIPLookup", false, false, G::monitoring},
    {"openWindowAtLaunch", true, std::nullopt, G::app},
    {"showInDock", true, std::nullopt, G::app},
});

// The numeric settings, in NumberSetting's order. Note that a missing opacity reads as 0 while
// the first launch writes 0.2.
constexpr auto kNumbers = std::to_array<NumberRow>({
    {"glassOpacity", [](std::optional<double> v) { return SettingsLimits::fraction(v, 0.0); }, 0.2, G::style},
    {"textScale", SettingsLimits::textScale, std::nullopt, G::style},
    {"textColorBrightness", [](std::optional<double> v) { return SettingsLimits::fraction(v, 0.8); }, std::nullopt,
     G::style},
    {"updateInterval", [](std::optional<double> v) { return SettingsLimits::interval(v, 2.0); }, 2.0, G::monitoring},
    {"batterySavingInterval", [](std::optional<double> v) { return SettingsLimits::interval(v, 5.0); }, 5.0,
     G::monitoring},
});

// One row for each name, in the names' order.
static_assert(kFlags.size() == kFlagSettingCount);
static_assert(kNumbers.size() == kNumberSettingCount);
// flagOf() converts by number alone, so both enums must keep step. These check the last name of
// each run: ip must be number 11, like barIP, and processes must be 8, since sectionCPU is 12 and
// sectionProcesses is 20. An item inserted in only one enum stops the build; two swapped in the
// middle would not.
static_assert(flagOf(MenuBarItem::ip) == FlagSetting::barIP);
static_assert(flagOf(PopoverSection::processes) == FlagSetting::sectionProcesses);

}  // namespace

// The name is the index, without a bounds check, so `count` must not be passed. The row is in a
// constant table, and the reference stays valid for the whole run.
const FlagRow& describe(FlagSetting flag) { return kFlags[static_cast<std::size_t>(flag)]; }
const NumberRow& describe(NumberSetting number) { return kNumbers[static_cast<std::size_t>(number)]; }

// The marker makes later launches return at once, so a user's own choices are not overwritten.
// Only a stored true counts; a missing or false marker runs the whole write.
bool writeFirstRunValues(TypedSettings& settings) {
    if (settings.boolean(SettingsKeys::firstRunMarker).value_or(false)) return false;
    settings.setBoolean(SettingsKeys::firstRunMarker, true);
    for (const FlagRow& flag : kFlags) {
        // Tests whether a first-run value exists, not whether it is true, so false is written as
        // well. barCPUUsage is written as true here, though a missing key reads as false;
        // showInDock has no value and its key is left alone.
        if (flag.firstRun) settings.setBoolean(flag.key, *flag.firstRun);
    }
    for (const NumberRow& number : kNumbers) {
        if (number.firstRun) settings.setNumber(number.key, *number.firstRun);
    }
    return true;
}

std::vector<MenuBarItem> readMenuBarOrder(const TypedSettings& settings) {
    return readOrderedList<MenuBarItem>(settings, SettingsKeys::menuBarOrder);
}

std::vector<PopoverSection> readSectionOrder(const TypedSettings& settings) {
    return readOrderedList<PopoverSection>(settings, SettingsKeys::sectionOrder);
}

std::vector<std::string> rawValues(const std::vector<MenuBarItem>& items) { return rawTexts(items); }
std::vector<std::string> rawValues(const std::vector<PopoverSection>& sections) { return rawTexts(sections); }

StoredSettings readStoredSettings(const TypedSettings& s) {
    namespace K = SettingsKeys;
    StoredSettings out;
    const auto flag = [&s](const char* key, bool absent) { return s.boolean(key).value_or(absent); };
    for (std::size_t i = 0; i < kFlagSettingCount; ++i) out.flags[i] = flag(kFlags[i].key, kFlags[i].absent);
    for (std::size_t i = 0; i < kNumberSettingCount; ++i) {
        // The optional goes to the normaliser as it is, so each number's own rule decides what a
        // missing key means.
        out.numbers[i] = kNumbers[i].normalise(s.number(kNumbers[i].key));
    }
    out.menuBarOrder = readMenuBarOrder(s);
    out.sectionOrder = readSectionOrder(s);
    // A missing key reads as the integer 0, which is variant b; an unknown integer is the default.
    out.glassVariant =
        GlassVariant::fromRawValue(s.integer(K::glassVariant).value_or(0)).value_or(GlassVariant::defaultVariant());
    const auto appearance = s.string(K::appearance);
    // An unknown text falls back to the system appearance, as a missing key does. The explicit
    // AppAppearance in the last branch gives both branches one type; a bare enumerator would be
    // ambiguous, since the class and its Case convert both ways.
    out.appearance = appearance ? AppAppearance::fromRawValue(*appearance).value_or(AppAppearance::system)
                                : AppAppearance(AppAppearance::system);
    // A stored value wins even when it is false. Only without one do the older switches count, and
    // a single one that is on is enough: memory alerts on and the other two missing gives true.
    if (const auto stored = s.boolean(K::insightNotificationsEnabled)) {
        out.insightNotificationsEnabled = *stored;
    } else {
        out.insightNotificationsEnabled = flag(K::cpuAlertsEnabled, false) || flag(K::memoryAlertsEnabled, false) ||
                                          flag(K::lowDiskAlertsEnabled, false);
    }
    return out;
}

}  // namespace heltor
