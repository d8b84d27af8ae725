// A process's /proc files from the input (cut at NUL bytes: stat, status, io, cmdline, the
// exe link's target): the pure parsers take any bytes, and a scan over a made-up /proc reads the
// process or leaves it out. Process names are chosen by any local user (spaces, ")", newlines,
// invalid UTF-8): the name shown is valid UTF-8 and never carries an argument after argv[0].
#include "FuzzSupport.h"
#include "Heltor/Platform/ProcFS.h"
#include "Heltor/Services/Processes/ProcessMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::FileTree tree;
    static auto clock = std::make_shared<heltor::FakeClock>();
    static heltor::ProcessMonitor* monitor = [] {
        fuzz::silenceLog();
        tree.put("/proc/stat", "cpu  1 1 1 1\nbtime 1700000000\n");
        heltor::ProcessMonitor::Environment env;
        env.reader = std::make_shared<heltor::ProcessReader>(std::make_shared<heltor::SysRoot>(tree.root()),
                                                             heltor::HostCPU::arm64, 100);
        env.clock = clock;
        env.sleep = [](double s) { clock->advance(s); };
        env.currentUID = 1000;
        env.readsEveryProcessIO = false;
        env.home = [] { return std::string("/home/u"); };
        env.dataDirs = heltor::XDGDataDirs{"/home/u/.local/share", {"/usr/share"}};
        env.locale = "C";
        env.programPath = std::vector<std::string>{"/usr/bin"};
        return new heltor::ProcessMonitor(env);
    }();

    const auto parts = fuzz::split(fuzz::asText(data, size), 5);
    if (const auto stat = heltor::parseProcStat(parts[0])) {
        FUZZ_CHECK(stat->pid > 0 && stat->ppid >= 0);
        FUZZ_CHECK(parts[0].find(stat->comm) != std::string_view::npos);
    }
    if (const auto status = heltor::parseProcStatus(parts[1])) (void)status->footprint();
    (void)heltor::parseProcIO(parts[2]);
    if (const auto argv0 = heltor::parseCmdlineArgv0(parts[3])) {
        FUZZ_CHECK(!argv0->empty() && argv0->find_first_of(std::string_view(" \t\n:\0", 5)) == std::string::npos);
    }
    (void)heltor::parseBootTime(parts[0]);
    (void)heltor::classifyExecutable(heltor::HostCPU::arm64, std::string(heltor::stripDeletedSuffix(parts[4])));

    // The same files as one process of a scan; a new start time each input, so it is read anew.
    static uint64_t generation = 0;
    ++generation;
    tree.put("/proc/100/stat", parts[0]);
    tree.put("/proc/100/status", parts[1]);
    tree.put("/proc/100/io", parts[2]);
    tree.put("/proc/100/cmdline", parts[3]);
    tree.remove("/proc/100/exe");
    if (!parts[4].empty() && parts[4].find('\0') == std::string_view::npos && parts[4].size() < 1024) {
        std::error_code ignored;
        std::filesystem::create_symlink(std::string(parts[4]), tree.root() + "/proc/100/exe", ignored);
    }
    clock->advance(3);
    const auto snapshot = monitor->scan();
    FUZZ_CHECK(snapshot.totalProcessCount <= 1 && snapshot.unreadableProcessCount <= snapshot.totalProcessCount);
    for (const auto& group : snapshot.appGroups) {
        FUZZ_CHECK(fuzz::isValidUTF8(group.name) && fuzz::isValidUTF8(group.id));
        for (const auto& p : group.processes) {
            FUZZ_CHECK(p.id == 100 && fuzz::isValidUTF8(p.name) && p.cpuPercent >= 0);
            FUZZ_CHECK(!p.path || fuzz::isValidUTF8(*p.path));
        }
    }
    (void)generation;
    return 0;
}
