/*
 * Checks where Vexlor's folders and files end up for different values of HOME, the XDG variables
 * and CARGO_HOME. The first test calls the folder functions directly, the second goes through the
 * settings store, the login item and the developer caches, and the last looks at the home folder
 * alone. The first two run tables of cases, setting the variables for one row before asking for
 * its paths. Environment and working folder belong to the whole process, so these tests must not
 * run side by side in threads.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/HomeFolder.h"
#include "Heltor/Platform/LoginItem.h"
#include "Heltor/Platform/QSettingsStore.h"
#include "Heltor/Services/Health/DeveloperCaches.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;
using heltor::testing::ScopedEnvironmentVariable;

namespace {

// Each folder's fallback order: its XDG variable when absolute, else its place under the home
// folder; a relative or empty variable counts as unset. A null value unsets the variable.
TEST(HomeFolder, EachFolderKeepsItsOwnFallbackOrder) {
    // The expected value is optional because the runtime folder may have no answer at all. That
    // differs from an empty string, which the data folder gives for a home of "/" or none.
    struct Row {
        const char* folder;
        std::function<std::optional<std::string>()> rule;
        const char* variable;
        const char* value;
        const char* home;
        std::optional<std::string> expected;
    };
    // Gives functions that return a plain string the optional result that rule needs;
    // runtimeFolder fits as it stands.
    const auto text = [](std::string (*f)()) { return [f]() -> std::optional<std::string> { return f(); }; };
    // dataHome takes its home as an argument, so the HOME of these rows does not decide the
    // result: data("/") expects an empty string although HOME is /home/u. The pointer is captured
    // as it is, so pass string literals.
    const auto data = [](const char* home) {
        return [home]() -> std::optional<std::string> { return dataHome(home); };
    };
    // Trailing slashes must not double up: "/home/u//" gives /home/u/.local/share/Vexlor, and "/"
    // gives /.cache. The runtime folder is the one without a place under the home folder, so a
    // relative, empty or unset variable leaves it without a value.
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
        {"cache", text(cacheHome), "XDG_CACHE_HOME", nullptr, "/", "/.cache"},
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
        // A null value is replaced before it is added to the text, since a string cannot be built
        // from a null pointer.
        SCOPED_TRACE(std::string(row.folder) + " " + (row.value ? row.value : "(unset)") + " home " + row.home);
        ScopedEnvironmentVariable variable(row.variable, row.value);
        ScopedEnvironmentVariable home("HOME", row.home);
        // The table holds functions rather than results, so the folder is worked out here, after
        // both variables have been set.
        EXPECT_EQ(row.rule(), row.expected);
    }
}

// Runs a test from another working folder, where a relative path would land.
class ScopedWorkingFolder {
public:
    // The current folder is noted before the change. If the change fails, previous_ is emptied,
    // which tells the destructor that there is nothing to go back to.
    explicit ScopedWorkingFolder(const std::string& folder) : previous_(QDir::currentPath().toStdString()) {
        if (::chdir(folder.c_str()) != 0) previous_.clear();
    }
    ~ScopedWorkingFolder() {
        if (!previous_.empty()) [[maybe_unused]] const int ignored = ::chdir(previous_.c_str());
    }
    // A copy would change the working folder back a second time.
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::string previous_;
};

TEST(HomeFolder, EveryFileVexlorKeepsTakesItsFolderFromTheOneRule) {
    // The settings and the desktop widgets' places followed Qt's rule: with XDG_CONFIG_HOME=rel/cfg
    // they landed in ./rel/cfg, another file for each folder Vexlor was started from, while the
    // autostart entry went to ~/.config/autostart. A relative variable now counts nowhere.
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
    const std::string home = root + "/home";
    const std::string started = root + "/started";
    // The started folder must exist, or the change of working folder below would fail and the
    // check for stray files would look at a folder nobody ran in.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home)) && QDir().mkpath(QString::fromStdString(started)));
    struct Row {
        const char* configHome;  // the variables, null for unset
        const char* configDirs;
        const char* cacheHome;
        const char* dataHome;
        const char* cargoHome;
        std::string expectedConfig;  // the folders expected
        std::vector<std::string> expectedDirs;
        std::string expectedCache;
        std::string expectedData;
        std::string expectedCargo;
    };
    // The second row keeps a pointer into this string, so it must outlive the table and stay
    // unchanged.
    const std::string absolute = root + "/cfg";
    // The second row's XDG_CONFIG_DIRS splits at the colons into /etc/one, rel/two, an empty entry
    // and /etc/three; the relative and the empty one drop out and two remain. When none remain, or
    // the variable is unset, /etc/xdg is expected.
    const Row rows[] = {
        {"rel/cfg", "rel/xdg", "rel/cache", "rel/data", "rel/cargo", home + "/.config", {"/etc/xdg"}, home + "/.cache",
         home + "/.local/share", home + "/.cargo"},
        {absolute.c_str(), "/etc/one:rel/two::/etc/three", "/c", "/d", "/cargo", absolute, {"/etc/one", "/etc/three"}, "/c",
         "/d", "/cargo"},
        {nullptr, nullptr, nullptr, nullptr, nullptr, home + "/.config", {"/etc/xdg"}, home + "/.cache",
         home + "/.local/share", home + "/.cargo"},
        {"", "", "", "", "", home + "/.config", {"/etc/xdg"}, home + "/.cache", home + "/.local/share", home + "/.cargo"},
    };
    const ScopedEnvironmentVariable homeVariable("HOME", home.c_str());
    // Declared after tmp and so destroyed before it: the process has left the temporary folder by
    // the time that is removed.
    const ScopedWorkingFolder workingFolder(started);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("XDG_CONFIG_HOME ") + (row.configHome ? row.configHome : "(unset)") +
                     ", XDG_CONFIG_DIRS " + (row.configDirs ? row.configDirs : "(unset)"));
        const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", row.configHome);
        const ScopedEnvironmentVariable dirs("XDG_CONFIG_DIRS", row.configDirs);
        const ScopedEnvironmentVariable cache("XDG_CACHE_HOME", row.cacheHome);
        const ScopedEnvironmentVariable data("XDG_DATA_HOME", row.dataHome);
        const ScopedEnvironmentVariable cargo("CARGO_HOME", row.cargoHome);

        // The order is part of the check: the user's two files, then Vexlor/Vexlor.ini in each
        // shared folder, then Vexlor.ini in each. Two shared folders make six paths, which is why
        // there are two loops and not one. The front entry is the file the store is expected to
        // write below.
        std::vector<std::string> settings{row.expectedConfig + "/Vexlor/Vexlor.ini", row.expectedConfig + "/Vexlor.ini"};
        for (const auto& dir : row.expectedDirs) settings.push_back(dir + "/Vexlor/Vexlor.ini");
        for (const auto& dir : row.expectedDirs) settings.push_back(dir + "/Vexlor.ini");
        EXPECT_EQ(QSettingsStore::userFilePaths(), settings);
        EXPECT_EQ(QSettingsStore::userFile("HeltorWidgets"), row.expectedConfig + "/HeltorWidgets/HeltorWidgets.ini");
        EXPECT_EQ(LoginItem({configHome(), "/usr/bin/Vexlor", {}}).entryPath(),
                  row.expectedConfig + "/autostart/vexlor.desktop");
        const auto caches = developerCacheTable(DeveloperCacheLocations::current());
        // Stops the test on another size, as the indexes below could otherwise run past the end.
        // They also depend on the table's order, so moving an entry means changing them here.
        ASSERT_EQ(caches.size(), 5u);
        EXPECT_EQ(caches[0].second, row.expectedCache + "/pip");
        EXPECT_EQ(caches[3].second, row.expectedData + "/pnpm/store");
        EXPECT_EQ(caches[4].second, row.expectedCargo + "/registry/cache");
        EXPECT_EQ(DeveloperCacheLocations::current().trashFolder(), row.expectedData + "/Trash");

        // The store writes where it says, and nothing lands where Vexlor was started.
        {
            // The store is destroyed at the end of this block, before the file is looked for, so
            // the check does not depend on when an open store writes.
            QSettingsStore store;
            store.setValue("updateInterval", "3");
        }
        EXPECT_TRUE(QFile::exists(QString::fromStdString(settings.front())));
        // Hidden entries are listed too, so a stray dot file counts as well as a rel folder.
        // Joining the names shows in the failure message what was left behind.
        EXPECT_EQ(QDir(QString::fromStdString(started))
                      .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
                      .join(", ")
                      .toStdString(),
                  "");
        // Three of the four rows expect the same file under home/.config. If it were left in
        // place, a later row would find it even if its own store had written nothing there.
        QFile::remove(QString::fromStdString(settings.front()));
    }
}

// A home of "/" keeps its slash, because taking it away would leave an empty path.
TEST(HomeFolder, TheHomeIsAnAbsoluteHOMEWithoutItsTrailingSlash) {
    for (const auto& [value, expected] : {std::pair{"/home/u", "/home/u"}, {"/home/u/", "/home/u"}, {"/", "/"}}) {
        ScopedEnvironmentVariable home("HOME", value);
        EXPECT_EQ(homeFolder(), expected) << value;
    }
}

}  // namespace
