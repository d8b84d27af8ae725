#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Shared/Date.h"

namespace heltor {

// What the process scan reports: one record per readable process, one per owner (app, the
// system group or a loose user process), and a slim row for top-process lists. Plain values,
// in memory only.

enum class ProcessArchitecture { arm64, x86_64, unknown };

inline constexpr std::array<ProcessArchitecture, 3> allProcessArchitectures{
    ProcessArchitecture::arm64, ProcessArchitecture::x86_64, ProcessArchitecture::unknown};

// "ARM64", "Rosetta 2", "Native": the vocabulary's own values. The command line and the MCP server
// print them through platformText ("Rosetta 2" as "x86_64 (emulated)").
const char* rawValue(ProcessArchitecture architecture);
// What the app inspector shows: "Native" for the host's own code, "x86_64 (emulated)" for x86 code
// a translator runs, "Unknown".
const std::string& badgeLabel(ProcessArchitecture architecture);
struct ProcessUsageItem;
// A process's badge: "Native" also where the vocabulary has no value for the host's own code
// (every host but arm64) and its executable was read as built for this processor.
const std::string& badgeLabel(const ProcessUsageItem& process);
constexpr bool isTranslated(ProcessArchitecture a) { return a == ProcessArchitecture::x86_64; }
// Only the exact raw texts (case-sensitive, whole text) give a value.
std::optional<ProcessArchitecture> processArchitectureFromRaw(std::string_view raw);

enum class AppGroupKind { app, system, process };
const char* rawValue(AppGroupKind kind);

struct ProcessUsageItem {
    int32_t id = 0;  // the pid
    std::string name;
    double cpuPercent = 0;  // percent of one core, may exceed 100
    uint64_t memoryBytes = 0;
    uint64_t readBytesPerSec = 0;
    uint64_t writeBytesPerSec = 0;
    std::optional<uint64_t> networkDownloadBytesPerSec;
    std::optional<uint64_t> networkUploadBytesPerSec;
    std::optional<double> powerMilliwatts;
    std::optional<double> gpuPercent;
    std::optional<double> idleWakeupsPerSec;
    int32_t ppid = 0;
    uint32_t uid = 0;
    std::optional<Date> startTime;
    std::optional<std::string> path;
    bool isMain = false;
    ProcessArchitecture architecture = ProcessArchitecture::unknown;
    // The kernel's start time in clock ticks since boot. With the pid it names one process:
    // a later process that reuses the pid has other ticks. Stops and port actions check it.
    std::optional<uint64_t> startTicks;
    // Its executable was read and is built for this processor's own architecture.
    bool nativeExecutable = false;

    // The process belongs to the user running this program (its real uid).
    bool isOwnedByCurrentUser() const;

    bool operator==(const ProcessUsageItem&) const = default;
};

struct AppGroup {
    std::string id;  // bundle id, else bundle path, else name; "process:<name>"; "macOS" (the system group)
    std::string name;
    std::optional<std::string> bundleId;
    std::optional<std::string> bundlePath;
    AppGroupKind kind = AppGroupKind::app;
    double cpuPercent = 0;
    uint64_t memoryBytes = 0;
    uint64_t readBytesPerSec = 0;
    uint64_t writeBytesPerSec = 0;
    std::optional<uint64_t> networkDownloadBytesPerSec;
    std::optional<uint64_t> networkUploadBytesPerSec;
    std::optional<double> powerMilliwatts;
    std::optional<double> gpuPercent;
    std::optional<double> idleWakeupsPerSec;
    int64_t processCount = 0;
    std::vector<ProcessUsageItem> processes;
    ProcessArchitecture architecture = ProcessArchitecture::arm64;

    bool isSystem() const { return kind == AppGroupKind::system; }
    // The process flagged main, else the earliest started (first in list order on ties,
    // an unknown start counting as the far future), else none for an empty group.
    std::optional<ProcessUsageItem> mainProcess() const;
    std::optional<Date> startedAt() const;

    // Narrow on purpose: screens compare groups to see whether what they show changed.
    bool operator==(const AppGroup& o) const {
        return id == o.id && cpuPercent == o.cpuPercent && memoryBytes == o.memoryBytes &&
               processCount == o.processCount && powerMilliwatts == o.powerMilliwatts &&
               gpuPercent == o.gpuPercent;
    }
};

struct ProcessUsage {
    int32_t pid = 0;
    std::string name;
    double cpuPercent = 0;
    uint64_t memoryBytes = 0;

    int32_t id() const { return pid; }
    bool operator==(const ProcessUsage&) const = default;
};

namespace detail {
inline void hashCombine(size_t& h, size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }
// Zero and negative zero compare equal, so they must hash alike.
inline size_t hashDouble(double d) { return std::hash<double>{}(d == 0 ? 0.0 : d); }
template <class T>
size_t hashOptional(const std::optional<T>& v) {
    if (!v) return 0x5bd1e995;
    if constexpr (std::is_same_v<T, double>) return hashDouble(*v) + 1;
    else if constexpr (std::is_same_v<T, Date>) return hashDouble(v->secondsSinceReferenceDate) + 1;
    else return std::hash<T>{}(*v) + 1;
}
}  // namespace detail

}  // namespace heltor

template <> struct std::hash<heltor::ProcessUsageItem> {
    size_t operator()(const heltor::ProcessUsageItem& p) const noexcept;
};
template <> struct std::hash<heltor::AppGroup> {
    size_t operator()(const heltor::AppGroup& g) const noexcept;
};
template <> struct std::hash<heltor::ProcessUsage> {
    size_t operator()(const heltor::ProcessUsage& p) const noexcept;
};
