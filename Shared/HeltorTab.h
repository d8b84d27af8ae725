#pragma once
#include <QKeyCombination>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace heltor {

// An opaque colour in the sRGB colour space, components 0…1. Plain data: the core library
// links no GUI module; views turn it into their own colour type.
struct SRGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;
    bool operator==(const SRGBColor&) const = default;
};

// Modifier keys as the key bindings are written down: Command, Option, Shift. On this platform
// Command is bound as Ctrl and Option as Alt.
struct KeyModifiers {
    bool command = false;
    bool option = false;
    bool shift = false;
    bool operator==(const KeyModifiers&) const = default;
};

struct KeyboardShortcut {
    char key = 0;  // the key's character: a digit
    KeyModifiers modifiers;

    // The binding as Qt takes it (Command → Ctrl, Option → Alt, Shift → Shift).
    QKeyCombination qtKeyCombination() const;
    // The binding as Qt writes it for the user on Linux ("Ctrl+1", "Ctrl+Alt+1"): modifier names
    // in Qt's order, each translated in Qt's own "QShortcut" context, joined by "+".
    std::string nativeText() const;

    bool operator==(const KeyboardShortcut&) const = default;
};

// The tabs of the main window. The raw text is the tab's title and its id.
class HeltorTab {
public:
    enum class Case : uint8_t {
        overview, cpu, memory, disk, network, gpu, battery, developer, history, diagnosis, sound,
        bluetooth
    };
    using enum Case;

    constexpr HeltorTab(Case c) : case_(c) {}
    constexpr operator Case() const { return case_; }

    // Exact and case-sensitive: "Overview" is a tab, "overview" is not.
    static std::optional<HeltorTab> fromRawValue(std::string_view raw);
    static std::span<const HeltorTab> allCases();
    // The tab bar: overview to diagnosis, in order.
    static std::span<const HeltorTab> primary();
    // The menu of further sections: sound, bluetooth.
    static std::span<const HeltorTab> secondary();

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view sfSymbol() const;  // a symbol name; the design system maps it to an icon
    SRGBColor tintColor() const;
    KeyboardShortcut keyboardShortcut() const;
    std::string shortcutLabel() const;  // keyboardShortcut().nativeText()
    // Whether the tab's screen shows the app and process table with its search field.
    bool hasAppTable() const;

private:
    Case case_;
};

}  // namespace heltor

template <> struct std::hash<heltor::HeltorTab> {
    size_t operator()(heltor::HeltorTab v) const noexcept { return static_cast<size_t>(heltor::HeltorTab::Case(v)); }
};
