/*
 * Turns the loosely typed settings store into checked values and writes the first-launch values
 * into it. Enumerated settings are matched to their stored text through tables indexed by case,
 * numbers pass through the range rules in SettingsLimits, and the two orderings go through one
 * shared list reader. readStoredSettings brings these together and changes nothing in the store,
 * so writeFirstRunValues has to come before it if a first launch is to show its values.
 */
#include "Heltor/App/State/SettingsModel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace heltor {

namespace {

// Each text stands at the index of its case value: Case::light is 1 and finds "Light". Reordering
// the enum or this table alone would change what stored texts mean.
constexpr std::array<std::string_view, 3> kAppearanceRaw{"System", "Light", "Dark"};
constexpr std::array<std::string_view, 4> kDeveloperSectionRaw{"Projects", "Servers & Ports", "Agents", "Containers"};

template <class T, size_t N>
const std::array<T, N>& casesOf() {
    // The case types have no default constructor, so the array is built in one expansion: N = 3
    // gives T(0), T(1), T(2). It is static because allCases returns spans that point into it.
    static const auto all = []<size_t... I>(std::index_sequence<I...>) {
        return std::array<T, N>{T(static_cast<typename T::Case>(I))...};
    }(std::make_index_sequence<N>{});
    return all;
}

// Looks for an exact match and turns its index back into a case, so "Dark" at index 2 becomes
// Case::dark, while "dark" matches nothing and gives nullopt.
template <class T, class Raw, size_t N>
std::optional<T> caseFor(const std::array<Raw, N>& raws, const Raw& raw) {
    for (size_t i = 0; i < N; ++i) {
        if (raws[i] == raw) return T(static_cast<typename T::Case>(i));
    }
    return std::nullopt;
}

// Works in two passes: the stored order first, then the cases it lacks. With cases A, B, C, D and
// stored texts C, X, A, C, the first pass gives C, A and the second appends B, D. A list saved
// before a case existed therefore gets that case at its end.
template <class T>
std::vector<T> readOrderedList(const TypedSettings& settings, const char* key) {
    std::vector<T> list;
    if (const auto stored = settings.stringArray(key)) {
        // A hand-edited file may name a case twice; the list holds each case once, where it first stands.
        for (const auto& raw : *stored) {
            const auto item = T::fromRawValue(raw);
            // The linear search doubles as the duplicate check, which suits lists no longer than
            // the number of cases.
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

// The finite test must come before the clamp, because NaN compares false with both bounds and
// would pass through it. Zero and infinity give the fallback, whereas 1e-9 is raised to 0.1 and
// 1e308 lowered to 3600. The fallback itself is returned unclamped.
double interval(std::optional<double> stored, double fallback) {
    if (!stored || !std::isfinite(*stored) || *stored <= 0) return fallback;
    return std::clamp(*stored, minimumInterval, maximumInterval);
}

// A stored 2.0 becomes 1.3 and 0.5 becomes 0.8, but 0 or a negative number counts as unset and
// gives 1.0.
double textScale(std::optional<double> stored) {
    if (!stored || !std::isfinite(*stored) || *stored <= 0) return 1.0;
    return std::clamp(*stored, minimumTextScale, maximumTextScale);
}

// Zero is a real choice here, so unlike the two functions above only a missing or non-finite value
// takes the fallback; -0.5 is clamped to 0.
double fraction(std::optional<double> stored, double fallback) {
    if (!stored || !std::isfinite(*stored)) return fallback;
    return std::clamp(*stored, 0.0, 1.0);
}

}  // namespace SettingsLimits

bool writeFirstRunValues(TypedSettings& settings) {
    namespace K = SettingsKeys;
    // A missing marker and a stored false both count as a first launch; only a stored true leaves
    // existing values alone.
    if (settings.boolean(K::firstRunMarker).value_or(false)) return false;
    settings.setBoolean(K::firstRunMarker, true);
    // These need writing because most of them read as off when missing. Keys left out of this
    // function, such as the text scale and the orderings, rely on what readStoredSettings gives
    // for a missing key.
    for (const char* key : {K::barCPUUsage, K::barMemory, K::sectionCPU, K::sectionGPU, K::sectionMemory,
                            K::sectionBattery, K::sectionSystem, K::sectionProcesses}) {
        settings.setBoolean(key, true);
    }
    for (const char* key : {K::barCPUTemp, K::barFanRPM, K::barNetworkDown, K::barNetworkUp, K::barBattery,
                            K::barBatteryTime, K::barPower, K::barDisk, K::barGPU, K::barIP, K::sectionDisk,
                            K::sectionWiFi, K::sectionNetwork, K::enablePublicIPLookup}) {
        settings.setBoolean(key, false);
    }
    // The opacity differs from its missing-key value of 0.0, while the two intervals match the
    // fallbacks used in readStoredSettings.
    settings.setNumber(K::glassOpacity, 0.2);
    settings.setNumber(K::updateInterval, 2.0);
    settings.setNumber(K::batterySavingInterval, 5.0);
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
    // The second argument is the value for a missing key only; a stored false stays false even
    // where that argument is true.
    const auto flag = [&s](const char* key, bool absent) { return s.boolean(key).value_or(absent); };
    out.barCPUUsage = flag(K::barCPUUsage, false);
    out.barCPUTemp = flag(K::barCPUTemp, false);
    out.barFanRPM = flag(K::barFanRPM, false);
    out.barMemory = flag(K::barMemory, false);
    out.barNetworkDown = flag(K::barNetworkDown, false);
    out.barNetworkUp = flag(K::barNetworkUp, false);
    out.barBattery = flag(K::barBattery, false);
    out.barGPU = flag(K::barGPU, false);
    out.barPower = flag(K::barPower, false);
    out.barDisk = flag(K::barDisk, false);
    out.barIP = flag(K::barIP, false);
    out.barBatteryTime = flag(K::barBatteryTime, false);
    out.menuBarOrder = readMenuBarOrder(s);
    out.sectionCPU = flag(K::sectionCPU, false);
    out.sectionMemory = flag(K::sectionMemory, false);
    out.sectionNetwork = flag(K::sectionNetwork, false);
    out.sectionBattery = flag(K::sectionBattery, false);
    out.sectionDisk = flag(K::sectionDisk, false);
    out.sectionWiFi = flag(K::sectionWiFi, false);
    // These three sections show when their key is missing, unlike the sections above.
    out.sectionGPU = flag(K::sectionGPU, true);
    out.sectionSystem = flag(K::sectionSystem, true);
    out.sectionProcesses = flag(K::sectionProcesses, true);
    out.sectionOrder = readSectionOrder(s);
    out.glassOpacity = SettingsLimits::fraction(s.number(K::glassOpacity), 0.0);
    // A missing key reads as the integer 0, which is variant b; an unknown integer is the default.
    out.glassVariant =
        GlassVariant::fromRawValue(s.integer(K::glassVariant).value_or(0)).value_or(GlassVariant::defaultVariant());
    out.textScale = SettingsLimits::textScale(s.number(K::textScale));
    out.textColorBrightness = SettingsLimits::fraction(s.number(K::textColorBrightness), 0.8);
    out.updateInterval = SettingsLimits::interval(s.number(K::updateInterval), 2.0);
    out.batterySavingInterval = SettingsLimits::interval(s.number(K::batterySavingInterval), 5.0);
    out.enablePublicIPLookup = flag(K::enablePublicIPLookup, false);
    out.openWindowAtLaunch = flag(K::openWindowAtLaunch, true);
    out.showInDock = flag(K::showInDock, true);
    const auto appearance = s.string(K::appearance);
    // Both a missing key and an unknown text end as system. The last arm is wrapped in
    // AppAppearance because the class and its Case convert to each other, which would leave the
    // conditional without a single type.
    out.appearance = appearance ? AppAppearance::fromRawValue(*appearance).value_or(AppAppearance::system)
                                : AppAppearance(AppAppearance::system);
    // A stored value wins even when it is false: with false here and cpuAlertsEnabled true, the
    // result is false. Otherwise one older switch that is on is enough, and the outcome is not
    // written back.
    if (const auto stored = s.boolean(K::insightNotificationsEnabled)) {
        out.insightNotificationsEnabled = *stored;
    } else {
        out.insightNotificationsEnabled = flag(K::cpuAlertsEnabled, false) || flag(K::memoryAlertsEnabled, false) ||
                                          flag(K::lowDiskAlertsEnabled, false);
    }
    return out;
}

}  // namespace heltor
