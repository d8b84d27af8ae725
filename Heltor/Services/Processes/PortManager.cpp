/*
 * Turns the machine's listening TCP sockets into a sorted, classified list, and stops a listed
 * process or opens its port in the browser. A scan takes the sockets from the kernel and joins
 * them to the processes holding them, or parses lsof output when the kernel refuses; both paths
 * yield the same raw listeners, which classification turns into the final rows. Results, the last
 * failure and the scan time sit under actor_, while the holder cache has its own lock, so slow
 * reads never block callers that only want the cached list. Stopping a process clears the scan
 * time, so the next scan reads afresh.
 */
#include "Heltor/Services/Processes/PortManager.h"

#include <fmt/format.h>
#include <pwd.h>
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
#include "Heltor/Platform/ProcessTraffic.h"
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
    // Reached only by a value that is none of the enumerators; each case above returns.
    return "The process had already exited.";
}

// portStatusFromRaw compares against these same texts, so changing one here also changes what it
// accepts.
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
    // The candidates are listed by hand: a new status must be added here as well as in rawValue,
    // or its text reads back as nothing. The comparison is exact, so "listening" in lower case
    // gives nothing.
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
    // `start` is the first byte of the current line and `i` the byte under test. For "a\r\nb" the
    // CR emits "a", the LF then finds an empty range and emits nothing, and the end of the text
    // emits "b"; that is how CR LF needs no case of its own.
    std::size_t start = 0;
    std::size_t i = 0;
    const auto emitLine = [&](std::size_t end) {
        if (end > start) f(text.substr(start, end - start));
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t width = 0;
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            // The separators outside ASCII are matched as whole UTF-8 sequences, and the size is
            // checked before the later bytes are read, so a sequence cut off at the end of the
            // text counts as ordinary bytes.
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
    // The last line may lack a newline; without this call it would be lost.
    emitLine(text.size());
}

// A signed decimal that may carry a leading "+".
template <class T>
std::optional<T> parseSigned(std::string_view s) {
    // The sign is dropped only when no second sign follows, so "+80" is parsed as "80" while "+-5"
    // is passed on whole and cannot turn into -5.
    if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    return parseNumber<T>(s);
}

}  // namespace

// Reads the output as a stream of tagged fields: a p line opens a process, c, u and L describe it,
// and each n line completes one socket of it. For example p812, cnode, d4411, n[::1]:3000 gives
// pid 812, command "node", address "[::1]", port 3000 and inode 4411.
std::vector<PortManager::RawListener> PortManager::parseLsof(std::string_view output) {
    std::vector<RawListener> listeners;
    std::unordered_map<std::string, std::size_t> seen;
    int32_t pid = 0;
    std::string command;
    uint32_t uid = 0;
    std::string user;
    std::optional<uint64_t> socket;  // the d field of the file being read
    forEachLine(output, [&](std::string_view line) {
        // front() is valid because forEachLine never hands over an empty line.
        const char tag = line.front();
        const std::string_view value = line.substr(1);
        switch (tag) {
            case 'p':
                // An unreadable pid becomes 0, which makes the n case skip that process's sockets.
                // Command, user and inode are cleared so that nothing carries over from the
                // process before.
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
                // The inode is taken and cleared before any of the early exits below, so a later
                // file without a d field cannot inherit it. This relies on d coming before n
                // within one file.
                const auto found = socket;
                socket.reset();
                if (pid <= 0) break;
                // The last colon separates the port, since an IPv6 address has colons of its own:
                // "[::1]:3000" splits into "[::1]" and "3000".
                const auto colon = value.rfind(':');
                if (colon == std::string_view::npos) break;
                const auto port = parseSigned<int64_t>(value.substr(colon + 1));
                if (!port) break;
                const std::string_view address = value.substr(0, colon);
                std::string key = std::to_string(pid) + ":" + std::to_string(*port) + ":" + std::string(address);
                // The map holds indexes into `listeners`, not pointers, because push_back may move
                // the elements.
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

// Joins three sources: the sockets, the inode-to-pid map from socketHolders, and a per-pid lookup.
// A socket held by two processes gives two rows with the same inode, which classify later counts
// as one listener.
std::vector<PortManager::RawListener> PortManager::listenersFromSockets(
    const std::vector<TCPListeningSocket>& sockets, const std::unordered_map<uint64_t, std::vector<int32_t>>& holders,
    const std::function<std::optional<HolderProcess>(int32_t pid)>& process,
    const std::function<std::string(uint32_t uid)>& userName) {
    std::vector<RawListener> listeners;
    std::unordered_map<std::string, std::size_t> seen;
    std::unordered_map<uint32_t, std::string> names;
    const auto nameOf = [&](uint32_t uid) -> const std::string& {
        // The lookup runs once per uid, as a whole list often belongs to a few users. The returned
        // reference stays valid while the map grows, since unordered_map does not move its
        // elements.
        auto [it, added] = names.try_emplace(uid);
        if (added && userName) it->second = userName(uid);
        return it->second;
    };
    std::unordered_map<int32_t, std::optional<HolderProcess>> processes;
    const auto processOf = [&](int32_t pid) -> const std::optional<HolderProcess>& {
        // A failed lookup is remembered too, so a process that has ended is not read again for
        // each of its sockets.
        auto [it, added] = processes.try_emplace(pid);
        if (added && process) it->second = process(pid);
        return it->second;
    };
    const auto add = [&](int32_t pid, const std::string& command, uint32_t uid, const TCPListeningSocket& s) {
        std::string key = std::to_string(pid) + ":" + std::to_string(s.port) + ":" + s.address;
        const auto [it, added] = seen.try_emplace(std::move(key), listeners.size());
        // A process listening on the any-address of both IPv4 and IPv6 shows "*" twice for the
        // same port; the second socket only adds its inode to the first row.
        if (!added) {
            auto& inodes = listeners[it->second].sockets;
            if (std::find(inodes.begin(), inodes.end(), s.inode) == inodes.end()) inodes.push_back(s.inode);
            return;
        }
        listeners.push_back(RawListener{pid, command, uid, nameOf(uid), s.address, s.port, {s.inode}});
    };
    for (const auto& s : sockets) {
        bool held = false;
        if (const auto it = holders.find(s.inode); it != holders.end()) {
            for (const int32_t pid : it->second) {
                const auto& p = processOf(pid);
                // If every holder is skipped here, `held` stays false and the socket still appears
                // below as a pid 0 row instead of vanishing.
                if (!p || pid <= 0) continue;  // ended since its descriptors were read
                add(pid, p->command, p->uid, s);
                held = true;
            }
        }
        // Another user's process: the socket and its owner are known, the process is not.
        if (!held) add(0, std::string(), s.uid, s);
    }
    // lsof's order: by process, then as the kernel lists the sockets (ports and addresses sorted).
    std::stable_sort(listeners.begin(), listeners.end(), [](const RawListener& a, const RawListener& b) {
        // Rows without a visible process have pid 0 and so come first.
        if (a.pid != b.pid) return a.pid < b.pid;
        if (a.port != b.port) return a.port < b.port;
        return a.address < b.address;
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
            // A union-find over the pids on this port: each pid starts as its own group, and
            // sharing a socket joins two groups. If pids 100 and 101 both hold inode 7 while 200
            // holds inode 9, two groups remain and the port is a conflict. Because the nodes are
            // pids, one process listening on several addresses of a port counts once, as do all
            // the pid 0 rows together.
            std::unordered_map<int32_t, int32_t> parent;
            const std::function<int32_t(int32_t)> find = [&](int32_t p) {
                // Walks up to the group's root, then walks the path again and points each pid
                // straight at the root. at() throws for an unknown pid, so all members must be
                // entered before the first call.
                int32_t root = p;
                while (parent.at(root) != root) root = parent.at(root);
                while (parent.at(p) != root) p = std::exchange(parent.at(p), root);
                return root;
            };
            std::unordered_map<uint64_t, int32_t> holderOf;
            for (const RawListener* l : members) parent.try_emplace(l->pid, l->pid);
            for (const RawListener* l : members) {
                for (const uint64_t s : l->sockets) {
                    // The first pid seen with an inode stands for it; later holders are joined to
                    // that one.
                    const auto [it, added] = holderOf.try_emplace(s, l->pid);
                    // Links root to root, so whole groups merge and not just the two pids. When
                    // both are in one group already, the root is set to itself and nothing
                    // changes.
                    if (!added) parent[find(l->pid)] = find(it->second);
                }
            }
            std::unordered_set<int32_t> distinct;
            // find may rewrite values while this loop runs, but it inserts no keys, so the
            // iteration stays valid.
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
        // The working folder is read and searched only for development servers, which spares the
        // /proc and file lookups for all other rows.
        if (info.isDevServer && context.workingFolder) {
            const auto folder = context.workingFolder(l.pid);
            if (folder && !folder->empty()) {
                if (const auto root = projectRootFor(*folder, context.home, context.fileExists)) {
                    // The search ran on the raw bytes of the path; only the stored result is made
                    // valid UTF-8. That text can differ from the real folder name if the name was
                    // not UTF-8.
                    info.projectPath = toValidUTF8(root->root);
                    info.projectName = std::string(lastPathComponent(*info.projectPath));
                }
            }
        }
        info.status = holders[l.port] > 1 ? ListeningPortInfo::PortStatus::conflict : ListeningPortInfo::PortStatus::active;
        // A pid 0 row gets no start time, as /proc has no entry for pid 0.
        if (context.startTicks) info.startTicks = context.startTicks(l.pid);
        result.push_back(std::move(info));
    }
    std::stable_sort(result.begin(), result.end(), [](const ListeningPortInfo& a, const ListeningPortInfo& b) {
        // Development servers come first whatever their port, so one on 5173 is listed above
        // another program on 80. Full ties keep the order of the input.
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
// Fills in only what the caller left unset, so a test can replace single pieces. The root must be
// settled before fileExists, whose default captures it. openURL stays empty here, and
// openInBrowser does nothing until one is installed.
PortManager::Environment completed(PortManager::Environment env) {
    if (!env.clock) env.clock = SystemClock::shared();
    if (!env.root) env.root = std::make_shared<SysRoot>("/");
    if (!env.home) env.home = [] { return homeFolder(); };
    if (!env.fileExists) {
        env.fileExists = [root = env.root](const std::string& path) { return root->exists(path); };
    }
    if (!env.sendSignal) env.sendSignal = [](const PidFD& process, int signal) { return process.send(signal); };
    if (!env.listeningSockets) {
        env.listeningSockets = [](int* error) { return SockDiagTCPSource().dumpListening(error); };
    }
    return env;
}

// The login name of a uid, or its number when the password database has none (as lsof shows it).
std::string loginName(uint32_t uid) {
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buffer(16 * 1024);
    // The name found points into `buffer`, so it is copied into a string before returning. If the
    // buffer is too small the call returns an error and the number is used.
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
        return toValidUTF8(found->pw_name);
    }
    return std::to_string(uid);
}

}  // namespace

PortManager::PortManager() : PortManager(Environment{}) {}

PortManager::PortManager(Environment environment) : env_(completed(std::move(environment))) {}

// Gives lsof's text, or nothing with the reason in `failure`. Empty text is a success: it parses
// to an empty list, meaning that nothing listens.
std::optional<std::string> PortManager::runLsof(std::string* failure) const {
    std::string program;
    for (const auto& candidate : env_.lsofCandidates) {
        // Only existence is tested, so the first candidate present is used even if it then fails
        // to start.
        if (::access(candidate.c_str(), F_OK) == 0) {
            program = candidate;
            break;
        }
    }
    const auto fail = [failure](const std::string& reason) -> std::optional<std::string> {
        HeltorLog::app().error("lsof could not run: %{public}s", reason);
        if (failure) *failure = reason;
        return std::nullopt;
    };
    if (program.empty()) return fail(std::strerror(ENOENT));
    ChildProcessRequest request;
    request.program = program;
    request.arguments = lsofArguments();
    request.outputCap = env_.lsofOutputCap;
    request.timeout = env_.lsofTimeout;
    ChildProcessResult run = runChildProcess(request);
    if (!run.started) return fail(std::strerror(run.errorNumber));
    if (run.timedOut) {
        // A hung lsof (a dead network mount) is given up on like one that could not start.
        return fail(fmt::format("timed out after {:g} s", static_cast<double>(env_.lsofTimeout.count()) / 1000));
    }
    if (run.outputTruncated) {
        // The line cut at the cap would give a wrong address or port.
        const auto last = run.output.find_last_of('\n');
        // Keeps everything up to and including the last newline; with no newline at all nothing is
        // kept. The whole lines before the cut still count, so a truncated run gives a shorter
        // list and no failure.
        run.output.resize(last == std::string::npos ? 0 : last + 1);
    }
    return toValidUTF8(run.output);
}

PortManager::ClassifyContext PortManager::classifyContext() const {
    // The callbacks capture the shared root and not `this`, so they stay usable independently of
    // this object.
    ClassifyContext c;
    c.home = env_.home();
    c.fileExists = env_.fileExists;
    const auto root = env_.root;
    c.workingFolder = [root](int32_t pid) -> std::optional<std::string> {
        const auto target = root->readLink("/proc/" + std::to_string(pid) + "/cwd");
        if (!target) return std::nullopt;
        // The kernel appends " (deleted)" to the link target when the folder has been removed.
        return std::string(stripDeletedSuffix(*target));  // bytes: markers are looked for beside it
    };
    c.startTicks = [root](int32_t pid) -> std::optional<uint64_t> {
        const auto text = root->readFile("/proc/" + std::to_string(pid) + "/stat", nullptr, 4096);
        if (!text) return std::nullopt;
        const auto stat = parseProcStat(*text);
        // The record must carry the pid that was asked for, otherwise no start time is given.
        if (!stat || stat->pid != pid) return std::nullopt;
        return stat->startTicks;
    };
    return c;
}

// Finds which processes hold the given sockets, walking as few descriptor tables as it can. A
// partial look covers new pids and the last holders; a full look covers every listed pid and is
// made when it is due, when an unknown socket appears, or when a known socket has lost its
// holders.
std::unordered_map<uint64_t, std::vector<int32_t>> PortManager::socketHolders(
    const std::vector<TCPListeningSocket>& sockets) {
    std::unordered_set<uint64_t> inodes;
    for (const auto& s : sockets) inodes.insert(s.inode);
    const ProcessReader reader(env_.root);
    // Held for the whole look, so overlapping scans take turns here and a later one profits from
    // the cache the earlier one filled.
    std::lock_guard lock(holdersLock_);
    const double now = env_.clock->monotonicSeconds();
    std::vector<int32_t> pids = reader.listPIDs();
    const auto due = [&] {
        if (!holderCache_) return true;
        const double sinceFull = now - holderCache_->fullLookAt;
        // A scan less than 60 s after the last look counts as watched and renews the full look
        // every 60 s; otherwise the limit is 600 s. With scans 120 s apart and a full look at 0 s,
        // those at 120, 240, 360 and 480 s can be partial and the one at 600 s is full.
        const bool watched = now - holderCache_->lookAt < kHolderRefresh;
        return !(sinceFull < (watched ? kHolderRefresh : kUnwatchedHolderRefresh));
    };
    // due() has to come first: it is true when there is no cache, and the short circuit then keeps
    // the lambda from reading an empty optional.
    bool full = due() || std::any_of(inodes.begin(), inodes.end(), [this](uint64_t inode) {
                    return !holderCache_->inodes.contains(inode);
                });
    HolderCache next;
    if (!full) {
        // A process seen before that held none of these sockets does not get one now (it would
        // have to open a new one, which a full look follows, or be handed one): only the new
        // processes and the last holders are looked at.
        std::unordered_set<int32_t> lastHolders;
        for (const auto& [inode, holders] : holderCache_->holders) lastHolders.insert(holders.begin(), holders.end());
        std::vector<int32_t> look;
        for (const int32_t pid : pids) {
            // The binary search needs the cached pids in ascending order.
            if (lastHolders.contains(pid) || !std::binary_search(holderCache_->pids.begin(), holderCache_->pids.end(), pid)) {
                look.push_back(pid);
            }
        }
        next.holders = readSocketHolders(reader, inodes, &look);
        // A socket whose holders all ended may live on in a process that inherited it: look
        // everywhere.
        full = std::any_of(holderCache_->holders.begin(), holderCache_->holders.end(), [&](const auto& entry) {
            // Only a socket that is still listening, had a holder last time and has none now
            // forces the full look. Sockets that never had a visible holder, such as another
            // user's, do not, or they would cause a full look at every scan.
            return !entry.second.empty() && inodes.contains(entry.first) && !next.holders.contains(entry.first);
        });
        // The socket set and the time of the last full look carry over, so partial looks do not
        // postpone the next full one. Moving the set out is possible because the whole cache is
        // replaced below.
        next.inodes = std::move(holderCache_->inodes);
        next.fullLookAt = holderCache_->fullLookAt;
    }
    if (full) {
        next.holders = readSocketHolders(reader, inodes, &pids);
        // The set is moved only after readSocketHolders has used it, and `pids` likewise only
        // further down.
        next.inodes = std::move(inodes);
        next.fullLookAt = now;
    }
    next.lookAt = now;
    next.pids = std::move(pids);
    holderCache_ = std::move(next);
    return holderCache_->holders;
}

// Tries the kernel first and lsof second; nothing is returned only when both fail. The reason then
// names both, for example "sock_diag: Permission denied; lsof: timed out after 10 s".
std::optional<std::vector<PortManager::RawListener>> PortManager::readListeners(std::string* failure) {
    int error = 0;
    if (const auto sockets = env_.listeningSockets(&error)) {
        const auto root = env_.root;
        // Both files must be readable: the name comes from stat and the effective uid from status.
        // If the process ends between the two reads it counts as gone, and its socket may fall
        // back to a pid 0 row.
        const auto holder = [root](int32_t pid) -> std::optional<HolderProcess> {
            const std::string dir = "/proc/" + std::to_string(pid);
            const auto statText = root->readFile(dir + "/stat", nullptr, 4096);
            const auto stat = statText ? parseProcStat(*statText) : std::nullopt;
            if (!stat || stat->pid != pid) return std::nullopt;
            const auto statusText = root->readFile(dir + "/status", nullptr, 64 * 1024);
            const auto status = statusText ? parseProcStatus(*statusText) : std::nullopt;
            if (!status) return std::nullopt;
            return HolderProcess{toValidUTF8(stat->comm), status->effectiveUID};
        };
        return listenersFromSockets(*sockets, socketHolders(*sockets), holder, loginName);
    }
    // Netlink refused (a sandbox without it): lsof shows at least this user's own listeners.
    const std::string refused = std::strerror(error);
    HeltorLog::app().error("sock_diag could not list the listening sockets: %{public}s", refused);
    std::string lsofFailure;
    if (const auto output = runLsof(&lsofFailure)) return parseLsof(*output);
    if (failure) *failure = "sock_diag: " + refused + "; lsof: " + lsofFailure;
    return std::nullopt;
}

PortManager::PortScan PortManager::scan(bool force) {
    {
        std::lock_guard lock(actor_);
        // A failed scan sets the time too, so unforced calls within the next 2 s get the same
        // failure back without another attempt.
        if (!force && lastScanTime_ && env_.clock->monotonicSeconds() - *lastScanTime_ < kCacheDuration) {
            return {cachedPorts_, lastFailure_};
        }
    }
    // The lists are read without the lock: other calls go on meanwhile.
    std::string failure;
    const auto listeners = readListeners(&failure);
    std::vector<ListeningPortInfo> result;
    if (listeners) result = classify(*listeners, classifyContext());
    std::lock_guard lock(actor_);
    // Stamped after the reading, so a slow scan does not use up its own 2 s of reuse.
    lastScanTime_ = env_.clock->monotonicSeconds();
    if (!listeners) {
        // Not "nothing is listening": the last list stands, and the caller is told.
        lastFailure_ = failure;
        return {cachedPorts_, lastFailure_};
    }
    // Copied, because `result` itself is moved to the caller below.
    cachedPorts_ = result;
    lastFailure_.reset();
    return {std::move(result), std::nullopt};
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
    // Checked before the zombie test, so another user's process gives notPermitted even when it
    // has already ended.
    if (info->effectiveUID != static_cast<uint32_t>(::getuid())) return StopResult::notPermitted;
    // A zombie has exited and only waits for its parent to collect it; a signal would change
    // nothing.
    if (info->isZombie()) return StopResult::notFound;
    int error = 0;
    // A pidfd stays bound to one process, so neither the signal nor the watching below can reach a
    // later process that gets the same pid. The start time just read is passed along to tie the
    // handle to the process checked above.
    const auto process = PidFD::open(root, pid, info->startTicks, &error);
    if (!process) return error == ESRCH ? StopResult::notFound : StopResult::notPermitted;
    error = env_.sendSignal(*process, force ? SIGKILL : SIGTERM);
    // ESRCH means the process ended before the signal arrived; any other error is reported as
    // notPermitted.
    if (error != 0) return error == ESRCH ? StopResult::notFound : StopResult::notPermitted;

    // The lock is free while the process is watched: scans and other stops go on meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Sleeps before looking, so the wait can run past the deadline by up to one 150 ms
        // interval. With a timeout of zero the loop is skipped and only the final check decides.
        std::this_thread::sleep_for(kStopPollInterval);
        if (process->hasExited()) break;
    }
    {
        std::lock_guard lock(actor_);
        // Done even when the process is still running, since it may exit shortly after and the
        // cached list would go on showing it.
        lastScanTime_.reset();  // the next scan runs lsof again, forced or not
    }
    // Asks once more, as the process may have exited after the last poll.
    return process->hasExited() ? StopResult::stopped : StopResult::stillRunning;
}

void PortManager::openInBrowser(int64_t port, URLOpened done) const {
    // Ports outside 1 to 65535 return at once, and `done` is not called.
    if (port < 1 || port > 65535) return;
    std::function<void(const std::string&, URLOpened)> opener;
    {
        std::lock_guard lock(actor_);
        // The opener is copied under the lock and called outside it. It may then call back into
        // this object, for instance setURLOpener, without deadlocking on the non-recursive mutex.
        opener = env_.openURL;
    }
    if (opener) opener("http://localhost:" + std::to_string(port), std::move(done));
}

void PortManager::setURLOpener(std::function<void(const std::string& url, URLOpened done)> opener) {
    std::lock_guard lock(actor_);
    env_.openURL = std::move(opener);
}

}  // namespace heltor
