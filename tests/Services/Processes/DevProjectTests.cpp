/*
 * Checks how running processes are gathered into development projects and coding-agent sessions,
 * without touching real processes or the disk. raw() makes a process, and Detection supplies its
 * working folder by pid and a made-up set of existing files to an AppGrouper. The grouper
 * remembers project roots between calls, so the cache tests depend on the order of calls on the
 * same Detection. The rules for names and project roots are tested directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Heltor/Services/Processes/AppGrouping.h"
#include "Heltor/Services/Processes/DevProject.h"
#include "Heltor/Services/Processes/ProcessMonitor.h"

using namespace heltor;

namespace {

const std::string kHome = "/home/u";

// The default uid 1000 is the user given to the grouper in Detection, so passing 0 makes a process
// of someone else. The fixed CPU, GPU and network figures let tests check what is summed and what
// is left out.
RawProcess raw(int32_t pid, const std::string& name, uint64_t memory = 100, uint32_t uid = 1000) {
    RawProcess p;
    p.pid = pid;
    p.name = name;
    p.uid = uid;
    p.memoryBytes = memory;
    p.cpuPercent = 1.5;
    p.gpuPercent = 3;
    p.networkDownloadBytesPerSec = 10;
    return p;
}

// Projects and agents over a fake file tree: working folders by pid, existing files by path.
struct Detection {
    std::map<int32_t, std::string> folders;
    std::set<std::string> files;
    int probes = 0;
    // The lambda holds this, so a Detection must stay where it was built. It looks into files at
    // the time of each probe, which lets a test fill the set after construction.
    AppGrouper grouper{AppGrouper::Context{1000, ProcessArchitecture::unknown, [this](const std::string& path) {
                                               ++probes;
                                               return files.count(path) > 0;
                                           }}};
    AppGrouper::FolderOf folderOf() const {
        return [this](const RawProcess& p) -> std::optional<std::string> {
            const auto it = folders.find(p.pid);
            // A pid without an entry stands for a process whose working folder cannot be read.
            return it == folders.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
    }
    // Not const, unlike sessions(), because finding project roots fills the grouper's cache.
    std::vector<DevProject> projects(const std::vector<RawProcess>& ps) { return grouper.detectProjects(ps, kHome, folderOf()); }
    std::vector<CodingAgentSession> sessions(const std::vector<RawProcess>& ps) const {
        return grouper.detectCodingAgentSessions(ps, kHome, folderOf());
    }
};

bool exists(const std::set<std::string>& files, const std::string& p) { return files.count(p) > 0; }

}  // namespace

TEST(DevProjects, RuntimeAndAgentNames) {
    struct Row { const char* name; std::optional<std::string> runtime; };
    // A known name at the start is not enough: "python3.11" counts, but "python2" and "nodejs" do
    // not.
    const Row rows[] = {
        {"node", "Node.js"}, {"python3.11", "Python"}, {"Python", "Python"}, {"next-server (v14)", "Node.js"},
        {"beam.smp", "Erlang/Elixir"}, {"cargo", "Rust"}, {"python2", std::nullopt}, {"nodejs", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(ProcessMonitor::runtime(r.name), r.runtime) << r.name;
    EXPECT_EQ(codingAgentTool("codex"), "Codex CLI");
    // Case is ignored, yet the whole name has to match, as "claude-helper" below shows.
    EXPECT_EQ(codingAgentTool("Claude"), "Claude Code");
    EXPECT_EQ(codingAgentTool("cursor-agent"), "Cursor Agent");
    EXPECT_FALSE(codingAgentTool("claude-helper"));
}

TEST(DevProjects, ProjectRootIsTheNearestMarkedFolderBelowHome) {
    // Markers also lie in home itself, in notes, under Library and under .config, so the rows
    // there get no root because the folder is ruled out, not because a marker is lacking.
    const std::set<std::string> files{"/home/u/code/shop/.git", "/home/u/code/shop/web/package.json",
                                      "/home/u/code/shop/web/Makefile", "/home/u/.git", "/home/u/notes/.git",
                                      "/home/u/Library/x/.git", "/home/u/.config/tool/package.json"};
    const auto fileExists = [&](const std::string& p) { return exists(files, p); };
    struct Row { const char* folder; std::optional<ProjectRoot> root; };
    // For web/src the search stops at web, before it reaches shop's .git, and package.json is
    // preferred to the Makefile beside it. A hidden folder on the way rules out notes/.hidden/x
    // even though notes has a .git. "/home/user2" begins with the text "/home/u" but is not below
    // it.
    const Row rows[] = {
        {"/home/u/code/shop/web/src", ProjectRoot{"/home/u/code/shop/web", "package.json"}},  // marker order decides
        {"/home/u/code/shop/api", ProjectRoot{"/home/u/code/shop", ".git"}},
        {"/home/u/code", std::nullopt},  // home's own .git is never looked at
        {"/home/u", std::nullopt},
        {"/home/u/.config/tool", std::nullopt},
        {"/home/u/notes/.hidden/x", std::nullopt},
        {"/home/u/Library/x", std::nullopt},
        {"/home/u/Libraryish/x", std::nullopt},  // a plain prefix, as on the Mac
        {"/home/user2/code", std::nullopt},
        {"/srv/app", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(ProcessMonitor::projectRoot(r.folder, kHome, fileExists), r.root) << r.folder;
    EXPECT_FALSE(projectRootFor("/home/u/code/shop/web", "/", fileExists));  // a home of "/" holds nothing
}

TEST(DevProjects, ProjectsGatherTheirRuntimeProcesses) {
    Detection d;
    d.files = {"/home/u/shop/package.json", "/home/u/blog/Gemfile"};
    // Pid 8 is left out on purpose, so its folder is unknown; pid 7 has a folder but no process.
    d.folders = {{1, "/home/u/shop"}, {2, "/home/u/shop/src"}, {3, "/home/u/shop"}, {4, "/home/u/blog"},
                 {5, "/home/u/shop"}, {6, "/home/u/shop"}, {7, "/home/u/shop"}};
    auto other = raw(5, "node", 100, 0);  // another user's
    // The later start is listed first, so startedAt() has to look for the earliest time rather
    // than take the first one it meets.
    auto startLate = raw(2, "python3.11", 300);
    startLate.startTime = Date::fromReference(50);
    auto startEarly = raw(3, "node", 200);
    startEarly.startTime = Date::fromReference(10);
    // Pids 1, 2 and 3 make up shop: 100 + 300 + 200 gives 600 bytes and three times 1.5 gives 4.5
    // percent. Pid 4 alone is blog, 5 belongs to another user, 6 runs no known runtime and 8 has
    // no folder.
    const std::vector<RawProcess> ps{raw(1, "node", 100), startLate, startEarly, raw(4, "ruby", 5000), other,
                                     raw(6, "vim"), raw(8, "node")};
    const auto projects = d.projects(ps);
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0].id, "/home/u/blog");  // largest memory first
    const DevProject& shop = projects[1];
    EXPECT_EQ(shop.name, "shop");
    EXPECT_EQ(shop.path, "/home/u/shop");
    EXPECT_EQ(shop.marker, "package.json");
    EXPECT_EQ(shop.processCount, 3);
    // Two node processes add their runtime just once.
    EXPECT_EQ(shop.runtimes, (std::vector<std::string>{"Node.js", "Python"}));
    EXPECT_EQ(shop.memoryBytes, 600u);
    EXPECT_DOUBLE_EQ(shop.cpuPercent, 4.5);
    EXPECT_EQ(shop.powerMilliwatts, 0.0);  // measured by nobody: 0, not absent
    EXPECT_TRUE(shop.openPorts.empty());
    EXPECT_EQ(shop.startedAt(), Date::fromReference(10));
    ASSERT_EQ(shop.processes.size(), 3u);
    EXPECT_EQ(shop.processes[0].id, 2);  // largest memory first
    EXPECT_TRUE(shop.processes[0].isMain);
    // raw() gave the process a GPU figure of 3 and a download rate of 10, so these checks show
    // that both are left out of a project's entries.
    EXPECT_FALSE(shop.processes[0].gpuPercent);
    EXPECT_FALSE(shop.processes[0].networkDownloadBytesPerSec);
    EXPECT_EQ(shop.displayPath(kHome), "~/shop");

    // Each folder is probed once.
    const int probes = d.probes;
    d.projects(ps);
    EXPECT_EQ(d.probes, probes);
}

TEST(DevProjects, TheFolderCacheIsEmptiedPast512) {
    Detection d;
    std::vector<RawProcess> ps;
    // 513 different folders, one more than the cache may hold. No marker files exist, so the
    // entries counted below are all folders without a project, which are remembered too.
    for (int i = 0; i < 513; ++i) {
        ps.push_back(raw(i + 1, "node"));
        d.folders[i + 1] = "/home/u/p" + std::to_string(i);
    }
    d.projects(ps);
    // Zero rather than one: the cache is emptied after the entry that went over the limit was
    // added.
    EXPECT_EQ(d.grouper.projectRootCacheSize(), 0u);
    // With 512 folders the limit is reached but not passed, so the entries stay.
    ps.pop_back();
    d.projects(ps);
    EXPECT_EQ(d.grouper.projectRootCacheSize(), 512u);
}

TEST(DevProjects, AgentSessionsByToolAndFolder) {
    Detection d;
    // Pids 4 and 5 sit in "/" and in home itself, neither of which makes a session, and 7 and 8
    // have no known folder.
    d.folders = {{1, "/home/u/app"}, {2, "/home/u/app"}, {3, "/home/u/lib"}, {4, "/"}, {5, kHome}, {6, "/home/u/app"}};
    auto measured = raw(6, "claude", 50);
    measured.powerMilliwatts = 0;
    const auto sessions = d.sessions({raw(1, "codex", 100), raw(2, "codex", 200), raw(3, "codex", 50), raw(4, "claude"),
                                      raw(5, "claude"), measured, raw(7, "codex"), raw(8, "codex", 1, 0)});
    // Codex in app (pids 1 and 2, 300 bytes), Codex in lib (pid 3) and Claude in app (pid 6): the
    // same tool in two folders gives two sessions, and two tools in one folder stay apart.
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].id, "Codex CLI|/home/u/app");
    EXPECT_EQ(sessions[0].toolName, "Codex CLI");
    EXPECT_EQ(sessions[0].processCount, 2);
    EXPECT_EQ(sessions[0].memoryBytes, 300u);
    EXPECT_FALSE(sessions[0].powerMilliwatts);  // nobody measured it
    // Looked up by tool because this session and Codex in lib both use 50 bytes, so memory alone
    // does not settle which comes first.
    const auto claude = std::find_if(sessions.begin(), sessions.end(),
                                     [](const CodingAgentSession& s) { return s.toolName == "Claude Code"; });
    ASSERT_NE(claude, sessions.end());
    EXPECT_EQ(claude->path, "/home/u/app");
    EXPECT_EQ(claude->powerMilliwatts, 0.0);  // 0 mW measured is a figure
    EXPECT_EQ(claude->displayPath("/home/u"), "~/app");
    EXPECT_EQ(claude->displayPath("/home/u/a"), "/home/u/app");  // not under /home/u/a
}
