/*
 * Checks how processes are gathered into groups: installed apps, loose programs and the one system
 * group. Most tests fill a fake system with desktop entries and processes, scan it and compare
 * each group's id, kind and members. The evidence varies from test to test: the systemd unit, the
 * program's path, the parent and the user id. Two tests are about memory between passes, one in
 * the monitor and one in the grouper, and so must keep using the same object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ProcessScanSupport.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// The start of a cgroup v2 line for a unit in the session of user 1000; the unit's name is
// appended to it.
const std::string kSession = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";

// A process without an exe stands for one whose program path is unknown. An empty unit leaves the
// cgroup of the fake process as it was, and the memory sets the order of groups that use no CPU.
FakeProcess proc(int32_t pid, const std::string& comm, std::optional<std::string> exe, int32_t ppid = 1,
                 const std::string& unit = "", uint64_t memoryKB = 1000) {
    FakeProcess p;
    p.pid = pid;
    p.comm = comm;
    p.exe = std::move(exe);
    p.ppid = ppid;
    // Derived from the pid, so a process put again with the same pid keeps its start time and
    // remains the same process.
    p.startTicks = 1000 + static_cast<uint64_t>(pid);
    if (!unit.empty()) p.cgroup = kSession + unit + "\n";
    p.memory(memoryKB);
    return p;
}

std::set<int32_t> pids(const AppGroup& g) {
    std::set<int32_t> out;
    for (const auto& p : g.processes) out.insert(p.id);
    return out;
}

std::set<int32_t> mainPIDs(const AppGroup& g) {
    std::set<int32_t> out;
    for (const auto& p : g.processes) {
        if (p.isMain) out.insert(p.id);
    }
    return out;
}

}  // namespace

TEST(AppGrouping, OwnersFromAppUnitsDesktopEntriesAndParents) {
    ScanHarness h;
    h.install("/usr/share/applications/firefox-esr.desktop", "Firefox ESR", "firefox-esr %u");
    // The entry only names firefox-esr. The link in /usr/bin leads to the file in /usr/lib, which
    // is the path the running process reports.
    h.tree.write("/usr/lib/firefox-esr/firefox-esr", "");
    h.tree.link("/usr/bin/firefox-esr", "../lib/firefox-esr/firefox-esr");
    h.install("/usr/share/applications/org.kde.konsole.desktop", "Konsole", "konsole");
    h.install("/var/lib/flatpak/exports/share/applications/org.mozilla.firefox.desktop", "Firefox",
              "/usr/bin/flatpak run org.mozilla.firefox");
    // The command starts with env and an assignment, so its first word is not the program.
    h.install("/var/lib/snapd/desktop/applications/spotify_spotify.desktop", "Spotify", "env A=1 /snap/bin/spotify %U");
    // The entry starts google-chrome, but the process put below runs chrome from the same folder.
    // It must still be matched to this entry.
    h.install("/usr/share/applications/google-chrome.desktop", "Google Chrome", "/opt/google/chrome/google-chrome %U");
    h.tree.write("/opt/google/chrome/google-chrome", "");
    h.install("/usr/share/applications/tool.desktop", "Tool", "python3 /opt/tool/tool.py");

    // Apps started by the desktop, each in its unit.
    h.put(proc(200, "firefox-esr", "/usr/lib/firefox-esr/firefox-esr", 1, "app-gnome-firefox\\x2desr-1234.scope", 5000));
    // \x2d is systemd's escape for a hyphen, so the unit stands for firefox-esr. This process has
    // another name but shares the unit, and it is not the main one.
    h.put(proc(201, "Web Content", "/usr/lib/firefox-esr/firefox-esr", 200, "app-gnome-firefox\\x2desr-1234.scope"));
    h.put(proc(202, "firefox-esr", "/usr/lib/firefox-esr/firefox-esr"));  // outside the unit: by its program
    h.put(proc(300, "konsole", "/usr/bin/konsole", 1, "app-org.kde.konsole@abc.service", 4000));
    h.put(proc(301, "bash", "/usr/bin/bash", 300, "vte-spawn-1.scope"));  // a terminal's shell ...
    h.put(proc(302, "python3", "/usr/bin/python3.11", 301));                // ... and what it runs
    h.put(proc(400, "firefox", "/app/lib/firefox/firefox", 1, "app-flatpak-org.mozilla.firefox-55.scope", 3000));
    h.put(proc(500, "spotify", "/snap/spotify/72/usr/share/spotify/spotify", 1,
               "snap.spotify.spotify-2f3c1b4a-6d2e-4f67-a5b3-0f1e2d3c4b5a.scope", 2900));
    // No entry is installed for this one; the unit alone makes it an app, with the name taken from
    // the unit and no bundle path.
    h.put(proc(600, "mystery", "/home/u/bin/mystery", 1, "app-gnome-mystery-9.scope", 2800));
    // Without systemd's units: installed programs, loose programs and the system.
    h.put(proc(700, "chrome", "/opt/google/chrome/chrome", 1, "", 2700));
    // Lies in /opt/tools, not in the /opt/tool of the entry above. Its group id is "process:tool",
    // a prefix that keeps loose programs apart from an app with the id "tool".
    h.put(proc(701, "tool", "/opt/tools/bin/tool", 1, "", 2600));
    h.put(proc(702, "python3", "/usr/bin/python3.11"));  // a script: not the app of an entry running python3
    h.put(proc(705, "gvfsd", "/usr/libexec/gvfsd"));     // the user's, but a helper of the system
    auto sshd = proc(703, "sshd", "/usr/sbin/sshd");
    sshd.uid = 0;  // another user's daemon
    h.put(sshd);
    h.put(proc(704, "pathless", std::nullopt));

    const auto s = h.monitor().scan();
    struct Row {
        std::string id;
        std::string name;
        AppGroupKind kind;
        std::optional<std::string> bundlePath;
        std::set<int32_t> pids;
        std::set<int32_t> main;
    };
    // The groups recognised by a unit have one main process. Chrome, found by its program's path,
    // has none, and neither do the loose programs and the system.
    const Row rows[] = {
        {"firefox-esr", "Firefox ESR", AppGroupKind::app, "/usr/share/applications/firefox-esr.desktop", {200, 201, 202}, {200}},
        {"org.kde.konsole", "Konsole", AppGroupKind::app, "/usr/share/applications/org.kde.konsole.desktop", {300, 301, 302}, {300}},
        {"org.mozilla.firefox", "Firefox", AppGroupKind::app,
         "/var/lib/flatpak/exports/share/applications/org.mozilla.firefox.desktop", {400}, {400}},
        {"spotify_spotify", "Spotify", AppGroupKind::app,
         "/var/lib/snapd/desktop/applications/spotify_spotify.desktop", {500}, {500}},
        {"mystery", "mystery", AppGroupKind::app, std::nullopt, {600}, {600}},
        {"google-chrome", "Google Chrome", AppGroupKind::app, "/usr/share/applications/google-chrome.desktop", {700}, {}},
        {"process:tool", "tool", AppGroupKind::process, std::nullopt, {701}, {}},
        {"process:python3.11", "python3.11", AppGroupKind::process, std::nullopt, {702}, {}},
        {"macOS", "System", AppGroupKind::system, std::nullopt, {703, 704, 705}, {}},
    };
    // The sizes match and every row is looked up below, so a group that nobody expected cannot
    // slip through.
    ASSERT_EQ(s.appGroups.size(), std::size(rows));
    for (const auto& r : rows) {
        const AppGroup* g = findGroup(s, r.id);
        ASSERT_TRUE(g) << r.id;
        EXPECT_EQ(g->name, r.name) << r.id;
        EXPECT_EQ(g->kind, r.kind) << r.id;
        EXPECT_EQ(g->bundlePath, r.bundlePath) << r.id;
        EXPECT_EQ(pids(*g), r.pids) << r.id;
        EXPECT_EQ(mainPIDs(*g), r.main) << r.id;
        EXPECT_FALSE(g->powerMilliwatts) << r.id;  // nothing measures it
    }
    // No CPU anywhere: the larger memory comes first.
    EXPECT_TRUE(std::is_sorted(s.appGroups.begin(), s.appGroups.end(),
                               [](const AppGroup& a, const AppGroup& b) { return a.memoryBytes > b.memoryBytes; }));
    // Its three processes have 5000 + 1000 + 1000 = 7000 KB, against 6000 for Konsole's three.
    EXPECT_EQ(s.appGroups.front().id, "firefox-esr");
}

// The user's own programs from /usr/bin and /bin are the user's loose programs; the session's
// services, the user's /usr/libexec helpers and other users' processes stay with the system.
TEST(AppGrouping, SystemGroupKeepsServicesAndOtherUsersButNotTheUsersPrograms) {
    ScanHarness h;
    const std::string login = "0::/user.slice/user-1000.slice/session-2.scope\n";
    const std::string manager = "0::/user.slice/user-1000.slice/user@1000.service/";
    // Takes the process by value and replaces its cgroup and user, so each line below states in
    // one place where a process lives and whose it is.
    const auto in = [](FakeProcess p, const std::string& cgroup, uint32_t uid = 1000) {
        p.cgroup = cgroup;
        p.uid = uid;
        return p;
    };
    h.put(in(proc(100, "bash", "/usr/bin/bash"), login));
    h.put(in(proc(101, "node", "/usr/bin/node", 100), login));
    h.put(in(proc(102, "python3", "/usr/bin/python3.11", 100), login));
    h.put(in(proc(103, "sh", "/bin/sh", 101), login));
    // A second node, started by the shell that the first one started. Both end up in one group,
    // because loose programs are gathered by program and not by parent.
    h.put(in(proc(104, "node", "/usr/bin/node", 103), login));
    h.put(in(proc(105, "tmux: server", "/usr/bin/tmux"), manager + "app.slice/tmux-spawn-1.scope\n"));
    h.put(in(proc(110, "systemd", "/usr/lib/systemd/systemd"), manager + "init.scope\n"));
    h.put(in(proc(111, "dbus-daemon", "/usr/bin/dbus-daemon", 110), manager + "session.slice/dbus.service\n"));
    h.put(in(proc(112, "pipewire", "/usr/bin/pipewire", 110), manager + "session.slice/pipewire.service\n"));
    h.put(in(proc(113, "xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal", 110),
             manager + "session.slice/xdg-desktop-portal.service\n"));
    // In the login session and a child of the shell, yet it belongs to the system: here its place
    // in /usr/libexec decides.
    h.put(in(proc(114, "gvfsd", "/usr/libexec/gvfsd", 100), login));
    // This and the next line run the same programs as the user's own processes above, but for user
    // 0 and user 1001, so the program's path alone must not decide.
    h.put(in(proc(120, "node", "/usr/bin/node"), "0::/system.slice/app.service\n", 0));
    h.put(in(proc(121, "python3", "/usr/bin/python3.11"), "0::/user.slice/user-1001.slice/session-3.scope\n", 1001));

    const auto s = h.monitor().scan();
    const std::pair<std::string, std::set<int32_t>> expected[] = {
        {"process:bash", {100}}, {"process:node", {101, 104}}, {"process:python3.11", {102}},
        {"process:sh", {103}}, {"process:tmux: server", {105}}, {"macOS", {110, 111, 112, 113, 114, 120, 121}},
    };
    ASSERT_EQ(s.appGroups.size(), std::size(expected));
    for (const auto& [id, members] : expected) {
        const AppGroup* g = findGroup(s, id);
        ASSERT_TRUE(g) << id;
        EXPECT_EQ(pids(*g), members) << id;
        EXPECT_EQ(g->kind, id == "macOS" ? AppGroupKind::system : AppGroupKind::process) << id;
    }
    EXPECT_EQ(findGroup(s, "macOS")->name, "System");
    EXPECT_EQ(findGroup(s, "process:node")->name, "node");
}

TEST(AppGrouping, WithoutSystemdAppsComeFromInstalledPrograms) {
    ScanHarness h;
    h.install("/usr/share/applications/google-chrome.desktop", "Google Chrome", "/opt/google/chrome/google-chrome");
    h.tree.write("/opt/google/chrome/google-chrome", "");
    h.put(proc(100, "chrome", "/opt/google/chrome/chrome"));
    // Another program than the entry names, but it lies in the app's folder and is a child of its
    // process, so it joins the app.
    h.put(proc(101, "crashpad", "/opt/google/chrome/chrome_crashpad_handler", 100));
    h.put(proc(102, "helper", "/opt/tools/bin/helper", 100));  // a child of no running app
    auto s = h.monitor().scan();
    EXPECT_EQ(pids(*findGroup(s, "google-chrome")), (std::set<int32_t>{100, 101}));
    EXPECT_EQ(pids(*findGroup(s, "process:helper")), (std::set<int32_t>{102}));

    // An entry installed later is seen at the next scan.
    h.install("/home/u/.local/share/applications/helper.desktop", "Helper", "/opt/tools/bin/helper");
    h.tree.write("/opt/tools/bin/helper", "");
    h.clock->advance(3);
    s = h.monitor().scan();
    EXPECT_EQ(findGroup(s, "helper")->name, "Helper");
}

TEST(AppGrouping, AProcessMovedIntoItsUnitJustAfterStartJoinsTheApp) {
    ScanHarness h;
    auto p = proc(100, "editor", "/home/u/bin/editor");  // not in its unit yet when first seen
    h.put(p);
    // One monitor serves all three scans, since the test is about what it remembers of a process
    // it has seen.
    auto& m = h.monitor();
    EXPECT_TRUE(findGroup(m.scan(), "process:editor"));

    // Only the cgroup changes; pid and start time stay, so the monitor meets the same process
    // again.
    p.cgroup = kSession + "app-gnome-editor-5.scope\n";
    h.put(p);
    h.clock->advance(ProcessMonitor::kUnitRecheck);
    EXPECT_TRUE(findGroup(m.scan(), "editor"));  // read again at the first refresh

    // This cgroup names no unit. Were it read again, the process would fall back to
    // "process:editor" and the last check would fail.
    p.cgroup = "0::/\n";  // later moves are not followed
    h.put(p);
    h.clock->advance(ProcessMonitor::kUnitRecheck);
    EXPECT_TRUE(findGroup(m.scan(), "editor"));
}

TEST(AppGrouping, ProgramsOfEndedProcessesAreForgottenAtTheNextGrouping) {
    // A build runs its test programs from a folder of their own each time.
    AppGrouper grouper(AppGrouper::Context{1000, ProcessArchitecture::unknown, [](const std::string&) { return false; }});
    const auto run = [](int32_t pid, std::string path) {
        RawProcess p;
        p.pid = pid;
        p.uid = 1000;
        p.name = "conftest";
        p.path = std::move(path);
        return p;
    };
    // Gives no process a unit, which leaves the path as the thing to go by.
    const AppGrouper::UnitOf noUnit = [](const RawProcess&) -> const AppUnit* { return nullptr; };
    // All three share one name but have different paths, so a cache that went by name would hold a
    // single entry.
    grouper.groupApps({run(10, "/tmp/b/1/conftest"), run(11, "/tmp/b/2/conftest"), run(12, "/opt/t/tool")}, {}, noUnit);
    EXPECT_EQ(grouper.bundleCacheSize(), 3u);
    grouper.groupApps({run(12, "/opt/t/tool"), run(13, "/tmp/b/3/conftest")}, {}, noUnit);
    // Process 12 keeps its entry and process 13 adds one, while the paths of 10 and 11 are
    // dropped: 3 - 2 + 1 = 2. Without forgetting there would be 4, and more after every build.
    EXPECT_EQ(grouper.bundleCacheSize(), 2u);
}
