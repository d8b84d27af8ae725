#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "HeltorWidgets/Components/WidgetStyle.h"
#include "HeltorWidgets/Providers/WidgetBundle.h"
#include "Shared/Date.h"

namespace heltor {

// One widget to show: "storage:medium".
struct WidgetChoice {
    WidgetKind kind = WidgetKind::storage;
    WidgetFamily family = WidgetFamily::small;
    bool operator==(const WidgetChoice&) const = default;
};

// One widget painted to a picture.
struct RenderRequest {
    WidgetKind kind = WidgetKind::storage;
    WidgetFamily family = WidgetFamily::small;
    std::string out;
    std::optional<std::string> entryFile;          // the entry to show instead of the providers'
    std::optional<Date> now;                       // the moment of the entry; the clock's by default
    WidgetAppearance appearance = WidgetAppearance::dark;
};

struct WidgetCommand {
    enum class Mode { show, render, help };
    Mode mode = Mode::help;
    std::vector<WidgetChoice> show;
    RenderRequest render;
};

// The command line without the program's name. A mistake gives its description instead.
std::variant<WidgetCommand, std::string> parseWidgetCommand(const std::vector<std::string>& arguments);

// ISO 8601 with a date, a time and optionally a zone ("2026-12-14T13:56:14Z"); local time
// without a zone.
std::optional<Date> parseISO8601(const std::string& text);

std::string widgetUsage();

}  // namespace heltor
