#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "Heltor/Platform/HomeFolder.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;
using heltor::testing::ScopedEnvironmentVariable;

namespace {

// Each folder's fallback order: its XDG variable when absolute, else its place under the home
// folder; a relative or empty variable counts as unset. A null value unsets the variable.
TEST(HomeFolder, EachFolderKeepsItsOwnFallbackOrder) {
    struct Row {
        const char* folder;
        std::function<std::optional<std::string>()> rule;
        const char* variable;
        const char* value;
        const char* home;
        std::optional<std::string> expected;
    };
    const auto text = [](std::string (*f)()) { return [f]() -> std::optional<std::string> { return f(); }; };
    const auto data = [](const char* home) {
        return [home]() -> std::optional<std::string> { return dataHome(home); };
    };
    const Row rows[] = {
        {"runtime", runtimeFolder, "XDG_RUNTIME_DIR", "/run/user/1000", "/home/u", "/run/user/1000"},
        {"runtime", runtimeFolder, "XDG_RUNTIME_DIR", "run/user/1000", "/home/u", std::nullopt},
        {"runtime", runtimeFolder, "XDG_RUNTIME_DIR", "", "/home/u", std::nullopt},
        {"runtime", runtimeFolder, "XDG_RUNTIME_DIR", nullptr, "/home/u", std::nullopt},
        {"config", text(configHome), "XDG_CONFIG_HOME", "/etc/u", "/home/u", "/etc/u"},
        {"config", text(configHome), "XDG_CONFIG_HOME", "relative", "/home/u", "/home/u/.config"},
        {"config", text(configHome), "XDG_CONFIG_HOME", nullptr, "/home/u/", "/home/u/.config"},
        {"cache", text(cacheHome), "XDG_CACHE_HOME", "/var/cache/u", "/home/u", "/var/cache/u"},
        {"cache", text(cacheHome), "XDG_CACHE_HOME", "", "/home/u", "/home/u/.cache"},
        {"cache", text(cacheHome), "XDG_CACHE_HOME", nullptr, "/", "//.cache"},
        {"data", data("/home/u"), "XDG_DATA_HOME", "/data/home", "/home/u", "/data/home"},
        {"data", data("/home/u"), "XDG_DATA_HOME", "relative", "/home/u", "/home/u/.local/share"},
        // The installed apps' index never looks for a data folder under a home of "/" or none.
        {"data", data("/"), "XDG_DATA_HOME", nullptr, "/home/u", ""},
        {"data", data(""), "XDG_DATA_HOME", nullptr, "/home/u", ""},
        {"support", text(applicationSupportDirectory), "XDG_DATA_HOME", "/data/home", "/home/u", "/data/home/Vexlor"},
        {"support", text(applicationSupportDirectory), "XDG_DATA_HOME", "relative/ignored", "/home/u",
         "/home/u/.local/share/Vexlor"},
        {"support", text(applicationSupportDirectory), "XDG_DATA_HOME", nullptr, "/home/u//", "/home/u/.local/share/Vexlor"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.folder) + " " + (row.value ? row.value : "(unset)") + " home " + row.home);
        ScopedEnvironmentVariable variable(row.variable, row.value);
        ScopedEnvironmentVariable home("HOME", row.home);
        EXPECT_EQ(row.rule(), row.expected);
    }
}

TEST(HomeFolder, TheHomeIsAnAbsoluteHOMEWithoutItsTrailingSlash) {
    for (const auto& [value, expected] : {std::pair{"/home/u", "/home/u"}, {"/home/u/", "/home/u"}, {"/", "/"}}) {
        ScopedEnvironmentVariable home("HOME", value);
        EXPECT_EQ(homeFolder(), expected) << value;
    }
}

}  // namespace
