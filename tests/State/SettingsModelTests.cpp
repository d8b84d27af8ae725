/*
 * Pins down how text in a key-value store becomes typed settings, and what missing or malformed
 * text turns into. The tests put raw strings into an in-memory store, wrap it in TypedSettings or
 * pass it on directly, call the readers and compare the typed result. First-run writing is guarded
 * by the marker key v4init, while reading applies its own fallbacks, which differ from the
 * first-run values for some keys. Ordered lists are repaired entry by entry, but insight
 * thresholds are taken whole or replaced by the defaults. Key names and raw values are the stored
 * format, so renaming one changes how existing settings are read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "Heltor/State/HubServices.h"
#include "Heltor/State/SettingsModel.h"

using namespace heltor;

namespace {

// Both overloads turn typed lists into their raw strings, so the expected lists can be plain text
// and a mismatch prints readable names.
std::vector<std::string> names(const std::vector<MenuBarItem>& items) { return rawValues(items); }
std::vector<std::string> names(const std::vector<PopoverSection>& sections) { return rawValues(sections); }

// The order counts as much as the content: this is the result for an empty store, and also the
// order in which missing items are appended to a partial list.
const std::vector<std::string> kAllMenuBarItems{"cpuUsage", "cpuTemp", "fanRPM", "gpu", "power", "memory",
                                                "networkDown", "networkUp", "battery", "batteryTime", "disk", "ip"};
const std::vector<std::string> kAllSections{"cpu", "gpu", "memory", "battery", "system",
                                            "disk", "wifi", "network", "processes"};

}  // namespace

TEST(SettingsModel, Vocabularies) {
    // Matching is case-sensitive: "Dark" is found, while "dark" gives no value at all.
    EXPECT_EQ(AppAppearance::fromRawValue("Dark"), AppAppearance(AppAppearance::dark));
    EXPECT_EQ(AppAppearance::fromRawValue("dark"), std::nullopt);
    EXPECT_EQ(AppAppearance::allCases().size(), 3u);
    EXPECT_EQ(DeveloperSection(DeveloperSection::ports).rawValue(), "Servers & Ports");
    EXPECT_EQ(DeveloperSection::fromRawValue("Agents"), DeveloperSection(DeveloperSection::agents));
    // The raw numbers are not positions: 11, 0 and 2 stand for a, b and c, and 1 in the gap has no
    // variant. An unknown number yields nothing at this level; falling back to a variant is left
    // to readStoredSettings.
    const std::pair<int64_t, std::optional<GlassVariant>> variants[] = {
        {11, GlassVariant::a}, {0, GlassVariant::b}, {2, GlassVariant::c}, {1, std::nullopt}, {-11, std::nullopt}};
    for (const auto& [raw, variant] : variants) EXPECT_EQ(GlassVariant::fromRawValue(raw), variant) << raw;
    EXPECT_EQ(GlassVariant(GlassVariant::c).label(), "C");
    EXPECT_EQ(GlassVariant::defaultVariant(), GlassVariant(GlassVariant::a));
}

TEST(SettingsModel, FirstRunValuesAreWrittenOnceAndOverwriteWhatWasThere) {
    InMemorySettingsStore store;
    TypedSettings settings(store);
    store.setValue("barCPUUsage", "false");  // stale value from before the marker existed
    // Not a key that the first run writes, so it must survive. The value also lies above the 1.3
    // that reading allows, yet the stored text stays "2", because the limit applies to the value
    // read and not to the store.
    store.setValue("textScale", "2");

    ASSERT_TRUE(writeFirstRunValues(settings));
    const std::map<std::string, std::string> expected{
        {"v4init", "true"},           {"barCPUUsage", "true"},      {"barMemory", "true"},
        {"sectionCPU", "true"},       {"sectionGPU", "true"},       {"sectionMemory", "true"},
        {"sectionBattery", "true"},   {"sectionSystem", "true"},    {"sectionProcesses", "true"},
        {"barCPUTemp", "false"},      {"barFanRPM", "false"},       {"barNetworkDown", "false"},
        {"barNetworkUp", "false"},    {"barBattery", "false"},      {"barBatteryTime", "false"},
        {"barPower", "false"},        {"barDisk", "false"},         {"barGPU", "false"},
        {"barIP", "false"},           {"sectionDisk", "false"},     {"sectionWiFi", "false"},
        {"sectionNetwork", "false"},  {"enablePublicIPLookup", "false"}, {"textScale", "2"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(store.value(key), value) << key;
    // Compared as numbers, so the test does not depend on how the store spells them.
    EXPECT_EQ(settings.number("glassOpacity"), 0.2);
    EXPECT_EQ(settings.number("updateInterval"), 2.0);
    EXPECT_EQ(settings.number("batterySavingInterval"), 5.0);
    // Absence carries meaning for these two keys: a missing order reads as the full default list,
    // and a missing notification setting lets the older alert keys decide.
    EXPECT_FALSE(settings.contains("menuBarOrder"));
    EXPECT_FALSE(settings.contains("insightNotificationsEnabled"));

    // With the marker set, nothing is written again, and a missing key stays missing.
    store.remove("barCPUUsage");
    store.setValue("glassOpacity", "0.7");
    // The result tells whether anything was written, so a second call gives false. The two changes
    // above show it from both sides: a removed key is not put back and a changed one is not reset.
    EXPECT_FALSE(writeFirstRunValues(settings));
    EXPECT_FALSE(settings.contains("barCPUUsage"));
    EXPECT_EQ(settings.number("glassOpacity"), 0.7);
    // The reader falls back to false for this flag although the first run writes true, so losing
    // the key does not bring back the first-run state.
    EXPECT_FALSE(readStoredSettings(settings).flag(FlagSetting::barCPUUsage));
}

// Each row: one key holds a text (or nothing), in a store that already has the marker.
TEST(SettingsModel, ReadBackRulesPerKey) {
    // A row without stored text leaves its key out of the store, which is a different case from
    // storing "0" or "false".
    struct Row {
        const char* key;
        std::optional<std::string> stored;
        std::function<bool(const StoredSettings&)> holds;
        const char* what;
    };
    using S = StoredSettings;
    using N = NumberSetting;
    using F = FlagSetting;
    // For the intervals and the text scale, text that is not a finite number counts as absent, and
    // zero or less gives the default; only then is the value clamped. So updateInterval "-3" gives
    // 2.0, but "1e-9" is positive and is raised to 0.1. Opacity accepts 0 as a real value, so "-1"
    // is clamped to 0 and absence gives 0 too. A missing glassVariant reads as 0 and therefore
    // gives b, while an unknown 5 gives the default a. A flag that is no Boolean falls back to
    // that flag's own default.
    const Row rows[] = {
        {"updateInterval", "0", [](const S& s) { return s.number(N::updateInterval) == 2.0; }, "0 gives 2"},
        {"updateInterval", "-3", [](const S& s) { return s.number(N::updateInterval) == 2.0; }, "negative gives 2"},
        {"updateInterval", "0.5", [](const S& s) { return s.number(N::updateInterval) == 0.5; }, "0.5 stays"},
        {"updateInterval", "1e-9", [](const S& s) { return s.number(N::updateInterval) == 0.1; }, "tiny clamps to 0.1"},
        {"updateInterval", "1e308", [](const S& s) { return s.number(N::updateInterval) == 3600; }, "huge clamps to 3600"},
        {"updateInterval", "inf", [](const S& s) { return s.number(N::updateInterval) == 2.0; }, "inf reads as absent"},
        {"updateInterval", "nan", [](const S& s) { return s.number(N::updateInterval) == 2.0; }, "nan reads as absent"},
        {"updateInterval", std::nullopt, [](const S& s) { return s.number(N::updateInterval) == 2.0; }, "absent gives 2"},
        {"batterySavingInterval", "0", [](const S& s) { return s.number(N::batterySavingInterval) == 5.0; }, "0 gives 5"},
        {"batterySavingInterval", "1e-9", [](const S& s) { return s.number(N::batterySavingInterval) == 0.1; }, "clamped"},
        {"textScale", "0", [](const S& s) { return s.number(N::textScale) == 1.0; }, "0 gives 1"},
        {"textScale", "1.25", [](const S& s) { return s.number(N::textScale) == 1.25; }, "kept"},
        {"textScale", "1e308", [](const S& s) { return s.number(N::textScale) == 1.3; }, "at most the slider's 1.3"},
        {"textScale", "5", [](const S& s) { return s.number(N::textScale) == 1.3; }, "5 gives 1.3"},
        {"textScale", "0.3", [](const S& s) { return s.number(N::textScale) == 0.8; }, "at least the slider's 0.8"},
        {"textScale", "-2", [](const S& s) { return s.number(N::textScale) == 1.0; }, "negative gives 1"},
        {"textScale", std::nullopt, [](const S& s) { return s.number(N::textScale) == 1.0; }, "absent gives 1"},
        {"textScale", "nan", [](const S& s) { return s.number(N::textScale) == 1.0; }, "nan gives 1"},
        {"glassOpacity", std::nullopt, [](const S& s) { return s.number(N::glassOpacity) == 0.0; }, "absent gives 0, not 0.2"},
        {"glassOpacity", "0", [](const S& s) { return s.number(N::glassOpacity) == 0.0; }, "0 stays"},
        {"glassOpacity", "7", [](const S& s) { return s.number(N::glassOpacity) == 1.0; }, "at most 1"},
        {"glassOpacity", "-1", [](const S& s) { return s.number(N::glassOpacity) == 0.0; }, "at least 0"},
        {"textColorBrightness", std::nullopt, [](const S& s) { return s.number(N::textColorBrightness) == 0.8; }, "absent 0.8"},
        {"textColorBrightness", "nan", [](const S& s) { return s.number(N::textColorBrightness) == 0.8; }, "nan 0.8"},
        {"textColorBrightness", "1e308", [](const S& s) { return s.number(N::textColorBrightness) == 1.0; }, "at most 1"},
        {"glassVariant", "5", [](const S& s) { return s.glassVariant == GlassVariant::a; }, "unknown gives a"},
        {"glassVariant", "0", [](const S& s) { return s.glassVariant == GlassVariant::b; }, "0 gives b"},
        {"glassVariant", std::nullopt, [](const S& s) { return s.glassVariant == GlassVariant::b; }, "absent is 0"},
        {"glassVariant", "2", [](const S& s) { return s.glassVariant == GlassVariant::c; }, "2 gives c"},
        {"glassVariant", "11", [](const S& s) { return s.glassVariant == GlassVariant::a; }, "11 gives a"},
        {"appearance", "dark", [](const S& s) { return s.appearance == AppAppearance::system; }, "lower case"},
        {"appearance", "Dark", [](const S& s) { return s.appearance == AppAppearance::dark; }, "Dark"},
        {"appearance", "Light", [](const S& s) { return s.appearance == AppAppearance::light; }, "Light"},
        {"sectionGPU", std::nullopt, [](const S& s) { return s.flag(F::sectionGPU); }, "absent gives true"},
        {"sectionDisk", std::nullopt, [](const S& s) { return !s.flag(F::sectionDisk); }, "absent gives false"},
        {"sectionGPU", "0", [](const S& s) { return !s.flag(F::sectionGPU); }, "0 is false"},
        {"sectionGPU", "yes", [](const S& s) { return s.flag(F::sectionGPU); }, "not a Boolean reads as absent"},
        {"sectionDisk", "1", [](const S& s) { return s.flag(F::sectionDisk); }, "1 is true"},
        {"openWindowAtLaunch", std::nullopt, [](const S& s) { return s.flag(F::openWindowAtLaunch); }, "absent true"},
        {"showInDock", "false", [](const S& s) { return !s.flag(F::showInDock); }, "false"},
        {"memoryAlertsEnabled", "true", [](const S& s) { return s.insightNotificationsEnabled; }, "older key seeds"},
        {"cpuAlertsEnabled", "false", [](const S& s) { return !s.insightNotificationsEnabled; }, "older key false"},
    };
    for (const auto& row : rows) {
        // The predicate yields only true or false, so the key and the rule have to come from this
        // trace when a row fails.
        SCOPED_TRACE(std::string(row.key) + ": " + row.what);
        // A new store for each row keeps one row's key from affecting the next, which matters most
        // for the notification setting, since several keys feed it.
        InMemorySettingsStore store;
        TypedSettings settings(store);
        store.setValue("v4init", "true");
        if (row.stored) store.setValue(row.key, *row.stored);
        EXPECT_TRUE(row.holds(readStoredSettings(settings)));
    }

    // A stored notification setting wins over the older keys; nothing is written by reading.
    InMemorySettingsStore store;
    TypedSettings settings(store);
    store.setValue("lowDiskAlertsEnabled", "true");
    // Together with the memory and CPU rows above, this shows that each of the three older alert
    // keys can switch the setting on or off by itself or at least seed it.
    EXPECT_TRUE(readStoredSettings(settings).insightNotificationsEnabled);
    EXPECT_FALSE(settings.contains("insightNotificationsEnabled"));
    // An explicit false has to beat the older key's true; if the two were combined with OR, a user
    // could not switch notifications off.
    store.setValue("insightNotificationsEnabled", "false");
    EXPECT_FALSE(readStoredSettings(settings).insightNotificationsEnabled);
}

// A status item and a quick-panel section find their flag by their place in their list; each
// must land on its own key.
TEST(SettingsModel, EveryItemAndSectionHasItsOwnFlag) {
    // Written in the order of allCases, since the flag is found by position. Adding or moving an
    // item therefore needs the same change in the list of flags, or every later item would read
    // its neighbour's key.
    const std::vector<std::string> barKeys{"barCPUUsage", "barCPUTemp", "barFanRPM", "barGPU",
                                           "barPower", "barMemory", "barNetworkDown", "barNetworkUp",
                                           "barBattery", "barBatteryTime", "barDisk", "barIP"};
    const std::vector<std::string> sectionKeys{"sectionCPU", "sectionGPU", "sectionMemory",
                                               "sectionBattery", "sectionSystem", "sectionDisk",
                                               "sectionWiFi", "sectionNetwork", "sectionProcesses"};
    std::vector<std::string> keys;
    // The keys are collected first and compared as one list, so a shift by one place shows up as a
    // whole row of wrong neighbours.
    for (const MenuBarItem item : MenuBarItem::allCases()) keys.emplace_back(describe(flagOf(item)).key);
    EXPECT_EQ(keys, barKeys);
    keys.clear();
    for (const PopoverSection section : PopoverSection::allCases()) keys.emplace_back(describe(flagOf(section)).key);
    EXPECT_EQ(keys, sectionKeys);
    // The group is checked as well, because a flag can have the right key and still be filed under
    // another group of settings.
    for (const MenuBarItem item : MenuBarItem::allCases()) {
        EXPECT_EQ(describe(flagOf(item)).group, SettingsGroup::menuBar) << item.rawValue();
    }
    for (const PopoverSection section : PopoverSection::allCases()) {
        EXPECT_EQ(describe(flagOf(section)).group, SettingsGroup::sections) << section.rawValue();
    }
}

TEST(SettingsModel, OrderedListsAreRepairedToHoldEachCaseOnce) {
    struct Row {
        std::optional<std::string> stored;
        std::vector<std::string> expected;
    };
    // The repaired form of a list that names only these two: the stored entries come first in
    // their stored order, then the missing items in default order, so ip, cpuUsage, cpuTemp,
    // fanRPM and so on.
    std::vector<std::string> ipFirst{"ip", "cpuUsage"};
    for (const auto& n : kAllMenuBarItems) {
        if (n != "ip" && n != "cpuUsage") ipFirst.push_back(n);
    }
    // With ip alone stored, cpuUsage is one of the missing items and leads the rest.
    std::vector<std::string> ipAlone{"ip"};
    for (const auto& n : kAllMenuBarItems) {
        if (n != "ip") ipAlone.push_back(n);
    }
    // Two levels of damage are told apart. Unknown names and repeats inside a list of strings are
    // dropped one by one, so ip, nothing, cpuUsage still puts ip first. Text that is not a list of
    // strings is refused as a whole: the number 3 next to ip costs ip its place, and the default
    // order comes back. "IP" is merely an unknown name, which leaves nothing to keep and gives the
    // same default.
    const Row rows[] = {
        {std::nullopt, kAllMenuBarItems},
        {R"(["ip", "nothing", "cpuUsage"])", ipFirst},
        // Repeats, hand-edited: the first place is kept.
        {R"(["ip", "ip"])", ipAlone},
        {R"(["ip", "ip", "zzz"])", ipAlone},
        {R"(["ip", "cpuUsage", "ip", "cpuUsage", "ip"])", ipFirst},
        {R"(["IP"])", kAllMenuBarItems},
        {R"("ip")", kAllMenuBarItems},
        {R"(["ip", 3])", kAllMenuBarItems},
        {"[]", kAllMenuBarItems},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored.value_or("absent"));
        InMemorySettingsStore store;
        TypedSettings settings(store);
        if (row.stored) store.setValue("menuBarOrder", *row.stored);
        EXPECT_EQ(names(readMenuBarOrder(settings)), row.expected);
    }
    InMemorySettingsStore store;
    TypedSettings settings(store);
    // Sections follow the same repair rules through their own key and reader, so a few cases are
    // enough here.
    store.setValue("sectionOrder", "[]");
    EXPECT_EQ(names(readSectionOrder(settings)), kAllSections);
    const std::vector<std::string> processesFirst{"processes", "cpu", "gpu", "memory", "battery", "system", "disk", "wifi",
                                                  "network"};
    store.setValue("sectionOrder", R"(["processes", "cpu"])");
    EXPECT_EQ(names(readSectionOrder(settings)), processesFirst);
    // Processes appears three times and an unknown name once, yet the result equals that of the
    // tidy list above, because later repeats neither move an entry nor add one.
    store.setValue("sectionOrder", R"(["processes", "processes", "cpu", "nothing", "processes"])");
    EXPECT_EQ(names(readSectionOrder(settings)), processesFirst);
}

TEST(SettingsModel, InsightThresholdsDecodeWholeOrNotAtAll) {
    InMemorySettingsStore store;
    const hub::InsightThresholds defaults;
    // Nothing is stored yet, so loading gives the defaults.
    EXPECT_EQ(hub::InsightThresholds::load(store), defaults);
    EXPECT_EQ(defaults.appCPUPercent, 80);
    EXPECT_EQ(defaults.lowDiskGB, 20);

    // The values are given by position, in the order of the fields in the JSON below. Each of the
    // six is passed, and appCPUPercent 50 differs from its default of 80, so a load that ignored
    // the store would be noticed.
    hub::InsightThresholds custom{50, 3, 2.5, 90, 1, 10};
    custom.save(store);
    EXPECT_EQ(hub::InsightThresholds::load(store), custom);
    // The exact text is compared, which fixes the field order, the lack of spaces and the number
    // form: 50 is written without a decimal point, 2.5 with one.
    EXPECT_EQ(store.value("insightThresholds"),
              R"({"appCPUPercent":50,"appCPUMinutes":3,"appMemoryGrowthGB":2.5,"systemCPUPercent":90,"systemCPUMinutes":1,"lowDiskGB":10})");

    // Four ways to be unusable: fields missing, no JSON, an array in place of an object, and a
    // number given as a string. The first holds a valid 50 and the last has five good fields, yet
    // appCPUPercent must come back as 80 and nothing may be merged in.
    for (const char* broken : {R"({"appCPUPercent":50})", "not json", "[1,2,3,4,5,6]",
                               R"({"appCPUPercent":"50","appCPUMinutes":3,"appMemoryGrowthGB":2.5,"systemCPUPercent":90,"systemCPUMinutes":1,"lowDiskGB":10})"}) {
        // Replaces the custom values saved above, so a failed decode must produce the defaults and
        // not what was loaded before.
        store.setValue("insightThresholds", broken);
        EXPECT_EQ(hub::InsightThresholds::load(store), defaults) << broken;
    }
}
