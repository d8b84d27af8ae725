#include "Heltor/Services/Processes/AppGrouping.h"

#include <algorithm>
#include <unordered_map>

#include "Heltor/Platform/SystemPaths.h"
#include "Shared/Numeric.h"

namespace heltor {

AppOwner systemOwner() { return AppOwner{"macOS", "macOS", std::nullopt, std::nullopt, AppGroupKind::system, std::nullopt}; }

AppOwner looseOrSystemOwner(const RawProcess& p, uint32_t currentUID) {
    if (p.path && p.uid == currentUID && !isSystemPath(*p.path)) {
        return AppOwner{"process:" + p.name, p.name, std::nullopt, std::nullopt, AppGroupKind::process, std::nullopt};
    }
    return systemOwner();
}

namespace {

struct Bucket {
    AppOwner owner;
    std::vector<ProcessUsageItem> items;
};

bool busierFirst(double cpuA, uint64_t memA, double cpuB, uint64_t memB) {
    if (cpuA != cpuB) return cpuA > cpuB;
    return memA > memB;
}

template <class T>
std::optional<T> sumPresent(const std::vector<ProcessUsageItem>& items, std::optional<T> ProcessUsageItem::*field) {
    std::optional<T> sum;
    for (const auto& item : items) {
        if (!(item.*field)) continue;
        if constexpr (std::is_same_v<T, uint64_t>) sum = saturatingAdd(sum.value_or(0), *(item.*field));
        else sum = sum.value_or(0) + *(item.*field);
    }
    return sum;
}

}  // namespace

std::vector<AppGroup> groupIntoApps(const std::vector<RawProcess>& processes,
                                    const std::function<AppOwner(const RawProcess&)>& ownerOf,
                                    const GroupingOptions& options) {
    std::vector<Bucket> buckets;
    std::unordered_map<std::string, std::size_t> byKey;
    for (const auto& p : processes) {
        AppOwner owner = ownerOf(p);
        const bool isMain = owner.mainPID && *owner.mainPID == p.pid;
        auto [it, inserted] = byKey.try_emplace(owner.key, buckets.size());
        // The first process of an owner fixes the group's name, bundle, kind and main pid.
        if (inserted) buckets.push_back(Bucket{std::move(owner), {}});
        buckets[it->second].items.push_back(p.item(isMain));
    }

    std::vector<AppGroup> groups;
    groups.reserve(buckets.size());
    for (auto& b : buckets) {
        AppGroup g;
        g.id = b.owner.key;
        g.name = b.owner.name;
        g.bundleId = b.owner.bundleId;
        g.bundlePath = b.owner.bundlePath;
        g.kind = b.owner.kind;
        std::stable_sort(b.items.begin(), b.items.end(), [](const ProcessUsageItem& x, const ProcessUsageItem& y) {
            return busierFirst(x.cpuPercent, x.memoryBytes, y.cpuPercent, y.memoryBytes);
        });
        bool anyX86 = false;
        bool anyArm = false;
        for (const auto& item : b.items) {
            g.cpuPercent += item.cpuPercent;
            g.memoryBytes = saturatingAdd(g.memoryBytes, item.memoryBytes);
            g.readBytesPerSec = saturatingAdd(g.readBytesPerSec, item.readBytesPerSec);
            g.writeBytesPerSec = saturatingAdd(g.writeBytesPerSec, item.writeBytesPerSec);
            anyX86 = anyX86 || item.architecture == ProcessArchitecture::x86_64;
            anyArm = anyArm || item.architecture == ProcessArchitecture::arm64;
        }
        if (options.includeNetwork) {
            g.networkDownloadBytesPerSec = sumPresent(b.items, &ProcessUsageItem::networkDownloadBytesPerSec).value_or(0);
            g.networkUploadBytesPerSec = sumPresent(b.items, &ProcessUsageItem::networkUploadBytesPerSec).value_or(0);
        }
        g.powerMilliwatts = sumPresent(b.items, &ProcessUsageItem::powerMilliwatts);
        if (options.includeGPU) g.gpuPercent = std::min(100.0, sumPresent(b.items, &ProcessUsageItem::gpuPercent).value_or(0));
        g.idleWakeupsPerSec = sumPresent(b.items, &ProcessUsageItem::idleWakeupsPerSec);
        // Any translated process makes the app translated; a group that tells nothing runs the
        // host's own code.
        g.architecture = anyX86 ? ProcessArchitecture::x86_64 : anyArm ? ProcessArchitecture::arm64 : options.hostNative;
        g.processCount = static_cast<int64_t>(b.items.size());
        g.processes = std::move(b.items);
        groups.push_back(std::move(g));
    }
    std::stable_sort(groups.begin(), groups.end(), [](const AppGroup& x, const AppGroup& y) {
        return busierFirst(x.cpuPercent, x.memoryBytes, y.cpuPercent, y.memoryBytes);
    });
    return groups;
}

}  // namespace heltor
