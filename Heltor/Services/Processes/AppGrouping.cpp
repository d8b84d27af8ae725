/*
 * Turns one flat list of scanned processes into app groups, developer projects and coding-agent
 * sessions. For apps, a table of running apps is built first, each process is then resolved to an
 * owner through it, and processes whose owners share a key are summed into one group. Projects and
 * sessions go by the folder a process works in and cover the current user's processes alone. The
 * grouper keeps two caches between calls: programs matched to installed apps, dropped when the
 * index changes or a pass no longer uses them, and folders matched to project roots, dropped
 * together once there are too many.
 */
#include "Heltor/Services/Processes/AppGrouping.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Platform/SystemPaths.h"
#include "Shared/Numeric.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

// One fixed key for everything that belongs to no app and no user program, so all such processes
// fall into a single group whatever their names.
AppOwner systemOwner() {
    return AppOwner{"macOS", platformSystemName(), std::nullopt, std::nullopt, AppGroupKind::system, std::nullopt};
}

// The last resort of owner resolution. A process without a known path, or of another user, always
// counts as the system's. Loose programs are keyed by name and not by path, so two node processes
// started from different places share the group "process:node"; the prefix keeps that key apart
// from an app whose key is plain "node".
AppOwner looseOrSystemOwner(const RawProcess& p, uint32_t currentUID) {
    // What the user runs from /usr/bin is the user's too (a shell, node, python), unless the
    // session's service manager runs it (dbus-daemon, pipewire).
    const auto usersOwn = [&p](const std::string& path) {
        // A path outside the system's folders is enough by itself; the service test matters only
        // for shared program folders.
        return !isSystemPath(path) || (isSharedProgramPath(path) && !p.userService);
    };
    if (p.path && p.uid == currentUID && usersOwn(*p.path)) {
        return AppOwner{"process:" + p.name, p.name, std::nullopt, std::nullopt, AppGroupKind::process, std::nullopt};
    }
    return systemOwner();
}

namespace {

// A group in the making: the owner that named it and the items gathered so far, in scan order
// until they are sorted.
struct Bucket {
    AppOwner owner;
    std::vector<ProcessUsageItem> items;
};

// Orders by CPU, with memory deciding only between equal CPU figures. Two equal pairs give false
// both ways, as the standard sorts require.
bool busierFirst(double cpuA, uint64_t memA, double cpuB, uint64_t memB) {
    if (cpuA != cpuB) return cpuA > cpuB;
    return memA > memB;
}

// Adds up one optional field and stays absent if no item carries it, so "not measured" is kept
// apart from a measured 0: absent, 3 and 4 give 7, while absent and absent give absent. Byte
// counts stop at the type's maximum instead of wrapping round.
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

// Calls ownerOf once for each process and gathers items by the owner's key, then totals and sorts
// each bucket. An empty process list gives no groups.
std::vector<AppGroup> groupIntoApps(const std::vector<RawProcess>& processes,
                                    const std::function<AppOwner(const RawProcess&)>& ownerOf,
                                    const GroupingOptions& options) {
    std::vector<Bucket> buckets;
    // Holds positions and not pointers, because the bucket vector moves its elements as it grows.
    std::unordered_map<std::string, std::size_t> byKey;
    for (const auto& p : processes) {
        AppOwner owner = ownerOf(p);
        // Must be worked out before the owner is moved into a new bucket below.
        const bool isMain = owner.mainPID && *owner.mainPID == p.pid;
        // The size offered is the position a new bucket would take, and it is ignored for a known
        // key: owners A, B, A land at 0, 1, 0.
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
        // When network figures were asked for, a group without any reading shows 0. When they were
        // not, the fields keep their defaults.
        if (options.includeNetwork) {
            g.networkDownloadBytesPerSec = sumPresent(b.items, &ProcessUsageItem::networkDownloadBytesPerSec).value_or(0);
            g.networkUploadBytesPerSec = sumPresent(b.items, &ProcessUsageItem::networkUploadBytesPerSec).value_or(0);
        }
        // Unlike the network and GPU totals, power and wakeups stay absent when no process
        // reported them.
        g.powerMilliwatts = sumPresent(b.items, &ProcessUsageItem::powerMilliwatts);
        // The shares of several processes can add up to more than the whole, so 70 and 60 are
        // shown as 100 and not 130.
        if (options.includeGPU) g.gpuPercent = std::min(100.0, sumPresent(b.items, &ProcessUsageItem::gpuPercent).value_or(0));
        g.idleWakeupsPerSec = sumPresent(b.items, &ProcessUsageItem::idleWakeupsPerSec);
        // Any translated process makes the app translated; a group that tells nothing runs the
        // host's own code.
        g.architecture = anyX86 ? ProcessArchitecture::x86_64 : anyArm ? ProcessArchitecture::arm64 : options.hostNative;
        // The count has to be read before the next line moves the items away.
        g.processCount = static_cast<int64_t>(b.items.size());
        g.processes = std::move(b.items);
        groups.push_back(std::move(g));
    }
    // Stable, so groups equal in both CPU and memory keep the order in which their owners were
    // first met.
    std::stable_sort(groups.begin(), groups.end(), [](const AppGroup& x, const AppGroup& y) {
        return busierFirst(x.cpuPercent, x.memoryBytes, y.cpuPercent, y.memoryBytes);
    });
    return groups;
}

// A caller may supply its own file check; without one, stat is used. It follows symbolic links,
// accepts any kind of file, and takes every failure, a denied folder included, as "not there".
AppGrouper::AppGrouper(Context context) : context_(std::move(context)) {
    if (!context_.fileExists) {
        context_.fileExists = [](const std::string& path) {
            struct stat st {};
            return ::stat(path.c_str(), &st) == 0;
        };
    }
}

// Cached answers, "no app found" among them, came from the previous index, so they must go with
// it. Project roots don't depend on the index and stay.
void AppGrouper::setIndex(std::shared_ptr<const DesktopEntryIndex> index) {
    index_ = std::move(index);
    bundleCache_.clear();
}

// Gathers processes by app unit, picks a main process for each unit and names the app from its
// desktop entry. Processes without a unit are left out here and get their owner later by other
// means.
RunningApps AppGrouper::runningApps(const std::vector<RawProcess>& processes, const UnitOf& unitOf) const {
    // The processes of each app unit, units in the order they are first met.
    std::vector<std::pair<const AppUnit*, std::vector<const RawProcess*>>> units;
    // The keys view the units' own text and the list above holds pointers, so what unitOf returns
    // must stay alive until the table is built.
    std::unordered_map<std::string_view, std::size_t> unitIndex;
    std::unordered_map<int32_t, std::size_t> unitOfPID;
    for (const auto& p : processes) {
        const AppUnit* unit = unitOf(p);
        if (!unit) continue;
        auto [it, inserted] = unitIndex.try_emplace(unit->unit, units.size());
        if (inserted) units.push_back({unit, {}});
        units[it->second].second.push_back(&p);
        unitOfPID.emplace(p.pid, it->second);
    }

    RunningApps table;
    for (std::size_t u = 0; u < units.size(); ++u) {
        const auto& [unit, members] = units[u];
        // The app's own process: the earliest started whose parent is outside the unit.
        const RawProcess* main = nullptr;
        // With 100 started by pid 1 and 101 started by 100 in the same unit, 101 is passed over
        // and 100 is the main process. On equal start times the one met first stays.
        for (const RawProcess* m : members) {
            const auto parent = unitOfPID.find(m->ppid);
            if (parent != unitOfPID.end() && parent->second == u) continue;
            if (!main || m->startTicks < main->startTicks) main = m;
        }
        // Reached when every member's parent lies inside the unit. The list can't be empty, since
        // a unit is only added together with a process.
        if (!main) main = members.front();
        // The short id is tried first and the full one only if that finds nothing. Without an
        // index the app goes by its id alone.
        const DesktopEntry* entry = nullptr;
        if (index_) {
            entry = index_->entry(unit->appID);
            if (!entry) entry = index_->entry(unit->fullID);
        }
        RunningApp app;
        app.pid = main->pid;
        if (entry) {
            app.name = entry->name;
            app.bundleId = entry->id;
            app.path = entry->path;
        } else {
            app.name = unit->appID;  // an app without a desktop entry: its id is all there is
        }
        table.unitMain.emplace(unit->unit, main->pid);
        // Records the position the app is about to take, so it must come before the push_back.
        table.byPID[main->pid] = table.apps.size();
        table.apps.push_back(std::move(app));
    }
    return table;
}

namespace {
// The key falls back from bundle id to path to name. It has to agree with the key made for an
// installed app in resolveOwner, or the processes of one app would split into two groups.
AppOwner ownerOfApp(const RunningApp& app, int32_t mainPID) {
    AppOwner o;
    o.key = app.bundleId ? *app.bundleId : app.path ? *app.path : app.name;
    o.name = app.name;
    o.bundleId = app.bundleId;
    o.bundlePath = app.path;
    o.kind = AppGroupKind::app;
    o.mainPID = mainPID;
    return o;
}
}  // namespace

// Tries the closest evidence first and stops at the first match, so the order of the steps decides
// where a process is counted. A helper started by one app but running in another app's unit goes
// to the unit's app, because units are asked before ancestors.
AppOwner AppGrouper::resolveOwner(const RawProcess& p, const RunningApps& apps,
                                  const std::unordered_map<int32_t, const RawProcess*>& byPID, const UnitOf& unitOf) {
    // 1. The app's own process.
    if (const RunningApp* app = apps.find(p.pid)) return ownerOfApp(*app, p.pid);
    // 2. The process the system holds responsible: the own process of the app unit it runs in.
    if (const AppUnit* unit = unitOf(p)) {
        const auto main = apps.unitMain.find(unit->unit);
        if (main != apps.unitMain.end() && main->second > 0 && main->second != p.pid) {
            if (const RunningApp* app = apps.find(main->second)) return ownerOfApp(*app, main->second);
        }
    }
    // 3. An app among its ancestors.
    int32_t ancestor = p.ppid;
    // Stops at pid 1 and below, and the step limit ends the walk even if the parent links form a
    // loop.
    for (int i = 0; i < kParentChainLimit && ancestor > 1; ++i) {
        if (const RunningApp* app = apps.find(ancestor)) return ownerOfApp(*app, ancestor);
        const auto it = byPID.find(ancestor);
        // A parent missing from the scan, or one that names itself as its parent, ends the search.
        if (it == byPID.end() || it->second->ppid == ancestor) break;
        ancestor = it->second->ppid;
    }
    // 4. An installed app whose program it runs.
    if (p.path) {
        if (const BundleInfo* bundle = outermostBundle(*p.path); bundle && !isSystemPath(bundle->path)) {
            AppOwner o;
            o.key = bundle->bundleId ? *bundle->bundleId : bundle->path;
            o.name = bundle->name;
            o.bundleId = bundle->bundleId;
            o.bundlePath = bundle->path;
            o.kind = AppGroupKind::app;
            // If that app is running, its name and main pid are taken over, so the group looks the
            // same whichever of its processes is met first.
            for (const auto& app : apps.apps) {
                if (app.path == bundle->path) {
                    o.name = app.name;
                    o.mainPID = app.pid;
                    break;
                }
            }
            return o;
        }
    }
    // 5 and 6.
    return looseOrSystemOwner(p, context_.currentUID);
}

// The pointer refers into the cache. It survives later insertions, but not setIndex or the
// clean-up at the end of groupApps, so it must not be kept.
const BundleInfo* AppGrouper::outermostBundle(const std::string& path) {
    auto it = bundleCache_.find(path);
    if (it == bundleCache_.end()) {
        std::optional<BundleInfo> info;
        if (index_) {
            if (const DesktopEntry* e = index_->appForExecutable(path)) info = BundleInfo{e->path, e->name, e->id};
        }
        // Misses are stored too, so a program that belongs to no app is not looked up again on
        // each pass.
        it = bundleCache_.emplace(path, CachedBundle{std::move(info), 0}).first;
    }
    it->second.usedInPass = pass_;
    return it->second.info ? &*it->second.info : nullptr;
}

// One full pass. The lookup tables point into the given processes and live only as long as this
// call.
std::vector<AppGroup> AppGrouper::groupApps(const std::vector<RawProcess>& processes, const GroupingOptions& options,
                                            const UnitOf& unitOf) {
    const RunningApps apps = runningApps(processes, unitOf);
    std::unordered_map<int32_t, const RawProcess*> byPID;
    byPID.reserve(processes.size());
    for (const auto& p : processes) byPID.emplace(p.pid, &p);
    // Must come before grouping, which stamps each cache entry it uses with this number; the sweep
    // afterwards drops entries with an older one. An entry last used in pass 6 is gone after pass
    // 7.
    ++pass_;
    auto groups = groupIntoApps(
        processes, [&](const RawProcess& p) { return resolveOwner(p, apps, byPID, unitOf); }, options);
    std::erase_if(bundleCache_, [this](const auto& entry) { return entry.second.usedInPass != pass_; });
    return groups;
}

// Keeps the user's processes that have a known runtime and a folder inside a project, and merges
// them by project root. Two servers started in different subfolders of one root thus count as one
// project.
std::vector<DevProject> AppGrouper::detectProjects(const std::vector<RawProcess>& processes, const std::string& home,
                                                   const FolderOf& folderOf) {
    struct Found {
        std::string marker;
        std::vector<std::string> runtimes;
        std::vector<ProcessUsageItem> items;
    };
    std::vector<std::pair<std::string, Found>> roots;
    std::unordered_map<std::string, std::size_t> rootIndex;
    for (const auto& p : processes) {
        if (p.uid != context_.currentUID) continue;
        const auto runtime = runtimeFor(p.name);
        if (!runtime) continue;
        const auto folder = folderOf(p);
        if (!folder) continue;
        auto cached = projectRootCache_.find(*folder);
        // A folder without a project root is remembered as such, which spares the file checks on
        // later calls.
        if (cached == projectRootCache_.end()) {
            cached = projectRootCache_.emplace(*folder, projectRootFor(*folder, home, context_.fileExists)).first;
        }
        if (!cached->second) continue;
        ProcessUsageItem item = p.item(true);
        // Project items never carry these figures, whatever the scan measured.
        item.networkDownloadBytesPerSec.reset();
        item.networkUploadBytesPerSec.reset();
        item.gpuPercent.reset();
        item.idleWakeupsPerSec.reset();
        auto [it, inserted] = rootIndex.try_emplace(cached->second->root, roots.size());
        if (inserted) roots.push_back({cached->second->root, Found{cached->second->marker, {}, {}}});
        Found& found = roots[it->second].second;
        if (std::find(found.runtimes.begin(), found.runtimes.end(), *runtime) == found.runtimes.end()) {
            found.runtimes.push_back(*runtime);
        }
        found.items.push_back(std::move(item));
    }
    // Done only after the loop, where the cached entries are no longer referred to.
    if (projectRootCache_.size() > kProjectRootCacheLimit) projectRootCache_.clear();

    std::vector<DevProject> projects;
    projects.reserve(roots.size());
    for (auto& [root, found] : roots) {
        DevProject d;
        d.path = toValidUTF8(root);
        d.id = d.path;
        // "/home/a/shop" gives "shop". Without any slash, rfind's npos plus 1 wraps to 0 and the
        // whole path is the name.
        d.name = d.path.substr(d.path.rfind('/') + 1);
        d.processCount = static_cast<int64_t>(found.items.size());
        double power = 0;
        for (const auto& item : found.items) {
            d.memoryBytes = saturatingAdd(d.memoryBytes, item.memoryBytes);
            d.cpuPercent += item.cpuPercent;
            power += item.powerMilliwatts.value_or(0);
        }
        d.powerMilliwatts = power;  // 0 rather than absent when nobody measured power
        std::stable_sort(found.items.begin(), found.items.end(),
                         [](const ProcessUsageItem& a, const ProcessUsageItem& b) { return a.memoryBytes > b.memoryBytes; });
        d.processes = std::move(found.items);
        // Sorted so that the list doesn't depend on the order of the scan.
        std::sort(found.runtimes.begin(), found.runtimes.end());
        d.runtimes = std::move(found.runtimes);
        d.marker = found.marker;
        projects.push_back(std::move(d));
    }
    std::stable_sort(projects.begin(), projects.end(),
                     [](const DevProject& a, const DevProject& b) { return a.memoryBytes > b.memoryBytes; });
    return projects;
}

// Sessions are told apart by tool and folder together: two tools in one folder make two sessions,
// and one tool run twice there makes one with a process count of 2. It touches neither cache.
std::vector<CodingAgentSession> AppGrouper::detectCodingAgentSessions(const std::vector<RawProcess>& processes,
                                                                      const std::string& home,
                                                                      const FolderOf& folderOf) const {
    std::vector<CodingAgentSession> sessions;
    std::unordered_map<std::string, std::size_t> byKey;
    for (const auto& p : processes) {
        if (p.uid != context_.currentUID) continue;
        const auto tool = codingAgentTool(p.name);
        if (!tool) continue;
        const auto folder = folderOf(p);
        // The root and home folders name no particular piece of work, so agents started there are
        // not listed.
        if (!folder || *folder == "/" || *folder == home) continue;
        std::string path = toValidUTF8(*folder);
        std::string key = *tool + "|" + path;
        // The map takes a copy of the key, which is why it can still be moved into the new session
        // below.
        auto [it, inserted] = byKey.try_emplace(key, sessions.size());
        if (inserted) {
            CodingAgentSession s;
            s.id = std::move(key);
            s.toolName = *tool;
            s.path = std::move(path);
            sessions.push_back(std::move(s));
        }
        CodingAgentSession& s = sessions[it->second];
        s.cpuPercent += p.cpuPercent;
        s.memoryBytes = saturatingAdd(s.memoryBytes, p.memoryBytes);
        s.processCount += 1;
        // Stays absent until a process reports power, unlike a project's total, which starts at 0.
        if (p.powerMilliwatts) s.powerMilliwatts = s.powerMilliwatts.value_or(0) + *p.powerMilliwatts;
    }
    std::stable_sort(sessions.begin(), sessions.end(), [](const CodingAgentSession& a, const CodingAgentSession& b) {
        return a.memoryBytes > b.memoryBytes;
    });
    return sessions;
}

}  // namespace heltor
