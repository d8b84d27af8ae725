#pragma once
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Heltor/Platform/ProcFS.h"
#include "Heltor/Services/Processes/ProcessMonitor.h"
#include "support/ELFHeader.h"
#include "support/FixtureTree.h"

namespace heltor::testing {

// One process of a fake /proc.
struct FakeProcess {
    int32_t pid = 0;
    std::string comm;
    int32_t ppid = 1;
    uint32_t uid = 1000;
    uint64_t utime = 0;
    uint64_t stime = 0;
    uint64_t startTicks = 1000;
    uint64_t minorFaults = 0;
    uint32_t flags = 0x00400100;
    std::optional<std::string> exe;
    std::optional<std::string> cwd;
    std::string cmdline;
    std::string cgroup = "0::/\n";  // no systemd
    std::string status;  // lines after Uid:, memory in kB
    std::optional<std::pair<uint64_t, uint64_t>> io;  // read_bytes, write_bytes

    FakeProcess& memory(uint64_t anonKB) {
        status = "VmRSS:\t" + std::to_string(anonKB * 3) + " kB\nRssAnon:\t" + std::to_string(anonKB) + " kB\n";
        return *this;
    }
};

inline void writeProcess(const FixtureTree& tree, const FakeProcess& p) {
    const std::string dir = "/proc/" + std::to_string(p.pid);
    tree.write(dir + "/stat", std::to_string(p.pid) + " (" + p.comm + ") S " + std::to_string(p.ppid) + " 1 1 0 -1 " +
                                  std::to_string(p.flags) + " " + std::to_string(p.minorFaults) + " 0 0 0 " +
                                  std::to_string(p.utime) + " " + std::to_string(p.stime) + " 0 0 20 0 1 0 " +
                                  std::to_string(p.startTicks) + " 4096000 100 18446744073709551615 0 0 0 0 0\n");
    const std::string uid = std::to_string(p.uid);
    tree.write(dir + "/status", "Name:\t" + p.comm + "\nUid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid + "\n" + p.status);
    tree.write(dir + "/cmdline", p.cmdline);
    tree.write(dir + "/cgroup", p.cgroup);
    if (p.io) {
        tree.write(dir + "/io", "rchar: 1\nwchar: 1\nread_bytes: " + std::to_string(p.io->first) +
                                    "\nwrite_bytes: " + std::to_string(p.io->second) + "\ncancelled_write_bytes: 0\n");
    } else {
        tree.remove(dir + "/io");
    }
    if (p.exe) tree.link(dir + "/exe", *p.exe);
    else tree.remove(dir + "/exe");
    if (p.cwd) tree.link(dir + "/cwd", *p.cwd);
    else tree.remove(dir + "/cwd");
}

// A reader whose chosen entries fail with a chosen errno (tests run as root, so permissions
// cannot make them fail), and which counts what it opens.
class FailingReader : public ProcessReader {
public:
    using ProcessReader::ProcessReader;

    // Runs as each entry (a link too) is about to be opened: a test may move the clock, as reading
    // takes time, or write the process's counters as they stand at that moment.
    std::function<void(int32_t pid, const std::string& entry)> beforeOpen;

    void fail(int32_t pid, const std::string& entry, int error) {
        std::lock_guard lock(mutex_);
        failures_[{pid, entry}] = error;
    }
    int opens(int32_t pid, const std::string& entry) const {
        std::lock_guard lock(mutex_);
        const auto it = opens_.find({pid, entry});
        return it == opens_.end() ? 0 : it->second;
    }

    int openEntry(int32_t pid, const char* entry) const override {
        if (refuse(pid, entry)) return -1;
        return ProcessReader::openEntry(pid, entry);
    }
    int openEntryAt(int32_t pid, int dirFD, const char* entry) const override {
        if (refuse(pid, entry)) return -1;
        return ProcessReader::openEntryAt(pid, dirFD, entry);
    }
    ssize_t readLinkEntry(int32_t pid, int dirFD, const char* entry, char* buffer, std::size_t size) const override {
        if (refuse(pid, entry)) return -1;
        return ProcessReader::readLinkEntry(pid, dirFD, entry, buffer, size);
    }

private:
    bool refuse(int32_t pid, const char* entry) const {
        if (beforeOpen) beforeOpen(pid, entry);
        std::lock_guard lock(mutex_);
        ++opens_[{pid, entry}];
        const auto it = failures_.find({pid, entry});
        if (it == failures_.end()) return false;
        errno = it->second;
        return true;
    }
    mutable std::mutex mutex_;
    std::map<std::pair<int32_t, std::string>, int> failures_;
    mutable std::map<std::pair<int32_t, std::string>, int> opens_;
};

// A fake /proc, a clock that moves only when told (the seed pause moves it too) and a monitor
// over them. Ticks are 100 per second; boot was at 1,700,000,000 s after 1970. The user is 1000
// with the home /home/u; installed apps are described under /home/u/.local/share, /usr/share,
// and the flatpak and snap folders of the same tree.
// The host's own machine (an ELF e_machine) is none unless given, whatever this machine is.
struct ScanHarness {
    explicit ScanHarness(HostCPU host = HostCPU::other, std::size_t keptFiles = 0,
                         std::optional<uint16_t> hostMachine = std::nullopt) {
        tree.write("/proc/stat", "cpu  1 1 1 1\nbtime 1700000000\n");
        reader = std::make_shared<FailingReader>(tree.root(), host, 100, hostMachine);
        ProcessMonitor::Environment env;
        env.reader = reader;
        env.clock = clock;
        env.sleep = [this](double s) {
            ++seedPauses;
            clock->advance(s);
            if (duringSeedPause) duringSeedPause();
        };
        env.currentUID = 1000;
        env.readsEveryProcessIO = false;
        env.keptFileLimit = keptFiles;
        env.home = [] { return std::string("/home/u"); };
        env.dataDirs = XDGDataDirs{"/home/u/.local/share",
                                   {"/usr/share", "/var/lib/flatpak/exports/share", "/var/lib/snapd/desktop"}};
        env.locale = "C";
        env.programPath = std::vector<std::string>{"/usr/bin"};
        environment = std::move(env);
    }
    ProcessMonitor& monitor() {
        if (!monitor_) monitor_ = std::make_unique<ProcessMonitor>(environment);
        return *monitor_;
    }
    void put(const FakeProcess& p) const { writeProcess(tree, p); }
    // An installed app's .desktop file.
    void install(const std::string& path, const std::string& name, const std::string& exec,
                 const std::string& extra = "") const {
        tree.write(path, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra);
    }

    FixtureTree tree;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FailingReader> reader;
    ProcessMonitor::Environment environment;
    int seedPauses = 0;
    std::function<void()> duringSeedPause;

private:
    std::unique_ptr<ProcessMonitor> monitor_;
};

// A process of a snapshot by pid, whatever group it is in.
inline std::optional<ProcessUsageItem> findProcess(const ProcessMonitor::FullSnapshot& s, int32_t pid) {
    for (const auto& g : s.appGroups) {
        for (const auto& p : g.processes) {
            if (p.id == pid) return p;
        }
    }
    return std::nullopt;
}

inline const AppGroup* findGroup(const ProcessMonitor::FullSnapshot& s, const std::string& id) {
    for (const auto& g : s.appGroups) {
        if (g.id == id) return &g;
    }
    return nullptr;
}

}  // namespace heltor::testing
