#pragma once
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/DesktopEntries.h"
#include "Heltor/Platform/ProcFS.h"
#include "Heltor/Services/Processes/AppGrouping.h"
#include "Heltor/Services/Processes/DevProject.h"
#include "Heltor/Services/Processes/ProcessExtrasSampler.h"
#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/Services/Processes/RawProcess.h"
#include "Shared/Date.h"

namespace heltor {

// Measures every process the user may read and groups them into apps.
//
// An actor: its state is touched under its own lock, one call at a time. A scan reuses its
// last snapshot for 1.5 s when asked with equal options; otherwise a caller joins the scan in
// flight, whatever options that one was started with; only when none runs does a new scan
// start. A new monitor, or one whose last collection is more than 120 s old, seeds: it collects,
// pauses 0.4 s and collects again, so one scan already reports rates. A process's CPU and disk
// rates count the time between its own two reads of each counter, not between two walks over /proc.
// No rate is measured over less than that pause: a process read sooner after the counters its
// rates were last measured against keeps them as its base and repeats those rates (a window shown
// or a tab asking for other figures just after a scan collects again at once).
//
// scan() blocks for a whole collection: call it from a worker thread, never the main thread.
class ProcessMonitor {
public:
    struct Options {
        bool includeNetwork = false;
        bool includeGPU = false;
        bool operator==(const Options&) const = default;
    };

    struct FullSnapshot {
        Date timestamp = Date::distantPast();
        std::vector<AppGroup> appGroups;  // by CPU, then memory, both descending
        std::vector<DevProject> projects;
        std::vector<CodingAgentSession> codingAgentSessions;
        int64_t totalProcessCount = 0;       // processes listed, unreadable ones included
        int64_t unreadableProcessCount = 0;  // listed, but stat or status could not be read
        bool hasNetworkAttribution = false;
        bool hasGPUAttribution = false;

        static FullSnapshot empty() { return {}; }
    };

    struct Environment {
        std::shared_ptr<ProcessReader> reader = std::make_shared<ProcessReader>();
        std::shared_ptr<Clock> clock = SystemClock::shared();
        // The seed pause; a real sleep by default.
        std::function<void(double seconds)> sleep;
        // Network and GPU attribution. Without one, asking for them leaves each process's
        // figures absent and the attribution flags off.
        std::shared_ptr<ProcessExtrasSampler> extras;
        // The real uid of this program: its own processes are the "loose" ones and the only
        // ones whose disk counters are tried.
        uint32_t currentUID = defaultUID();
        // Whether this program may read every process's disk counters (it runs as root).
        bool readsEveryProcessIO = defaultReadsEveryProcessIO();
        // How many of the processes' stat and io files may stay open between scans; the rest
        // are opened each time. Nothing: half the open-file limit, at most 4096, on the live machine and
        // none on a fixture tree (a fixture file replaced under an open one would go unseen).
        std::optional<std::size_t> keptFileLimit;
        // The home folder, read once per snapshot: projects and coding agents live below it.
        std::function<std::string()> home;
        // Where installed apps are described, and how their programs are found. Nothing: from
        // the environment ($XDG_DATA_HOME, $XDG_DATA_DIRS, the locale, $PATH).
        std::optional<XDGDataDirs> dataDirs;
        std::optional<std::string> locale;
        std::optional<std::vector<std::string>> programPath;
        // Whether a file exists; nothing: a look under the reader's root.
        std::function<bool(const std::string&)> fileExists;

        static uint32_t defaultUID();
        static bool defaultReadsEveryProcessIO();
    };

    static constexpr double kCacheTTL = 1.5;       // seconds a snapshot is reused for equal options
    static constexpr double kStaleInterval = 120;  // an older previous sample gives no rates
    // Between the seed collection and the real one; also the shortest window of any rate.
    static constexpr double kSeedDelay = kMinimumProcessRateInterval;
    // A process's status is read again when its stat shows activity, and at least this often
    // (seconds); its disk counters are read at every collection. Its memory barely moves without
    // activity (stat's resident pages and faults change with it): this is a safety net, kept
    // long so that the scans while nothing is shown (every 30 s) do not read every status.
    static constexpr double kDetailRefresh = 120;
    // Own processes' app unit is read at first sight and once more this long after (seconds):
    // a launcher moves a new process into its unit just after starting it.
    static constexpr double kUnitRecheck = 30;

    ProcessMonitor();  // the live machine, with per-process traffic and GPU time
    explicit ProcessMonitor(Environment environment);
    ~ProcessMonitor();
    ProcessMonitor(const ProcessMonitor&) = delete;
    ProcessMonitor& operator=(const ProcessMonitor&) = delete;

    FullSnapshot scan(Options options);
    FullSnapshot scan() { return scan(Options{}); }

    // The development runtime a process name stands for; the project root a folder lies in.
    static std::optional<std::string> runtime(std::string_view processName) { return runtimeFor(processName); }
    static std::optional<ProjectRoot> projectRoot(std::string_view folder, std::string_view home,
                                                  const std::function<bool(const std::string&)>& fileExists) {
        return projectRootFor(folder, home, fileExists);
    }

    // The working folder of a process seen by the last collection, read once per process
    // (pid and start ticks); nothing when it cannot be read.
    std::optional<std::string> cachedCWD(int32_t pid);

    uint32_t currentUID() const { return env_.currentUID; }
    // Entries of the per-process cache of names, paths, folders and architectures.
    std::size_t identityCacheSize() const;
    // Callers that received the snapshot of a scan already in flight.
    int64_t joinedScanCount() const;

private:
    struct Collection {
        std::vector<RawProcess> processes;
        int64_t total = 0;
        int64_t unreadable = 0;
    };
    struct Counters {
        uint64_t startTicks = 0;
        uint64_t cpuTicks = 0;
        double at = 0;  // monotonic seconds: when stat, and so cpuTicks, was read
        std::optional<ProcIO> io;
        double ioAt = 0;  // when io was read
        // The rates measured when they were read, repeated by a collection too soon to measure.
        double cpuPercent = 0;
        uint64_t readBytesPerSec = 0;
        uint64_t writeBytesPerSec = 0;
    };
    struct ProcessKey {
        int32_t pid = 0;
        uint64_t startTicks = 0;
        bool operator==(const ProcessKey&) const = default;
    };
    struct ProcessKeyHash {
        size_t operator()(const ProcessKey& k) const noexcept {
            return std::hash<uint64_t>{}((static_cast<uint64_t>(static_cast<uint32_t>(k.pid)) << 40) ^ k.startTicks);
        }
    };
    // What is kept per process: a pid reused by a new process is another key. An exec keeps the
    // key but runs another program: all of it is read anew.
    struct Identity {
        // Read once per program.
        std::string comm;  // stat's, as it was when the rest was read: a new one means an exec
        std::string name;
        std::optional<std::string> path;
        ProcessArchitecture architecture = ProcessArchitecture::unknown;
        bool nativeExecutable = false;
        std::optional<std::optional<std::string>> cwd;  // outer: read yet
        bool ioDenied = false;
        std::optional<AppUnit> unit;  // the app unit it runs in (own processes)
        bool userService = false;     // a service of the user's service manager (own processes)
        int unitReads = 0;
        double unitReadAt = 0;  // monotonic seconds
        // Read again when the process shows activity.
        std::optional<ProcStatus> status;
        ProcStat::Activity activity;
        double statusReadAt = 0;  // monotonic seconds
        uint64_t lastSeen = 0;  // the collection that last read it
    };
    // A stat file left open between scans (kernel threads' too, which are skipped at the cost
    // of one read), and the process's status and io files beside it once read.
    struct KeptStat {
        uint64_t startTicks = 0;
        ProcFile file;
        uint64_t lastSeen = 0;
        ProcFile io;
        ProcFile status;
    };
    static std::size_t sideFiles(const KeptStat& k) {
        return (k.io.isOpen() ? 1u : 0u) + (k.status.isOpen() ? 1u : 0u);
    }

    FullSnapshot runScan(const Options& options);
    Collection collect(const Options& options);  // takes the lock for the /proc part
    FullSnapshot buildSnapshot(const Collection& collection, const Options& options);  // under the lock
    Identity& identity(int32_t pid, const ProcStat& stat);
    std::optional<std::string> cwdLocked(int32_t pid, uint64_t startTicks);
    void refreshDesktopIndex();
    void prune(std::size_t live);
    // /proc/PID/io of the process whose stat was just read, into buffer_: 0 or an errno.
    // Reads /proc/PID/<entry> into buffer_ through the file kept in `slot` beside the pid's stat
    // file, opening and keeping it there first while there is room. 0 or an errno.
    int readBeside(int32_t pid, const char* entry, ProcFile KeptStat::*slot);
    void forgetKept(std::unordered_map<int32_t, KeptStat>::iterator kept);
    std::size_t keptFileCount() const { return keptStats_.size() + keptSideFiles_; }

    Environment env_;
    mutable std::mutex actor_;

    // Every process read at the last collection, each with the base of its next rates.
    std::unordered_map<int32_t, Counters> previousCounters_;
    std::optional<double> previousSampleTime_;  // monotonic seconds
    std::unordered_map<ProcessKey, Identity, ProcessKeyHash> identities_;
    std::unordered_map<int32_t, KeptStat> keptStats_;
    std::size_t keptSideFiles_ = 0;  // the io and status files kept beside the stat files

    std::optional<FullSnapshot> cachedSnapshot_;
    Options cachedOptions_;
    std::optional<double> lastRefresh_;  // monotonic seconds
    std::shared_future<FullSnapshot> inFlight_;
    int64_t joinedScans_ = 0;

    AppGrouper grouper_;
    std::string buffer_;  // reused for every /proc file
    std::size_t keptFileLimit_ = 0;
    uint64_t collections_ = 0;
};

}  // namespace heltor
