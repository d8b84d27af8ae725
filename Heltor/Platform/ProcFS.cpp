/*
 * Turns the text and links of /proc into typed records, and opens the files they come from.
 * ProcessReader does the opening through virtual methods and readWholeFile fetches the bytes,
 * which the parsers then take as plain text. ProcessHandle holds one process's folder open and
 * goes back to its reader for each entry, so the reader must outlive it. ProcFile owns a single
 * descriptor for repeated reads. Failures travel as errno values or empty optionals, and errno is
 * picked up right after the failing call, before a close can overwrite it.
 */
#include "Heltor/Platform/ProcFS.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>

#include "Shared/Numeric.h"
#include "Shared/TextParsing.h"

namespace heltor {

namespace {

// The next blank-separated word of `text`, consumed.
std::string_view nextWord(std::string_view& text) {
    // Newlines are not skipped, so words never run over into the next line. For "  1234 kB", i
    // stops at 2 and j at 6: the word is "1234" and " kB" is left. At a newline or the end of the
    // text the word is empty, and stays so on further calls.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\n') ++j;
    const std::string_view word = text.substr(i, j - i);
    text.remove_prefix(j);
    return word;
}

// "  1234 kB" in bytes.
std::optional<uint64_t> parseKilobytes(std::string_view value) {
    // The unit is not looked at; the number is taken to be in kB, so "1234 kB" gives 1263616.
    const auto number = parseNumber<uint64_t>(nextWord(value));
    if (!number) return std::nullopt;
    return saturatingMultiply(*number, 1024);
}

}  // namespace

uint64_t ProcStatus::footprint() const {
    const uint64_t own = saturatingAdd(saturatingAdd(rssAnon.value_or(0), rssShmem.value_or(0)), vmSwap.value_or(0));
    // One nonzero part is enough to avoid the fallback: with RssAnon missing and a swap of 4096
    // bytes the result is 4096, however large VmRSS is.
    return own != 0 ? own : vmRSS.value_or(0);
}

std::optional<ProcStat> parseProcStat(std::string_view text) {
    // Only the pid stands before the name and no later field holds a parenthesis, so the outermost
    // pair encloses the name whatever it contains: "7 (a) b) S 1 ..." gives "a) b".
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    ProcStat s;
    const auto pid = parseNumber<int32_t>(trimSpaces(text.substr(0, open)));
    if (!pid || *pid <= 0) return std::nullopt;
    s.pid = *pid;
    s.comm = std::string(text.substr(open + 1, close - open - 1));

    // After the name: state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt
    // utime stime cutime cstime priority nice num_threads itrealvalue starttime vsize rss ...
    std::string_view rest = text.substr(close + 1);
    // words[0] is the third field of the line, so a field's index is its documented number less 3:
    // starttime, field 22, is words[19]. The array ends at rss, the last field used; later ones
    // are ignored.
    std::array<std::string_view, 22> words;
    for (auto& w : words) {
        w = nextWord(rest);
        // A line cut short is refused whole, so no caller sees a half-filled record.
        if (w.empty()) return std::nullopt;
    }
    if (words[0].size() != 1) return std::nullopt;
    s.state = words[0][0];
    const auto ppid = parseNumber<int32_t>(words[1]);
    const auto flags = parseNumber<uint32_t>(words[6]);
    const auto utime = parseNumber<uint64_t>(words[11]);
    const auto stime = parseNumber<uint64_t>(words[12]);
    const auto start = parseNumber<uint64_t>(words[19]);
    // These fields carry the process's identity, parentage and processor time, so one bad value
    // rejects the record. A parent of 0 is valid: the first process has it.
    if (!ppid || *ppid < 0 || !flags || !utime || !stime || !start) return std::nullopt;
    s.ppid = *ppid;
    s.flags = *flags;
    s.utime = *utime;
    s.stime = *stime;
    s.startTicks = *start;
    // Only a hint of activity: unreadable values simply count as 0.
    s.minorFaults = parseNumber<uint64_t>(words[7]).value_or(0);
    s.majorFaults = parseNumber<uint64_t>(words[9]).value_or(0);
    s.threads = parseNumber<int64_t>(words[17]).value_or(0);
    s.virtualBytes = parseNumber<uint64_t>(words[20]).value_or(0);
    s.residentPages = parseNumber<int64_t>(words[21]).value_or(0);
    return s;
}

std::optional<ProcStatus> parseProcStatus(std::string_view text) {
    ProcStatus s;
    bool haveUID = false;
    while (!text.empty()) {
        const std::string_view line = takeLine(text);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        if (key == "Uid") {
            // The line lists the real, effective, saved and filesystem uid in that order, so "Uid:
            // 1000 0 0 0" gives an effective uid of 0.
            nextWord(value);  // the real uid
            const auto effective = parseNumber<uint32_t>(nextWord(value));
            if (!effective) return std::nullopt;
            s.effectiveUID = *effective;
            haveUID = true;
        } else if (key == "VmRSS") {
            s.vmRSS = parseKilobytes(value);
        } else if (key == "RssAnon") {
            s.rssAnon = parseKilobytes(value);
        } else if (key == "RssShmem") {
            s.rssShmem = parseKilobytes(value);
        } else if (key == "VmSwap") {
            s.vmSwap = parseKilobytes(value);
        }
    }
    // The flag is needed because effectiveUID starts at 0, which is root: without it, a text
    // lacking the line would pass for a root process.
    if (!haveUID) return std::nullopt;
    return s;
}

std::optional<ProcIO> parseProcIO(std::string_view text) {
    std::optional<uint64_t> read;
    std::optional<uint64_t> write;
    while (!text.empty()) {
        const std::string_view line = takeLine(text);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        // An unreadable number leaves its optional empty, which rejects the record below. Keys are
        // compared whole, so "cancelled_write_bytes" is not taken for "write_bytes".
        const auto value = parseNumber<uint64_t>(trimSpaces(line.substr(colon + 1)));
        if (key == "read_bytes") read = value;
        else if (key == "write_bytes") write = value;
    }
    if (!read || !write) return std::nullopt;
    return ProcIO{*read, *write};
}

std::optional<std::string> parseCmdlineArgv0(std::string_view text) {
    // The length is given because the set itself contains a NUL, at which a plain C string would
    // end. Without a separator, find_first_of returns npos and substr keeps the whole text.
    const auto end = text.find_first_of(std::string_view(" \t\n:\0", 5));
    const std::string_view argv0 = text.substr(0, end);
    if (argv0.empty()) return std::nullopt;
    return std::string(argv0);
}

std::optional<uint64_t> parseBootTime(std::string_view procStat) {
    while (!procStat.empty()) {
        std::string_view line = takeLine(procStat);
        if (!line.starts_with("btime ")) continue;
        line.remove_prefix(6);
        return parseNumber<uint64_t>(trimSpaces(line));
    }
    return std::nullopt;
}

std::string_view stripDeletedSuffix(std::string_view target) {
    constexpr std::string_view deleted = " (deleted)";
    // The size must be strictly greater, so a target consisting of nothing but the suffix is kept
    // rather than turned into an empty path.
    if (target.size() > deleted.size() && target.substr(target.size() - deleted.size()) == deleted) {
        target.remove_suffix(deleted.size());
    }
    return target;
}

std::string_view lastPathComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

HostCPU hostCPUFromMachine(std::string_view machine) {
    return machine == "aarch64" || machine == "arm64" ? HostCPU::arm64 : HostCPU::other;
}

HostCPU hostCPU() {
    utsname u{};
    // When uname fails the host counts as other, for which classifyExecutable claims nothing.
    if (::uname(&u) != 0) return HostCPU::other;
    return hostCPUFromMachine(u.machine);
}

ExecutableArchitecture classifyExecutable(HostCPU host, const std::optional<std::string>& exePath) {
    if (host != HostCPU::arm64 || !exePath || exePath->empty()) return ExecutableArchitecture::unknown;
    // The x86 translators: the kernel runs them as the process's executable.
    static constexpr std::string_view translators[] = {
        "box64",       "box86",       "FEXInterpreter",     "FEXLoader",        "rosetta",
        "qemu-x86_64", "qemu-i386",   "qemu-x86_64-static", "qemu-i386-static",
    };
    // The whole last component has to match: "/usr/bin/box64" is a translator,
    // "/usr/bin/box64-run" is not. A path still ending in " (deleted)" matches none of them, so
    // strip that first.
    const std::string_view name = lastPathComponent(*exePath);
    for (const auto t : translators) {
        if (name == t) return ExecutableArchitecture::x86Translated;
    }
    return ExecutableArchitecture::arm64;
}

ExecutableArchitecture hostNativeArchitecture(HostCPU host) {
    return host == HostCPU::arm64 ? ExecutableArchitecture::arm64 : ExecutableArchitecture::unknown;
}

std::optional<uint16_t> executableMachineForUname(std::string_view m) {
    if (m == "x86_64" || m == "amd64") return EM_X86_64;
    if (m == "i386" || m == "i486" || m == "i586" || m == "i686") return EM_386;
    if (m == "aarch64" || m == "arm64") return EM_AARCH64;
    // Has to stay below the aarch64 line, since "arm64" starts with "arm" too.
    if (m.starts_with("arm")) return EM_ARM;  // armv6l, armv7l, armv8l
    if (m == "riscv64" || m == "riscv32") return EM_RISCV;
    // Both byte orders share one machine number; parseELFMachine tells them apart by the header's
    // data encoding.
    if (m == "ppc64" || m == "ppc64le") return EM_PPC64;
    if (m == "ppc") return EM_PPC;
    if (m == "s390x" || m == "s390") return EM_S390;
    if (m == "loongarch64") return EM_LOONGARCH;
    if (m == "mips" || m == "mips64") return EM_MIPS;
    if (m == "sparc64") return EM_SPARCV9;
    if (m == "ia64") return EM_IA_64;
    return std::nullopt;
}

std::optional<uint16_t> hostExecutableMachine() {
    utsname u{};
    if (::uname(&u) != 0) return std::nullopt;
    return executableMachineForUname(u.machine);
}

std::optional<uint16_t> parseELFMachine(std::string_view h) {
    // The size test comes first and keeps every fixed index below, up to 19, within the header.
    if (h.size() < kELFMachineHeaderSize || h.substr(0, SELFMAG) != std::string_view(ELFMAG, SELFMAG)) {
        return std::nullopt;
    }
    // Going through unsigned char keeps bytes above 0x7F from turning negative. In a little-endian
    // header, B7 00 at bytes 18 and 19 gives 0x00B7, or 183, which is EM_AARCH64.
    const auto byte = [&h](std::size_t i) { return static_cast<uint16_t>(static_cast<unsigned char>(h[i])); };
    const unsigned order = byte(EI_DATA);
    if (byte(EI_CLASS) != ELFCLASS32 && byte(EI_CLASS) != ELFCLASS64) return std::nullopt;
    const bool little = std::endian::native == std::endian::little;
    if (order != (little ? ELFDATA2LSB : ELFDATA2MSB)) return std::nullopt;
    // e_machine follows the 16 identification bytes and the 2-byte e_type.
    return little ? static_cast<uint16_t>(byte(18) | byte(19) << 8) : static_cast<uint16_t>(byte(18) << 8 | byte(19));
}

int readWholeFile(int fd, std::string& buffer, std::size_t cap) {
    // The buffer's size is the room offered to pread, and it was cut to the text's length by the
    // previous call, so it is widened again here; the storage is usually still there.
    if (buffer.size() < 4096) buffer.resize(4096);
    std::size_t used = 0;
    int error = 0;
    while (true) {
        if (used == buffer.size()) {
            // With the default cap the buffer doubles from 4096 to 65536 bytes. A longer file is
            // cut there and still reported as success, so callers cannot tell that the end is
            // missing.
            if (buffer.size() >= cap) break;
            buffer.resize(std::min(cap, buffer.size() * 2));
        }
        // The explicit offset leaves the descriptor's own position alone, so a kept file starts
        // from 0 again at the next call without a seek.
        const ssize_t n = ::pread(fd, buffer.data() + used, buffer.size() - used, static_cast<off_t>(used));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        used += static_cast<std::size_t>(n);
        // These files are generated whole at the first read: one that does not fill the buffer
        // got everything, which saves the call that would only say "end of file".
        if (n == 0 || used < buffer.size()) break;
    }
    // After an error the buffer is emptied, so neither part of this file nor the text of an
    // earlier one can be mistaken for a result.
    buffer.resize(error == 0 ? used : 0);
    return error;
}

// May be called repeatedly: fd_ goes back to -1, so the destructor does not close a descriptor
// number that may by then belong to another file.
void ProcFile::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

ProcessHandle::ProcessHandle(const ProcessReader& reader, int32_t pid) : reader_(reader), pid_(pid) {
    fd_ = reader_.openProcessDir(pid);
    // Kept because errno will have changed by the time read or readLink reports why the folder
    // could not be opened.
    if (fd_ < 0) openError_ = errno;
}

ProcessHandle::~ProcessHandle() {
    if (fd_ >= 0) ::close(fd_);
}

int ProcessHandle::read(const char* entry, std::string& buffer, std::size_t cap) const {
    if (fd_ < 0) return openError_;
    const int fd = reader_.openEntryAt(pid_, fd_, entry);
    if (fd < 0) return errno;
    const int error = readWholeFile(fd, buffer, cap);
    ::close(fd);
    return error;
}

std::optional<std::string> ProcessHandle::readLink(const char* entry, int* err) const {
    if (fd_ < 0) {
        if (err) *err = openError_;
        return std::nullopt;
    }
    char target[4096];
    const ssize_t n = reader_.readLinkEntry(pid_, fd_, entry, target, sizeof target);
    // readlink neither ends the target with a NUL nor reports that it cut it. A completely filled
    // buffer may therefore be a cut target and is refused; the longest accepted one has 4095
    // bytes.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof target) {
        if (err) *err = n < 0 ? errno : ENAMETOOLONG;
        return std::nullopt;
    }
    return std::string(target, static_cast<std::size_t>(n));
}

std::optional<uint16_t> ProcessHandle::executableMachine() const {
    if (fd_ < 0) return std::nullopt;
    const int fd = reader_.openExecutable(pid_, fd_);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::array<char, kELFMachineHeaderSize> header{};
    ssize_t n = -1;
    // The type is checked on the open descriptor, so the file examined is the one read. If the
    // check fails, n stays -1 and the result is empty.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        do {
            n = ::pread(fd, header.data(), header.size(), 0);
        } while (n < 0 && errno == EINTR);
    }
    ::close(fd);
    if (n <= 0) return std::nullopt;
    // Only the bytes actually read are passed on, so a file shorter than the header is refused by
    // the parser's size test.
    return parseELFMachine(std::string_view(header.data(), static_cast<std::size_t>(n)));
}

ProcessReader::ProcessReader(std::shared_ptr<const SysRoot> root, HostCPU host, long ticksPerSecond,
                             std::optional<uint16_t> hostMachine)
    : root_(root ? std::move(root) : std::make_shared<SysRoot>("/")),
      host_(host),
      ticksPerSecond_(ticksPerSecond),
      hostMachine_(hostMachine) {
    // Zero or less asks the system; should that fail too, 100 is used, so the rate is always
    // positive.
    if (ticksPerSecond_ <= 0) ticksPerSecond_ = ::sysconf(_SC_CLK_TCK);
    if (ticksPerSecond_ <= 0) ticksPerSecond_ = 100;
}

std::vector<int32_t> ProcessReader::listPIDs() const {
    std::vector<int32_t> pids;
    DIR* d = ::opendir(root_->path("/proc").c_str());
    if (!d) return pids;
    while (const dirent* e = ::readdir(d)) {
        const char c = e->d_name[0];
        // Passes over entries such as "self" and "meminfo" before any parsing; a pid never starts
        // with 0.
        if (c < '1' || c > '9') continue;
        if (const auto pid = parseNumber<int32_t>(e->d_name); pid && *pid > 0) pids.push_back(*pid);
    }
    ::closedir(d);
    // readdir promises no order.
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::optional<uint64_t> ProcessReader::bootTime() const {
    const auto stat = root_->readFile("/proc/stat");
    return stat ? parseBootTime(*stat) : std::nullopt;
}

int ProcessReader::read(int32_t pid, const char* entry, std::string& buffer, ProcFile* keep) const {
    const int fd = openEntry(pid, entry);
    if (fd < 0) return errno;
    const int error = readWholeFile(fd, buffer);
    // On success the descriptor passes to `keep`, closing whatever file that held before. In every
    // other case it is closed here, and after a failure `keep` is left as it was.
    if (error == 0 && keep) {
        *keep = ProcFile(fd);
    } else {
        ::close(fd);
    }
    return error;
}

namespace {
std::string processPath(const SysRoot& root, int32_t pid, const char* entry) {
    // The longest pid makes "/proc/2147483647/" 17 characters, which leaves 46 for the entry's
    // name; snprintf would cut a longer one.
    char path[64];
    if (entry) ::snprintf(path, sizeof path, "/proc/%d/%s", pid, entry);
    else ::snprintf(path, sizeof path, "/proc/%d", pid);
    return root.isLive() ? std::string(path) : root.path(path);
}
}  // namespace

int ProcessReader::openEntry(int32_t pid, const char* entry) const {
    if (root_->isLive()) {
        // The hot path of every scan: no allocation.
        char path[64];
        ::snprintf(path, sizeof path, "/proc/%d/%s", pid, entry);
        return ::open(path, O_RDONLY | O_CLOEXEC);
    }
    return ::open(processPath(*root_, pid, entry).c_str(), O_RDONLY | O_CLOEXEC);
}

int ProcessReader::openProcessDir(int32_t pid) const {
    return ::open(processPath(*root_, pid, nullptr).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int ProcessReader::openEntryAt(int32_t, int dirFD, const char* entry) const {
    // The pid is not needed here, since dirFD already stands for the process; an overriding layer
    // can use it to choose its target.
    return ::openat(dirFD, entry, O_RDONLY | O_CLOEXEC);
}

ssize_t ProcessReader::readLinkEntry(int32_t, int dirFD, const char* entry, char* buffer, std::size_t size) const {
    return ::readlinkat(dirFD, entry, buffer, size);
}

int ProcessReader::openExecutable(int32_t pid, int dirFD) const {
    // Non-blocking: nothing here may wait on what a link leads to.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // The kernel's link opens the very file the process runs, even once it is deleted or lies
    // in another mount namespace.
    if (root_->isLive()) return ::openat(dirFD, "exe", flags);
    // A fixture's link names a path of the tree it stands in.
    char target[4096];
    const ssize_t n = readLinkEntry(pid, dirFD, "exe", target, sizeof target);
    if (n < 0) return -1;
    if (static_cast<std::size_t>(n) >= sizeof target) {
        // The link was read without an error, so errno has to be set by hand to keep the promise
        // of -1 with errno.
        errno = ENAMETOOLONG;
        return -1;
    }
    // The suffix goes first, so that "/usr/bin/foo (deleted)" is looked up in the tree as
    // "/usr/bin/foo".
    const auto real = root_->realPath(stripDeletedSuffix(std::string_view(target, static_cast<std::size_t>(n))));
    if (!real) {
        errno = ENOENT;
        return -1;
    }
    return ::open(root_->path(*real).c_str(), flags);
}

}  // namespace heltor
