#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/DesktopEntries.h"
#include "Heltor/Platform/SysRoot.h"

namespace heltor {

// The desktop's own system monitor (GNOME's, KDE's, XFCE's, MATE's…): the installed application
// whose desktop entry the menus file under both System and Monitor. The quick panel opens it.
struct SystemMonitorApp {
    std::string id;                    // desktop-file id
    std::string name;                  // as menus show it
    std::vector<std::string> command;  // the argument vector; the program's real path first

    bool operator==(const SystemMonitorApp&) const = default;
};

// The names in XDG_CURRENT_DESKTOP ("ubuntu:GNOME" → ubuntu, GNOME); none when unset.
std::vector<std::string> currentDesktops(const char* value);

struct SystemMonitorCriteria {
    std::vector<std::string> desktops;     // the running desktop's names
    std::vector<std::string> ownPrograms;  // Vexlor's own executables (real paths): never chosen
    std::vector<std::string> searchPath;   // where Exec and TryExec programs are looked for
};

// The monitor to open among the indexed entries. It must be in both the System and Monitor
// categories, shown in this desktop's menus (NoDisplay, OnlyShowIn and NotShowIn as the menu
// rules read them), not a terminal program (no terminal to open it in is known), installed
// (its TryExec and Exec programs found) and not Vexlor itself. One made for the running desktop
// wins (the desktop named in its OnlyShowIn, else among its categories); then the lowest id.
std::optional<SystemMonitorApp> chooseSystemMonitor(const DesktopEntryIndex& index, const SysRoot& root,
                                                    const SystemMonitorCriteria& criteria);

// Finds the monitor where this process's environment says the applications are. Lookups block
// their caller (the desktop entries are read); the index is kept while its folders are
// unchanged. Thread-safe.
class SystemMonitorLocator {
public:
    struct Environment {
        std::string root = "/";
        XDGDataDirs dirs;
        std::string locale;
        SystemMonitorCriteria criteria;

        // $XDG_DATA_HOME and $XDG_DATA_DIRS, the messages locale, $XDG_CURRENT_DESKTOP, $PATH, and
        // the folder of the running executable for Vexlor's own programs.
        static Environment fromProcess();
    };

    // Held through a shared pointer, so a lookup still running on a worker keeps it alive.
    explicit SystemMonitorLocator(Environment environment);

    // The answer of the last lookup, at once; nothing before the first one.
    std::optional<SystemMonitorApp> lastFound() const;
    // Looks again (reading the entries only when their folders changed). Blocks: call it on a worker.
    std::optional<SystemMonitorApp> locate();

private:
    Environment environment_;
    SysRoot root_;
    std::mutex lookup_;  // one lookup at a time; held only by workers
    std::shared_ptr<const DesktopEntryIndex> index_;
    mutable std::mutex answer_;
    std::optional<SystemMonitorApp> found_;
};

// Starts the monitor on its own, outside this process's lifetime: its argument vector, no shell,
// nothing waited for beyond the start. False when it could not be started.
bool startSystemMonitor(const SystemMonitorApp& app);

}  // namespace heltor
