/*
 * Reads a process's start time, state and effective user from /proc, and signals processes through
 * a pidfd. The start ticks readProcessInfo returns are what PidFD::open compares, so a pid reused
 * in between is refused. After that, send and hasExited use only the descriptor.
 */
#include "Heltor/Platform/ProcessSignals.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Heltor/Platform/ProcFS.h"

namespace heltor {

std::optional<ProcessInfo> readProcessInfo(const SysRoot& root, int32_t pid) {
    if (pid < 1) return std::nullopt;
    const std::string dir = "/proc/" + std::to_string(pid);
    const auto statText = root.readFile(dir + "/stat", nullptr, 4096);
    const auto stat = statText ? parseProcStat(*statText) : std::nullopt;
    if (!stat || stat->pid != pid) return std::nullopt;
    const auto statusText = root.readFile(dir + "/status", nullptr, 64 * 1024);
    const auto status = statusText ? parseProcStatus(*statusText) : std::nullopt;
    if (!status) return std::nullopt;
    return ProcessInfo{stat->startTicks, stat->state, status->effectiveUID};
}

std::optional<PidFD> PidFD::open(const SysRoot& root, int32_t pid, uint64_t startTicks, int* error) {
    if (pid < 1) {
        if (error) *error = ESRCH;
        return std::nullopt;
    }
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    // Owned from here on, so the early return below closes the descriptor through the destructor.
    PidFD process(fd);
    // The pidfd names whatever process had the pid when it was opened: it is the one meant only
    // if that pid still shows the same start now that the pidfd holds it.
    const auto text = root.readFile("/proc/" + std::to_string(pid) + "/stat", nullptr, 4096);
    const auto stat = text ? parseProcStat(*text) : std::nullopt;
    // Asked for start 5000, a stat now showing 9000 gives ESRCH, as does one that cannot be read.
    if (!stat || stat->pid != pid || stat->startTicks != startTicks) {
        if (error) *error = ESRCH;
        return std::nullopt;
    }
    return process;
}

PidFD& PidFD::operator=(PidFD&& o) noexcept {
    // Without this test a self-move would close the descriptor and leave -1.
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

PidFD::~PidFD() {
    if (fd_ >= 0) ::close(fd_);
}

int PidFD::send(int signal) const {
    if (::syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0) == 0) return 0;
    return errno;
}

bool PidFD::hasExited() const {
    // A pidfd polls readable once its process exits; the zero timeout keeps this from blocking,
    // and poll skips a moved-from -1, giving false.
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
}

}  // namespace heltor
