#pragma once
#include <optional>
#include <span>
#include <string_view>

#include <QSize>

namespace heltor {

// The widgets this executable shows, in the bundle's order.
enum class WidgetKind { storage, battery, systemInfo };

// The two sizes every widget comes in.
enum class WidgetFamily { small, medium };

struct WidgetDescription {
    WidgetKind kind;
    std::string_view kindName;     // "StorageWidget": the widget's id, and its key in the settings
    std::string_view argument;     // "storage": its name on the command line
    std::string_view displayName;  // "Storage": its window's title and accessible name
    std::string_view description;
};

std::span<const WidgetDescription> widgetBundle();
const WidgetDescription& describe(WidgetKind kind);
// A kind by its command-line name or its kind name ("storage", "StorageWidget").
std::optional<WidgetKind> widgetKindNamed(std::string_view name);

std::string_view familyName(WidgetFamily family);  // "small", "medium"
std::optional<WidgetFamily> widgetFamilyNamed(std::string_view name);

// A widget's size in layout units (device-independent pixels).
QSize widgetSize(WidgetFamily family);

// The battery and storage widgets show Vexlor's reading; the system-info widget only its own.
bool showsSharedReading(WidgetKind kind);

}  // namespace heltor
