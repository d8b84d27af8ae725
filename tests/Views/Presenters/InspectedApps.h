#pragma once
#include <unistd.h>

#include <cstdint>
#include <string>

#include "Heltor/Services/Processes/ProcessRecords.h"

// The apps the inspector is opened on, for the tests of its content and of its panel alike.
namespace heltor::testing {

inline constexpr double kInspectorNow = 1'700'000'000;
inline const uint32_t kMe = static_cast<uint32_t>(::getuid());

inline ProcessUsageItem sampleProcess(int32_t pid, std::string name, double cpu = 1, uint64_t memory = 1 << 20,
                                      uint32_t uid = kMe) {
    ProcessUsageItem p;
    p.id = pid;
    p.name = std::move(name);
    p.cpuPercent = cpu;
    p.memoryBytes = memory;
    p.uid = uid;
    p.ppid = 1;
    p.startTicks = 7;
    return p;
}

inline AppGroup group(std::string id, std::string name, AppGroupKind kind = AppGroupKind::app, int processes = 1) {
    AppGroup g;
    g.id = std::move(id);
    g.name = std::move(name);
    g.kind = kind;
    for (int i = 0; i < processes; ++i) g.processes.push_back(sampleProcess(5000 + i, "worker", 100.0 - i));
    g.processCount = processes;
    return g;
}

}  // namespace heltor::testing
