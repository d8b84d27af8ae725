#include "Heltor/Platform/SystemMonitorApp.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "Heltor/Platform/ChildProcess.h"
#include "Heltor/Platform/HomeFolder.h"

namespace heltor {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool anyOf(const std::vector<std::string>& list, const std::vector<std::string>& wanted) {
    return std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return contains(list, w); });
}

// Whether the menus of this desktop show the entry (the desktop-entry rules, as GLib reads them:
// with no desktop known, an entry limited to some desktops is shown in none).
bool shownOnDesktop(const DesktopEntry& e, const std::vector<std::string>& desktops) {
    if (e.noDisplay) return false;
    if (anyOf(e.notShowIn, desktops)) return false;
    return e.onlyShowIn.empty() || anyOf(e.onlyShowIn, desktops);
}

bool isExecutableFile(const SysRoot& root, const std::string& path) {
    const std::string real = root.path(path);
    return std::filesystem::is_regular_file(real) && ::access(real.c_str(), X_OK) == 0;
}

// 0 for one made for the running desktop by its OnlyShowIn, 1 for one whose categories name it,
// 2 for the rest.
int desktopRank(const DesktopEntry& e, const std::vector<std::string>& desktops) {
    if (!e.onlyShowIn.empty() && anyOf(e.onlyShowIn, desktops)) return 0;
    for (const auto& d : desktops) {
        if (contains(e.categories, d) || contains(e.categories, "X-" + d)) return 1;
    }
    return 2;
}

}  // namespace

std::vector<std::string> currentDesktops(const char* value) {
    std::vector<std::string> out;
    if (!value) return out;
    std::string_view rest(value);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view name = rest.substr(0, colon);
        if (!name.empty()) out.emplace_back(name);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return out;
}

std::optional<SystemMonitorApp> chooseSystemMonitor(const DesktopEntryIndex& index, const SysRoot& root,
                                                    const SystemMonitorCriteria& criteria) {
    const DesktopEntry* best = nullptr;
    std::vector<std::string> bestCommand;
    std::tuple<int, std::string_view> bestKey;
    for (const DesktopEntry& e : index.entries()) {
        if (!contains(e.categories, "System") || !contains(e.categories, "Monitor")) continue;
        if (e.terminal || !e.exec || !shownOnDesktop(e, criteria.desktops)) continue;
        if (e.tryExec && !e.tryExec->empty() && !resolveProgram(root, *e.tryExec, criteria.searchPath)) continue;
        std::vector<std::string> command = execArguments(*e.exec, e.name, e.path);
        if (command.empty()) continue;
        const auto program = resolveProgram(root, command.front(), criteria.searchPath);
        if (!program || !isExecutableFile(root, *program) || contains(criteria.ownPrograms, *program)) continue;
        command.front() = *program;
        const std::tuple<int, std::string_view> key{desktopRank(e, criteria.desktops), e.id};
        if (best && key >= bestKey) continue;
        best = &e;
        bestKey = key;
        bestCommand = std::move(command);
    }
    if (!best) return std::nullopt;
    return SystemMonitorApp{best->id, best->name, std::move(bestCommand)};
}

SystemMonitorLocator::Environment SystemMonitorLocator::Environment::fromProcess() {
    Environment env;
    env.dirs = XDGDataDirs::fromEnvironment(homeFolder());
    env.locale = messagesLocale();
    env.criteria.desktops = currentDesktops(std::getenv("XDG_CURRENT_DESKTOP"));
    env.criteria.searchPath = programSearchPath();
    // The application is two executables side by side; an entry that starts either is our own.
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        for (const char* name : {"Vexlor", "VexlorApp"}) {
            const auto real = std::filesystem::weakly_canonical(self.parent_path() / name, error);
            if (!error) env.criteria.ownPrograms.push_back(real.string());
        }
    }
    return env;
}

SystemMonitorLocator::SystemMonitorLocator(Environment environment)
    : environment_(std::move(environment)), root_(environment_.root) {}

std::optional<SystemMonitorApp> SystemMonitorLocator::lastFound() const {
    std::lock_guard lock(answer_);
    return found_;
}

std::optional<SystemMonitorApp> SystemMonitorLocator::locate() {
    std::lock_guard lookup(lookup_);
    if (!index_ || !index_->isCurrent(root_)) {
        index_ = DesktopEntryIndex::build(root_, environment_.dirs, environment_.locale, environment_.criteria.searchPath);
    }
    auto found = chooseSystemMonitor(*index_, root_, environment_.criteria);
    // The program runs from where the root puts it (the same path on the live system).
    if (found) found->command.front() = root_.path(found->command.front());
    std::lock_guard lock(answer_);
    found_ = found;
    return found;
}

bool startSystemMonitor(const SystemMonitorApp& app) {
    if (app.command.empty()) return false;
    // Started detached: it is reaped by init, never by us, and outlives the panel and the app.
    return startDetachedProcess(app.command.front(), {app.command.begin() + 1, app.command.end()}) == 0;
}

}  // namespace heltor
