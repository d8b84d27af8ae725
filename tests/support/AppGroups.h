#pragma once
#include <cstdint>
#include <string>

#include "Heltor/Services/Processes/ProcessRecords.h"

namespace heltor::testing {

// An app as the process scan would report it, with only what a test looks at filled in.
inline AppGroup app(const std::string& id, const std::string& name, double cpu, uint64_t memory = 0,
                    int64_t processes = 1, AppGroupKind kind = AppGroupKind::app) {
    AppGroup g;
    g.id = id;
    g.name = name;
    g.kind = kind;
    g.cpuPercent = cpu;
    g.memoryBytes = memory;
    g.processCount = processes;
    return g;
}

}  // namespace heltor::testing
