#pragma once
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace heltor {

// Runs a program with an argument vector, never through a shell.
struct ChildProcessRequest {
    std::string program;                 // absolute path
    std::vector<std::string> arguments;  // argv[1...]
    // The child's whole environment; nothing when it inherits this process's environment.
    std::optional<std::map<std::string, std::string>> environment;
    enum class StandardError { discard, mergeIntoOutput } standardError = StandardError::discard;
    std::size_t outputCap = 4 << 20;  // bytes kept; the rest is read and dropped
    std::optional<std::chrono::milliseconds> timeout;  // then the child is killed and reaped
    // What the time-out does. `kill`: the child and whatever it started (its process group) are
    // killed and reaped. `leaveRunning`, for an opener (xdg-open), which starts an application for
    // the user and, on some desktops, runs it until it ends: nothing is killed. Such a child's
    // standard output and error are the null device (it gives no output, whatever
    // `standardError` says), since what it starts inherits them and must hold no descriptor of
    // this process: a pipe would end it with SIGPIPE once this process has quit. Its exit, not
    // the end of its output, ends the wait, and it is reaped as soon as it exits, also after a
    // time-out, on a thread of its own that nothing waits for.
    enum class AtTimeout { kill, leaveRunning } atTimeout = AtTimeout::kill;
};

struct ChildProcessResult {
    bool started = false;       // false: the program could not be run (errorNumber says why)
    int errorNumber = 0;
    bool timedOut = false;  // with AtTimeout::leaveRunning, the child was still running then
    bool outputTruncated = false;
    std::optional<int> exitStatus;  // present when it exited normally
    std::optional<int> signal;      // present when a signal ended it
    std::string output;
};

// Every child, however it is started, begins with each signal's default disposition and none
// blocked: what this process ignores (SIGXFSZ, so a write past the size limit fails instead of
// ending it; SIGPIPE) is none of its children's business.
ChildProcessResult runChildProcess(const ChildProcessRequest& request);

// Starts a program on its own, outside this process's lifetime: an absolute path and its
// arguments, never a shell; a session of its own, the streams and environment of this process,
// reaped by init, never by us. Nothing is waited for beyond its start. 0 when it started, else
// why not (an errno).
int startDetachedProcess(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace heltor
