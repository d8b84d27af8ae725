/*
 * Pins the integers that stand for each GlassVariant case, both in code and in JSON, where a
 * changed number would make stored values read as another case or fail. One test goes through
 * allCases in order and back from raw value to case; the other covers writing, reading and
 * refusing JSON.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "Shared/GlassVariant.h"

using namespace heltor;

TEST(GlassVariant, CasesRawValuesAndLabels) {
    struct Row {
        GlassVariant v;
        int64_t raw;
        std::string label;
    };
    const Row rows[] = {{GlassVariant::a, 11, "A"}, {GlassVariant::b, 0, "B"}, {GlassVariant::c, 2, "C"}};
    // Must stop the test on a mismatch, since the loop indexes allCases() by the table's size.
    ASSERT_EQ(GlassVariant::allCases().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(GlassVariant::allCases()[i], rows[i].v);
        EXPECT_EQ(rows[i].v.rawValue(), rows[i].raw);
        EXPECT_EQ(rows[i].v.id(), rows[i].raw);
        EXPECT_EQ(std::string(rows[i].v.label()), rows[i].label);
        EXPECT_EQ(GlassVariant::fromRawValue(rows[i].raw), rows[i].v);
    }
    EXPECT_EQ(GlassVariant::defaultVariant(), GlassVariant(GlassVariant::a));
    for (int64_t unknown : std::initializer_list<int64_t>{1, 5, -11, 13, INT64_MAX}) EXPECT_EQ(GlassVariant::fromRawValue(unknown), std::nullopt);
}

TEST(GlassVariant, JSONIsTheIntegerRawValue) {
    EXPECT_EQ(nlohmann::json(GlassVariant(GlassVariant::c)).dump(), "2");
    EXPECT_EQ(nlohmann::json::parse("11").get<GlassVariant>(), GlassVariant::a);
    // An unknown integer fails like a wrong type does. 0.0 is refused too, though the integer 0 is
    // b.
    for (const char* bad : {"5", "\"A\"", "0.0", "null", "true"}) {
        EXPECT_THROW(nlohmann::json::parse(bad).get<GlassVariant>(), nlohmann::json::type_error) << bad;
    }
}
