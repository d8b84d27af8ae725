#include "Heltor/Platform/QSettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/HomeFolder.h"
#include "Heltor/Platform/SerialExecutor.h"
#include "Shared/HeltorLog.h"
#include "Shared/RepeatedFailure.h"

namespace heltor {

namespace {

using Values = std::map<QString, QVariant>;
using Changes = std::map<QString, std::optional<QVariant>>;
using SteadyTime = std::chrono::steady_clock::time_point;

constexpr std::string_view kCopyFolderPrefix = ".vexlor-settings-";

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Beside the file, not QSettings' own "<file>.lock" (a QLockFile that it removes after each
// write, and which a QSettings elsewhere would take a lasting file for as stale).
std::string lockPathOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return folderOf(path) + "/." + base + ".lock";
}

// What stands at a settings path.
struct FileText {
    bool refused = false;
    std::string why;                  // when refused
    std::optional<std::string> text;  // nothing when there is no file
};

FileText readFileText(const std::string& path) {
    int err = 0;
    auto text = readRegularFile(path, QSettingsStore::maximumFileBytes, &err);
    if (text) return {false, {}, std::move(text)};
    if (err == ENOENT) return {};
    return {true, describeReadError(err), std::nullopt};
}

// Where private copies go, in order: the session's runtime folder (a tmpfs, where QSettings'
// flush to disk costs nothing), the temporary folder, or, for a store that writes the file anyway,
// beside it. Only absolute folders: QDir::tempPath() is "" for a TMPDIR that does not exist, and
// a copy's folder in "" would be made at "/".
std::vector<std::string> copyParents(const std::string& besides, bool mayUseFileFolder) {
    std::vector<std::string> parents;
    const auto add = [&parents](std::string folder) {
        if (!folder.empty() && folder.front() == '/') parents.push_back(std::move(folder));
    };
    if (const auto runtime = runtimeFolder()) add(*runtime);
    add(QDir::tempPath().toStdString());
    if (mayUseFileFolder) add(folderOf(besides));
    return parents;
}

// The names in a folder, but "." and "..".
std::vector<std::string> entriesOf(int folderFd) {
    std::vector<std::string> names;
    const int fd = ::dup(folderFd);
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// What QSettings leaves in a copy's folder: the copy, its lock and an unfinished save.
void removeFolder(int parentFd, const std::string& name, int folderFd) {
    for (const std::string& entry : entriesOf(folderFd)) ::unlinkat(folderFd, entry.c_str(), 0);
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

// Removes, once per process and folder, the private copies in `parent` whose owners are gone
// (killed, so their folder stayed): each is locked for its owner's life, so one that can be
// locked has none. A pid would not tell, as it may have been handed to another process since.
void removeAbandonedCopies(const std::string& parent) {
    static std::mutex mutex;
    static std::set<std::string> done;
    {
        std::lock_guard lock(mutex);
        if (!done.insert(parent).second) return;
    }
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return;
    for (const std::string& name : entriesOf(parentFd)) {
        if (name.compare(0, kCopyFolderPrefix.size(), kCopyFolderPrefix) != 0) continue;
        const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // Another user's (in a shared temporary folder) is never ours to remove.
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            st.st_nlink > 0) {
            removeFolder(parentFd, name, fd);
        }
        ::close(fd);
    }
    ::close(parentFd);
}

// QSettings opens the files it is given itself: through a link, waiting on a FIFO, whatever
// their size. It is given a private copy instead, in a folder of our own, so that only our
// checked reads and atomic writes ever touch the real file, and the format stays its own.
// Made, used and dropped on one thread: a QSettings posts its deferred flush to the thread it
// was made on.
class PrivateCopy {
public:
    // In the first of `parents` where a private folder can be made; nothing when none can.
    static std::unique_ptr<PrivateCopy> of(const std::string& text, const std::vector<std::string>& parents) {
        // A new name each time: QSettings keeps what it parsed by file name for a while.
        static std::atomic<unsigned> serial{0};
        const std::string name = "copy-" + std::to_string(serial++) + ".ini";
        for (const std::string& parent : parents) {
            auto copy = std::unique_ptr<PrivateCopy>(new PrivateCopy);
            if (!copy->makeFolder(parent)) continue;
            copy->path_ = copy->folder_ + "/" + name;
            // Our own file, read back at once: no reason to wait for the disk.
            if (writeFileAtomically(copy->path_, text, 0600, Durability::unflushed) != 0) continue;
            copy->settings_ = std::make_unique<QSettings>(QString::fromStdString(copy->path_), QSettings::IniFormat);
            return copy;
        }
        return nullptr;
    }

    ~PrivateCopy() {
        settings_.reset();
        if (folderFd_ < 0) return;
        const int parentFd = ::open(folderOf(folder_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parentFd >= 0) {
            removeFolder(parentFd, folder_.substr(folder_.rfind('/') + 1), folderFd_);
            ::close(parentFd);
        }
        ::close(folderFd_);  // the lock goes last, so no one else removes it meanwhile
    }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    QSettings& settings() { return *settings_; }

    Values values() const {
        Values out;
        for (const QString& key : settings_->allKeys()) out.emplace(key, settings_->value(key));
        return out;
    }

    // The copy's text after QSettings wrote it; nothing when it failed.
    std::optional<std::string> writtenText() {
        settings_->sync();
        // Its deferred flush would only repeat the sync, on a thread that never runs it: the
        // requests would pile up for the run.
        QCoreApplication::removePostedEvents(settings_.get(), QEvent::UpdateRequest);
        if (settings_->status() == QSettings::AccessError) return std::nullopt;
        return readRegularFile(path_, 4 * QSettingsStore::maximumFileBytes);
    }

private:
    PrivateCopy() = default;

    // A folder of ours (0700), locked for as long as this copy lives.
    bool makeFolder(const std::string& parent) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            std::string folder = parent + "/" + std::string(kCopyFolderPrefix) + "XXXXXX";
            if (!::mkdtemp(folder.data())) return false;
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;  // already removed as abandoned: it was not locked yet
            // Held elsewhere: another store is removing it as abandoned. Where locks are not to be
            // had at all (some network file systems) no one else can take it either.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
                ::close(fd);
                continue;
            }
            struct stat st {};
            if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {  // removed before the lock was ours
                ::close(fd);
                continue;
            }
            folder_ = std::move(folder);
            folderFd_ = fd;
            return true;
        }
        return false;
    }

    std::string folder_;
    int folderFd_ = -1;  // holds the folder's lock
    std::string path_;
    std::unique_ptr<QSettings> settings_;
};

// QSettings parses only what it opens by name itself. Text already read (and checked) is handed
// to it as a file in memory named through /proc: nothing is made on disk, and the settings file
// is not opened again, so nothing put in its place meanwhile is read or waited on. Nothing when
// this system cannot (no memfd, no /proc).
std::optional<Values> parseInMemory(const std::string& text) {
    const int fd = ::memfd_create("vexlor-settings", MFD_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const auto fail = [fd] {
        ::close(fd);
        return std::nullopt;
    };
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail();
        done += static_cast<std::size_t>(n);
    }
    // QSettings keeps what it parsed by path, size and modification time, and descriptor numbers
    // are handed out again: each of these files gets a time no other had in this process, so a
    // text of the same size at the same number is never taken for the last one.
    static std::atomic<std::int64_t> serial{0};
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(++serial), 0}};
    if (::futimens(fd, times) != 0) return fail();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // Only this file may be read under that name (not whatever stands there without /proc).
    struct stat named {}, opened {};
    if (::stat(path.c_str(), &named) != 0 || ::fstat(fd, &opened) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
        return fail();
    }
    Values out;
    {
        const QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
        if (settings.status() == QSettings::AccessError) return fail();
        for (const QString& key : settings.allKeys()) out.emplace(key, settings.value(key));
    }
    ::close(fd);
    return out;
}

// The values of a settings file's text: parsed in memory, else in a private copy in one of
// `parents`; nothing when neither can be done.
std::optional<Values> parseText(const std::string& text, const std::vector<std::string>& parents) {
    if (text.empty()) return Values{};
    if (auto values = parseInMemory(text)) return values;
    const auto copy = PrivateCopy::of(text, parents);
    if (!copy) return std::nullopt;
    return copy->values();
}

// Which file stands at a path: another process that rewrites it (atomically, so a new inode)
// or edits it in place changes one of these.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static std::optional<FileIdentity> of(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
        return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    }
    bool operator==(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

std::string keyList(const Changes& changes) {
    std::string keys;
    for (const auto& entry : changes) {
        if (!keys.empty()) keys += ", ";
        keys += entry.first.toStdString();
    }
    return keys;
}

// Every store of the process, for finishAll.
std::mutex storesMutex;
std::set<QSettingsStore*>& liveStores() {
    static std::set<QSettingsStore*> stores;
    return stores;
}

}  // namespace

struct QSettingsStore::State {
    std::string path;
    std::vector<Values> fallbacks;
    Values values;    // the file's, with this store's changes
    Changes pending;  // changes not yet in the file
    bool usesFile = true;
    bool readOnly = false;  // changes stay in memory, without a word
    RepeatedFailure writeFailure;
    std::string lastFailure;
    bool lastHeldElsewhere = false;
    std::atomic<std::size_t> fileReads{0};
    std::atomic<std::size_t> fileWrites{0};
    std::atomic<std::size_t> lockWaits{0};

    // The worker's: when the next write is due, and what was asked of it.
    std::optional<SteadyTime> dueAt;
    bool writerRunning = false;   // writeWhenDue is queued or running
    bool writeNow = false;        // flush() waits for a write
    std::uint64_t changeCount = 0;  // changes made so far
    std::uint64_t tried = 0;        // of which a write has been tried
    bool stopping = false;  // the last write is on its way
    bool closed = false;    // and made: changes stay in memory

    // The worker's alone: the file as last read or written, parsed, and which file that was
    // (nothing: no file).
    std::unique_ptr<PrivateCopy> mirror;
    std::optional<FileIdentity> mirrored;

    std::optional<QVariant> lookup(const QString& key) const {
        if (const auto it = values.find(key); it != values.end()) return it->second;
        for (const auto& f : fallbacks) {
            if (const auto it = f.find(key); it != f.end()) return it->second;
        }
        return std::nullopt;
    }

    // Makes the mirror what stands at the path now: read only when it is not the file last read
    // or written. Nothing when it could not be read, with `refused` set when it must be left
    // alone; `read` tells whether it was read.
    PrivateCopy* current(std::string& refused, bool& read) {
        const auto identity = FileIdentity::of(path);
        read = !mirror || !(identity == mirrored);
        if (!read) return mirror.get();
        return readMirror(identity, refused);
    }

    PrivateCopy* readMirror(const std::optional<FileIdentity>& identity, std::string& refused) {
        ++fileReads;
        mirror.reset();
        const FileText file = readFileText(path);
        if (file.refused) {
            refused = file.why;
            return nullptr;
        }
        mirror = PrivateCopy::of(file.text.value_or(""), copyParents(path, true));
        // Taken before the read: should the file change in between, the next write reads it again.
        mirrored = file.text ? identity : std::nullopt;
        return mirror.get();
    }
};

// One try at writing the changes pending when it began.
struct QSettingsStore::Attempt {
    enum class Outcome { written, heldElsewhere, failed, refused };
    Changes changes;
    std::uint64_t changeCount = 0;
    Outcome outcome = Outcome::written;
    std::string why;                  // failed, refused
    std::optional<Values> fileValues;  // the file read again, with the changes
};

std::string QSettingsStore::userFile(std::string_view application) {
    const std::string config = configHome();
    if (config.empty()) return {};
    const std::string name(application);
    return config + "/" + name + "/" + name + ".ini";
}

std::vector<std::string> QSettingsStore::userFilePaths() {
    const std::string user = configHome();
    const std::vector<std::string> system = configDirs();
    std::vector<std::string> paths;
    if (user.empty()) {
        paths.emplace_back();  // nothing to write: the settings stay in memory
    } else {
        paths.push_back(user + "/Vexlor/Vexlor.ini");
        paths.push_back(user + "/Vexlor.ini");
    }
    for (const auto& dir : system) paths.push_back(dir + "/Vexlor/Vexlor.ini");
    for (const auto& dir : system) paths.push_back(dir + "/Vexlor.ini");
    return paths;
}

namespace {

std::pair<std::string, std::vector<std::string>> userFileAndFallbacks() {
    auto paths = QSettingsStore::userFilePaths();
    std::string primary = std::move(paths.front());
    paths.erase(paths.begin());
    return std::make_pair(std::move(primary), std::move(paths));
}

}  // namespace

QSettingsStore::QSettingsStore() : QSettingsStore(userFileAndFallbacks(), false) {}

std::shared_ptr<QSettingsStore> QSettingsStore::readOnly() {
    // Read-only from the start: a writer's store makes its private copy as it opens.
    return std::shared_ptr<QSettingsStore>(new QSettingsStore(userFileAndFallbacks(), true));
}

QSettingsStore::QSettingsStore(const std::string& iniPath) : QSettingsStore(iniPath, {}) {}

QSettingsStore::QSettingsStore(const std::string& iniPath, const std::vector<std::string>& fallbackPaths)
    : QSettingsStore(std::make_pair(iniPath, fallbackPaths), false) {}

QSettingsStore::QSettingsStore(std::pair<std::string, std::vector<std::string>> paths, bool readOnly)
    : state_(std::make_unique<State>()), worker_(std::make_unique<SerialExecutor>("vexlor-settings")) {
    state_->path = std::move(paths.first);
    state_->readOnly = readOnly;
    const std::vector<std::string>& fallbackPaths = paths.second;
    {
        // From the start: a signal may end the process while the copy is being made.
        std::lock_guard lock(storesMutex);
        liveStores().insert(this);
    }
    // The values are needed before the constructor returns; the parsed copy belongs to the worker.
    worker_->post([this, &fallbackPaths] { open(fallbackPaths); });
    worker_->waitUntilIdle();
    // Only where this store may make its own copies: a reader never clears the config folder.
    worker_->post([this] {
        for (const std::string& parent : copyParents(state_->path, !state_->readOnly)) removeAbandonedCopies(parent);
    });
}

QSettingsStore::~QSettingsStore() {
    finish();
    {
        // Only now: a signal's end waits for the copy to be gone, whoever removes it.
        std::lock_guard lock(storesMutex);
        liveStores().erase(this);
    }
    worker_.reset();
}

void QSettingsStore::finishAll() {
    std::lock_guard lock(storesMutex);
    for (QSettingsStore* store : liveStores()) store->finish();
}

void QSettingsStore::finish() {
    {
        std::lock_guard lock(mutex_);
        state_->stopping = true;
    }
    changed_.notify_all();
    worker_->post([this] { writeAtQuit(); });
    worker_->waitUntilIdle();
}

void QSettingsStore::open(const std::vector<std::string>& fallbackPaths) {
    State& s = *state_;
    if (s.path.empty()) {
        std::lock_guard lock(mutex_);
        refuseLocked("no configuration folder is known");
        return;
    }
    // Files that are only read are parsed where nothing is made, and never beside themselves.
    const std::vector<std::string> readersParents = copyParents(s.path, false);
    const auto parse = [&readersParents](const FileText& file) -> std::optional<Values> {
        if (file.refused) return std::nullopt;
        return parseText(file.text.value_or(""), readersParents);
    };
    std::string refused;
    std::optional<Values> own;
    if (s.readOnly) {
        ++s.fileReads;
        const FileText file = readFileText(s.path);
        refused = file.why;
        own = parse(file);
    } else if (const PrivateCopy* mirror = s.readMirror(FileIdentity::of(s.path), refused)) {
        // The user's file stays parsed for the writes to come.
        own = mirror->values();
    }
    std::vector<Values> fallbacks;
    for (const auto& path : fallbackPaths) {
        const FileText file = readFileText(path);
        if (!file.text && !file.refused) continue;
        if (auto values = parse(file)) {
            fallbacks.push_back(std::move(*values));
        } else {
            HeltorLog::app().error("settings file %s left unread: %{public}s", path,
                                   file.refused ? file.why : "no private folder to read it in");
        }
    }
    std::lock_guard lock(mutex_);
    s.fallbacks = std::move(fallbacks);
    if (own) {
        s.values = std::move(*own);
    } else {
        refuseLocked(refused.empty() ? "no private folder to read it in" : refused);
    }
}

bool QSettingsStore::usesFile() const {
    std::lock_guard lock(mutex_);
    return state_->usesFile;
}

std::size_t QSettingsStore::lockWaits() const { return state_->lockWaits; }

std::size_t QSettingsStore::fileReads() const { return state_->fileReads; }

std::size_t QSettingsStore::fileWrites() const { return state_->fileWrites; }

void QSettingsStore::refuseLocked(const std::string& why) {
    state_->usesFile = false;
    state_->pending.clear();
    state_->mirror.reset();  // only ever called on the worker
    HeltorLog::app().error("settings file %s left alone (%{public}s): settings are kept in memory for this run",
                           state_->path, why);
}

std::optional<std::string> QSettingsStore::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto v = state_->lookup(QString::fromStdString(key));
    if (!v || !v->isValid()) return std::nullopt;
    return v->toString().toStdString();
}

void QSettingsStore::setValue(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    const QString name = QString::fromStdString(key);
    const QString text = QString::fromStdString(value);
    // The launch writes every setting back as it reads it; a write for a value the file already
    // holds would be a whole rewrite for nothing.
    if (const auto stored = state_->lookup(name); stored && stored->isValid() && stored->toString() == text) return;
    state_->values[name] = text;
    if (!state_->usesFile || state_->readOnly || state_->closed) return;
    state_->pending[name] = QVariant(text);
    scheduleLocked();
}

void QSettingsStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    const QString name = QString::fromStdString(key);
    if (!state_->lookup(name)) return;
    state_->values.erase(name);
    if (!state_->usesFile || state_->readOnly || state_->closed) return;
    state_->pending[name] = std::nullopt;
    scheduleLocked();
}

void QSettingsStore::scheduleLocked() {
    State& s = *state_;
    ++s.changeCount;
    // A write already due takes this change along; while another process holds the lock the
    // next try stays where it is.
    if (!s.dueAt) s.dueAt = std::chrono::steady_clock::now() + writeDelay;
    if (s.writerRunning) return;
    s.writerRunning = true;
    worker_->post([this] { writeWhenDue(); });
}

void QSettingsStore::flush() {
    std::unique_lock lock(mutex_);
    State& s = *state_;
    if (!s.usesFile || s.stopping || s.pending.empty()) return;
    const std::uint64_t target = s.changeCount;
    s.writeNow = true;
    if (!s.writerRunning) {
        s.writerRunning = true;
        worker_->post([this] { writeWhenDue(); });
    }
    changed_.notify_all();
    changed_.wait(lock, [&s, target] { return s.tried >= target || !s.writerRunning || s.stopping; });
}

void QSettingsStore::writeWhenDue() {
    std::unique_lock lock(mutex_);
    State& s = *state_;
    for (;;) {
        const auto woken = [&s] { return s.stopping || s.writeNow; };
        if (s.dueAt) {
            changed_.wait_until(lock, *s.dueAt, woken);
        } else {
            changed_.wait(lock, [&] { return woken() || s.dueAt; });
        }
        // The quit's write follows on this worker.
        if (s.stopping) break;
        if (!s.writeNow && s.dueAt && std::chrono::steady_clock::now() < *s.dueAt) continue;
        s.writeNow = false;
        s.dueAt.reset();
        if (!s.usesFile || s.pending.empty()) break;
        lock.unlock();
        const Attempt attempt = attemptWrite(std::chrono::milliseconds(0));
        lock.lock();
        settleLocked(attempt);
        if (attempt.outcome == Attempt::Outcome::heldElsewhere) {
            s.dueAt = std::chrono::steady_clock::now() + retryInterval;
            continue;
        }
        // A failed write keeps its changes for the next change's write, or the quit's.
        if (attempt.outcome != Attempt::Outcome::written || s.pending.empty()) break;
    }
    s.writerRunning = false;
    s.writeNow = false;
    changed_.notify_all();
}

void QSettingsStore::writeAtQuit() {
    std::unique_lock lock(mutex_);
    State& s = *state_;
    if (s.closed) return;
    if (s.usesFile && !s.pending.empty()) {
        lock.unlock();
        // The only wait for the lock, and only so long.
        const Attempt attempt = attemptWrite(quitLockPatience);
        lock.lock();
        settleLocked(attempt);
        if (!s.pending.empty()) {
            const std::string keys = keyList(s.pending);
            if (s.lastHeldElsewhere) {
                HeltorLog::app().error(
                    "settings changes lost at quit: the lock of %s is still held by another process (%{public}s)",
                    s.path, keys);
            } else {
                HeltorLog::app().error("settings changes lost at quit: they could not be saved in %s: %{public}s (%{public}s)",
                                       s.path, s.lastFailure, keys);
            }
        }
    }
    s.closed = true;
    auto mirror = std::move(s.mirror);
    lock.unlock();
    mirror.reset();  // the copy and its folder go, on the thread that made them
}

QSettingsStore::Attempt QSettingsStore::attemptWrite(std::chrono::milliseconds patience) {
    State& s = *state_;
    Attempt attempt;
    {
        std::lock_guard lock(mutex_);
        attempt.changes = s.pending;
        attempt.changeCount = s.changeCount;
    }
    const auto fail = [&attempt](Attempt::Outcome outcome, std::string why) {
        attempt.outcome = outcome;
        attempt.why = std::move(why);
        return std::move(attempt);
    };
    if (const int err = createDirectories(folderOf(s.path), 0700); err != 0) {
        return fail(Attempt::Outcome::failed, std::strerror(err));
    }
    const std::string lockPath = lockPathOf(s.path);
    std::optional<FileLock> lock;
    lock.emplace(lockPath, FileLock::Wait::no);
    if (!lock->held() && lock->error() == EWOULDBLOCK && patience.count() > 0) {
        ++s.lockWaits;
        lock.emplace(lockPath, patience);
    }
    if (!lock->held()) {
        if (lock->error() != EWOULDBLOCK) return fail(Attempt::Outcome::failed, std::strerror(lock->error()));
        return fail(Attempt::Outcome::heldElsewhere, "its lock is held by another process; the changes are kept until it is free");
    }
    // What another process wrote meanwhile stays: the file is read again when it changed.
    std::string refused;
    bool read = false;
    PrivateCopy* copy = s.current(refused, read);
    if (!refused.empty()) return fail(Attempt::Outcome::refused, refused);
    if (!copy) return fail(Attempt::Outcome::failed, "no private folder to write it in");
    for (const auto& [key, value] : attempt.changes) {
        if (value) {
            copy->settings().setValue(key, *value);
        } else {
            copy->settings().remove(key);
        }
    }
    // The file's keys with this store's changes, whether or not the write below works.
    if (read) attempt.fileValues = copy->values();
    const auto text = copy->writtenText();
    if (!text) return fail(Attempt::Outcome::failed, "it could not be formatted");
    // Larger, it would be refused at the next start with every other setting in it.
    if (text->size() > maximumFileBytes) return fail(Attempt::Outcome::failed, "it would grow too large");
    if (const int err = writeFileAtomically(s.path, *text, 0600); err != 0) {
        return fail(Attempt::Outcome::failed, std::strerror(err));
    }
    // Under the lock no writer of ours replaces it meanwhile; one that does not lock and writes
    // other bytes is read at the next write.
    const auto written = FileIdentity::of(s.path);
    s.mirrored = written && written->size == static_cast<off_t>(text->size()) ? written : std::nullopt;
    if (!s.mirrored) s.mirror.reset();
    ++s.fileWrites;
    return attempt;
}

void QSettingsStore::settleLocked(const Attempt& attempt) {
    State& s = *state_;
    s.tried = std::max(s.tried, attempt.changeCount);
    changed_.notify_all();
    if (attempt.fileValues) {
        // Another process's keys, with the changes made since the write began on top.
        s.values = *attempt.fileValues;
        for (const auto& [key, value] : s.pending) {
            if (value) {
                s.values[key] = *value;
            } else {
                s.values.erase(key);
            }
        }
    }
    switch (attempt.outcome) {
        case Attempt::Outcome::written:
            for (const auto& [key, value] : attempt.changes) {
                if (const auto it = s.pending.find(key); it != s.pending.end() && it->second == value) s.pending.erase(it);
            }
            s.lastHeldElsewhere = false;
            if (s.writeFailure.succeeded()) HeltorLog::app().info("settings saved again in %s", s.path);
            return;
        case Attempt::Outcome::heldElsewhere:
        case Attempt::Outcome::failed:
            // The changes stay pending and go with the next write.
            s.lastHeldElsewhere = attempt.outcome == Attempt::Outcome::heldElsewhere;
            s.lastFailure = attempt.why;
            if (s.writeFailure.failed(attempt.why)) {
                HeltorLog::app().error("settings could not be saved in %s: %{public}s", s.path, attempt.why);
            }
            return;
        case Attempt::Outcome::refused:
            refuseLocked(attempt.why);
            return;
    }
}

}  // namespace heltor
