#include "Heltor/Platform/HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace heltor {

namespace {
bool usableHome(std::string_view home) { return !home.empty() && home != "/"; }

std::optional<std::string> xdgFolder(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || value[0] != '/') return std::nullopt;
    return std::string(value);
}
}  // namespace

std::string homeFolder() {
    std::string home;
    // $HOME first, as the shell, Qt and GLib take it: a user who points it elsewhere means it.
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else {
        passwd pw{};
        passwd* found = nullptr;
        std::vector<char> buffer(16 * 1024);
        if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/') {
            home = found->pw_dir;
        }
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home;
}

std::string abbreviateHome(std::string_view path, std::string_view home) {
    if (!usableHome(home) || path.substr(0, home.size()) != home) return std::string(path);
    if (path.size() == home.size()) return "~";
    if (path[home.size()] != '/') return std::string(path);
    return "~" + std::string(path.substr(home.size()));
}

bool isUnderHome(std::string_view path, std::string_view home) {
    return usableHome(home) && path.size() > home.size() + 1 && path.substr(0, home.size()) == home &&
           path[home.size()] == '/';
}

std::optional<std::string> runtimeFolder() { return xdgFolder("XDG_RUNTIME_DIR"); }

std::string configHome() {
    if (auto config = xdgFolder("XDG_CONFIG_HOME")) return *config;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

std::string cacheHome() {
    if (auto cache = xdgFolder("XDG_CACHE_HOME")) return *cache;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.cache";
}

std::string dataHome(std::string_view home) {
    if (auto data = xdgFolder("XDG_DATA_HOME")) return *data;
    return usableHome(home) ? std::string(home) + "/.local/share" : std::string();
}

std::string applicationSupportDirectory() {
    if (auto data = xdgFolder("XDG_DATA_HOME")) return *data + "/Vexlor";
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.local/share/Vexlor";
}

}  // namespace heltor
