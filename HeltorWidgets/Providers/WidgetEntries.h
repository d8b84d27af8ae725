#pragma once
#include <string>

#include "Shared/Date.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// The entry of the battery and storage widgets: the reading shown and when the entry was made.
struct HeltorEntry {
    Date date;
    SystemMetrics metrics;
    bool operator==(const HeltorEntry&) const = default;
};

// The entry of the system-info widget, all from the widgets' own readings.
struct SystemInfoEntry {
    Date date;
    Date bootDate;
    std::string osVersion;  // the distribution's name and version
    std::string modelName;  // the machine's model, or "Computer"
    bool operator==(const SystemInfoEntry&) const = default;
};

// What a provider hands the host: exactly one entry, shown until the wall clock reaches
// `reloadAt` (or something asks for a reload sooner).
template <class Entry>
struct Timeline {
    Entry entry;
    Date reloadAt;
};

}  // namespace heltor
