#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Shared/Date.h"

namespace heltor {

// One sampled process as the collection leaves it, before grouping. Each field but `userService`
// becomes the ProcessUsageItem field of the same name.
struct RawProcess {
    int32_t pid = 0;
    int32_t ppid = 0;
    uint32_t uid = 0;  // effective uid
    std::string name;
    std::optional<std::string> path;
    std::optional<Date> startTime;
    double cpuPercent = 0;
    uint64_t memoryBytes = 0;
    uint64_t readBytesPerSec = 0;
    uint64_t writeBytesPerSec = 0;
    std::optional<uint64_t> networkDownloadBytesPerSec;
    std::optional<uint64_t> networkUploadBytesPerSec;
    std::optional<double> powerMilliwatts;
    std::optional<double> gpuPercent;
    std::optional<double> idleWakeupsPerSec;
    ProcessArchitecture architecture = ProcessArchitecture::unknown;
    uint64_t startTicks = 0;  // with the pid, the process's identity
    bool nativeExecutable = false;
    bool userService = false;  // the user's service manager runs it as a service (its cgroup says so)

    ProcessUsageItem item(bool isMain) const {
        ProcessUsageItem p;
        p.id = pid;
        p.name = name;
        p.cpuPercent = cpuPercent;
        p.memoryBytes = memoryBytes;
        p.readBytesPerSec = readBytesPerSec;
        p.writeBytesPerSec = writeBytesPerSec;
        p.networkDownloadBytesPerSec = networkDownloadBytesPerSec;
        p.networkUploadBytesPerSec = networkUploadBytesPerSec;
        p.powerMilliwatts = powerMilliwatts;
        p.gpuPercent = gpuPercent;
        p.idleWakeupsPerSec = idleWakeupsPerSec;
        p.ppid = ppid;
        p.uid = uid;
        p.startTime = startTime;
        p.path = path;
        p.isMain = isMain;
        p.architecture = architecture;
        p.startTicks = startTicks;
        p.nativeExecutable = nativeExecutable;
        return p;
    }
};

}  // namespace heltor
