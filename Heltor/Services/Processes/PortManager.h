#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/ProcessSignals.h"
#include "Heltor/Platform/SockDiag.h"
#include "Heltor/Platform/SysRoot.h"

namespace heltor {

// One listening TCP socket and the process behind it. Another user's listener, whose process
// this user cannot see, has pid 0, an empty command and the socket's owner as uid and user.
struct ListeningPortInfo {
    enum class PortStatus { active, conflict, idle, zombie };

    int32_t pid = 0;
    std::string command;  // the process's name (its comm), as lsof reports it
    uint32_t uid = 0;
    std::string user;  // login name
    int64_t port = 0;
    std::string address;  // "*", "127.0.0.1", "[::1]", ... as lsof prints it
    std::optional<std::string> projectName;
    std::optional<std::string> projectPath;  // development servers whose project was found
    bool isDevServer = false;
    PortStatus status = PortStatus::active;
    // The process's start (clock ticks after boot) read right after the scan: with the pid it
    // names the process, so an action taken later cannot reach another one that reuses the pid.
    std::optional<uint64_t> startTicks;

    // pid, port and address joined by ":"; unique within one scan.
    std::string id() const;
    // Reachable from this machine's browser: "*", 127.x, "[::1]", "localhost" or "[::]".
    bool isLocallyReachable() const;
    bool isOwnedByCurrentUser() const;  // uid equals this program's real uid

    bool operator==(const ListeningPortInfo&) const = default;
};

// What came of a request to stop a process.
enum class StopResult { stopped, stillRunning, notPermitted, notFound };
// The text shown to the user.
const char* message(StopResult result);

// "Listening", "Shared port", "Idle", "Zombie".
const char* rawValue(ListeningPortInfo::PortStatus status);
// Only the exact texts above give a value.
std::optional<ListeningPortInfo::PortStatus> portStatusFromRaw(std::string_view raw);

// Lists the listening TCP sockets, marks development servers and their projects, and flags ports
// held by more than one listener; stops the process behind one on request and opens a local port
// in the browser. The sockets come from the kernel (netlink sock_diag), every user's, and the
// processes holding them from /proc/PID/fd where it is readable; lsof is run only when the
// kernel refuses the socket list.
//
// An actor: its state is touched under its own lock, never held while a scan reads; scans are
// not shared, so overlapping callers each run their own and the last to finish is kept.
class PortManager {
public:
    // How an open in the browser went: nothing when it opened, else what the user is told.
    using URLOpened = std::function<void(std::optional<std::string> failure)>;

    // One socket and one process holding it (pid 0 when none can be seen), before classification.
    struct RawListener {
        int32_t pid = 0;
        std::string command;
        uint32_t uid = 0;
        std::string user;
        std::string address;
        int64_t port = 0;
        // The socket inodes lsof gave for this pid, address and port: processes that share one
        // socket (a server that forked its workers) are one listener.
        std::vector<uint64_t> sockets;
        bool operator==(const RawListener&) const = default;
    };

    // What classification reads besides lsof's output.
    struct ClassifyContext {
        std::string home;
        std::function<std::optional<std::string>(int32_t pid)> workingFolder;  // bytes, not always UTF-8
        std::function<bool(const std::string&)> fileExists;
        std::function<std::optional<uint64_t>(int32_t pid)> startTicks;
    };

    // What a scan found, or why the list could not be read (then `ports` is the last list read).
    struct PortScan {
        std::vector<ListeningPortInfo> ports;
        std::optional<std::string> failure;
    };

    // What a holder's /proc entries tell of it.
    struct HolderProcess {
        std::string command;
        uint32_t uid = 0;
    };

    struct Environment {
        // The listening sockets; nothing with an errno when the kernel refuses (lsof is run
        // then). Nothing set: sock_diag.
        std::function<std::optional<std::vector<TCPListeningSocket>>(int* error)> listeningSockets;
        // The first that exists is run.
        std::vector<std::string> lsofCandidates{"/usr/bin/lsof", "/usr/sbin/lsof"};
        std::chrono::milliseconds lsofTimeout{10'000};
        std::size_t lsofOutputCap = 16u << 20;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<const SysRoot> root;  // /proc/PID/cwd and stat
        std::function<std::string()> home;
        std::function<bool(const std::string&)> fileExists;
        // Sends a signal through the process's pidfd: 0 or an errno. Tests put a recorder here.
        std::function<int(const PidFD& process, int signal)> sendSignal;
        // Opens a URL in the desktop's browser and tells `done` how it went: nothing when it
        // opened, else what to say; the GUI installs it (the core loads no Qt Gui).
        std::function<void(const std::string& url, URLOpened done)> openURL;
    };

    static constexpr double kCacheDuration = 2.0;  // seconds an unforced scan reuses the list
    // Seconds after which every readable process's descriptors are read again for the holders
    // of the listening sockets; in between only new processes' and the last holders' are, unless
    // a listening socket shows up that the last full look did not see or a socket's holders are
    // all gone.
    static constexpr double kHolderRefresh = 60.0;
    // The same for scans that come more than kHolderRefresh apart (nobody watches the list, it is
    // refreshed every two minutes or so): there a full look would come at every scan.
    static constexpr double kUnwatchedHolderRefresh = 600.0;

    PortManager();  // the live machine
    explicit PortManager(Environment environment);
    PortManager(const PortManager&) = delete;
    PortManager& operator=(const PortManager&) = delete;

    // The listening sockets: development servers first, then by port, then by address; or, when
    // neither the kernel nor lsof gave the list, the reason with the last list read. Blocks
    // while it reads: never call it on the main thread.
    PortScan scan(bool force = false);
    // The same list for callers that keep what they had: a failed read gives the last list read
    // (and is logged).
    std::vector<ListeningPortInfo> scanPorts(bool force = false) { return scan(force).ports; }

    // lsof field output (-F pcuLnd) → listeners, in output order, each pid, port and address once.
    static std::vector<RawListener> parseLsof(std::string_view output);
    // The kernel's listening sockets → listeners in the form lsof gives: one per process holding
    // a socket (pid ascending, then port and address), each pid, port and address once with the
    // inodes of its sockets there (the any-address of IPv4 and of IPv6 both print "*"). A socket
    // no readable process holds gives one listener of pid 0 with the socket's uid.
    static std::vector<RawListener> listenersFromSockets(
        const std::vector<TCPListeningSocket>& sockets, const std::unordered_map<uint64_t, std::vector<int32_t>>& holders,
        const std::function<std::optional<HolderProcess>(int32_t pid)>& process,
        const std::function<std::string(uint32_t uid)>& userName);
    // Adds the development-server flag, the project and the status, and sorts.
    static std::vector<ListeningPortInfo> classify(const std::vector<RawListener>& listeners,
                                                   const ClassifyContext& context);

    // The arguments lsof is run with.
    static const std::vector<std::string>& lsofArguments();

    static constexpr std::chrono::milliseconds kDefaultStopTimeout{3000};
    static constexpr std::chrono::milliseconds kStopPollInterval{150};

    // Sends SIGTERM (SIGKILL with `force`) to a process of this user and watches it for up to
    // `timeout`. Never this program, pid 0 or 1, or a negative pid. With `startTicks` (the
    // process's start as the caller saw it), a pid that now names another process is left
    // alone: the result is then notFound. Blocks while it watches: never on the main thread.
    StopResult stop(int32_t pid, bool force, std::chrono::milliseconds timeout = kDefaultStopTimeout,
                    std::optional<uint64_t> startTicks = std::nullopt);

    // Opens "http://localhost:<port>" with the installed opener, which tells `done` (may be empty)
    // how it went, where and when the opener says (the GUI's: on the main thread, once it knows);
    // nothing for a port that makes no URL, or without an opener.
    void openInBrowser(int64_t port, URLOpened done = {}) const;
    void setURLOpener(std::function<void(const std::string& url, URLOpened done)> opener);

private:
    std::optional<std::string> runLsof(std::string* failure) const;
    std::optional<std::vector<RawListener>> readListeners(std::string* failure);
    std::unordered_map<uint64_t, std::vector<int32_t>> socketHolders(const std::vector<TCPListeningSocket>& sockets);
    ClassifyContext classifyContext() const;

    // Who held the listening sockets at the last look (its own lock: scans run without actor_).
    struct HolderCache {
        std::unordered_set<uint64_t> inodes;  // the listening sockets of the last full look
        std::vector<int32_t> pids;            // the processes listed at the last look, ascending
        std::unordered_map<uint64_t, std::vector<int32_t>> holders;
        double fullLookAt = 0;  // monotonic seconds
        double lookAt = 0;      // the last look, full or not
    };
    std::mutex holdersLock_;
    std::optional<HolderCache> holderCache_;

    Environment env_;
    mutable std::mutex actor_;
    std::vector<ListeningPortInfo> cachedPorts_;
    std::optional<std::string> lastFailure_;  // why the last scan could not read the list
    std::optional<double> lastScanTime_;  // monotonic seconds; nothing: the distant past
};

}  // namespace heltor
