#include "Heltor/Platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace heltor {

namespace {

// A temporary file is ".<name>.<suffix>.tmp" beside the file it replaces.
constexpr std::size_t kSuffixLength = 12;
constexpr std::string_view kSuffixLetters = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string randomSuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string s(kSuffixLength, 'x');
    for (auto& c : s) c = kSuffixLetters[rng() % kSuffixLetters.size()];
    return s;
}

bool isTemporaryNameOf(std::string_view name, std::string_view base) {
    constexpr std::string_view tail = ".tmp";
    if (name.size() != 1 + base.size() + 1 + kSuffixLength + tail.size()) return false;
    if (name[0] != '.' || name.substr(1, base.size()) != base || name[1 + base.size()] != '.') return false;
    if (name.substr(name.size() - tail.size()) != tail) return false;
    const std::string_view suffix = name.substr(2 + base.size(), kSuffixLength);
    return suffix.find_first_not_of(kSuffixLetters) == std::string_view::npos;
}

// The folder and the name of a path.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The temporary files of this process's atomic writes under way: a process ended by a signal
// removes them, as its writers on other threads are not waited for.
struct WritesUnderWay {
    std::mutex mutex;
    std::vector<std::string> temporaries;  // under mutex
    bool abandoned = false;                // under mutex
};

WritesUnderWay& writesUnderWay() {
    // Never destroyed: a writer on another thread may still finish while the process exits.
    static auto* writes = new WritesUnderWay;
    return *writes;
}

// Takes a temporary file off the list once it is renamed or removed.
struct TemporaryUnderWay {
    std::string path;
    ~TemporaryUnderWay() {
        if (path.empty()) return;
        auto& writes = writesUnderWay();
        std::lock_guard guard(writes.mutex);
        std::erase(writes.temporaries, path);
    }
};

// Writes until all of `data` is in, and says how much went in. A write that stops part way (a
// full disk, a size limit) gives no reason; the next one gives the kernel's. EIO only for a
// write that takes nothing without one.
int writeAll(int fd, std::string_view data, std::size_t* written = nullptr) {
    std::size_t done = 0;
    int err = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written) *written = done;
    return err;
}

}  // namespace

int writeFileAtomically(const std::string& path, std::string_view contents, unsigned mode, Durability durability) {
    return writeFileAtomicallyInPieces(
        path, [contents](const std::function<int(std::string_view)>& write) { return write(contents); }, mode,
        durability);
}

int writeFileAtomicallyInPieces(const std::string& path,
                                const std::function<int(const std::function<int(std::string_view)>& write)>& produce,
                                unsigned mode, Durability durability) {
    const bool flush = durability == Durability::flushed;
    const auto [dir, base] = splitPath(path);

    std::string tmp;
    int fd = -1;
    TemporaryUnderWay underWay;
    {
        auto& writes = writesUnderWay();
        std::lock_guard guard(writes.mutex);
        if (writes.abandoned) return ECANCELED;
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
            tmp = dir + "/." + base + "." + randomSuffix() + ".tmp";
            // The mode is set here, at creation; the file is never readable by others in between.
            fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
            if (fd < 0 && errno != EEXIST) return errno;
        }
        if (fd < 0) return EEXIST;
        writes.temporaries.push_back(tmp);
        underWay.path = tmp;
    }

    int writeError = 0;
    int err = produce([&](std::string_view piece) {
        if (writeError == 0) writeError = writeAll(fd, piece);
        return writeError;
    });
    if (err == 0) err = writeError;
    if (err == 0 && flush && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        return err;
    }
    if (!flush) return 0;
    // Make the rename itself durable.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

int removeLeftoverTemporaryFiles(const std::string& path) {
    const auto [dir, base] = splitPath(path);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return 0;
    DIR* folder = ::fdopendir(dfd);
    if (!folder) {
        ::close(dfd);
        return 0;
    }
    // Listed while no write of this process can start one: a name seen here and not under way
    // cannot be made again while it is there (each is made exclusively), so it is removed below
    // without the list held.
    std::vector<std::string> leftovers;
    {
        auto& writes = writesUnderWay();
        std::lock_guard guard(writes.mutex);
        while (const dirent* entry = ::readdir(folder)) {
            const std::string_view name(entry->d_name);
            if (!isTemporaryNameOf(name, base)) continue;
            const std::string full = dir + "/" + std::string(name);
            if (std::find(writes.temporaries.begin(), writes.temporaries.end(), full) == writes.temporaries.end()) {
                leftovers.emplace_back(name);
            }
        }
    }
    int removed = 0;
    for (const auto& name : leftovers) removed += ::unlinkat(::dirfd(folder), name.c_str(), 0) == 0;
    ::closedir(folder);
    return removed;
}

void abandonAtomicWrites() {
    auto& writes = writesUnderWay();
    std::lock_guard guard(writes.mutex);
    writes.abandoned = true;
    for (const auto& temporary : writes.temporaries) ::unlink(temporary.c_str());
    writes.temporaries.clear();
}

int appendLineToFile(const std::string& path, std::string_view line, unsigned mode) {
    // Non-blocking, so a FIFO put in the file's place is refused below instead of filling up.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                          static_cast<mode_t>(mode));
    if (fd < 0) return errno;
    int err = 0;
    struct stat st {};
    bool torn = false;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
    } else if (st.st_size > 0) {
        char last = '\n';
        ssize_t n;
        do {
            n = ::pread(fd, &last, 1, st.st_size - 1);
        } while (n < 0 && errno == EINTR);
        if (n < 0) err = errno;
        torn = n == 1 && last != '\n';
    }
    if (err == 0) {
        std::string mended;
        if (torn) {
            mended.reserve(line.size() + 1);
            mended += '\n';
            mended += line;
        }
        const std::string_view bytes = torn ? std::string_view(mended) : line;
        // One write as a rule, so the line never lands in two pieces with another writer's between
        // them; a second only after a short one, for its reason.
        std::size_t written = 0;
        err = writeAll(fd, bytes, &written);
        if (err != 0 && written > 0) {
            // What went in is taken back, so the file never keeps a torn line in the middle. Left
            // when another writer's bytes already follow; the caller's lock keeps one from coming
            // between this look and the cut.
            const off_t end = ::lseek(fd, 0, SEEK_CUR);
            const auto taken = static_cast<off_t>(written);
            struct stat now {};
            if (end >= taken && ::fstat(fd, &now) == 0 && now.st_size == end) {
                while (::ftruncate(fd, end - taken) != 0 && errno == EINTR) {
                }
            }
        }
    }
    ::close(fd);  // nothing was buffered; a failing close loses nothing
    return err;
}

void ignoreFileSizeLimitSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

int openRegularFileForReading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

std::optional<std::string> readRegularFile(const std::string& path, std::size_t cap, int* err) {
    auto fail = [err](int e) -> std::optional<std::string> {
        if (err) *err = e;
        return std::nullopt;
    };
    const int fd = openRegularFileForReading(path);
    if (fd < 0) return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) > cap) {
        const int e = st.st_size > 0 ? EFBIG : errno;
        ::close(fd);
        return fail(e);
    }
    std::string out;
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t used = 0;
    // The file may grow meanwhile: read to its end, but never past the cap.
    for (;;) {
        if (used == out.size()) {
            if (out.size() > cap) break;
            out.resize(std::min(cap + 1, std::max<std::size_t>(4096, out.size() * 2)));
        }
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return fail(e);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (used > cap) return fail(EFBIG);
    out.resize(used);
    return out;
}

std::string describeReadError(int err) {
    switch (err) {
        case EINVAL: return "not a regular file";
        case ELOOP: return "a symbolic link";
        case EFBIG: return "too large";
        default: return std::strerror(err);
    }
}

FileLock::FileLock(const std::string& path, Wait wait, Opens opens) {
    // A reader's lock is all it takes there: flock needs no write access, so a read-only folder
    // (a mounted backup) is still read under its lock.
    int flags = (opens == Opens::existingPlainFile ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOFOLLOW;
    if (opens != Opens::existingPlainFile) flags |= O_CREAT;
    if (opens != Opens::anyFile) flags |= O_NONBLOCK;
    fd_ = ::open(path.c_str(), flags, 0600);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    // The look before the open proves nothing about what was opened: a FIFO swapped in meanwhile
    // opens at once and would become a working lock that nobody else counts.
    struct stat st {};
    if (opens != Opens::anyFile && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        error_ = EINVAL;
        ::close(fd_);
        fd_ = -1;
        return;
    }
    const int operation = wait == Wait::yes ? LOCK_EX : LOCK_EX | LOCK_NB;
    while (::flock(fd_, operation) != 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        ::close(fd_);
        fd_ = -1;
        return;
    }
}

FileLock::FileLock(const std::string& path, std::chrono::milliseconds patience) : FileLock(path, Wait::no) {
    if (fd_ >= 0 || error_ != EWOULDBLOCK) return;
    // flock has no time-out: ask again now and then until the patience is spent.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            error_ = 0;
            return;
        }
        if (errno != EINTR && errno != EWOULDBLOCK) break;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            errno = EWOULDBLOCK;
            break;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
    }
    error_ = errno;
    ::close(fd_);
    fd_ = -1;
}

bool FileLock::isHeldOn(const std::string& path) const {
    struct stat held {}, there {};
    if (fd_ < 0 || ::fstat(fd_, &held) != 0 || ::lstat(path.c_str(), &there) != 0) return false;
    return held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor lets the lock go
}

int createDirectories(const std::string& path, unsigned mode) {
    if (path.empty()) return ENOENT;
    std::string partial;
    std::size_t i = 0;
    while (i <= path.size()) {
        const std::size_t j = std::min(path.find('/', i), path.size());
        partial = path.substr(0, j);
        if (!partial.empty() && ::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            return errno;
        }
        i = j + 1;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

TakenLock takeLockFile(const std::string& path) { return takeLockFile(path, {}); }

TakenLock takeLockFile(const std::string& path, const std::function<void()>& beforeOpen) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (const int err = createDirectories(folder, 0700); err != 0) return {nullptr, err, folder};
    // Only a plain file is locked: a FIFO or a device is neither waited on nor locked in its place
    // (a link or a folder the open refuses itself). The look names what stands there; the lock
    // checks again what it opened, as anything may be put there in between.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return {nullptr, S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path};
    }
    if (beforeOpen) beforeOpen();
    auto lock = std::make_unique<FileLock>(path, FileLock::Wait::no, FileLock::Opens::plainFile);
    if (!lock->held()) return {nullptr, lock->error(), path};
    return {std::move(lock), 0, {}};
}

}  // namespace heltor
