#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace heltor {

// The glass style of the quick panel's cards. Stored and encoded as its integer raw value
// (11, 0, 2); the label is the case's letter.
class GlassVariant {
public:
    enum class Case : uint8_t { a, b, c };
    using enum Case;

    constexpr GlassVariant(Case c) : case_(c) {}
    constexpr operator Case() const { return case_; }

    static constexpr Case defaultValue = a;
    static std::optional<GlassVariant> fromRawValue(int64_t raw);
    static std::span<const GlassVariant> allCases();

    int rawValue() const;
    int id() const { return rawValue(); }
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
