#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Heltor/Platform/DesktopEntries.h"
#include "Heltor/Services/Processes/DevProject.h"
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

// The single group of the system's processes: key "macOS", shown as "System".
AppOwner systemOwner();
// A loose program of the current user ("process:<name>"): one outside the system folders, or one
// from /usr/bin or /bin that the session's service manager does not run as a service. The system
// group for everything else (other users' processes, the user's /usr/libexec helpers, systemd
// --user, dbus-daemon, pipewire, processes without a readable path).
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

// A running app: the process its app unit began with.
struct RunningApp {
    int32_t pid = 0;
    std::string name;
    std::optional<std::string> bundleId;  // the desktop-file id
    std::optional<std::string> path;      // the .desktop file
};

// The running apps of one collection, from the processes' app units.
struct RunningApps {
    std::vector<RunningApp> apps;                        // by pid
    std::unordered_map<int32_t, std::size_t> byPID;      // an app's own process → the app
    std::unordered_map<std::string, int32_t> unitMain;   // unit → its app's own process
    const RunningApp* find(int32_t pid) const {
        const auto it = byPID.find(pid);
        return it == byPID.end() ? nullptr : &apps[it->second];
    }
};

// An installed app found from one of its programs.
struct BundleInfo {
    std::string path;  // the .desktop file
    std::string name;
    std::optional<std::string> bundleId;
    bool operator==(const BundleInfo&) const = default;
};

// Gives every process one owner and sums them into apps; finds projects and coding agents.
// Keeps what it looked up (installed apps by executable, project roots by folder); used by one
// process monitor under its lock.
class AppGrouper {
public:
    using UnitOf = std::function<const AppUnit*(const RawProcess&)>;
    // A process's working folder as the bytes the kernel gives: a folder name need not be
    // UTF-8. Records carry it with invalid bytes replaced.
    using FolderOf = std::function<std::optional<std::string>(const RawProcess&)>;

    struct Context {
        uint32_t currentUID = 0;
        ProcessArchitecture hostNative = ProcessArchitecture::unknown;
        std::function<bool(const std::string&)> fileExists;
    };
    explicit AppGrouper(Context context);

    // A new index of installed apps; what was looked up in the old one is forgotten.
    void setIndex(std::shared_ptr<const DesktopEntryIndex> index);
    const std::shared_ptr<const DesktopEntryIndex>& index() const { return index_; }

    RunningApps runningApps(const std::vector<RawProcess>& processes, const UnitOf& unitOf) const;
    AppOwner resolveOwner(const RawProcess& process, const RunningApps& apps,
                          const std::unordered_map<int32_t, const RawProcess*>& byPID, const UnitOf& unitOf);
    // The installed app an executable belongs to, looked up once per path (valid until the
    // next index). A path no process ran at the last grouping is forgotten after it.
    const BundleInfo* outermostBundle(const std::string& path);

    std::vector<AppGroup> groupApps(const std::vector<RawProcess>& processes, const GroupingOptions& options,
                                    const UnitOf& unitOf);
    std::vector<DevProject> detectProjects(const std::vector<RawProcess>& processes, const std::string& home,
                                           const FolderOf& folderOf);
    std::vector<CodingAgentSession> detectCodingAgentSessions(const std::vector<RawProcess>& processes,
                                                              const std::string& home, const FolderOf& folderOf) const;
    std::size_t projectRootCacheSize() const { return projectRootCache_.size(); }
    std::size_t bundleCacheSize() const { return bundleCache_.size(); }

    static constexpr std::size_t kProjectRootCacheLimit = 512;
    static constexpr int kParentChainLimit = 12;

private:
    Context context_;
    std::shared_ptr<const DesktopEntryIndex> index_;
    struct CachedBundle {
        std::optional<BundleInfo> info;
        uint64_t usedInPass = 0;
    };
    // By executable path. Builds run programs from paths of their own (a test program in a new
    // folder each time): only the paths of the last grouping are kept.
    std::unordered_map<std::string, CachedBundle> bundleCache_;
    uint64_t pass_ = 0;
    std::unordered_map<std::string, std::optional<ProjectRoot>> projectRootCache_;
};

}  // namespace heltor
