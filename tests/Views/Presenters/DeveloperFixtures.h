/*
 * Supplies the sample data of the Developer tests: processes, projects, listening ports, coding
 * agents and containers, set against one fixed now and one pretended home folder. Small builders
 * derive the dependent fields, such as a project's totals from its processes, and DeveloperFixture
 * combines their results into one set that agrees with itself. Ports and projects are tied
 * together by pid and by folder path, so a pid or path changed in one list must be changed in the
 * other. User ids are taken from the account that runs the tests, because ownership affects
 * whether a listener can be stopped.
 */
#pragma once
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "Heltor/Services/Processes/ContainerMonitor.h"
#include "Heltor/Services/Processes/DevProject.h"
#include "Heltor/Services/Processes/PortManager.h"
#include "Shared/Date.h"

namespace heltor::testing {

// The "now" of the Developer tests, and the home folder they pretend.
inline const Date kDevNow = Date::fromUnix(1'797'256'560);
// Has no closing slash, because the fixtures append "/src/shop-web" and the like to it.
inline const std::string kDevHome = "/home/ada";

inline ProcessUsageItem devProcess(int32_t pid, const std::string& name, double cpu, uint64_t memory,
                                   std::optional<double> startedSecondsAgo = std::nullopt) {
    ProcessUsageItem p;
    p.id = pid;
    p.name = name;
    p.cpuPercent = cpu;
    p.memoryBytes = memory;
    p.uid = static_cast<uint32_t>(::getuid());
    if (startedSecondsAgo) p.startTime = kDevNow.addingSeconds(-*startedSecondsAgo);
    // listener() uses the same formula, so a process and its port agree on the start: pid 4121
    // gives 5121 in both.
    p.startTicks = 1000u + static_cast<uint64_t>(pid);
    return p;
}

inline DevProject devProject(const std::string& path, std::vector<ProcessUsageItem> processes,
                             std::vector<std::string> runtimes, std::optional<std::string> marker = ".git",
                             std::optional<double> powerMilliwatts = 0) {
    DevProject d;
    d.id = path;
    d.path = path;
    // Takes the last part of the path: "/home/ada/src/shop-web" gives "shop-web". Without any
    // slash, rfind returns npos, adding 1 wraps to 0, and the whole path becomes the name.
    d.name = path.substr(path.rfind('/') + 1);
    d.processCount = static_cast<int64_t>(processes.size());
    for (const auto& p : processes) {
        d.memoryBytes += p.memoryBytes;
        d.cpuPercent += p.cpuPercent;
    }
    // The count and the sums above have to be read before this move empties the parameter.
    d.processes = std::move(processes);
    d.runtimes = std::move(runtimes);
    d.marker = std::move(marker);
    d.powerMilliwatts = powerMilliwatts;
    return d;
}

// A listener of this user unless told otherwise.
inline ListeningPortInfo listener(int32_t pid, const std::string& command, int64_t port, const std::string& address,
                                  bool dev = false, std::optional<std::string> projectPath = std::nullopt) {
    ListeningPortInfo p;
    p.pid = pid;
    p.command = command;
    p.uid = static_cast<uint32_t>(::getuid());
    p.user = "ada";
    p.port = port;
    p.address = address;
    p.isDevServer = dev;
    // Without a folder both project fields stay unset, so such a listener can be matched to a
    // project by its pid alone.
    if (projectPath) {
        p.projectPath = projectPath;
        p.projectName = projectPath->substr(projectPath->rfind('/') + 1);
    }
    p.startTicks = 1000u + static_cast<uint64_t>(pid);
    return p;
}

// Another user's listener as the kernel lists it: no process to be seen, only the socket's owner.
inline ListeningPortInfo othersListener(int64_t port, const std::string& address, uint32_t uid, std::string user) {
    ListeningPortInfo p;
    p.uid = uid;
    p.user = std::move(user);
    p.port = port;
    p.address = address;
    p.startTicks.reset();
    return p;
}

// Differs from the current user whoever runs the tests: 0 for an ordinary account, 1 when the
// tests run as root.
inline uint32_t otherUID() { return static_cast<uint32_t>(::getuid()) == 0 ? 1u : 0u; }

// Two projects (the larger first, as the hub orders them), their servers, a system service and
// another user's socket.
struct DeveloperFixture {
    // A figure such as 310u << 20 is megabytes turned into bytes. The shift is done in unsigned
    // int before it is widened, so with 32 bits a figure of 4096 or more would wrap.
    std::vector<DevProject> projects{
        devProject(kDevHome + "/src/shop-web",
                   {devProcess(4121, "node", 12.5, 310u << 20, 7'500), devProcess(4188, "node", 1.25, 96u << 20, 7'380)},
                   {"Node.js"}, "package.json", 820),
        devProject("/srv/tools/report-builder", {devProcess(5230, "python3", 0.4, 42u << 20, 300)}, {"Python"},
                   std::nullopt, std::nullopt),
    };
    // The tests address these rows by index, so new ones belong at the end. Pid 4121 listens on
    // port 3000 at two addresses, which makes two rows for one server. The row for 9229 names no
    // folder and is tied to shop-web only through pid 4188.
    std::vector<ListeningPortInfo> ports{
        listener(4121, "node", 3000, "127.0.0.1", true, kDevHome + "/src/shop-web"),
        listener(4121, "node", 3000, "[::1]", true, kDevHome + "/src/shop-web"),
        listener(5230, "python3", 8000, "*", true, std::string("/srv/tools/report-builder")),
        othersListener(22, "*", otherUID(), ""),
        listener(881, "cupsd", 631, "127.0.0.1"),
        listener(4188, "node", 9229, "192.168.1.20"),
    };
    std::vector<CodingAgentSession> agents{
        {"Claude Code|" + kDevHome + "/src/shop-web", "Claude Code", kDevHome + "/src/shop-web", 3, 151.2, 512u << 20,
         std::nullopt},
        {"Codex CLI|/srv/tools", "Codex CLI", "/srv/tools", 1, 0.8, 64u << 20, std::nullopt},
    };
    // The second container is stopped and has no processor or memory figures, which covers the
    // rows that show a dash.
    ContainerSnapshot containers{
        "Docker",
        {DevContainer{"3f4e5d6c7b8a", "web", "nginx:1.25", "running", "Up 2 hours", "0.0.0.0:8080->80/tcp", 0.25,
                      "12.5MiB / 1.944GiB", 0.63},
         DevContainer{"a1b2c3d4e5f6", "db", "postgres:16", "exited", "Exited (0) 3 days ago", "", std::nullopt,
                      std::nullopt, std::nullopt}},
        std::nullopt};
};

}  // namespace heltor::testing
