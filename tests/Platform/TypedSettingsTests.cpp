/*
 * Checks the typed layer over a text settings store: which stored strings count as a boolean,
 * number, integer or list, and that values written through it come back equal from a settings
 * file. The first tests put raw text into an in-memory store to reach forms the setters would not
 * produce; the last one writes with the setters and reads through a second store on the same path.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "Heltor/Platform/QSettingsStore.h"
#include "Heltor/Platform/SettingsStore.h"

using namespace heltor;

TEST(TypedSettings, ReadsOnlyExactFormsAndTakesAnythingElseAsAbsent) {
    struct Row {
        const char* stored;
        std::optional<bool> boolean;
        std::optional<double> number;
        std::optional<int64_t> integer;
    };
    // One text is read as three types, independently of each other. Integers drop the fraction
    // towards zero, so -2.5 gives -2, and a finite number beyond the range is clamped, so 1e308
    // gives the largest int64_t. 1e999 overflows a double and counts as absent, like inf and nan.
    const Row rows[] = {
        {"true", true, std::nullopt, std::nullopt},
        {"false", false, std::nullopt, std::nullopt},
        {"1", true, 1, 1},
        {"0", false, 0, 0},
        {"yes", std::nullopt, std::nullopt, std::nullopt},
        {"TRUE", std::nullopt, std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"2.5", std::nullopt, 2.5, 2},
        {"-2.5", std::nullopt, -2.5, -2},
        {"1e-9", std::nullopt, 1e-9, 0},
        {"1e308", std::nullopt, 1e308, std::numeric_limits<int64_t>::max()},
        {"inf", std::nullopt, std::nullopt, std::nullopt},
        {"-inf", std::nullopt, std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt, std::nullopt},
        {"1e999", std::nullopt, std::nullopt, std::nullopt},
        {"2.5x", std::nullopt, std::nullopt, std::nullopt},
        {"11", std::nullopt, 11, 11},
    };
    InMemorySettingsStore store;
    TypedSettings settings(store);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        store.setValue("k", row.stored);
        EXPECT_EQ(settings.boolean("k"), row.boolean);
        EXPECT_EQ(settings.number("k"), row.number);
        EXPECT_EQ(settings.integer("k"), row.integer);
    }
    store.remove("k");
    EXPECT_FALSE(settings.contains("k"));
    EXPECT_EQ(settings.boolean("k"), std::nullopt);
    EXPECT_EQ(settings.number("k"), std::nullopt);
    EXPECT_EQ(settings.stringArray("k"), std::nullopt);
}

TEST(TypedSettings, ListsOfTextAreJSONArraysOfStringsOnly) {
    InMemorySettingsStore store;
    TypedSettings settings(store);
    // A single element that is not a string rejects the whole list: ["a", 1] does not become
    // ["a"].
    for (const char* notAList : {"[1, 2]", "[\"a\", 1]", "{\"a\": 1}", "\"a\"", "[", "cpu,memory"}) {
        store.setValue("k", notAList);
        EXPECT_EQ(settings.stringArray("k"), std::nullopt) << notAList;
    }
    store.setValue("k", "[]");
    // An empty list is a stored value, distinct from the absent result above.
    EXPECT_EQ(settings.stringArray("k"), std::vector<std::string>{});
}

// The application's store is a QSettings file: every stored form must come back as written,
// including text with commas and quotes, which QSettings treats specially.
TEST(TypedSettings, EveryFormSurvivesTheSettingsFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("Vexlor.conf").toStdString();
    {
        // The inner scope destroys this store before the second one opens the path, so the values
        // must come from the file.
        QSettingsStore store(path);
        TypedSettings settings(store);
        settings.setBoolean("flag", true);
        // 0.1 has no exact binary form, so it compares equal later only if enough digits were
        // stored.
        settings.setNumber("interval", 0.1);
        settings.setNumber("whole", 2.0);
        settings.setInteger("variant", 11);
        settings.setString("appearance", "Dark");
        settings.setStringArray("order", {"ip", "cpuUsage", "a, \"quoted\" one"});
        settings.setData("thresholds", R"({"appCPUPercent":80,"lowDiskGB":20})");
    }
    QSettingsStore store(path);
    TypedSettings settings(store);
    EXPECT_EQ(settings.boolean("flag"), true);
    EXPECT_EQ(settings.number("interval"), 0.1);
    EXPECT_EQ(settings.number("whole"), 2.0);
    EXPECT_EQ(settings.integer("variant"), 11);
    EXPECT_EQ(settings.string("appearance"), "Dark");
    EXPECT_EQ(settings.stringArray("order"), (std::vector<std::string>{"ip", "cpuUsage", "a, \"quoted\" one"}));
    EXPECT_EQ(settings.data("thresholds"), R"({"appCPUPercent":80,"lowDiskGB":20})");
}
