/*
 * Finds the user's home and XDG folders from the environment, and tests or shortens paths against
 * a given home. Folder lookups share one rule: an absolute variable wins, otherwise a fixed
 * subfolder of the home is used. Nothing is cached, so each call reads the environment again, and
 * callers must handle an empty result when no folder can be found.
 */
#include "Heltor/Platform/HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace heltor {

namespace {
// With "/" as home, the path "/" itself would be shortened to "~".
bool usableHome(std::string_view home) { return !home.empty() && home != "/"; }

bool isAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// The view points into the environment, so it must be used before that variable is changed.
std::string_view variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

std::optional<std::string> xdgFolder(const char* name) {
    const std::string_view value = variable(name);
    if (!isAbsolute(value)) return std::nullopt;
    return std::string(value);
}

// The home folder is looked up only when the variable does not settle it.
std::string folderFromEnvironment(const char* name, std::string_view underHome) {
    if (auto folder = xdgFolder(name)) return *folder;
    // The empty value sends folderFromVariable straight to its home branch.
    return folderFromVariable({}, homeFolder(), underHome);
}
}  // namespace

std::string folderFromVariable(std::string_view value, std::string_view home, std::string_view underHome) {
    if (isAbsolute(value)) return std::string(value);
    if (home.empty()) return {};
    std::string folder(home);
    // Keeps a home of "/" from giving "//.config"; the result is "/.config".
    if (folder.back() != '/') folder += '/';
    return folder.append(underHome);
}

std::string homeFolder() {
    std::string home;
    // $HOME first, as the shell, Qt and GLib take it: a user who points it elsewhere means it.
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else {
        passwd pw{};
        passwd* found = nullptr;
        std::vector<char> buffer(16 * 1024);
        // getpwuid_r returns 0 with a null `found` when the user has no entry. The strings lie in
        // `buffer`, so pw_dir is copied before it goes.
        if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/') {
            home = found->pw_dir;
        }
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home;
}

// `home` must have no trailing slash, as homeFolder returns it. With "/home/al", "/home/al/src"
// becomes "~/src", while "/home/alice" has "i" after the prefix and stays whole.
std::string abbreviateHome(std::string_view path, std::string_view home) {
    if (!usableHome(home) || path.substr(0, home.size()) != home) return std::string(path);
    if (path.size() == home.size()) return "~";
    if (path[home.size()] != '/') return std::string(path);
    return "~" + std::string(path.substr(home.size()));
}

bool isUnderHome(std::string_view path, std::string_view home) {
    // The extra 1 rules out the home folder written with a trailing slash, such as "/home/al/".
    return usableHome(home) && path.size() > home.size() + 1 && path.substr(0, home.size()) == home &&
           path[home.size()] == '/';
}

std::optional<std::string> runtimeFolder() { return xdgFolder("XDG_RUNTIME_DIR"); }

std::string configHome() { return folderFromEnvironment("XDG_CONFIG_HOME", ".config"); }

std::vector<std::string> configDirs() {
    std::vector<std::string> dirs;
    const std::string_view list = variable("XDG_CONFIG_DIRS");
    for (std::size_t start = 0; start <= list.size();) {
        // The last piece has no colon, so its end is clipped to the list's length. "/a::b:/c"
        // yields "/a" and "/c".
        const std::size_t colon = std::min(list.find(':', start), list.size());
        if (const auto dir = list.substr(start, colon - start); isAbsolute(dir)) dirs.emplace_back(dir);
        start = colon + 1;
    }
    if (dirs.empty()) dirs.emplace_back("/etc/xdg");
    return dirs;
}

std::string cacheHome() { return folderFromEnvironment("XDG_CACHE_HOME", ".cache"); }

std::string dataHome(std::string_view home) {
    // The installed apps' index never looks for a data folder under a home of "/".
    return folderFromVariable(variable("XDG_DATA_HOME"), usableHome(home) ? home : std::string_view(), ".local/share");
}

std::string applicationSupportDirectory() {
    const std::string data = folderFromEnvironment("XDG_DATA_HOME", ".local/share");
    // An empty folder stays empty; appending to it would name a folder directly under the root.
    return data.empty() ? data : data + "/Vexlor";
}

}  // namespace heltor
