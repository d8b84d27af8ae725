#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/Services/Processes/RawProcess.h"

namespace heltor {

// Who a process belongs to; `key` becomes the group's id.
struct AppOwner {
    std::string key;
    std::string name;
    std::optional<std::string> bundleId;
    std::optional<std::string> bundlePath;
    AppGroupKind kind = AppGroupKind::system;
    std::optional<int32_t> mainPID;  // the app's own process, when known

    bool operator==(const AppOwner&) const = default;
};

// The single "macOS" group.
AppOwner systemOwner();
// A loose program of the current user outside the system folders ("process:<name>"); the
// system group for everything else.
AppOwner looseOrSystemOwner(const RawProcess& process, uint32_t currentUID);

struct GroupingOptions {
    bool includeNetwork = false;
    bool includeGPU = false;
    // What a group none of whose processes tells its architecture is taken to be.
    ProcessArchitecture hostNative = ProcessArchitecture::unknown;
};

// One AppGroup per owner, its processes summed: processes by CPU then memory, groups by CPU
// then memory, both descending. A process is its owner's main one when the owner names its pid.
std::vector<AppGroup> groupIntoApps(const std::vector<RawProcess>& processes,
                                    const std::function<AppOwner(const RawProcess&)>& ownerOf,
                                    const GroupingOptions& options);

}  // namespace heltor
