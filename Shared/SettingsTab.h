#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace heltor {

// A vocabulary of settings panes shared by the application and the widget executable. The raw
// text is its title and id. Nothing selects the Settings window's panes through it: the window's
// seven panes are a fixed list of their own.
class SettingsTab {
public:
    enum class Case : uint8_t { general, menuBar, insights, permissions, about };
    using enum Case;

    constexpr SettingsTab(Case c) : case_(c) {}
    constexpr operator Case() const { return case_; }

    // Exact titles only; any other text is no tab.
    static std::optional<SettingsTab> fromRawValue(std::string_view raw);
    static std::span<const SettingsTab> allCases();
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view sfSymbol() const;

private:
    Case case_;
};

}  // namespace heltor
