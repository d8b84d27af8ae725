/*
 * Pins down how insight records and alert thresholds are turned into JSON and read back. Two fixed
 * records, one about the system and one about an app, feed the record tests, whose expected keys
 * and JSON repeat the builders' literals, so a changed literal must be changed in both places. Bad
 * input is handled differently for the two: a faulty record makes the whole list decode to
 * nothing, while faulty stored thresholds load as the defaults. The threshold test runs against
 * one in-memory store, so its later steps depend on what earlier ones left there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Heltor/Platform/SettingsStore.h"
#include "Heltor/Services/Insights/Insight.h"

using namespace heltor;

namespace {

// Leaves subjectID and subjectName unset, so tests can check that the key ends in a bare separator
// and that the encoder omits both fields instead of writing null.
Insight systemFinding() {
    Insight i;
    i.id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    i.kind = InsightKind::lowDisk;
    i.title = "The startup disk is running low";
    i.detail = "12 GB available, below the 20 GB threshold.";
    i.evidence = {"97% of 500 GB used"};
    i.firstSeen = Date::fromReference(700000000);
    // The half second checks that fractions survive, as 700000060.5, while the whole-numbered
    // firstSeen is written without a decimal point.
    i.lastSeen = Date::fromReference(700000060.5);
    i.occurrences = 2;
    i.isActive = false;
    return i;
}

Insight appFinding() {
    Insight i;
    i.id = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
    i.kind = InsightKind::appCPU;
    // The slashes matter: the key keeps them plain, but the JSON text must carry them escaped as
    // \/.
    i.subjectID = "/usr/lib/firefox";
    i.subjectName = "Firefox";
    i.title = "Firefox is keeping the CPU busy";
    i.detail = "150% of a core on average for 5 minutes.";
    i.evidence = {"Now 150%", "3 processes"};
    i.firstSeen = Date::fromReference(700000000);
    i.lastSeen = Date::fromReference(700000300);
    i.occurrences = 1;
    i.isActive = true;
    return i;
}

}  // namespace

TEST(InsightRecords, KindsKeysAndTabs) {
    for (const InsightKind kind : allInsightKinds) EXPECT_EQ(insightKindFromRaw(rawValue(kind)), kind);
    // Matching is exact: a different case, a trailing space, an empty string or a mere prefix
    // gives no kind.
    for (const char* raw : {"SystemCPU", "systemcpu", "systemCPU ", "", "app"}) {
        EXPECT_EQ(insightKindFromRaw(raw), std::nullopt) << raw;
    }
    // This table is written by hand, so a new kind goes unchecked here until it gets a row.
    const std::vector<std::pair<InsightKind, HeltorTab>> tabs{
        {InsightKind::appCPU, HeltorTab::cpu},       {InsightKind::appMemoryGrowth, HeltorTab::memory},
        {InsightKind::systemCPU, HeltorTab::cpu},    {InsightKind::memoryPressure, HeltorTab::memory},
        {InsightKind::lowDisk, HeltorTab::disk},     {InsightKind::thermal, HeltorTab::cpu}};
    for (const auto& [kind, expected] : tabs) EXPECT_EQ(tab(kind), expected) << rawValue(kind);

    // The separator stays even without a subject, so a key is always the raw kind, then "|", then
    // the subject ID if there is one.
    EXPECT_EQ(systemFinding().key(), "lowDisk|");
    EXPECT_EQ(appFinding().key(), "appCPU|/usr/lib/firefox");
    EXPECT_EQ(insightKey(InsightKind::systemCPU, std::nullopt), "systemCPU|");

    const std::string id = newInsightID();
    ASSERT_EQ(id.size(), 36u);
    // In the 8-4-4-4-12 layout, index 14 starts the third group (8 + 1 + 4 + 1), which holds the
    // UUID version, here 4. The next check requires upper-case hex digits.
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);
    EXPECT_NE(newInsightID(), id);
}

TEST(InsightRecords, ListEncodesInTheStoredFormAndReadsBack) {
    const std::vector<Insight> list{systemFinding(), appFinding()};
    const auto text = encodeInsights(list);
    ASSERT_TRUE(text);
    // Compared byte for byte, so field order, omitted subjects, slash escaping and number format
    // are all part of the stored form.
    EXPECT_EQ(*text,
              "[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"kind\":\"lowDisk\","
              "\"title\":\"The startup disk is running low\",\"detail\":\"12 GB available, below the 20 GB threshold.\","
              "\"evidence\":[\"97% of 500 GB used\"],\"firstSeen\":700000000,\"lastSeen\":700000060.5,"
              "\"occurrences\":2,\"isActive\":false},"
              "{\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\",\"kind\":\"appCPU\",\"subjectID\":\"\\/usr\\/lib\\/firefox\","
              "\"subjectName\":\"Firefox\",\"title\":\"Firefox is keeping the CPU busy\","
              "\"detail\":\"150% of a core on average for 5 minutes.\",\"evidence\":[\"Now 150%\",\"3 processes\"],"
              "\"firstSeen\":700000000,\"lastSeen\":700000300,\"occurrences\":1,\"isActive\":true}]");
    EXPECT_EQ(decodeInsights(*text), list);
    EXPECT_EQ(encodeInsights({}), "[]");

    // Keys in any order, null subjects, a lower-case id (kept upper-case) and 2.0 as a count.
    const auto loose = decodeInsights(
        R"([{"isActive":false,"occurrences":2.0,"lastSeen":700000060.5,"firstSeen":700000000,"evidence":["97% of 500 GB used"],)"
        R"("detail":"12 GB available, below the 20 GB threshold.","title":"The startup disk is running low",)"
        R"("subjectName":null,"subjectID":null,"kind":"lowDisk","id":"0f8fad5b-d9cb-469f-a165-70867728950e","extra":1}])");
    // The unknown key "extra" is ignored too. The assertion ends the test before an empty optional
    // could be dereferenced below.
    ASSERT_TRUE(loose);
    EXPECT_EQ(*loose, std::vector<Insight>{systemFinding()});

    // NaN has no JSON form, so a single such date fails the whole encode and fills in the error
    // text.
    Insight broken = appFinding();
    broken.lastSeen = Date::fromReference(std::nan(""));
    std::string error;
    EXPECT_EQ(encodeInsights({broken}, &error), std::nullopt);
    EXPECT_FALSE(error.empty());
}

TEST(InsightRecords, OneFaultyRecordMakesTheWholeListUnreadable) {
    const std::string good = *encodeInsights({systemFinding()});
    // Strips the outer brackets, turning "[{...}]" into "{...}", so the record can be placed in
    // other lists.
    const std::string record = good.substr(1, good.size() - 2);
    // Changes the first match in a copy and puts that copy after an intact record, so a decoder
    // that kept the good part would be caught. The text in from must occur in the record,
    // otherwise find returns npos and replace throws; an empty to deletes the match.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string r = record;
        r.replace(r.find(from), from.size(), to);
        return "[" + record + "," + r + "]";
    };
    // Two cases turn on number limits: 18446744073709551615 is 2^64 - 1, above the signed 64-bit
    // maximum of 9223372036854775807, and 1e400 exceeds the largest double, about 1.8e308.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"kind differing in case", with("\"lowDisk\"", "\"LowDisk\"")},
        {"unknown kind", with("\"lowDisk\"", "\"fanNoise\"")},
        {"missing title", with("\"title\":\"The startup disk is running low\",", "")},
        {"null title", with("\"The startup disk is running low\"", "null")},
        {"id not a UUID", with("0F8FAD5B-D9CB-469F-A165-70867728950E", "not-a-uuid")},
        {"fractional count", with("\"occurrences\":2", "\"occurrences\":2.5")},
        {"count beyond 64 bits", with("\"occurrences\":2", "\"occurrences\":18446744073709551615")},
        {"flag as text", with("\"isActive\":false", "\"isActive\":\"false\"")},
        {"date as text", with("\"firstSeen\":700000000", "\"firstSeen\":\"700000000\"")},
        {"evidence with a number", with("[\"97% of 500 GB used\"]", "[\"97%\",3]")},
        {"subject as number", with("\"kind\"", "\"subjectID\":7,\"kind\"")},
        {"record not an object", "[" + record + ",[]]"},
        {"not an array", record},
        {"not JSON", "[{\"id\":"},
        {"out-of-range number", with("\"firstSeen\":700000000", "\"firstSeen\":1e400")},
    };
    // The control case: two intact copies do decode, so the failures below come from the altered
    // part and not from the repeated id.
    ASSERT_TRUE(decodeInsights("[" + record + "," + record + "]"));
    for (const auto& [name, text] : cases) EXPECT_EQ(decodeInsights(text), std::nullopt) << name;
}

TEST(InsightThresholds, DefaultsRoundTripAndAllOrNothingLoading) {
    InMemorySettingsStore store;
    const InsightThresholds defaults;
    EXPECT_EQ(InsightThresholds::load(store), defaults);
    EXPECT_EQ(defaults.appCPUPercent, 80);
    EXPECT_EQ(defaults.appCPUMinutes, 5);
    EXPECT_EQ(defaults.appMemoryGrowthGB, 1);
    EXPECT_EQ(defaults.systemCPUPercent, 85);
    EXPECT_EQ(defaults.systemCPUMinutes, 2);
    EXPECT_EQ(defaults.lowDiskGB, 20);
    // Whole values are written without a decimal point, and the keys keep a fixed order.
    EXPECT_EQ(defaults.toJSON(), R"({"appCPUPercent":80,"appCPUMinutes":5,"appMemoryGrowthGB":1,)"
                                 R"("systemCPUPercent":85,"systemCPUMinutes":2,"lowDiskGB":20})");

    InsightThresholds mine{150, 10, 0.25, 90, 3, 50};
    mine.save(store);
    EXPECT_EQ(InsightThresholds::load(store), mine);

    // Six different values, set by position, so a mix-up of fields while reading by name would
    // show: lowDiskGB must come back as 6 and appCPUPercent as 1.
    const InsightThresholds reordered{1, 2, 0.25, 4, 5, 6};
    // An empty optional stands for "expect the defaults". The faulty texts have a missing field, a
    // number as text, a number too large for a double, an array instead of an object, and no JSON
    // at all.
    const std::vector<std::pair<std::string, std::optional<InsightThresholds>>> stored{
        {R"({"lowDiskGB":6,"systemCPUMinutes":5,"systemCPUPercent":4,"appMemoryGrowthGB":0.25,"appCPUMinutes":2,"appCPUPercent":1})",
         reordered},
        {R"({"appCPUPercent":1,"appCPUMinutes":2,"appMemoryGrowthGB":0.25,"systemCPUPercent":4,"systemCPUMinutes":5})",
         std::nullopt},
        {R"({"appCPUPercent":"1","appCPUMinutes":2,"appMemoryGrowthGB":0.25,"systemCPUPercent":4,"systemCPUMinutes":5,"lowDiskGB":6})",
         std::nullopt},
        {R"({"appCPUPercent":1e999,"appCPUMinutes":2,"appMemoryGrowthGB":0.25,"systemCPUPercent":4,"systemCPUMinutes":5,"lowDiskGB":6})",
         std::nullopt},
        {"[1,2,0.25,4,5,6]", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [text, expected] : stored) {
        store.setValue(InsightThresholds::kSettingsKey, text);
        // A faulty value loads as all six defaults and stays stored as it was.
        EXPECT_EQ(InsightThresholds::load(store), expected.value_or(defaults)) << text;
        EXPECT_EQ(store.value(InsightThresholds::kSettingsKey), text);
    }

    // Values the settings pane never makes: what can be encoded is kept, a value that cannot
    // leaves the stored one.
    const InsightThresholds odd{-5, 0, 1e300, 1e-300, -0.5, 1e19};
    // Loading applies no range check, so negatives and zero come back unchanged. 1e19 is beyond
    // signed 64 bits and must still survive as a double.
    odd.save(store);
    EXPECT_EQ(InsightThresholds::load(store), odd);
    InsightThresholds notANumber = defaults;
    notANumber.lowDiskGB = std::numeric_limits<double>::quiet_NaN();
    notANumber.save(store);
    // Since odd differs from the defaults, getting it back shows that the failed save neither
    // overwrote nor cleared the stored value.
    EXPECT_EQ(InsightThresholds::load(store), odd);
}
