/*
 * Ties each glass case to its stored integer and label through one small table, and converts the
 * case to and from JSON. Writing reads the row at the case's index; reading searches the rows for
 * the integer and throws when none has it.
 */
#include "Shared/GlassVariant.h"

#include <nlohmann/json.hpp>

#include <array>

namespace heltor {

namespace {

struct Row {
    int64_t raw;
    std::string_view label;
};

// Declaration order; a case's underlying value is its row index.
constexpr std::array<Row, 3> kRows{{{11, "A"}, {0, "B"}, {2, "C"}}};

}  // namespace

std::optional<GlassVariant> GlassVariant::fromRawValue(int64_t raw) {
    for (size_t i = 0; i < kRows.size(); ++i) {
        // The row's position, not its raw value, becomes the case: raw 0 sits in row 1 and gives
        // b.
        if (kRows[i].raw == raw) return GlassVariant(static_cast<Case>(i));
    }
    return std::nullopt;
}

std::span<const GlassVariant> GlassVariant::allCases() {
    static constexpr std::array<GlassVariant, 3> all{a, b, c};
    return all;
}

int64_t GlassVariant::rawValue() const { return kRows[static_cast<size_t>(case_)].raw; }
std::string_view GlassVariant::label() const { return kRows[static_cast<size_t>(case_)].label; }

}  // namespace heltor

namespace nlohmann {

void adl_serializer<heltor::GlassVariant>::to_json(json& j, heltor::GlassVariant v) { j = v.rawValue(); }

heltor::GlassVariant adl_serializer<heltor::GlassVariant>::from_json(const json& j) {
    // Checked first because get<int64_t>() converts floats too, so 2.7 would be read as 2 and give
    // c.
    if (!j.is_number_integer()) {
        throw json::type_error::create(302, "type must be an integer for GlassVariant", &j);
    }
    const auto v = heltor::GlassVariant::fromRawValue(j.get<int64_t>());
    if (!v) throw json::type_error::create(302, "unknown GlassVariant value", &j);
    return *v;
}

}  // namespace nlohmann
