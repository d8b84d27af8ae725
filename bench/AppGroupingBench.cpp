/*
 * Times two jobs: building the desktop entry index from a temporary tree of 300 entries, and
 * sorting 500 made-up processes into apps, projects and coding agent sessions. AppsFixture writes
 * the tree and removes it when destroyed. The grouping benchmark builds its index from the same
 * fixture, and its process paths and unit names repeat the fixture's numbering, so a change to one
 * has to be carried over to the other.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Heltor/Platform/DesktopEntries.h"
#include "Heltor/Services/Processes/AppGrouping.h"

using namespace heltor;

namespace {

// A tree with 300 installed apps: 100 programs found on $PATH, 100 under /opt/<app>/, 100 run
// by flatpak or an interpreter.
class AppsFixture {
public:
    AppsFixture() {
        // An array, not a pointer to a literal, because mkdtemp writes the final name over the X
        // characters.
        char pattern[] = "/tmp/vexlor-appsbench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        for (int i = 0; i < 300; ++i) {
            const std::string id = "org.example.App" + std::to_string(i);
            std::string exec;
            if (i < 100) {
                write("/usr/bin/app" + std::to_string(i), "");
                exec = "app" + std::to_string(i) + " %U";
            } else if (i < 200) {
                write("/opt/app" + std::to_string(i) + "/bin/app", "");
                exec = "env APP_MODE=1 /opt/app" + std::to_string(i) + "/bin/app %F";
            } else if (i < 250) {
                exec = "/usr/bin/flatpak run " + id;
            } else {
                exec = "python3 /usr/share/app" + std::to_string(i) + "/main.py";
            }
            write("/usr/share/applications/" + id + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=App " + std::to_string(i) + "\nName[de]=Anwendung " +
                      std::to_string(i) + "\nComment=An app\nIcon=" + id + "\nExec=" + exec +
                      "\nCategories=Utility;\nMimeType=text/plain;\n\n[Desktop Action new]\nName=New\nExec=x\n");
        }
    }
    ~AppsFixture() { std::filesystem::remove_all(root_); }

    // The paths here are written as the system would have them; the files themselves lie below
    // root_, which is passed as the SysRoot. The German locale goes with the Name[de] line in each
    // entry.
    std::shared_ptr<const DesktopEntryIndex> build() const {
        return DesktopEntryIndex::build(SysRoot(root_), XDGDataDirs{"/home/u/.local/share", {"/usr/share"}}, "de_DE.UTF-8",
                                        {"/usr/local/bin", "/usr/bin"});
    }

private:
    void write(const std::string& path, const std::string& text) {
        // Joined as strings on purpose: path starts with "/", and the filesystem "/" operator
        // would drop root_ for an absolute right-hand side and write to the real system.
        std::filesystem::create_directories(std::filesystem::path(root_ + path).parent_path());
        std::ofstream(root_ + path, std::ios::binary) << text;
    }
    std::string root_;
};

void BM_DesktopIndexBuild300(benchmark::State& state) {
    // Made before the loop, so writing the tree is not part of the measured time.
    const AppsFixture fixture;
    for (auto _ : state) benchmark::DoNotOptimize(fixture.build());
}

// 500 processes of a desktop session: 50 apps of 5 processes in their units, their children,
// loose programs, other users' daemons, development servers in projects and coding agents.
void BM_GroupInto_AppsProjectsAgents500(benchmark::State& state) {
    const AppsFixture fixture;
    std::vector<RawProcess> processes;
    std::map<int32_t, AppUnit> units;
    std::map<int32_t, std::string> folders;
    std::set<std::string> markers;
    for (int i = 0; i < 500; ++i) {
        RawProcess p;
        p.pid = 1000 + i;
        p.ppid = 1;
        p.uid = 1000;
        p.startTicks = static_cast<uint64_t>(p.pid);
        p.memoryBytes = static_cast<uint64_t>(i) * 4096;
        p.cpuPercent = i % 7;
        p.name = "proc" + std::to_string(i);
        if (i < 250) {
            // Five processes per app, the first being the parent of the other four: i = 7 is pid
            // 1007 of app 1, with parent 1005. Apps 0 to 49 are among the fixture's programs in
            // /usr/bin.
            const int app = i / 5;
            p.path = "/usr/bin/app" + std::to_string(app);
            if (i % 5 != 0) p.ppid = 1000 + app * 5;
            const std::string unit = "app-gnome-org.example.App" + std::to_string(app) + "-" + std::to_string(app) + ".scope";
            // The result is dereferenced directly, so the unit name must stay one that
            // parseAppUnitName accepts.
            units[p.pid] = *parseAppUnitName(unit);
        } else if (i < 300) {
            // i from 250 to 299 gives app100 to app149, which the fixture put under /opt.
            p.path = "/opt/app" + std::to_string(i - 150) + "/bin/app";  // no unit: by its program
        } else if (i < 350) {
            // The fixture has no entry for these programs, and they get no unit either.
            p.path = "/opt/tools/bin/tool" + std::to_string(i);
        } else if (i < 450) {
            p.uid = 0;
            p.path = "/usr/sbin/daemon" + std::to_string(i);
        } else if (i < 490) {
            p.name = i % 2 ? "node" : "python3.11";
            p.path = "/usr/bin/" + p.name;
            // Ten projects with four processes each. The marker lies one level above the process's
            // folder: project3/web against project3/package.json.
            folders[p.pid] = "/home/u/src/project" + std::to_string(i % 10) + "/web";
            markers.insert("/home/u/src/project" + std::to_string(i % 10) + "/package.json");
        } else {
            p.name = i % 2 ? "claude" : "codex";
            p.path = "/usr/local/bin/" + p.name;
            // These ten work in the root of projects 0 to 2, which the servers above use as well.
            folders[p.pid] = "/home/u/src/project" + std::to_string(i % 3);
        }
        processes.push_back(std::move(p));
    }
    // The user id matches p.uid above, leaving the uid 0 daemons as another user's. The callback
    // answers from the markers set, so these lookups do not touch the disk; it holds a reference,
    // and markers is declared earlier so that it outlives the grouper.
    AppGrouper grouper(AppGrouper::Context{1000, ProcessArchitecture::unknown,
                                           [&](const std::string& path) { return markers.count(path) > 0; }});
    // Built once outside the loop, so the index's cost stays out of the grouping figure.
    grouper.setIndex(fixture.build());
    // Hands out pointers into units, which stay valid because the map is not changed after the
    // loop that fills it.
    const AppGrouper::UnitOf unitOf = [&](const RawProcess& p) -> const AppUnit* {
        const auto it = units.find(p.pid);
        return it == units.end() ? nullptr : &it->second;
    };
    const AppGrouper::FolderOf folderOf = [&](const RawProcess& p) -> std::optional<std::string> {
        const auto it = folders.find(p.pid);
        return it == folders.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    GroupingOptions options;
    const auto groupAll = [&] {
        auto groups = grouper.groupApps(processes, options, unitOf);
        auto projects = grouper.detectProjects(processes, "/home/u", folderOf);
        auto sessions = grouper.detectCodingAgentSessions(processes, "/home/u", folderOf);
        // Keeps the compiler from dropping work whose results are otherwise unused.
        benchmark::DoNotOptimize(groups);
        benchmark::DoNotOptimize(projects);
        benchmark::DoNotOptimize(sessions);
    };
    groupAll();  // warm caches, as every scan after the first has them
    for (auto _ : state) groupAll();
}

}  // namespace

// Goals: grouping 500 processes at most 1 ms; building the index of 300 apps at most 50 ms.
BENCHMARK(BM_GroupInto_AppsProjectsAgents500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DesktopIndexBuild300)->Unit(benchmark::kMillisecond);
