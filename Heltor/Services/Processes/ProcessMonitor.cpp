#include "Heltor/Services/Processes/ProcessMonitor.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <thread>

#include "Heltor/Platform/HomeFolder.h"
#include "Heltor/Services/Processes/NetworkGPUSampler.h"
#include "Shared/Numeric.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

// The process ended between the listing and the reading: it is left out without a trace.
bool vanished(int error) { return error == ENOENT || error == ESRCH; }

ProcessArchitecture processArchitecture(ExecutableArchitecture a) {
    switch (a) {
        case ExecutableArchitecture::arm64: return ProcessArchitecture::arm64;
        case ExecutableArchitecture::x86Translated: return ProcessArchitecture::x86_64;
        case ExecutableArchitecture::unknown: return ProcessArchitecture::unknown;
    }
    return ProcessArchitecture::unknown;
}

// A counter's growth per second; 0 when it went backwards.
uint64_t ratePerSecond(uint64_t now, uint64_t before, double seconds) {
    if (now < before) return 0;
    return truncateOrZero<uint64_t>(static_cast<double>(now - before) / seconds);
}

}  // namespace

uint32_t ProcessMonitor::Environment::defaultUID() { return static_cast<uint32_t>(::getuid()); }
bool ProcessMonitor::Environment::defaultReadsEveryProcessIO() { return ::geteuid() == 0; }

namespace {
ProcessMonitor::Environment liveEnvironment() {
    ProcessMonitor::Environment env;
    env.extras = NetworkGPUSampler::live();
    return env;
}
}  // namespace

ProcessMonitor::ProcessMonitor() : ProcessMonitor(liveEnvironment()) {}

namespace {
ProcessMonitor::Environment completed(ProcessMonitor::Environment env) {
    if (!env.reader) env.reader = std::make_shared<ProcessReader>();
    if (!env.home) env.home = [] { return homeFolder(); };
    if (!env.fileExists) {
        const std::shared_ptr<ProcessReader> reader = env.reader;
        env.fileExists = [reader](const std::string& path) { return reader->root().exists(path); };
    }
    return env;
}
}  // namespace

ProcessMonitor::ProcessMonitor(Environment environment)
    : env_(completed(std::move(environment))),
      grouper_(AppGrouper::Context{env_.currentUID, processArchitecture(hostNativeArchitecture(env_.reader->host())),
                                   env_.fileExists}) {
    if (env_.keptFileLimit) {
        keptFileLimit_ = *env_.keptFileLimit;
    } else if (env_.reader->root().isLive()) {
        // Half the open-file limit leaves the rest of the program all it needs.
        rlimit limit{};
        keptFileLimit_ = 512;
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
            keptFileLimit_ = limit.rlim_cur == RLIM_INFINITY ? 4096 : std::min<std::size_t>(limit.rlim_cur / 2, 4096);
        }
    }
    if (!env_.clock) env_.clock = SystemClock::shared();
    if (!env_.sleep) {
        env_.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    }
}

ProcessMonitor::~ProcessMonitor() = default;

std::size_t ProcessMonitor::identityCacheSize() const {
    std::lock_guard lock(actor_);
    return identities_.size();
}

int64_t ProcessMonitor::joinedScanCount() const {
    std::lock_guard lock(actor_);
    return joinedScans_;
}

ProcessMonitor::FullSnapshot ProcessMonitor::scan(Options options) {
    std::unique_lock lock(actor_);
    if (cachedSnapshot_ && cachedOptions_ == options && lastRefresh_ &&
        env_.clock->monotonicSeconds() - *lastRefresh_ < kCacheTTL) {
        return *cachedSnapshot_;
    }
    if (inFlight_.valid()) {
        // Joined whatever options it was started with: concurrent callers never collect twice.
        const auto running = inFlight_;
        ++joinedScans_;
        lock.unlock();
        return running.get();
    }
    std::promise<FullSnapshot> promise;
    inFlight_ = promise.get_future().share();
    lock.unlock();
    try {
        FullSnapshot snapshot = runScan(options);
        lock.lock();
        inFlight_ = {};
        lock.unlock();
        promise.set_value(snapshot);
        return snapshot;
    } catch (...) {
        lock.lock();
        inFlight_ = {};
        lock.unlock();
        promise.set_exception(std::current_exception());
        throw;
    }
}

ProcessMonitor::FullSnapshot ProcessMonitor::runScan(const Options& options) {
    bool seed = false;
    {
        std::lock_guard lock(actor_);
        seed = !previousSampleTime_ || env_.clock->monotonicSeconds() - *previousSampleTime_ > kStaleInterval;
    }
    if (seed) {
        collect(options);
        env_.sleep(kSeedDelay);
    }
    const Collection collection = collect(options);
    std::lock_guard lock(actor_);
    FullSnapshot snapshot = buildSnapshot(collection, options);
    cachedSnapshot_ = snapshot;
    cachedOptions_ = options;
    lastRefresh_ = env_.clock->monotonicSeconds();
    return snapshot;
}

ProcessMonitor::Collection ProcessMonitor::collect(const Options& options) {
    // The extras may wait for a tool: sampled before the lock is taken. Only the scan in flight
    // ever gets here, so they are never sampled twice at once.
    std::unordered_map<int32_t, ProcessNetworkRate> network;
    std::unordered_map<int32_t, double> gpu;
    const bool withGPU = options.includeGPU && env_.extras;
    if (options.includeNetwork && env_.extras) network = env_.extras->sampleNetwork();
    if (withGPU) gpu = env_.extras->sampleGPU();

    std::lock_guard lock(actor_);
    ++collections_;
    // The walk's start tells when a status or cgroup is due and whether the next scan seeds; no
    // rate divides by it. A walk over a thousand processes takes a good part of a second, the
    // first (every process read whole for the first time) much longer than the next, so each
    // counter is stamped as it is read and its rate counts the time between its own two reads.
    // Read before one walk ends and after the next begins, no process's interval across the seed
    // pause is shorter than the pause.
    const double now = env_.clock->monotonicSeconds();
    const ProcessReader& reader = *env_.reader;
    const double ticksPerSecond = static_cast<double>(reader.ticksPerSecond());
    const auto bootTime = reader.bootTime();
    const auto pids = reader.listPIDs();

    Collection c;
    c.processes.reserve(pids.size());
    std::unordered_map<int32_t, Counters> counters;
    counters.reserve(pids.size());

    for (const int32_t pid : pids) {
        // The process this pid named last time, read through its kept stat file; once that
        // process has ended the file says so, even when the pid has been reused.
        std::optional<ProcStat> stat;
        if (const auto kept = keptStats_.find(pid); kept != keptStats_.end()) {
            if (kept->second.file.read(buffer_) == 0) stat = parseProcStat(buffer_);
            if (stat && stat->pid == pid && stat->startTicks == kept->second.startTicks) {
                kept->second.lastSeen = collections_;
            } else {
                stat.reset();
                forgetKept(kept);
            }
        }
        if (!stat) {
            ProcFile opened;
            const int error = reader.read(pid, "stat", buffer_, keptFileCount() < keptFileLimit_ ? &opened : nullptr);
            if (error != 0) {
                ++c.total;
                if (!vanished(error)) ++c.unreadable;
                continue;
            }
            stat = parseProcStat(buffer_);
            if (stat && stat->pid == pid && opened.isOpen()) {
                keptStats_[pid] = KeptStat{stat->startTicks, std::move(opened), collections_, ProcFile(), ProcFile()};
            }
        }
        if (stat && stat->isKernelThread()) continue;  // not a process of anyone's: not listed at all
        ++c.total;
        if (!stat || stat->pid != pid) {
            ++c.unreadable;
            continue;
        }
        const double statReadAt = env_.clock->monotonicSeconds();
        const auto prevIt = previousCounters_.find(pid);
        const Counters* prev = prevIt == previousCounters_.end() ? nullptr : &prevIt->second;
        if (prev && prev->startTicks != stat->startTicks) prev = nullptr;  // another process now

        Identity* id = &identity(pid, *stat);
        id->lastSeen = collections_;

        // Memory counters only move while the process is active: read them again when stat
        // shows activity, and now and then regardless.
        const ProcStat::Activity activity = stat->activity();
        const bool periodic = !id->status || now - id->statusReadAt >= kDetailRefresh;
        const bool refresh = periodic || id->activity != activity;
        if (refresh) {
            const int error = readBeside(pid, "status", &KeptStat::status);
            auto status = error == 0 ? parseProcStatus(buffer_) : std::nullopt;
            if (!status) {
                if (!vanished(error)) ++c.unreadable;
                continue;
            }
            id->status = std::move(status);
            id->activity = activity;
            id->statusReadAt = now;
        }
        const ProcStatus& status = *id->status;
        // The app unit of one's own processes. A launcher moves a new process into its unit
        // just after starting it, so the first reading may come too early: it is read at first
        // sight and once more at the first scan kUnitRecheck later, then kept.
        const bool unitDue = id->unitReads == 0 || (id->unitReads == 1 && now - id->unitReadAt >= kUnitRecheck);
        if (unitDue && status.effectiveUID == env_.currentUID) {
            const bool read = reader.read(pid, "cgroup", buffer_) == 0;
            id->unit = read ? parseAppUnitFromCgroup(buffer_) : std::nullopt;
            id->userService = read && isUserServiceCgroup(buffer_);
            ++id->unitReads;
            id->unitReadAt = now;
        }

        // Disk counters are read at every scan: a process may write steadily without earning a
        // clock tick, so stat's activity tells nothing about them. They are readable only for
        // one's own processes that allow it; a refusal is remembered so it is not asked again.
        Counters fresh{stat->startTicks, saturatingAdd(stat->utime, stat->stime), statReadAt, std::nullopt};
        if (!id->ioDenied && (status.effectiveUID == env_.currentUID || env_.readsEveryProcessIO)) {
            const int error = readBeside(pid, "io", &KeptStat::io);
            // A stamp of its own: status and, at first sight, the program's identity and cgroup are
            // read between stat and io, longer in the first walk than in the next. A clock reading
            // costs tens of nanoseconds, a /proc read microseconds.
            fresh.ioAt = env_.clock->monotonicSeconds();
            if (error == 0) fresh.io = parseProcIO(buffer_);
            else if (error == EACCES || error == EPERM) id->ioDenied = true;
        }

        RawProcess r;
        r.pid = pid;
        r.ppid = stat->ppid;
        r.uid = status.effectiveUID;
        r.name = id->name;
        r.path = id->path;
        r.userService = id->userService;
        r.startTicks = stat->startTicks;
        if (bootTime) {
            r.startTime = Date::fromUnix(static_cast<double>(*bootTime) + static_cast<double>(stat->startTicks) / ticksPerSecond);
        }
        r.memoryBytes = status.footprint();
        r.architecture = id->architecture;
        r.nativeExecutable = id->nativeExecutable;

        // Rates only against the same process: a pid reused by a new one has other start ticks.
        // Whether it is too soon is told by stat's interval: io's differs from it only by how long
        // the reads between them took in each walk.
        if (prev && tooSoonForRates(prev->at, fresh.at)) {
            // A few ticks over a few milliseconds say nothing: the base stays, and so do the
            // rates last measured against the one before it.
            fresh = *prev;
        } else if (prev && fresh.at - prev->at > 0 && fresh.at - prev->at <= kStaleInterval) {
            const double since = fresh.at - prev->at;
            if (fresh.cpuTicks >= prev->cpuTicks) {
                fresh.cpuPercent = static_cast<double>(fresh.cpuTicks - prev->cpuTicks) / ticksPerSecond / since * 100;
            }
            if (fresh.io && prev->io && fresh.ioAt > prev->ioAt) {
                const double ioSince = fresh.ioAt - prev->ioAt;
                fresh.readBytesPerSec = ratePerSecond(fresh.io->readBytes, prev->io->readBytes, ioSince);
                fresh.writeBytesPerSec = ratePerSecond(fresh.io->writeBytes, prev->io->writeBytes, ioSince);
            }
        }
        r.cpuPercent = fresh.cpuPercent;
        r.readBytesPerSec = fresh.readBytesPerSec;
        r.writeBytesPerSec = fresh.writeBytesPerSec;
        // No unprivileged Linux source gives a process's energy or idle wake-ups: they stay absent.
        if (!network.empty()) {
            if (const auto n = network.find(pid); n != network.end()) {
                r.networkDownloadBytesPerSec = n->second.download;
                r.networkUploadBytesPerSec = n->second.upload;
            }
        }
        if (withGPU) {
            const auto g = gpu.find(pid);
            r.gpuPercent = g == gpu.end() ? 0.0 : g->second;
        }
        counters[pid] = fresh;
        c.processes.push_back(std::move(r));
    }

    previousCounters_ = std::move(counters);
    previousSampleTime_ = now;
    prune(c.processes.size());
    return c;
}

ProcessMonitor::Identity& ProcessMonitor::identity(int32_t pid, const ProcStat& stat) {
    auto [it, inserted] = identities_.try_emplace(ProcessKey{pid, stat.startTicks});
    Identity& id = it->second;
    if (!inserted) {
        // The kernel names the process after the program an exec starts: a script that execs a
        // server, a wrapper that execs the real program. Its unit, folder, memory and disk
        // counters' readability are read again with the rest.
        if (id.comm == stat.comm) return id;
        id = Identity{};
    }
    id.comm = stat.comm;

    // Read through the process's folder, so every answer is about this one process.
    const ProcessHandle process(*env_.reader, pid);
    std::string last;  // the executable's file name, to lengthen the kernel's cut-short name
    if (const auto exe = process.readLink("exe")) {
        const std::string_view path = stripDeletedSuffix(*exe);
        if (!path.empty()) {
            last = std::string(lastPathComponent(path));
            id.path = toValidUTF8(path);
        }
    }
    if (!id.path) {
        // Other users' processes: the command line's program name, never its arguments.
        std::string cmdline;
        if (process.read("cmdline", cmdline, 8192) == 0) {
            if (const auto argv0 = parseCmdlineArgv0(cmdline)) last = std::string(lastPathComponent(*argv0));
        }
    }
    std::string_view name = stat.comm;
    if (name.empty() || (name.size() < last.size() && std::string_view(last).substr(0, name.size()) == name)) {
        name = last;
    }
    id.name = name.empty() ? "PID " + std::to_string(pid) : toValidUTF8(name);
    id.architecture = processArchitecture(classifyExecutable(env_.reader->host(), id.path));
    if (const auto host = env_.reader->hostMachine()) id.nativeExecutable = process.executableMachine() == host;
    return id;
}

int ProcessMonitor::readBeside(int32_t pid, const char* entry, ProcFile KeptStat::*slot) {
    // The stat file kept for this pid belongs to the process just read (it was checked above),
    // and so does everything kept beside it: an open /proc file stays with its process even
    // when the pid is reused.
    const auto kept = keptStats_.find(pid);
    if (kept != keptStats_.end() && (kept->second.*slot).isOpen()) return (kept->second.*slot).read(buffer_);
    ProcFile opened;
    const bool keep = kept != keptStats_.end() && keptFileCount() < keptFileLimit_;
    const int error = env_.reader->read(pid, entry, buffer_, keep ? &opened : nullptr);
    if (error == 0 && opened.isOpen()) {
        kept->second.*slot = std::move(opened);
        ++keptSideFiles_;
    }
    return error;
}

void ProcessMonitor::forgetKept(std::unordered_map<int32_t, KeptStat>::iterator kept) {
    keptSideFiles_ -= sideFiles(kept->second);
    keptStats_.erase(kept);
}

void ProcessMonitor::prune(std::size_t live) {
    if (identities_.size() > live + 64) {
        std::erase_if(identities_, [this](const auto& entry) { return entry.second.lastSeen != collections_; });
    }
    // Kept files of processes not listed this time are closed at once.
    std::erase_if(keptStats_, [this](const auto& entry) {
        if (entry.second.lastSeen == collections_) return false;
        keptSideFiles_ -= sideFiles(entry.second);
        return true;
    });
}

void ProcessMonitor::refreshDesktopIndex() {
    const SysRoot& root = env_.reader->root();
    if (grouper_.index() && grouper_.index()->isCurrent(root)) return;
    const XDGDataDirs dirs = env_.dataDirs ? *env_.dataDirs : XDGDataDirs::fromEnvironment(env_.home());
    grouper_.setIndex(DesktopEntryIndex::build(root, dirs, env_.locale ? *env_.locale : messagesLocale(),
                                               env_.programPath ? *env_.programPath : programSearchPath()));
}

ProcessMonitor::FullSnapshot ProcessMonitor::buildSnapshot(const Collection& c, const Options& options) {
    refreshDesktopIndex();
    const auto unitOf = [this](const RawProcess& p) -> const AppUnit* {
        const auto it = identities_.find(ProcessKey{p.pid, p.startTicks});
        return it == identities_.end() || !it->second.unit ? nullptr : &*it->second.unit;
    };
    GroupingOptions grouping;
    grouping.includeNetwork = options.includeNetwork;
    grouping.includeGPU = options.includeGPU;
    grouping.hostNative = processArchitecture(hostNativeArchitecture(env_.reader->host()));

    FullSnapshot s;
    s.appGroups = grouper_.groupApps(c.processes, grouping, unitOf);
    s.timestamp = env_.clock->now();
    const std::string home = env_.home();
    const auto folderOf = [this](const RawProcess& p) { return cwdLocked(p.pid, p.startTicks); };
    s.projects = grouper_.detectProjects(c.processes, home, folderOf);
    s.codingAgentSessions = grouper_.detectCodingAgentSessions(c.processes, home, folderOf);
    s.totalProcessCount = c.total;
    s.unreadableProcessCount = c.unreadable;
    s.hasNetworkAttribution = options.includeNetwork && env_.extras && env_.extras->holdsNetworkReading();
    s.hasGPUAttribution = options.includeGPU && env_.extras && env_.extras->holdsGPUReading();
    return s;
}

std::optional<std::string> ProcessMonitor::cachedCWD(int32_t pid) {
    std::lock_guard lock(actor_);
    const auto seen = previousCounters_.find(pid);
    if (seen == previousCounters_.end()) return std::nullopt;
    const auto folder = cwdLocked(pid, seen->second.startTicks);
    if (!folder) return std::nullopt;
    return toValidUTF8(*folder);
}

std::optional<std::string> ProcessMonitor::cwdLocked(int32_t pid, uint64_t startTicks) {
    const auto it = identities_.find(ProcessKey{pid, startTicks});
    if (it == identities_.end()) return std::nullopt;
    Identity& id = it->second;
    if (!id.cwd) {
        // Read only while the pid still names the same process.
        std::optional<std::string> cwd;
        const ProcessHandle process(*env_.reader, pid);
        if (process.read("stat", buffer_) == 0) {
            const auto stat = parseProcStat(buffer_);
            if (stat && stat->startTicks == startTicks) {
                if (const auto target = process.readLink("cwd")) {
                    const std::string_view folder = stripDeletedSuffix(*target);
                    // Kept as the bytes it is: a marker is looked for beside it.
                    if (!folder.empty()) cwd = std::string(folder);
                }
            }
        }
        id.cwd = cwd;
    }
    return *id.cwd;
}

}  // namespace heltor
