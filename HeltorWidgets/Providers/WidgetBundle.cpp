/*
 * Holds the fixed table of widgets and answers lookups by kind or name, along with the names and
 * sizes of the two families. The table lives for the whole run, so the span, references and string
 * views handed out stay valid.
 */
#include "HeltorWidgets/Providers/WidgetBundle.h"

#include <array>

namespace heltor {

namespace {

// A new WidgetKind needs its own row here, or describe answers with the first one.
constexpr std::array<WidgetDescription, 3> kBundle{{
    {WidgetKind::storage, "StorageWidget", "storage", "Storage", "Disk usage and free space."},
    {WidgetKind::battery, "BatteryWidget", "battery", "Battery", "Battery level, health, and cycle count."},
    {WidgetKind::systemInfo, "SystemInfoWidget", "system", "System Info",
     "Uptime, macOS version, and Mac model."},
}};

}  // namespace

std::span<const WidgetDescription> widgetBundle() { return kBundle; }

const WidgetDescription& describe(WidgetKind kind) {
    for (const auto& d : kBundle) {
        if (d.kind == kind) return d;
    }
    return kBundle.front();
}

// The match is exact and case-sensitive: "storage" and "StorageWidget" are found, "Storage" is
// not.
std::optional<WidgetKind> widgetKindNamed(std::string_view name) {
    for (const auto& d : kBundle) {
        if (name == d.argument || name == d.kindName) return d.kind;
    }
    return std::nullopt;
}

std::string_view familyName(WidgetFamily family) { return family == WidgetFamily::medium ? "medium" : "small"; }

std::optional<WidgetFamily> widgetFamilyNamed(std::string_view name) {
    if (name == "small") return WidgetFamily::small;
    if (name == "medium") return WidgetFamily::medium;
    return std::nullopt;
}

QSize widgetSize(WidgetFamily family) { return family == WidgetFamily::medium ? QSize(364, 170) : QSize(170, 170); }

bool showsSharedReading(WidgetKind kind) { return kind != WidgetKind::systemInfo; }

}  // namespace heltor
