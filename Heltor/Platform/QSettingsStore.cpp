#include "Heltor/Platform/QSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/HomeFolder.h"
#include "Heltor/Platform/SerialExecutor.h"
#include "Shared/HeltorLog.h"
#include "Shared/RepeatedFailure.h"

namespace heltor {

namespace {

using Values = std::map<QString, QVariant>;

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

// QSettings opens the files it is given itself: through a link, waiting on a FIFO, whatever
// their size. It is given a private copy instead, in a folder of our own, so that only our
// checked reads and atomic writes ever touch the real file, and the format stays its own.
class PrivateCopy {
public:
    // Nothing when no private folder could be made: in the session's runtime folder (a tmpfs,
    // where QSettings' flush to disk costs nothing), the temporary folder or beside the file.
    static std::unique_ptr<PrivateCopy> of(const std::string& text, const std::string& besides) {
        // A new name each time: QSettings keeps what it parsed by file name for a while.
        static std::atomic<unsigned> serial{0};
        const QString name = QStringLiteral("copy-%1.ini").arg(serial++);
        QStringList parents;
        if (const auto runtime = runtimeFolder()) parents << QString::fromLocal8Bit(runtime->c_str());
        parents << QDir::tempPath() << QString::fromStdString(folderOf(besides));
        for (const QString& parent : parents) {
            auto copy = std::unique_ptr<PrivateCopy>(new PrivateCopy(parent + QStringLiteral("/.vexlor-settings-XXXXXX")));
            if (!copy->folder_.isValid()) continue;
            copy->path_ = copy->folder_.filePath(name);
            QFile file(copy->path_);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) continue;
            if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) continue;
            file.close();
            copy->settings_ = std::make_unique<QSettings>(copy->path_, QSettings::IniFormat);
            return copy;
        }
        return nullptr;
    }

    QSettings& settings() { return *settings_; }

    Values values() const {
        Values out;
        for (const QString& key : settings_->allKeys()) out.emplace(key, settings_->value(key));
        return out;
    }

    // The copy's text after QSettings wrote it; nothing when it failed.
    std::optional<std::string> writtenText() {
        settings_->sync();
        if (settings_->status() == QSettings::AccessError) return std::nullopt;
        return readRegularFile(path_.toStdString(), 4 * QSettingsStore::maximumFileBytes);
    }

private:
    explicit PrivateCopy(const QString& pattern) : folder_(pattern) {}

    QTemporaryDir folder_;  // 0700, removed with everything in it
    QString path_;
    std::unique_ptr<QSettings> settings_;  // goes before its folder
};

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

}  // namespace

struct QSettingsStore::State {
    std::string path;
    std::vector<Values> fallbacks;
    Values values;                                    // the file's, with this store's changes
    std::map<QString, std::optional<QVariant>> pending;  // changes not yet in the file
    bool usesFile = true;
    RepeatedFailure writeFailure;
    // The file as last read or written, parsed, and which file that was (nothing: no file).
    std::unique_ptr<PrivateCopy> mirror;
    std::optional<FileIdentity> mirrored;
    std::size_t fileReads = 0;
    std::size_t lockWaits = 0;
    // Another process held the lock: the worker writes once it is free, the callers leave it.
    bool retrying = false;
    bool stopping = false;
    std::unique_ptr<SerialExecutor> retry;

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
        mirror = PrivateCopy::of(file.text.value_or(""), path);
        // Taken before the read: should the file change in between, the next write reads it again.
        mirrored = file.text ? identity : std::nullopt;
        return mirror.get();
    }
};

namespace {

// The paths QSettings reads for the user's settings of organisation and application "Vexlor",
// in its order: the user's own file (the one written), the organisation's, then the
// application's and the organisation's in each of $XDG_CONFIG_DIRS.
std::vector<std::string> userSettingsPaths() {
    const QString file = QStringLiteral("Vexlor/Vexlor.ini");
    const QString organisationFile = QStringLiteral("Vexlor.ini");
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QStringList system = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    if (!system.isEmpty()) system.removeFirst();  // the user's own
    std::vector<std::string> paths{(user + u'/' + file).toStdString(), (user + u'/' + organisationFile).toStdString()};
    for (const QString& dir : system) paths.push_back((dir + u'/' + file).toStdString());
    for (const QString& dir : system) paths.push_back((dir + u'/' + organisationFile).toStdString());
    return paths;
}

}  // namespace

QSettingsStore::QSettingsStore() : QSettingsStore([] {
    auto paths = userSettingsPaths();
    std::string primary = std::move(paths.front());
    paths.erase(paths.begin());
    return std::make_pair(std::move(primary), std::move(paths));
}()) {}

QSettingsStore::QSettingsStore(const std::string& iniPath) : QSettingsStore(iniPath, {}) {}

QSettingsStore::QSettingsStore(const std::string& iniPath, const std::vector<std::string>& fallbackPaths)
    : state_(std::make_unique<State>()) {
    state_->path = iniPath;
    const auto parse = [](const FileText& file, const std::string& path) -> std::optional<Values> {
        if (file.refused) return std::nullopt;
        if (!file.text || file.text->empty()) return Values{};
        const auto copy = PrivateCopy::of(*file.text, path);
        if (!copy) return std::nullopt;
        return copy->values();
    };
    // The user's file stays parsed for the writes to come.
    std::string refused;
    if (const PrivateCopy* own = state_->readMirror(FileIdentity::of(iniPath), refused)) {
        state_->values = own->values();
    } else {
        refuseLocked(refused.empty() ? "no private folder to read it in" : refused);
    }
    for (const auto& path : fallbackPaths) {
        const FileText file = readFileText(path);
        if (!file.text && !file.refused) continue;
        if (auto values = parse(file, path)) {
            state_->fallbacks.push_back(std::move(*values));
        } else {
            HeltorLog::app().error("settings file %s left unread: %{public}s", path,
                                   file.refused ? file.why : "no private folder to read it in");
        }
    }
}

// Delegated to from the default constructor with the user's paths.
QSettingsStore::QSettingsStore(std::pair<std::string, std::vector<std::string>> paths)
    : QSettingsStore(paths.first, paths.second) {}

QSettingsStore::~QSettingsStore() {
    std::unique_ptr<SerialExecutor> retry;
    {
        std::lock_guard lock(mutex_);
        state_->stopping = true;
        retry = std::move(state_->retry);
    }
    retryWake_.notify_all();
    retry.reset();  // its worker ends at once and is joined
    // As QSettings did: changes a failed write left pending get one more try, the only one that
    // waits for the lock, and only so long.
    std::lock_guard lock(mutex_);
    State& s = *state_;
    if (!s.usesFile || s.pending.empty()) return;
    if (!tryWriteLocked(quitLockPatience)) {
        HeltorLog::app().error("settings changes lost at quit: the lock of %s is still held by another process",
                               s.path);
    }
}

bool QSettingsStore::usesFile() const {
    std::lock_guard lock(mutex_);
    return state_->usesFile;
}

std::size_t QSettingsStore::lockWaits() const {
    std::lock_guard lock(mutex_);
    return state_->lockWaits;
}

std::size_t QSettingsStore::fileReads() const {
    std::lock_guard lock(mutex_);
    return state_->fileReads;
}

void QSettingsStore::refuseLocked(const std::string& why) {
    state_->usesFile = false;
    state_->pending.clear();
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
    // The launch writes every setting back as it reads it; rewriting the file for a value it
    // already holds would cost one atomic rewrite per key.
    if (const auto stored = state_->lookup(name); stored && stored->isValid() && stored->toString() == text) return;
    state_->values[name] = text;
    if (!state_->usesFile) return;
    state_->pending[name] = QVariant(text);
    writeLocked();
}

void QSettingsStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    const QString name = QString::fromStdString(key);
    if (!state_->lookup(name)) return;
    state_->values.erase(name);
    if (!state_->usesFile) return;
    state_->pending[name] = std::nullopt;
    writeLocked();
}

void QSettingsStore::writeLocked() {
    State& s = *state_;
    // While another process holds the lock the worker writes, once it is free.
    if (s.retrying || tryWriteLocked(std::chrono::milliseconds(0))) return;
    s.retrying = true;
    if (!s.retry) s.retry = std::make_unique<SerialExecutor>("vexlor-settings");
    s.retry->post([this] { retryUntilWritten(); });
}

void QSettingsStore::retryUntilWritten() {
    std::unique_lock lock(mutex_);
    State& s = *state_;
    while (!retryWake_.wait_for(lock, retryInterval, [&s] { return s.stopping; })) {
        if (!s.usesFile || s.pending.empty() || tryWriteLocked(std::chrono::milliseconds(0))) break;
    }
    s.retrying = false;
}

bool QSettingsStore::tryWriteLocked(std::chrono::milliseconds patience) {
    State& s = *state_;
    const auto fail = [&s](const std::string& why) {
        // The changes stay pending and go with the next write.
        if (s.writeFailure.failed(why)) {
            HeltorLog::app().error("settings could not be saved in %s: %{public}s", s.path, why);
        }
        return true;
    };
    if (const int err = createDirectories(folderOf(s.path), 0700); err != 0) return fail(std::strerror(err));
    const std::string lockPath = lockPathOf(s.path);
    std::optional<FileLock> lock;
    lock.emplace(lockPath, FileLock::Wait::no);
    if (!lock->held() && lock->error() == EWOULDBLOCK && patience.count() > 0) {
        ++s.lockWaits;
        lock.emplace(lockPath, patience);
    }
    if (!lock->held()) {
        if (lock->error() != EWOULDBLOCK) return fail(std::strerror(lock->error()));
        fail("its lock is held by another process; the changes are kept until it is free");
        return false;
    }
    // What another process wrote meanwhile stays: the file is read again when it changed.
    std::string refused;
    bool read = false;
    PrivateCopy* copy = s.current(refused, read);
    if (!refused.empty()) {
        refuseLocked(refused);
        return true;
    }
    if (!copy) return fail("no private folder to write it in");
    for (const auto& [key, value] : s.pending) {
        if (value) {
            copy->settings().setValue(key, *value);
        } else {
            copy->settings().remove(key);
        }
    }
    // The file's keys with this store's changes, whether or not the write below works.
    if (read) s.values = copy->values();
    const auto text = copy->writtenText();
    if (!text) return fail("it could not be formatted");
    // Larger, it would be refused at the next start with every other setting in it.
    if (text->size() > maximumFileBytes) return fail("it would grow too large");
    if (const int err = writeFileAtomically(s.path, *text, 0600); err != 0) return fail(std::strerror(err));
    // Under the lock no writer of ours replaces it meanwhile; one that does not lock and writes
    // other bytes is read at the next write.
    const auto written = FileIdentity::of(s.path);
    s.mirrored = written && written->size == static_cast<off_t>(text->size()) ? written : std::nullopt;
    if (!s.mirrored) s.mirror.reset();
    s.pending.clear();
    if (s.writeFailure.succeeded()) HeltorLog::app().info("settings saved again in %s", s.path);
    return true;
}

}  // namespace heltor
