#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

// One process; owned by the user running the tests unless another uid is given.
inline ProcessUsageItem process(int32_t pid, const std::string& name, double cpu, uint64_t memory = 0,
                                uint64_t startTicks = 1000, uint32_t uid = static_cast<uint32_t>(::getuid())) {
    ProcessUsageItem p;
    p.id = pid;
    p.name = name;
    p.cpuPercent = cpu;
    p.memoryBytes = memory;
    p.uid = uid;
    p.startTicks = startTicks;
    return p;
}

// An app made of these processes, its figures their sums, as the scan groups them (processes
// by CPU, then memory, both descending).
inline AppGroup appOf(const std::string& id, const std::string& name, std::vector<ProcessUsageItem> processes,
                      AppGroupKind kind = AppGroupKind::app) {
    AppGroup g = app(id, name, 0, 0, static_cast<int64_t>(processes.size()), kind);
    std::stable_sort(processes.begin(), processes.end(), [](const ProcessUsageItem& a, const ProcessUsageItem& b) {
        return a.cpuPercent != b.cpuPercent ? a.cpuPercent > b.cpuPercent : a.memoryBytes > b.memoryBytes;
    });
    for (const ProcessUsageItem& p : processes) {
        g.cpuPercent += p.cpuPercent;
        g.memoryBytes += p.memoryBytes;
        g.readBytesPerSec += p.readBytesPerSec;
        g.writeBytesPerSec += p.writeBytesPerSec;
    }
    g.processes = std::move(processes);
    return g;
}

// Groups in the scan's order: CPU, then memory, both descending.
inline std::vector<AppGroup> inScanOrder(std::vector<AppGroup> groups) {
    std::stable_sort(groups.begin(), groups.end(), [](const AppGroup& a, const AppGroup& b) {
        return a.cpuPercent != b.cpuPercent ? a.cpuPercent > b.cpuPercent : a.memoryBytes > b.memoryBytes;
    });
    return groups;
}

// The shapes a scan has: an app with helpers (Code), a small app (Terminal), the system
// group (the superuser's processes) and a loose process of the user (python3), in scan order.
inline std::vector<AppGroup> sampleAppGroups() {
    constexpr uint64_t MB = 1024 * 1024;
    AppGroup code = appOf("code.desktop", "Code",
                          {process(4242, "code", 40, 500 * MB, 11), process(4250, "code --type=renderer", 20, 300 * MB, 12),
                           process(4301, "code --type=gpu-process", 5, 100 * MB, 13)});
    code.bundleId = "com.visualstudio.code";
    code.bundlePath = "/usr/share/applications/code.desktop";
    AppGroup terminal = appOf("org.gnome.Terminal", "Terminal",
                              {process(900, "gnome-terminal-server", 3, 80 * MB), process(910, "bash", 0, 5 * MB)});
    terminal.bundleId = "org.gnome.Terminal";
    AppGroup system = appOf("macOS", "System", {process(1, "systemd", 1, 10 * MB, 1, 0), process(512, "Xorg", 8, 200 * MB, 2, 0)},
                            AppGroupKind::system);
    AppGroup python = appOf("process:python3", "python3", {process(7000, "python3", 12, 50 * MB)}, AppGroupKind::process);
    return inScanOrder({code, terminal, system, python});
}

}  // namespace heltor::testing
