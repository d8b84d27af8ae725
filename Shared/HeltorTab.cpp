/*
 * Holds the fixed facts about each main-window tab in one table and turns its key bindings into
 * Qt's form and into display text. A tab is just a row index, so its accessors read a column of
 * that row, while fromRawValue goes the other way by searching the titles. The primary and
 * secondary lists are two slices of one static array, so table order is also the order of the
 * tabs.
 */
#include "Shared/HeltorTab.h"

#include <QCoreApplication>

#include <array>

namespace heltor {

QKeyCombination KeyboardShortcut::qtKeyCombination() const {
    Qt::KeyboardModifiers qtModifiers;
    if (modifiers.command) qtModifiers |= Qt::ControlModifier;
    if (modifiers.option) qtModifiers |= Qt::AltModifier;
    if (modifiers.shift) qtModifiers |= Qt::ShiftModifier;
    // Qt's key codes for digits and capital letters are their ASCII codes.
    return QKeyCombination(qtModifiers, static_cast<Qt::Key>(static_cast<unsigned char>(key)));
}

std::string KeyboardShortcut::nativeText() const {
    // QKeySequence lives in Qt Gui, which the core library does not link; this is its
    // NativeText form for these modifiers on Linux, with the same translation lookups.
    QString text;
    // Looks up the translation at each call, so the text follows the translator installed at that
    // moment. With command and option set, the key '2' gives "Ctrl+Alt+2" when untranslated.
    const auto add = [&text](const char* name) {
        text += QCoreApplication::translate("QShortcut", name);
        text += u'+';
    };
    if (modifiers.command) add("Ctrl");
    if (modifiers.option) add("Alt");
    if (modifiers.shift) add("Shift");
    text += QChar::fromLatin1(key);
    return text.toStdString();
}

namespace {

// The title is also the tab's raw value and id, so changing it changes which text fromRawValue
// accepts.
struct TabRow {
    std::string_view title;
    std::string_view symbol;
    SRGBColor tint;
    KeyboardShortcut shortcut;
    bool hasAppTable;
};

constexpr KeyModifiers kCommand{.command = true};
constexpr KeyModifiers kOptionCommand{.command = true, .option = true};

// Declaration order; a case's underlying value is its row index.
constexpr std::array<TabRow, 12> kTabRows{{
    {"Overview", "square.grid.2x2", {0.24, 0.78, 0.70}, {'1', kCommand}, false},
    {"CPU", "cpu", {0.33, 0.58, 1.0}, {'2', kCommand}, true},
    {"Memory", "memorychip", {0.64, 0.52, 1.0}, {'3', kCommand}, true},
    {"Disk", "internaldrive", {0.96, 0.67, 0.25}, {'4', kCommand}, true},
    {"Network", "network", {0.27, 0.76, 0.62}, {'5', kCommand}, true},
    {"GPU", "cube.transparent", {0.93, 0.42, 0.56}, {'6', kCommand}, true},
    {"Battery", "battery.75percent", {0.40, 0.80, 0.42}, {'7', kCommand}, true},
    {"Developer", "chevron.left.forwardslash.chevron.right", {0.98, 0.50, 0.33}, {'8', kCommand}, false},
    {"History", "clock.arrow.circlepath", {0.36, 0.72, 0.92}, {'9', kCommand}, false},
    {"Diagnosis", "stethoscope", {0.24, 0.78, 0.70}, {'0', kCommand}, false},
    {"Sound", "speaker.wave.2", {0.95, 0.42, 0.47}, {'1', kOptionCommand}, false},
    {"Bluetooth", "dot.radiowaves.left.and.right", {0.35, 0.60, 1.0}, {'2', kOptionCommand}, false},
}};

// Splits the table into the tab bar (rows 0 to 9) and the further sections (rows 10 and 11). A row
// added to or removed from the first group must change this number too, or a tab lands in the
// wrong list.
constexpr size_t kPrimaryCount = 10;

// HeltorTab has no default constructor, so the array cannot be made empty and filled later; the
// index sequence 0 to 11 builds all elements at once. The array is static because the spans handed
// out point into it.
const std::array<HeltorTab, kTabRows.size()>& tabsInOrder() {
    static const auto all = []<size_t... I>(std::index_sequence<I...>) {
        return std::array<HeltorTab, kTabRows.size()>{HeltorTab(static_cast<HeltorTab::Case>(I))...};
    }(std::make_index_sequence<kTabRows.size()>{});
    return all;
}

}  // namespace

std::optional<HeltorTab> HeltorTab::fromRawValue(std::string_view raw) {
    for (size_t i = 0; i < kTabRows.size(); ++i) {
        if (kTabRows[i].title == raw) return HeltorTab(static_cast<Case>(i));
    }
    return std::nullopt;
}

std::span<const HeltorTab> HeltorTab::allCases() { return tabsInOrder(); }
std::span<const HeltorTab> HeltorTab::primary() { return std::span(tabsInOrder()).first(kPrimaryCount); }
std::span<const HeltorTab> HeltorTab::secondary() { return std::span(tabsInOrder()).subspan(kPrimaryCount); }

// This and the accessors below index without a bounds check, which relies on the enum and kTabRows
// having the same cases in the same order.
std::string_view HeltorTab::rawValue() const { return kTabRows[static_cast<size_t>(case_)].title; }
std::string_view HeltorTab::sfSymbol() const { return kTabRows[static_cast<size_t>(case_)].symbol; }
SRGBColor HeltorTab::tintColor() const { return kTabRows[static_cast<size_t>(case_)].tint; }
KeyboardShortcut HeltorTab::keyboardShortcut() const { return kTabRows[static_cast<size_t>(case_)].shortcut; }
std::string HeltorTab::shortcutLabel() const { return keyboardShortcut().nativeText(); }
bool HeltorTab::hasAppTable() const { return kTabRows[static_cast<size_t>(case_)].hasAppTable; }

}  // namespace heltor
