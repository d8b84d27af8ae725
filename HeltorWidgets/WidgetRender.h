#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "HeltorWidgets/Providers/TimelineProviders.h"
#include "HeltorWidgets/Views/WidgetView.h"
#include "HeltorWidgets/WidgetCommandLine.h"

namespace heltor {

// A system-info entry given as JSON: {"bootDate": seconds since 2001-01-01 UTC, "osVersion":
// text, "modelName": text}, strictly (each key required, of its type, the date finite).
std::optional<SystemInfoEntry> decodeSystemInfoEntry(std::string_view json, Date now, std::string* error = nullptr);

// What a render shows: the entry of --entry, else the kind's provider's entry at `now`.
std::variant<WidgetContent, std::string> renderContent(const RenderRequest& request, const SharedReading& shared,
                                                       const LocalMetrics& local, Date now);

// Paints the widget and writes the PNG (atomically, mode 0644). Returns the process's exit
// status; a failure is described in *error.
int runRender(const RenderRequest& request, const SharedReading& shared, const LocalMetrics& local,
              std::string* error);

}  // namespace heltor
