/*
 * Maps a settings tab to its title and symbol and back through one table indexed by the case's
 * underlying value. Lookup from text walks the list of cases and compares titles.
 */
#include "Shared/SettingsTab.h"

#include <array>

namespace heltor {

namespace {

struct SettingsTabRow {
    std::string_view title;
    std::string_view symbol;
};

// Rows must stay in the order of SettingsTab::Case: insights has the value 2, so rawValue() reads
// the third row, "Insights".
constexpr std::array<SettingsTabRow, 5> kSettingsTabRows = {{
    {"General", "gearshape"},
    {"Menu Bar", "menubar.rectangle"},
    {"Insights", "sparkle.magnifyingglass"},
    {"Permissions", "lock.shield"},
    {"About", "info.circle"},
}};

constexpr std::array<SettingsTab, 5> kAll = {SettingsTab::general, SettingsTab::menuBar, SettingsTab::insights,
                                             SettingsTab::permissions, SettingsTab::about};

}  // namespace

std::optional<SettingsTab> SettingsTab::fromRawValue(std::string_view raw) {
    for (const SettingsTab tab : kAll) {
        if (tab.rawValue() == raw) return tab;
    }
    return std::nullopt;
}

std::span<const SettingsTab> SettingsTab::allCases() { return kAll; }
std::string_view SettingsTab::rawValue() const { return kSettingsTabRows[static_cast<std::size_t>(case_)].title; }
std::string_view SettingsTab::sfSymbol() const { return kSettingsTabRows[static_cast<std::size_t>(case_)].symbol; }

}  // namespace heltor
