#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Platform/SysRoot.h"

namespace heltor {

// The per-process files of /proc. Parsers are pure (text in, record out): any local user
// chooses their processes' names, so a name may hold spaces, ")", newlines or invalid UTF-8.

// The fields of /proc/PID/stat the process scan uses.
struct ProcStat {
    int32_t pid = 0;
    std::string comm;  // as the kernel keeps it (15 bytes at most), unrepaired
    char state = '?';
    int32_t ppid = 0;
    uint32_t flags = 0;
    uint64_t minorFaults = 0;
    uint64_t majorFaults = 0;
    uint64_t utime = 0;       // clock ticks
    uint64_t stime = 0;       // clock ticks
    int64_t threads = 0;
    uint64_t startTicks = 0;  // clock ticks after boot: with the pid, the process's identity
    uint64_t virtualBytes = 0;
    int64_t residentPages = 0;

    // Kernel threads have no user space; they are not processes the user could act on.
    static constexpr uint32_t kKernelThreadFlag = 0x00200000;  // PF_KTHREAD
    bool isKernelThread() const { return (flags & kKernelThreadFlag) != 0; }

    // What changes whenever the process runs, faults memory in, maps, unmaps or loses pages.
    // While it stays the same, the process's memory and disk counters have not moved either
    // (but for what a few microseconds of work can do), so they need not be read again.
    struct Activity {
        uint64_t ticks = 0, minorFaults = 0, majorFaults = 0, virtualBytes = 0;
        int64_t threads = 0, residentPages = 0;
        bool operator==(const Activity&) const = default;
    };
    Activity activity() const { return {utime + stime, minorFaults, majorFaults, virtualBytes, threads, residentPages}; }
};

// The fields of /proc/PID/status the process scan uses; memory in bytes.
struct ProcStatus {
    uint32_t effectiveUID = 0;
    std::optional<uint64_t> rssAnon;
    std::optional<uint64_t> rssShmem;
    std::optional<uint64_t> vmSwap;
    std::optional<uint64_t> vmRSS;

    // The memory the process itself is responsible for: its anonymous and shared-memory pages,
    // resident or swapped out. Clean file pages (shared libraries) are not counted once per
    // process. The resident size when that reads 0 (the lines are missing, or a zombie).
    uint64_t footprint() const;
};

// The fields of /proc/PID/io the process scan uses.
struct ProcIO {
    uint64_t readBytes = 0;
    uint64_t writeBytes = 0;
};

// Nothing when the text is not a stat line: the name runs to the LAST ")".
std::optional<ProcStat> parseProcStat(std::string_view text);
// Nothing without a Uid line holding the effective uid.
std::optional<ProcStatus> parseProcStatus(std::string_view text);
// Nothing unless both read_bytes and write_bytes are there.
std::optional<ProcIO> parseProcIO(std::string_view text);
// argv[0] of /proc/PID/cmdline, never the other arguments (they often carry tokens). A program
// that rewrites its command line often joins its arguments into argv[0] ("postgres: writer",
// "chrome --type=renderer ..."), so argv[0] ends at the first blank or ":" too. Nothing when empty.
std::optional<std::string> parseCmdlineArgv0(std::string_view text);
// The boot time (btime, seconds since 1970) of /proc/stat.
std::optional<uint64_t> parseBootTime(std::string_view procStat);
// A link target of /proc/PID/exe or cwd without the " (deleted)" the kernel appends for a
// file that is gone.
std::string_view stripDeletedSuffix(std::string_view target);
// The last component of a path ("" for "" or a path ending in "/").
std::string_view lastPathComponent(std::string_view path);

// What the processor runs natively: decides what a process's architecture can be.
enum class HostCPU { arm64, other };
HostCPU hostCPU();  // from uname
HostCPU hostCPUFromMachine(std::string_view machine);

// How a process's code runs. On an arm64 host a process runs natively unless its executable is a
// translator of x86 code (box64, box86, FEX, rosetta, qemu-user for x86); on any other host
// nothing is claimed. An unreadable executable tells nothing.
enum class ExecutableArchitecture { arm64, x86Translated, unknown };
ExecutableArchitecture classifyExecutable(HostCPU host, const std::optional<std::string>& exePath);
// What a group of processes of unknown architecture is taken to be: the host's own code.
ExecutableArchitecture hostNativeArchitecture(HostCPU host);

// The ELF machine (e_machine) of the host's own code, from uname's machine ("x86_64", "aarch64",
// "armv7l", "riscv64"…); nothing for a machine not known here.
std::optional<uint16_t> executableMachineForUname(std::string_view machine);
std::optional<uint16_t> hostExecutableMachine();  // from uname
// The machine an ELF header is built for, when the header is one and its byte order is this
// program's own (code of the other order does not run natively here); nothing otherwise.
std::optional<uint16_t> parseELFMachine(std::string_view header);
// Bytes of an executable's start that parseELFMachine reads.
inline constexpr std::size_t kELFMachineHeaderSize = 20;

class ProcessReader;

// Reads a whole /proc file from its start into `buffer` (its storage is reused), at most `cap`
// bytes; the kernel generates it afresh at every read from offset 0, so an open file can be
// read again and again. 0 or an errno (ESRCH once the process has ended).
int readWholeFile(int fd, std::string& buffer, std::size_t cap = 64 * 1024);

// One process's /proc/PID folder, opened once; the files in it are opened relative to it, and
// a process that ends meanwhile gives ESRCH or ENOENT, never another process's files.
class ProcessHandle {
public:
    ProcessHandle(const ProcessReader& reader, int32_t pid);
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int32_t pid() const { return pid_; }

    // The whole entry into `buffer`. 0 or an errno.
    int read(const char* entry, std::string& buffer, std::size_t cap = 64 * 1024) const;
    // The target of a link entry ("exe", "cwd"). Nothing on failure, with errno in *err.
    std::optional<std::string> readLink(const char* entry, int* err = nullptr) const;
    // The ELF machine of the process's executable; nothing when it cannot be opened (another
    // user's process, a kernel thread), is no regular file or no ELF file of this byte order.
    std::optional<uint16_t> executableMachine() const;

private:
    const ProcessReader& reader_;
    int32_t pid_;
    int fd_ = -1;
    int openError_ = 0;
};

// An open /proc/PID file kept between scans: reading it again costs one call instead of
// three, and once its process has ended it only says ESRCH, even when the pid is reused.
class ProcFile {
public:
    ProcFile() = default;
    explicit ProcFile(int fd) : fd_(fd) {}
    ~ProcFile() { reset(); }
    ProcFile(ProcFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    ProcFile& operator=(ProcFile&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    bool isOpen() const { return fd_ >= 0; }
    int read(std::string& buffer) const { return readWholeFile(fd_, buffer); }
    void reset();

private:
    int fd_ = -1;
};

// Reads /proc under a root. Not thread-safe: one owner (the process monitor) uses it at a time.
class ProcessReader {
public:
    explicit ProcessReader(std::shared_ptr<const SysRoot> root = std::make_shared<SysRoot>("/"),
                           HostCPU host = hostCPU(), long ticksPerSecond = 0 /* sysconf(_SC_CLK_TCK) */,
                           std::optional<uint16_t> hostMachine = hostExecutableMachine());
    virtual ~ProcessReader() = default;

    const SysRoot& root() const { return *root_; }
    HostCPU host() const { return host_; }
    // The ELF machine of the host's own code; nothing when unknown.
    std::optional<uint16_t> hostMachine() const { return hostMachine_; }
    long ticksPerSecond() const { return ticksPerSecond_; }

    // The numeric entries of /proc, ascending; empty when /proc cannot be listed.
    std::vector<int32_t> listPIDs() const;
    std::optional<uint64_t> bootTime() const;

    // /proc/PID/<entry> whole into `buffer`, opened by path (one lookup is cheaper than opening
    // the folder first). 0 or an errno. With `keep`, the file stays open in it on success.
    int read(int32_t pid, const char* entry, std::string& buffer, ProcFile* keep = nullptr) const;

    // The one place a process's files are opened, so tests can put a layer that fails here.
    virtual int openEntry(int32_t pid, const char* entry) const;             // fd, or -1 with errno
    virtual int openProcessDir(int32_t pid) const;                           // fd, or -1 with errno
    virtual int openEntryAt(int32_t pid, int dirFD, const char* entry) const;  // fd, or -1 with errno
    virtual ssize_t readLinkEntry(int32_t pid, int dirFD, const char* entry, char* buffer,
                                  std::size_t size) const;  // length, or -1 with errno
    // The process's executable, opened for reading without blocking; on a fixture tree, the
    // file of the tree its exe link names. fd, or -1 with errno.
    virtual int openExecutable(int32_t pid, int dirFD) const;

private:
    std::shared_ptr<const SysRoot> root_;
    HostCPU host_;
    long ticksPerSecond_;
    std::optional<uint16_t> hostMachine_;
};

}  // namespace heltor
