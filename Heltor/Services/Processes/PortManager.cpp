#include "Heltor/Services/Processes/PortManager.h"

#include <fmt/format.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <thread>
#include <cstring>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Heltor/Platform/ChildProcess.h"
#include "Heltor/Platform/HomeFolder.h"
#include "Heltor/Platform/ProcFS.h"
#include "Heltor/Services/Processes/DevProject.h"
#include "Shared/HeltorLog.h"
#include "Shared/TextParsing.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

// ---- ListeningPortInfo ------------------------------------------------------------------------

std::string ListeningPortInfo::id() const { return std::to_string(pid) + ":" + std::to_string(port) + ":" + address; }

bool ListeningPortInfo::isLocallyReachable() const {
    return address == "*" || address.starts_with("127.") || address == "[::1]" || address == "localhost" ||
           address == "[::]";
}

bool ListeningPortInfo::isOwnedByCurrentUser() const { return uid == static_cast<uint32_t>(::getuid()); }

const char* message(StopResult result) {
    switch (result) {
        case StopResult::stopped: return "The process exited.";
        case StopResult::stillRunning:
            return "The process received the stop request but is still running. It may be shutting down or ignoring "
                   "the request.";
        case StopResult::notPermitted: return "Vexlor can only stop processes that you own.";
        case StopResult::notFound: return "The process had already exited.";
    }
    return "The process had already exited.";
}

const char* rawValue(ListeningPortInfo::PortStatus status) {
    switch (status) {
        case ListeningPortInfo::PortStatus::active: return "Listening";
        case ListeningPortInfo::PortStatus::conflict: return "Shared port";
        case ListeningPortInfo::PortStatus::idle: return "Idle";
        case ListeningPortInfo::PortStatus::zombie: return "Zombie";
    }
    return "Listening";
}

std::optional<ListeningPortInfo::PortStatus> portStatusFromRaw(std::string_view raw) {
    using S = ListeningPortInfo::PortStatus;
    for (const S s : {S::active, S::conflict, S::idle, S::zombie}) {
        if (raw == rawValue(s)) return s;
    }
    return std::nullopt;
}

// ---- Parsing ----------------------------------------------------------------------------------

namespace {

// The lines of a text split at every newline character: LF, CR, CR LF, VT, FF, and the
// encoded NEL (U+0085), LINE SEPARATOR and PARAGRAPH SEPARATOR. Empty lines are dropped.
template <class F>
void forEachLine(std::string_view text, F&& f) {
    std::size_t start = 0;
    std::size_t i = 0;
    const auto emitLine = [&](std::size_t end) {
        if (end > start) f(text.substr(start, end - start));
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t width = 0;
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            width = 1;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            width = 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            width = 3;
        }
        if (width == 0) {
            ++i;
            continue;
        }
        emitLine(i);
        i += width;
        start = i;
    }
    emitLine(text.size());
}

// A signed decimal that may carry a leading "+".
template <class T>
std::optional<T> parseSigned(std::string_view s) {
    if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    return parseNumber<T>(s);
}

}  // namespace

std::vector<PortManager::RawListener> PortManager::parseLsof(std::string_view output) {
    std::vector<RawListener> listeners;
    std::unordered_map<std::string, std::size_t> seen;
    int32_t pid = 0;
    std::string command;
    uint32_t uid = 0;
    std::string user;
    std::optional<uint64_t> socket;  // the d field of the file being read
    forEachLine(output, [&](std::string_view line) {
        const char tag = line.front();
        const std::string_view value = line.substr(1);
        switch (tag) {
            case 'p':
                pid = parseSigned<int32_t>(value).value_or(0);
                command.clear();
                user.clear();
                socket.reset();
                break;
            case 'c': command = std::string(value); break;
            case 'u': uid = parseNumber<uint32_t>(value).value_or(0); break;
            case 'L': user = std::string(value); break;
            case 'd': socket = parseNumber<uint64_t>(value); break;
            case 'n': {
                const auto found = socket;
                socket.reset();
                if (pid <= 0) break;
                const auto colon = value.rfind(':');
                if (colon == std::string_view::npos) break;
                const auto port = parseSigned<int64_t>(value.substr(colon + 1));
                if (!port) break;
                const std::string_view address = value.substr(0, colon);
                std::string key = std::to_string(pid) + ":" + std::to_string(*port) + ":" + std::string(address);
                const auto [it, added] = seen.try_emplace(std::move(key), listeners.size());
                if (!added) {
                    // The same pid, port and address once more: IPv4 and IPv6 wildcards both print "*".
                    auto& sockets = listeners[it->second].sockets;
                    if (found && std::find(sockets.begin(), sockets.end(), *found) == sockets.end()) {
                        sockets.push_back(*found);
                    }
                    break;
                }
                RawListener r{pid, command, uid, user, std::string(address), *port, {}};
                if (found) r.sockets.push_back(*found);
                listeners.push_back(std::move(r));
                break;
            }
            default: break;
        }
    });
    return listeners;
}

// ---- Classification ---------------------------------------------------------------------------

std::vector<ListeningPortInfo> PortManager::classify(const std::vector<RawListener>& listeners,
                                                     const ClassifyContext& context) {
    // Per port, the listeners that are really different: processes that hold one socket between
    // them (a server and the workers it forked) count as one.
    std::unordered_map<int64_t, std::size_t> holders;
    {
        std::map<int64_t, std::vector<const RawListener*>> byPort;
        for (const auto& l : listeners) byPort[l.port].push_back(&l);
        for (const auto& [port, members] : byPort) {
            std::unordered_map<int32_t, int32_t> parent;
            const std::function<int32_t(int32_t)> find = [&](int32_t p) {
                int32_t root = p;
                while (parent.at(root) != root) root = parent.at(root);
                while (parent.at(p) != root) p = std::exchange(parent.at(p), root);
                return root;
            };
            std::unordered_map<uint64_t, int32_t> holderOf;
            for (const RawListener* l : members) parent.try_emplace(l->pid, l->pid);
            for (const RawListener* l : members) {
                for (const uint64_t s : l->sockets) {
                    const auto [it, added] = holderOf.try_emplace(s, l->pid);
                    if (!added) parent[find(l->pid)] = find(it->second);
                }
            }
            std::unordered_set<int32_t> distinct;
            for (const auto& [pid, unused] : parent) distinct.insert(find(pid));
            holders[port] = distinct.size();
        }
    }

    std::vector<ListeningPortInfo> result;
    result.reserve(listeners.size());
    for (const auto& l : listeners) {
        ListeningPortInfo info;
        info.pid = l.pid;
        info.command = l.command;
        info.uid = l.uid;
        info.user = l.user;
        info.port = l.port;
        info.address = l.address;
        info.isDevServer = runtimeFor(l.command).has_value();
        if (info.isDevServer && context.workingFolder) {
            const auto folder = context.workingFolder(l.pid);
            if (folder && !folder->empty()) {
                if (const auto root = projectRootFor(*folder, context.home, context.fileExists)) {
                    info.projectPath = root->root;
                    info.projectName = std::string(lastPathComponent(root->root));
                }
            }
        }
        info.status = holders[l.port] > 1 ? ListeningPortInfo::PortStatus::conflict : ListeningPortInfo::PortStatus::active;
        if (context.startTicks) info.startTicks = context.startTicks(l.pid);
        result.push_back(std::move(info));
    }
    std::stable_sort(result.begin(), result.end(), [](const ListeningPortInfo& a, const ListeningPortInfo& b) {
        if (a.isDevServer != b.isDevServer) return a.isDevServer;
        if (a.port != b.port) return a.port < b.port;
        return a.address < b.address;
    });
    return result;
}

// ---- Scanning ---------------------------------------------------------------------------------

const std::vector<std::string>& PortManager::lsofArguments() {
    // Numeric hosts and ports, TCP only, listening only; fields pid, command, uid, login name,
    // name (address:port) and the socket's inode, which tells a socket shared by several
    // processes from several sockets on one port.
    static const std::vector<std::string> arguments{"-nP", "-iTCP", "-sTCP:LISTEN", "-F", "pcuLnd"};
    return arguments;
}

namespace {
PortManager::Environment completed(PortManager::Environment env) {
    if (!env.clock) env.clock = SystemClock::shared();
    if (!env.root) env.root = std::make_shared<SysRoot>("/");
    if (!env.home) env.home = [] { return homeFolder(); };
    if (!env.fileExists) {
        env.fileExists = [root = env.root](const std::string& path) { return root->exists(path); };
    }
    if (!env.sendSignal) env.sendSignal = [](const PidFD& process, int signal) { return process.send(signal); };
    return env;
}
}  // namespace

PortManager::PortManager() : PortManager(Environment{}) {}

PortManager::PortManager(Environment environment) : env_(completed(std::move(environment))) {}

PortManager& PortManager::shared() {
    static PortManager instance;
    return instance;
}

std::optional<std::string> PortManager::runLsof() const {
    std::string program;
    for (const auto& candidate : env_.lsofCandidates) {
        if (::access(candidate.c_str(), F_OK) == 0) {
            program = candidate;
            break;
        }
    }
    if (program.empty()) {
        HeltorLog::app().error("lsof could not run: %{public}s", std::strerror(ENOENT));
        return std::nullopt;
    }
    ChildProcessRequest request;
    request.program = program;
    request.arguments = lsofArguments();
    request.outputCap = env_.lsofOutputCap;
    request.timeout = env_.lsofTimeout;
    ChildProcessResult run = runChildProcess(request);
    if (!run.started) {
        HeltorLog::app().error("lsof could not run: %{public}s", std::strerror(run.errorNumber));
        return std::nullopt;
    }
    if (run.timedOut) {
        // A hung lsof (a dead network mount) is given up on like one that could not start.
        HeltorLog::app().error("lsof could not run: %{public}s",
                               fmt::format("timed out after {:g} s", static_cast<double>(env_.lsofTimeout.count()) / 1000));
        return std::nullopt;
    }
    if (run.outputTruncated) {
        // The line cut at the cap would give a wrong address or port.
        const auto last = run.output.find_last_of('\n');
        run.output.resize(last == std::string::npos ? 0 : last + 1);
    }
    return toValidUTF8(run.output);
}

PortManager::ClassifyContext PortManager::classifyContext() const {
    ClassifyContext c;
    c.home = env_.home();
    c.fileExists = env_.fileExists;
    const auto root = env_.root;
    c.workingFolder = [root](int32_t pid) -> std::optional<std::string> {
        const auto target = root->readLink("/proc/" + std::to_string(pid) + "/cwd");
        if (!target) return std::nullopt;
        return toValidUTF8(stripDeletedSuffix(*target));
    };
    c.startTicks = [root](int32_t pid) -> std::optional<uint64_t> {
        const auto text = root->readFile("/proc/" + std::to_string(pid) + "/stat", nullptr, 4096);
        if (!text) return std::nullopt;
        const auto stat = parseProcStat(*text);
        if (!stat || stat->pid != pid) return std::nullopt;
        return stat->startTicks;
    };
    return c;
}

std::vector<ListeningPortInfo> PortManager::scanPorts(bool force) {
    {
        std::lock_guard lock(actor_);
        if (!force && lastScanTime_ && env_.clock->monotonicSeconds() - *lastScanTime_ < kCacheDuration) {
            return cachedPorts_;
        }
    }
    // lsof runs without the lock: other calls go on meanwhile.
    const auto output = runLsof();
    std::vector<ListeningPortInfo> result;
    if (output) result = classify(parseLsof(*output), classifyContext());
    std::lock_guard lock(actor_);
    cachedPorts_ = result;
    lastScanTime_ = env_.clock->monotonicSeconds();
    return result;
}

// ---- Stopping ---------------------------------------------------------------------------------

StopResult PortManager::stop(int32_t pid, bool force, std::chrono::milliseconds timeout,
                             std::optional<uint64_t> startTicks) {
    // Never pid 0 (this program's group), -1 (every process of the user) or any other negative
    // pid (a whole group), never init, never this program.
    if (pid < 2 || pid == static_cast<int32_t>(::getpid())) return StopResult::notPermitted;
    const SysRoot& root = *env_.root;
    const auto info = readProcessInfo(root, pid);
    if (!info) return StopResult::notFound;
    // The pid comes from a scan, a port list or a dialog that may be old: another process may
    // have it now.
    if (startTicks && info->startTicks != *startTicks) return StopResult::notFound;
    if (info->effectiveUID != static_cast<uint32_t>(::getuid())) return StopResult::notPermitted;
    if (info->isZombie()) return StopResult::notFound;
    int error = 0;
    const auto process = PidFD::open(root, pid, info->startTicks, &error);
    if (!process) return error == ESRCH ? StopResult::notFound : StopResult::notPermitted;
    error = env_.sendSignal(*process, force ? SIGKILL : SIGTERM);
    if (error != 0) return error == ESRCH ? StopResult::notFound : StopResult::notPermitted;

    // The lock is free while the process is watched: scans and other stops go on meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kStopPollInterval);
        if (process->hasExited()) break;
    }
    {
        std::lock_guard lock(actor_);
        lastScanTime_.reset();  // the next scan runs lsof again, forced or not
    }
    return process->hasExited() ? StopResult::stopped : StopResult::stillRunning;
}

void PortManager::openInBrowser(int64_t port) const {
    if (port < 1 || port > 65535) return;
    std::function<void(const std::string&)> opener;
    {
        std::lock_guard lock(actor_);
        opener = env_.openURL;
    }
    if (opener) opener("http://localhost:" + std::to_string(port));
}

void PortManager::setURLOpener(std::function<void(const std::string& url)> opener) {
    std::lock_guard lock(actor_);
    env_.openURL = std::move(opener);
}

}  // namespace heltor
