#pragma once
#include <cstdint>
#include <optional>

#include "Heltor/Platform/SysRoot.h"

namespace heltor {

// What stopping a process needs to know of it, from /proc/PID/stat and status.
struct ProcessInfo {
    uint64_t startTicks = 0;  // with the pid, the process
    char state = '?';
    uint32_t effectiveUID = 0;

    // Exited, waiting for its parent (Z), or dead (X).
    bool isZombie() const { return state == 'Z' || state == 'X'; }
};
// Nothing when the process does not exist or cannot be read.
std::optional<ProcessInfo> readProcessInfo(const SysRoot& root, int32_t pid);

// A process opened for signals: the pidfd stays bound to that one process, so a pid reused by
// another process after it has ended is never reached.
class PidFD {
public:
    // The process with this pid, if it is still the one that started at `startTicks`. Nothing
    // with ESRCH in *error when it has ended or the pid names another process now; another
    // errno when it cannot be opened.
    static std::optional<PidFD> open(const SysRoot& root, int32_t pid, uint64_t startTicks, int* error = nullptr);

    PidFD(PidFD&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    PidFD& operator=(PidFD&& o) noexcept;
    PidFD(const PidFD&) = delete;
    PidFD& operator=(const PidFD&) = delete;
    ~PidFD();

    // 0, or the errno of pidfd_send_signal.
    int send(int signal) const;
    // The process has exited (a zombie or reaped).
    bool hasExited() const;

private:
    explicit PidFD(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace heltor
