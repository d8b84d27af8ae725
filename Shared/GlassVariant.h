#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace heltor {

// The glass style of the quick panel, stored and encoded as its integer raw value (a 11, b 0,
// c 2). The settings model stores it; the design system turns it into a material.
class GlassVariant {
public:
    enum class Case : uint8_t { a, b, c };
    using enum Case;

    constexpr GlassVariant(Case c) : case_(c) {}
    constexpr operator Case() const { return case_; }

    static constexpr GlassVariant defaultVariant() { return a; }
    // 11 gives a, 0 gives b, 2 gives c; any other integer nothing.
    static std::optional<GlassVariant> fromRawValue(int64_t raw);
    static std::span<const GlassVariant> allCases();
    int64_t rawValue() const;
    int64_t id() const { return rawValue(); }
    // The capital letter at the case's position in the alphabet.
    std::string_view label() const;

private:
    Case case_;
};

}  // namespace heltor

template <> struct std::hash<heltor::GlassVariant> {
    size_t operator()(heltor::GlassVariant v) const noexcept { return static_cast<size_t>(heltor::GlassVariant::Case(v)); }
};

// JSON form: the integer raw value. Anything else throws nlohmann::json::type_error.
namespace nlohmann {
template <> struct adl_serializer<heltor::GlassVariant> {
    static void to_json(json& j, heltor::GlassVariant v);
    static heltor::GlassVariant from_json(const json& j);
};
}  // namespace nlohmann
