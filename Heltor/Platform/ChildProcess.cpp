#include "Heltor/Platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "Heltor/Platform/Background.h"

extern char** environ;

namespace heltor {

namespace {

double monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// The signals a child gets the default disposition of: all of them.
sigset_t childDefaults() {
    sigset_t all;
    sigfillset(&all);
    return all;
}

// Between fork and exec: only calls that are safe after a fork in a threaded process.
void restoreChildSignals(const sigset_t& defaults) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&defaults, s) == 1) ::sigaction(s, &standard, nullptr);  // SIGKILL, SIGSTOP refuse: harmless
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Tells the parent why a child could not go on, and ends the child.
[[noreturn]] void failChild(int reportFd, int error) {
    [[maybe_unused]] const ssize_t n = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

void takeWaitStatus(int status, ChildProcessResult& result) {
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

// An opener's exit, as the thread that reaps it tells it.
struct ChildExit {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<int> status;
};

// Waits for an opener's exit, up to the time-out. It is reaped the moment it exits by a thread of
// its own, which outlives the wait when the time-out comes first and is never joined: a quit does
// not wait for what the user opened.
void waitForExit(pid_t pid, const std::optional<std::chrono::milliseconds>& timeout, ChildProcessResult& result) {
    auto child = std::make_shared<ChildExit>();
    Background::start("vexlor-reap", [pid, child] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const std::lock_guard lock(child->mutex);
        child->status = status;
        child->ended.notify_all();
    });
    std::unique_lock lock(child->mutex);
    const auto hasExited = [&child] { return child->status.has_value(); };
    if (!timeout) {
        child->ended.wait(lock, hasExited);
    } else if (!child->ended.wait_for(lock, *timeout, hasExited)) {
        result.timedOut = true;
        return;
    }
    takeWaitStatus(*child->status, result);
}

}  // namespace

ChildProcessResult runChildProcess(const ChildProcessRequest& request) {
    ChildProcessResult result;

    // Everything the child needs is built before it exists.
    std::vector<std::string> envStrings;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const auto& a : request.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (request.environment) {
        for (const auto& [k, v] : *request.environment) envStrings.push_back(k + "=" + v);
        for (auto& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
    }

    // An opener's streams lead nowhere of ours (ChildProcess.h).
    const bool opener = request.atTimeout == ChildProcessRequest::AtTimeout::leaveRunning;
    int fds[2] = {-1, -1};
    if (!opener && ::pipe2(fds, O_CLOEXEC) != 0) {
        result.errorNumber = errno;
        return result;
    }

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (opener) {
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&setup.actions, fds[1], STDOUT_FILENO);
    }
    if (!opener && request.standardError == ChildProcessRequest::StandardError::mergeIntoOutput) {
        posix_spawn_file_actions_adddup2(&setup.actions, fds[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // Its own process group, so a time-out also ends whatever the child started.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    const sigset_t defaults = childDefaults();
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setsigmask(&setup.attr, &noSignals);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attr, argv.data(),
                                 request.environment ? envp.data() : environ);
    if (!opener) ::close(fds[1]);
    if (rc != 0) {
        if (!opener) ::close(fds[0]);
        result.errorNumber = rc;
        return result;
    }
    result.started = true;
    if (opener) {
        waitForExit(pid, request.timeout, result);
        return result;
    }

    const double deadline = request.timeout ? monotonicNow() + static_cast<double>(request.timeout->count()) / 1000.0 : 0;
    char buf[16384];
    for (;;) {
        int waitMs = -1;
        if (request.timeout) {
            const double left = deadline - monotonicNow();
            if (left <= 0) {
                result.timedOut = true;
                break;
            }
            waitMs = static_cast<int>(left * 1000.0) + 1;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int pr = ::poll(&p, 1, waitMs);
        if (pr < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (pr == 0) continue;  // re-check the deadline
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        if (n == 0) break;
        const std::size_t room = request.outputCap > result.output.size() ? request.outputCap - result.output.size() : 0;
        const std::size_t keep = std::min(room, static_cast<std::size_t>(n));
        result.output.append(buf, keep);
        // Past the cap the rest is read and dropped, so the child never blocks on a full pipe.
        if (keep < static_cast<std::size_t>(n)) result.outputTruncated = true;
    }
    ::close(fds[0]);

    if (result.timedOut) ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    takeWaitStatus(status, result);
    return result;
}

int startDetachedProcess(const std::string& program, const std::vector<std::string>& arguments) {
    // Everything the child needs is built before it exists.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const sigset_t defaults = childDefaults();

    // Closed on exec: the parent reads nothing once the program runs, else its errno.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    // No handler of this process may run in a child before its exec: all blocked across the forks.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    // Twice forked, so the program's parent is init (or the session's reaper), never this process.
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            restoreChildSignals(defaults);
            ::execv(argv[0], argv.data());
            failChild(report[1], errno);
        }
        if (child < 0) failChild(report[1], errno);
        ::_exit(0);
    }
    const int forkError = middle < 0 ? errno : 0;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(report[1]);
    if (forkError != 0) {
        ::close(report[0]);
        return forkError;
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == 0) return 0;
    return n == static_cast<ssize_t>(sizeof error) && error != 0 ? error : EIO;
}

}  // namespace heltor
