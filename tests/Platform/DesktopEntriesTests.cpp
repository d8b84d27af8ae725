/*
 * Checks the pieces that tie a running process to an installed application. Unit names and cgroup
 * text yield an application id, desktop entry files yield names and command lines, and an index
 * built over them answers by id or by executable path. Exec lines are tested in both directions,
 * read into arguments and written from them, and two tests cover the home folder and the
 * shortening of paths below it. Most tests are tables of input and expected result; the index
 * works on a temporary tree, while homeFolder depends on the environment of the test process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Heltor/Platform/DesktopEntries.h"
#include "Heltor/Platform/HomeFolder.h"
#include "support/FixtureTree.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;
using heltor::testing::FixtureTree;

// A unit name gives two guesses at the id, without and with the launcher's prefix. In
// app-gnome-firefox\x2desr-1234.scope the number at the end is dropped and the rest is split at
// the first plain "-", giving gnome and firefox\x2desr. Only then may \x2d become "-", or the
// split could fall inside an id. The results are firefox-esr and gnome-firefox-esr.
TEST(DesktopEntries, AppUnitNames) {
    struct Row { const char* unit; std::optional<std::string> appID; std::string fullID; };
    // For a snap unit the first guess joins snap and application with "_", the form of the entry
    // id spotify_spotify in the index test, and the second is the snap's name alone. Names that
    // leave no id once prefix and suffix are gone, such as app-.scope, give no result.
    const Row rows[] = {
        {"app-firefox-1234.scope", "firefox", "firefox"},
        {"app-gnome-firefox\\x2desr-1234.scope", "firefox-esr", "gnome-firefox-esr"},
        {"app-org.kde.konsole@abc.service", "org.kde.konsole", "org.kde.konsole"},
        {"app-gnome-org.gnome.Evolution\\x2dalarm\\x2dnotify.service", "org.gnome.Evolution-alarm-notify",
         "gnome-org.gnome.Evolution-alarm-notify"},
        {"app-flatpak-org.mozilla.firefox-12345.scope", "org.mozilla.firefox", "flatpak-org.mozilla.firefox"},
        {"snap.firefox.firefox-2f3c1b4a-6d2e-4f67-a5b3-0f1e2d3c4b5a.scope", "firefox_firefox", "firefox"},
        {"snap.my-tool.my-app-2f3c1b4a-6d2e-4f67-a5b3-0f1e2d3c4b5a.scope", "my-tool_my-app", "my-tool"},
        // An id written without its escape: the launcher ends at the first "-"; the whole
        // remainder is the second guess.
        {"app-google-chrome-99.scope", "chrome", "google-chrome"},
        {"session-2.scope", std::nullopt, ""},
        {"app.slice", std::nullopt, ""},
        {"app-.scope", std::nullopt, ""},
        {"app-gnome-.service", std::nullopt, ""},
        {"snap.firefox-1.scope", std::nullopt, ""},
        {"user@1000.service", std::nullopt, ""},
    };
    for (const auto& r : rows) {
        const auto u = parseAppUnitName(r.unit);
        ASSERT_EQ(u.has_value(), r.appID.has_value()) << r.unit;
        // A row that expects no result ends here; there are no fields to compare.
        if (!u) continue;
        EXPECT_EQ(u->unit, r.unit);
        EXPECT_EQ(u->appID, *r.appID) << r.unit;
        EXPECT_EQ(u->fullID, r.fullID) << r.unit;
    }
}

TEST(DesktopEntries, AppUnitOfACgroup) {
    const std::string session = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
    EXPECT_EQ(parseAppUnitFromCgroup(session + "app-gnome-firefox\\x2desr-1234.scope\n")->appID, "firefox-esr");
    // With several hierarchies listed, the unit comes from the 0:: line. It need not be the last
    // part of the path: the process here sits in a group below its unit.
    EXPECT_EQ(parseAppUnitFromCgroup("12:pids:/user.slice\n1:name=systemd:/x\n" + session + "app-org.kde.konsole@x.service/tab-2\n")
                  ->appID,
              "org.kde.konsole");
    // Lying in app.slice is not enough; the unit's own name has to follow the application pattern.
    EXPECT_FALSE(parseAppUnitFromCgroup(session + "vte-spawn-0f1e2d3c.scope\n"));
    EXPECT_FALSE(parseAppUnitFromCgroup("0::/system.slice/sshd.service\n"));
    EXPECT_FALSE(parseAppUnitFromCgroup("0::/\n"));  // a container without systemd
    EXPECT_FALSE(parseAppUnitFromCgroup(""));
}

TEST(DesktopEntries, ServicesOfTheUsersServiceManager) {
    const std::string manager = "0::/user.slice/user-1000.slice/user@1000.service/";
    struct Case {
        std::string cgroup;
        bool service;
    };
    const Case cases[] = {
        {manager + "init.scope\n", true},  // systemd --user
        {manager + "session.slice/pipewire.service\n", true},
        {manager + "app.slice/dbus.service\n", true},
        {"1:name=systemd:/x\n" + manager + "session.slice/org.gnome.Shell@wayland.service/sub\n", true},
        {manager + "app.slice/app-gnome-firefox\\x2desr-1234.scope\n", false},  // apps are apps
        {manager + "app.slice/app-org.kde.konsole@x.service/tab-2\n", false},
        {manager + "app.slice/app-org.gnome.Terminal.slice/vte-spawn-0f1e.scope\n", false},  // a terminal's shell
        {"0::/user.slice/user-1000.slice/session-2.scope\n", false},  // a login
        {"0::/system.slice/sshd.service\n", false},  // the system's, not the session's
        {manager + "\n", false},
        {"0::/\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isUserServiceCgroup(c.cgroup), c.service) << c.cgroup;
}

TEST(DesktopEntries, EntryFields) {
    const std::string text =
        "# comment\n[Desktop Entry]\nType=Application\nName=Files\nName[de]=Dateien\nName[de_DE]=Dateien (DE)\n"
        "Name[fr]=Fichiers\nExec=env GTK_THEME=x nautilus --new-window %U\nTryExec=nautilus\nNoDisplay=true\n"
        "Terminal = false\n\n[Desktop Action new-window]\nName=New Window\nExec=other\n";
    // The encoding after the dot plays no part in the choice. Name[de_DE] matches language and
    // country and so wins over Name[de], though both are present.
    const auto e = parseDesktopEntry(text, "de_DE.UTF-8");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "Dateien (DE)");
    // The Exec of the Desktop Action group further down must not replace this one.
    EXPECT_EQ(e->exec, "env GTK_THEME=x nautilus --new-window %U");
    EXPECT_EQ(e->tryExec, "nautilus");
    EXPECT_TRUE(e->noDisplay);
    EXPECT_FALSE(e->terminal);
    // There is no Name[de_AT], so the language alone decides. The encoding and the @euro modifier
    // are ignored.
    EXPECT_EQ(parseDesktopEntry(text, "de_AT.UTF-8@euro")->name, "Dateien");
    EXPECT_EQ(parseDesktopEntry(text, "C")->name, "Files");
    EXPECT_EQ(parseDesktopEntry(text, "")->name, "Files");

    // None of these three is an application's entry: one has another type, one lacks the Desktop
    // Entry group, and one has its keys before any group.
    EXPECT_FALSE(parseDesktopEntry("[Desktop Entry]\nType=Link\nName=x\n", ""));
    EXPECT_FALSE(parseDesktopEntry("[Other]\nType=Application\n", ""));
    EXPECT_FALSE(parseDesktopEntry("Type=Application\nName=x\n", ""));
    EXPECT_TRUE(parseDesktopEntry("[Desktop Entry]\nType=Application\nName=x\nHidden=true\n", "")->hidden);
    // A deleted entry of no type still hides its id; its name is repaired like any other.
    const auto deleted = parseDesktopEntry("[Desktop Entry]\nHidden=true\nName=New\xc6\n", "");
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted->hidden);
    // The byte C6 opens a two-byte UTF-8 sequence that never continues, so it is replaced by
    // U+FFFD, written here as EF BF BD.
    EXPECT_EQ(deleted->name, "New\xEF\xBF\xBD");
    // In the file the value reads a\sb\\c and a stray byte: \s becomes a space, the doubled
    // backslash a single one, and the byte FF, which UTF-8 never uses, U+FFFD.
    EXPECT_EQ(parseDesktopEntry("[Desktop Entry]\nType=Application\nName=a\\sb\\\\c\xff\n", "")->name,
              "a b\\c\xEF\xBF\xBD");
}

TEST(DesktopEntries, ExecPrograms) {
    struct Row { const char* exec; std::optional<std::string> program; };
    // A leading env is skipped together with its options and assignments. In the third row -u
    // takes VAR as its operand, so the program is prog and not VAR. When nothing follows the
    // assignments there is no program.
    const Row rows[] = {
        {"firefox-esr %u", "firefox-esr"},
        {"env FOO=1 BAR=2 /opt/x/bin/x %U", "/opt/x/bin/x"},
        {"/usr/bin/env -u VAR prog --flag", "prog"},
        {"\"/opt/My App/app\" --flag", "/opt/My App/app"},
        {"\"/opt/a\\\"b/app\"", "/opt/a\"b/app"},
        {"  ", std::nullopt},
        {"env A=1", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(execProgram(r.exec), r.program) << r.exec;
    // "%%" is a literal percent sign, in the program's name too.
    EXPECT_EQ(execProgram("\"/opt/100%% done/app\" %F"), "/opt/100% done/app");

    // A version suffix does not hide an interpreter: python3.11 and ruby3.1 count just as python
    // does.
    for (const char* p : {"sh", "bash", "env", "python3", "python3.11", "python", "perl", "ruby3.1", "node", "java",
                          "flatpak", "snap", "gio", "xdg-open"}) {
        EXPECT_TRUE(isLauncherOrInterpreter(p)) << p;
    }
    // The whole name has to match. python-app and nodepad merely begin like interpreters, and
    // treating them as such would cost those applications their match.
    for (const char* p : {"firefox", "python-app", "nodepad", "code", "chrome"}) EXPECT_FALSE(isLauncherOrInterpreter(p)) << p;
}

TEST(DesktopEntries, IndexOfInstalledApps) {
    FixtureTree tree;
    // The extra text lands in the same group, after Exec, so it has to consist of complete key
    // lines.
    const auto entry = [](const std::string& name, const std::string& exec, const std::string& extra = "") {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
    };
    // The entry's Exec says only firefox-esr, while a running process reports the file behind the
    // link. The index has to search the program folder and follow the link to bring the two
    // together.
    tree.write("/usr/lib/firefox-esr/firefox-esr", "");
    tree.link("/usr/bin/firefox-esr", "../lib/firefox-esr/firefox-esr");
    tree.write("/usr/bin/python3.11", "");
    tree.link("/usr/bin/python3", "python3.11");
    tree.write("/usr/bin/htop", "");
    tree.write("/opt/google/chrome/google-chrome", "");
    tree.write("/usr/share/applications/firefox-esr.desktop", entry("Firefox ESR", "firefox-esr %u"));
    tree.write("/usr/share/applications/google-chrome.desktop", entry("Google Chrome", "/opt/google/chrome/google-chrome %U"));
    // The program of this entry is the interpreter, so indexing it plainly would turn every Python
    // process into Tool.
    tree.write("/usr/share/applications/tool.desktop", entry("Tool", "python3 /opt/tool/tool.py"));
    tree.write("/usr/share/applications/htop.desktop", entry("Htop", "htop", "Terminal=true\n"));
    tree.write("/usr/share/applications/kde4/okular.desktop", entry("Okular", "okular"));
    tree.write("/usr/share/applications/spotify_spotify.desktop", entry("Spotify", "env A=1 /snap/bin/spotify %U"));
    tree.write("/usr/share/applications/mimeinfo.cache", "");
    // The user's own entry of the same id comes first; a deleted one hides the system's.
    tree.write("/home/u/.local/share/applications/firefox-esr.desktop", entry("My Firefox", "firefox-esr"));
    tree.write("/home/u/.local/share/applications/htop.desktop", "[Desktop Entry]\nHidden=true\n");

    // The user's folder comes before the system's. /usr/local/share has no applications folder
    // yet, which matters for the staleness check further down.
    const XDGDataDirs dirs{"/home/u/.local/share", {"/usr/local/share", "/usr/share"}};
    const auto root = tree.root();
    // Folders changed just before a build are read again at the next check: age them first.
    const auto age = [&] {
        for (const char* d : {"/usr/share/applications", "/usr/share/applications/kde4", "/usr/local/share/applications",
                              "/home/u/.local/share/applications"}) {
            // The folder under /usr/local/share is missing at the first call, and last_write_time
            // throws for a missing path.
            if (std::filesystem::exists(tree.path(d))) {
                std::filesystem::last_write_time(tree.path(d), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
            }
        }
    };
    auto index = DesktopEntryIndex::build(*root, dirs, "", {"/usr/bin"});
    // The folders were written moments ago, so even an index built after the last change does not
    // count as current yet.
    EXPECT_FALSE(index->isCurrent(*root));
    age();
    index = DesktopEntryIndex::build(*root, dirs, "", {"/usr/bin"});
    // The system folder holds six entries. The user's firefox-esr shares an id with one of them
    // and adds none, and the hidden htop takes one away, which leaves five. mimeinfo.cache is no
    // entry.
    EXPECT_EQ(index->size(), 5u);
    EXPECT_EQ(index->entry("firefox-esr")->name, "My Firefox");
    EXPECT_EQ(index->entry("firefox-esr")->path, "/home/u/.local/share/applications/firefox-esr.desktop");
    EXPECT_FALSE(index->entry("htop"));
    // The id of an entry in a subfolder joins folder and file name with "-".
    EXPECT_EQ(index->entry("kde4-okular")->name, "Okular");

    // Exec firefox-esr leads to /usr/bin/firefox-esr, and the link there to this very path.
    EXPECT_EQ(index->appForExecutable("/usr/lib/firefox-esr/firefox-esr")->id, "firefox-esr");
    EXPECT_EQ(index->appForExecutable("/opt/google/chrome/chrome")->id, "google-chrome");  // same install folder
    // Neither this file nor /snap/bin/spotify exists in the tree, so the match rests on names
    // alone. The revision, 72 here, must not matter.
    EXPECT_EQ(index->appForExecutable("/snap/spotify/72/usr/share/spotify/spotify")->id, "spotify_spotify");
    EXPECT_FALSE(index->appForExecutable("/usr/bin/python3.11"));  // an interpreter is nobody's app
    // The user's deleted entry also takes away the match by executable, not just the one by id.
    EXPECT_FALSE(index->appForExecutable("/usr/bin/htop"));
    // /opt/tools only looks like /opt/tool, where the Tool entry has its script. A similar folder
    // name or an equal program name is no match.
    EXPECT_FALSE(index->appForExecutable("/opt/tools/bin/tool"));

    EXPECT_TRUE(index->isCurrent(*root));
    // This creates a folder that was missing at the build, so the index has to notice missing
    // folders that appear as well as known ones that change.
    tree.write("/usr/local/share/applications/new.desktop", entry("New", "new"));
    EXPECT_FALSE(index->isCurrent(*root));
    age();
    index = DesktopEntryIndex::build(*root, dirs, "", {"/usr/bin"});
    EXPECT_TRUE(index->isCurrent(*root));
    // The new file moves the folder's modification time from an hour ago to now, which is what
    // gives the change away.
    tree.write("/usr/share/applications/other.desktop", entry("Other", "other"));
    EXPECT_FALSE(index->isCurrent(*root));

    // Paths are resolved inside the fixture tree and come back without its temporary prefix, as
    // they would read on a real system.
    EXPECT_EQ(root->realPath("/usr/bin/python3"), "/usr/bin/python3.11");
    EXPECT_EQ(root->realPath("/usr/bin/../bin/./firefox-esr"), "/usr/lib/firefox-esr/firefox-esr");
    EXPECT_FALSE(root->realPath("/usr/bin/missing"));
    // A link to itself has to end without a result instead of being followed for ever.
    tree.link("/usr/bin/loop", "loop");
    EXPECT_FALSE(root->realPath("/usr/bin/loop"));
}

TEST(DesktopEntries, HomeFolderShortening) {
    struct Row { const char* path; const char* home; const char* shown; bool under; };
    // The two functions differ for the home folder itself: it is shown as "~" but is not under
    // home, since only what lies below it counts.
    const Row rows[] = {
        {"/home/alice/src/app", "/home/alice", "~/src/app", true},
        {"/home/alice", "/home/alice", "~", false},
        {"/home/alice/src", "/home/al", "/home/alice/src", false},  // not a folder of /home/al
        {"/srv/app", "/home/alice", "/srv/app", false},
        {"/home/alice/src", "/", "/home/alice/src", false},  // a home of "/" holds nothing
        {"/home/alice/src", "", "/home/alice/src", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(abbreviateHome(r.path, r.home), r.shown) << r.path << " " << r.home;
        EXPECT_EQ(isUnderHome(r.path, r.home), r.under) << r.path << " " << r.home;
    }
    // This reads the real environment of the test run, so only the form of the result can be
    // checked: not empty, and with a trailing slash only if it is "/" itself.
    const std::string home = homeFolder();
    EXPECT_FALSE(home.empty());
    EXPECT_TRUE(home == "/" || home.back() != '/');
}

// $HOME wins over the password entry whenever it is an absolute path, as it does for the shell,
// Qt and GLib; the entry counts only when $HOME cannot be used.
TEST(DesktopEntries, HomeFolderFollowsHOME) {
    // What the password entry says differs between machines, so it is read first with HOME unset
    // and then serves as the expected value wherever HOME is unusable.
    std::string entry;
    {
        heltor::testing::ScopedEnvironmentVariable unset("HOME", nullptr);
        entry = homeFolder();
    }
    ASSERT_FALSE(entry.empty());
    struct Row { const char* value; std::string home; };
    const Row rows[] = {
        {"/srv/elsewhere", "/srv/elsewhere"},
        {"/srv/elsewhere//", "/srv/elsewhere"},
        {"/", "/"},
        {"", entry},
        {"relative/home", entry},
    };
    // Trailing slashes are dropped from a usable value, except that "/" stays as it is. An empty
    // or relative value falls back to the entry.
    for (const auto& r : rows) {
        heltor::testing::ScopedEnvironmentVariable home("HOME", r.value);
        EXPECT_EQ(homeFolder(), r.home) << r.value;
    }
}
TEST(DesktopEntries, ExecArgumentsFollowTheQuotingAndFieldCodeRules) {
    using Args = std::vector<std::string>;
    struct Row { const char* exec; Args arguments; };
    // An argument made up only of field codes disappears, as %f%u does, whereas --file=%f keeps
    // its text and loses the code. A quoted empty argument stays. "%%" is consumed as a pair, so
    // %%U gives the text %U and not a field code. A quote left open runs to the end of the line.
    const Row rows[] = {
        {"app --flag %U", {"app", "--flag"}},
        {"app %f%u %i %c %k", {"app"}},
        {"app --file=%f --done", {"app", "--file=", "--done"}},
        {"app 100%% %%U", {"app", "100%", "%U"}},
        {"\"/a b/c\" \"x\\\"y\" \"\\$HOME\" \"\\`t\\`\" \"a\\\\b\"", {"/a b/c", "x\"y", "$HOME", "`t`", "a\\b"}},
        // Inside quotes a backslash escapes only the four characters; another stays as written.
        {"\"a\\nb\" \"50%%\"", {"a\\nb", "50%"}},
        {"app \"\" end", {"app", "", "end"}},
        {"  app\targ\n ", {"app", "arg"}},
        {"\"open to the end", {"open to the end"}},
        {"", {}},
    };
    for (const auto& r : rows) EXPECT_EQ(execArguments(r.exec), r.arguments) << r.exec;
}

// Two layers of escaping are written and then undone in reverse order: execLine quotes for the
// command line, and escapeDesktopValue protects the result as a value in the file. Reading,
// parseDesktopEntry halves doubled backslashes and execArguments does so again inside quotes, so
// one backslash in a quoted argument takes four in the file.
TEST(DesktopEntries, AnExecLineWrittenForArgumentsReadsBackAsExactlyThem) {
    const std::vector<std::vector<std::string>> lines = {
        {"/usr/bin/Vexlor", "--launched-at-login"},
        {"/home/al/My Apps/Vexlor", "--launched-at-login"},
        {"/opt/\"quoted\" 'single'/Vexlor", "-x"},
        {"/opt/$HOME and `date` $(id)/Vexlor", "--launched-at-login"},
        {"/opt/100% %U %f %%/Vexlor", "%"},
        {"/opt/back\\slash\\/Vexlor", "\\"},
        {"/opt/tab\tand\nnewline/Vexlor", ""},
        {"/opt/caf\xc3\xa9 \xe2\x86\x92/Vexlor"},
    };
    for (const auto& arguments : lines) {
        // The path with a newline in it tests the outer layer: written raw, it would end the Exec
        // line early and the rest would be read as another line.
        const std::string file = "[Desktop Entry]\nType=Application\nName=x\nExec=" +
                                 escapeDesktopValue(execLine(arguments)) + "\n";
        const auto entry = parseDesktopEntry(file, "");
        ASSERT_TRUE(entry && entry->exec) << file;
        EXPECT_EQ(execArguments(*entry->exec), arguments) << file;
        // The program comes out whole too, with its spaces, quotes and percent signs, because it
        // is unescaped like any other argument.
        EXPECT_EQ(execProgram(*entry->exec), arguments.front()) << file;
    }
}

TEST(DesktopEntries, AutostartSwitchIsRead) {
    // Without the key the entry counts as switched on; the second entry is off because it says
    // false outright.
    const auto on = parseDesktopEntry("[Desktop Entry]\nType=Application\nName=x\n", "");
    const auto off = parseDesktopEntry("[Desktop Entry]\nType=Application\nName=x\nX-GNOME-Autostart-enabled=false\n", "");
    ASSERT_TRUE(on && off);
    EXPECT_TRUE(on->autostartEnabled);
    EXPECT_FALSE(off->autostartEnabled);
}
