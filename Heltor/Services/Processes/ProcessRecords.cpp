/*
 * Turns process records into texts, picks the process that stands for a group, and hashes the
 * records for unordered containers. Raw texts work both ways: parsing compares its input with the
 * same function that writes them, so the two cannot drift apart. Badge labels are separate texts,
 * passed through platformText once and then shared by reference. A group's start time comes from
 * its main process, and the hashes are tied to the equality operators in the header.
 */
#include "Heltor/Services/Processes/ProcessRecords.h"

#include <unistd.h>

#include "Heltor/Platform/PlatformTexts.h"

namespace heltor {

const char* rawValue(ProcessArchitecture a) {
    switch (a) {
        case ProcessArchitecture::arm64: return "ARM64";
        case ProcessArchitecture::x86_64: return "Rosetta 2";
        case ProcessArchitecture::unknown: return "Native";
    }
    // Reached only when the enum holds a value outside its enumerators, as a cast can produce.
    return "Native";
}

namespace {
const char* writtenBadgeLabel(ProcessArchitecture a) {
    switch (a) {
        case ProcessArchitecture::arm64: return "Apple silicon";
        case ProcessArchitecture::x86_64: return "Intel (Rosetta)";
        case ProcessArchitecture::unknown: return "Unknown";
    }
    return "Unknown";
}
}  // namespace

const std::string& badgeLabel(ProcessArchitecture a) {
    // Built on the first call and kept until the program ends, so the returned references stay
    // valid. The entries must follow the enum's declaration order, because the value itself is the
    // index: x86_64 is 1 and picks the second text.
    static const std::array<std::string, 3> shown{platformText(writtenBadgeLabel(ProcessArchitecture::arm64)),
                                                  platformText(writtenBadgeLabel(ProcessArchitecture::x86_64)),
                                                  platformText(writtenBadgeLabel(ProcessArchitecture::unknown))};
    return shown[static_cast<std::size_t>(a)];
}

const std::string& badgeLabel(const ProcessUsageItem& p) {
    // Only the label changes here; the architecture field stays unknown, so isTranslated and the
    // hash still see unknown.
    if (p.architecture == ProcessArchitecture::unknown && p.nativeExecutable) {
        return badgeLabel(ProcessArchitecture::arm64);
    }
    return badgeLabel(p.architecture);
}

std::optional<ProcessArchitecture> processArchitectureFromRaw(std::string_view raw) {
    for (ProcessArchitecture a : allProcessArchitectures) {
        if (raw == rawValue(a)) return a;
    }
    return std::nullopt;
}

const char* rawValue(AppGroupKind kind) {
    switch (kind) {
        case AppGroupKind::app: return "app";
        case AppGroupKind::system: return "system";
        case AppGroupKind::process: return "process";
    }
    return "app";
}

bool ProcessUsageItem::isOwnedByCurrentUser() const { return uid == static_cast<uint32_t>(::getuid()); }

// Returns a copy, so the result outlives the group. If several processes are flagged main, the
// first in the list wins.
std::optional<ProcessUsageItem> AppGroup::mainProcess() const {
    for (const auto& p : processes) {
        if (p.isMain) return p;
    }
    if (processes.empty()) return std::nullopt;
    const ProcessUsageItem* candidate = &processes.front();
    // With starts unknown, 50, 20, 20 the candidate moves to 50, then to the first 20, and the
    // second 20 does not replace it.
    for (const auto& p : processes) {
        // Strictly earlier only, so the first of equal start times stays; unknown is the far future.
        if (p.startTime && (!candidate->startTime || *p.startTime < *candidate->startTime)) candidate = &p;
    }
    return *candidate;
}

std::optional<Date> AppGroup::startedAt() const {
    const auto main = mainProcess();
    // Empty also when the main process has no known start, even if others in the group have one.
    return main ? main->startTime : std::nullopt;
}

}  // namespace heltor

using heltor::detail::hashCombine;
using heltor::detail::hashDouble;
using heltor::detail::hashOptional;

// Covers each field the defaulted equality compares. The mixing depends on order, so swapped
// download and upload rates normally hash differently.
size_t std::hash<heltor::ProcessUsageItem>::operator()(const heltor::ProcessUsageItem& p) const noexcept {
    size_t h = std::hash<int32_t>{}(p.id);
    hashCombine(h, std::hash<std::string>{}(p.name));
    hashCombine(h, hashDouble(p.cpuPercent));
    hashCombine(h, std::hash<uint64_t>{}(p.memoryBytes));
    hashCombine(h, std::hash<uint64_t>{}(p.readBytesPerSec));
    hashCombine(h, std::hash<uint64_t>{}(p.writeBytesPerSec));
    hashCombine(h, hashOptional(p.networkDownloadBytesPerSec));
    hashCombine(h, hashOptional(p.networkUploadBytesPerSec));
    hashCombine(h, hashOptional(p.powerMilliwatts));
    hashCombine(h, hashOptional(p.gpuPercent));
    hashCombine(h, hashOptional(p.idleWakeupsPerSec));
    hashCombine(h, std::hash<int32_t>{}(p.ppid));
    hashCombine(h, std::hash<uint32_t>{}(p.uid));
    hashCombine(h, hashOptional(p.startTime));
    hashCombine(h, hashOptional(p.path));
    hashCombine(h, std::hash<bool>{}(p.isMain));
    hashCombine(h, static_cast<size_t>(p.architecture));
    hashCombine(h, hashOptional(p.startTicks));
    hashCombine(h, std::hash<bool>{}(p.nativeExecutable));
    return h;
}

size_t std::hash<heltor::AppGroup>::operator()(const heltor::AppGroup& g) const noexcept {
    // Only what equality compares, so equal groups hash alike.
    size_t h = std::hash<std::string>{}(g.id);
    // Power and GPU are compared by equality but not hashed: groups differing only there collide,
    // which costs speed, not correctness.
    hashCombine(h, hashDouble(g.cpuPercent));
    hashCombine(h, std::hash<uint64_t>{}(g.memoryBytes));
    hashCombine(h, std::hash<int64_t>{}(g.processCount));
    return h;
}

size_t std::hash<heltor::ProcessUsage>::operator()(const heltor::ProcessUsage& p) const noexcept {
    size_t h = std::hash<int32_t>{}(p.pid);
    hashCombine(h, std::hash<std::string>{}(p.name));
    hashCombine(h, hashDouble(p.cpuPercent));
    hashCombine(h, std::hash<uint64_t>{}(p.memoryBytes));
    return h;
}
