/*
 * Covers the path from desktop entry files to the command that opens a system monitor. Entry text
 * is parsed into lists, an Exec line is split into arguments, and an index built over a fixture
 * tree is searched for the entry that best suits the current desktops. The choice needs both the
 * index and the root, because an entry counts only if its program can be run there.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Heltor/Platform/DesktopEntries.h"
#include "Heltor/Platform/SystemMonitorApp.h"
#include "support/FixtureTree.h"

using namespace heltor;
using namespace heltor::testing;

TEST(SystemMonitorApp, ListsAndExecLinesAsArgumentVectors) {
    const auto e = parseDesktopEntry(
        "[Desktop Entry]\nType=Application\nName=Monitor\nExec=m\nCategories=GNOME;GTK;System;Monitor;\n"
        "OnlyShowIn=GNOME;Unity;\nNotShowIn=KDE\nKeywords=a\\;b;c;\n",
        "");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->categories, (std::vector<std::string>{"GNOME", "GTK", "System", "Monitor"}));
    EXPECT_EQ(e->onlyShowIn, (std::vector<std::string>{"GNOME", "Unity"}));
    EXPECT_EQ(e->notShowIn, (std::vector<std::string>{"KDE"}));
    // An escaped semicolon belongs to the item and an empty item is dropped, so A\;B;;C gives two
    // items, not three.
    EXPECT_EQ(parseDesktopEntry("[Desktop Entry]\nType=Application\nName=x\nCategories=A\\;B;;C\n", "")->categories,
              (std::vector<std::string>{"A;B", "C"}));

    struct Row {
        const char* exec;
        std::vector<std::string> arguments;
    };
    // %c becomes the entry's name, %k its path and %% a percent sign, while the other field codes
    // used here vanish. An argument that was nothing but such a code leaves no empty string
    // behind, yet the literal --icon before %i stays.
    const Row rows[] = {
        {"gnome-system-monitor", {"gnome-system-monitor"}},
        {"plasma-systemmonitor %U", {"plasma-systemmonitor"}},
        {"app --name=%c --file %k --icon %i %f %F %u %d %D %n %N %v %m", {"app", "--name=Monitor", "--file", "/a/m.desktop", "--icon"}},
        {"\"/opt/My Monitor/run\" \"two words\" 100%%", {"/opt/My Monitor/run", "two words", "100%"}},
        // Shell syntax is only words here: nothing is expanded or run.
        {"sh -c \"echo \\$HOME; rm -rf x\" $(id) `id` ; |", {"sh", "-c", "echo $HOME; rm -rf x", "$(id)", "`id`", ";", "|"}},
        {"   ", {}},
        {"%U", {}},
    };
    for (const Row& r : rows) EXPECT_EQ(execArguments(r.exec, "Monitor", "/a/m.desktop"), r.arguments) << r.exec;
    EXPECT_EQ(currentDesktops("ubuntu:GNOME"), (std::vector<std::string>{"ubuntu", "GNOME"}));
    // Empty parts between colons are skipped, so stray separators do not produce a nameless
    // desktop.
    EXPECT_EQ(currentDesktops("::KDE:"), (std::vector<std::string>{"KDE"}));
    EXPECT_TRUE(currentDesktops(nullptr).empty());
}

TEST(SystemMonitorApp, TheDesktopsOwnInstalledMonitorIsChosen) {
    FixtureTree tree;
    const auto program = [&](const std::string& path) {
        tree.write(path, "#!/bin/sh\n");
        ::chmod(tree.path(path).c_str(), 0755);
    };
    // The id doubles as file name and Name, which lets the expectations below identify an entry by
    // its id alone.
    const auto entry = [&](const std::string& id, const std::string& exec, const std::string& extra) {
        tree.write("/usr/share/applications/" + id + ".desktop",
                   "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec + "\n" + extra);
    };
    for (const char* p : {"/usr/bin/gnome-system-monitor", "/usr/bin/plasma-systemmonitor", "/usr/bin/xfce4-taskmanager",
                          "/usr/bin/htop", "/usr/bin/hidden-monitor", "/opt/vexlor/VexlorApp", "/usr/bin/editor"}) {
        program(p);
    }
    // Written without the chmod that program() applies, so the file exists but is not meant to be
    // runnable.
    tree.write("/usr/bin/not-executable", "");
    // Its categories name GNOME but it is shown only on KDE, so the GNOME rows would fail if
    // categories outweighed OnlyShowIn.
    entry("gnome-system-monitor-kde", "gnome-system-monitor", "Categories=GNOME;GTK;System;Monitor;\nOnlyShowIn=KDE;\n");
    entry("org.gnome.SystemMonitor", "gnome-system-monitor", "Categories=GNOME;GTK;System;Monitor;\n");
    entry("org.kde.plasma-systemmonitor", "plasma-systemmonitor %U", "Categories=Qt;KDE;System;Monitor;\nOnlyShowIn=KDE;\n");
    entry("xfce4-taskmanager", "xfce4-taskmanager", "Categories=System;Utility;Core;GTK;Monitor;X-XFCE;\n");
    entry("htop", "htop", "Categories=ConsoleOnly;System;Monitor;\nTerminal=true\n");
    entry("hidden", "hidden-monitor", "Categories=System;Monitor;\nNoDisplay=true\n");
    entry("gone", "gone-monitor", "Categories=System;Monitor;\n");
    // The program in Exec does exist; only the missing TryExec program rules this entry out.
    entry("tried", "editor", "Categories=System;Monitor;\nTryExec=missing-monitor\n");
    entry("plain-file", "not-executable", "Categories=System;Monitor;\n");
    entry("com.korvadesh.Vexlor", "/opt/vexlor/VexlorApp", "Categories=System;Monitor;\n");
    // Runnable and visible, but without the Monitor category, so it is not a candidate even when
    // nothing else is left.
    entry("editor", "editor %F", "Categories=Utility;TextEditor;\n");
    entry("not-on-gnome", "editor", "Categories=System;Monitor;\nNotShowIn=GNOME;\n");
    // Has to come after the last entry is written, since adding a file renews its directory's
    // modification time. The removals further down then give the applications directory a clearly
    // newer time.
    for (const auto& dir : {"/usr/share/applications", "/usr/share"}) {
        std::filesystem::last_write_time(tree.path(dir), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    const auto root = tree.root();
    const auto index = DesktopEntryIndex::build(*root, XDGDataDirs{"", {"/usr/share"}}, "", {"/usr/bin"});

    struct Row {
        std::vector<std::string> desktops;
        std::optional<std::string> chosen;
    };
    // On LXQt three entries remain, and not-on-gnome sorts before org.gnome.SystemMonitor and
    // xfce4-taskmanager. On KDE two entries are limited to that desktop, and the one starting with
    // "gnome" sorts before the one starting with "org".
    const Row rows[] = {
        {{"GNOME"}, "org.gnome.SystemMonitor"},        // its categories name the desktop
        {{"ubuntu", "GNOME"}, "org.gnome.SystemMonitor"},
        {{"KDE"}, "gnome-system-monitor-kde"},         // shown only there, and chosen there first
        {{"XFCE"}, "xfce4-taskmanager"},               // X-XFCE
        {{"LXQt"}, "not-on-gnome"},                    // none made for it: the lowest id
        {{}, "not-on-gnome"},                          // no desktop known: entries limited to some are left out
    };
    for (const Row& r : rows) {
        // The second list names our own program. Its entry has the lowest id of the monitors, so
        // without this exclusion it would win the LXQt row.
        SystemMonitorCriteria criteria{r.desktops, {"/opt/vexlor/VexlorApp"}, {"/usr/bin"}};
        const auto found = chooseSystemMonitor(*index, *root, criteria);
        ASSERT_TRUE(found) << r.desktops.size();
        EXPECT_EQ(found->id, r.chosen) << (r.desktops.empty() ? "" : r.desktops.back());
    }
    SystemMonitorCriteria gnome{{"GNOME"}, {"/opt/vexlor/VexlorApp"}, {"/usr/bin"}};
    // The bare name in Exec comes back as a full path, found through the /usr/bin search
    // directory.
    EXPECT_EQ(chooseSystemMonitor(*index, *root, gnome)->command, (std::vector<std::string>{"/usr/bin/gnome-system-monitor"}));
    // Nothing is excluded as ours here, yet plasma is still expected: an entry made for the
    // desktop beats a lower id.
    SystemMonitorCriteria kde{{"KDE"}, {}, {"/usr/bin"}};
    // This entry won the KDE row above, so it has to go before plasma can be chosen. A new index
    // is then built from the changed directory.
    tree.remove("/usr/share/applications/gnome-system-monitor-kde.desktop");
    const auto fresh = DesktopEntryIndex::build(*root, XDGDataDirs{"", {"/usr/share"}}, "", {"/usr/bin"});
    const auto plasma = chooseSystemMonitor(*fresh, *root, kde);
    EXPECT_EQ(plasma->command, (std::vector<std::string>{"/usr/bin/plasma-systemmonitor"})) << "%U dropped";

    // Without the desktops' own monitors only entries that cannot be opened are left: none.
    for (const char* id : {"org.gnome.SystemMonitor", "org.kde.plasma-systemmonitor", "xfce4-taskmanager", "not-on-gnome"}) {
        tree.remove(std::string("/usr/share/applications/") + id + ".desktop");
    }
    const auto rest = DesktopEntryIndex::build(*root, XDGDataDirs{"", {"/usr/share"}}, "", {"/usr/bin"});
    // Tried with a known desktop and with none, as neither case may fall back to an unusable
    // entry.
    for (const auto& desktops : {std::vector<std::string>{"GNOME"}, std::vector<std::string>{}}) {
        SystemMonitorCriteria criteria{desktops, {"/opt/vexlor/VexlorApp"}, {"/usr/bin"}};
        EXPECT_FALSE(chooseSystemMonitor(*rest, *root, criteria)) << "terminal, hidden, missing, untried, not executable, ours";
    }
}
