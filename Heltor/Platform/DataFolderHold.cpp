#include "Heltor/Platform/DataFolderHold.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "Heltor/Platform/AtomicFile.h"
#include "Shared/HeltorLog.h"

namespace heltor {

namespace {

const Logger& log() { return HeltorLog::app(); }

std::string containingFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A file system that has no locks at all (flock's ENOLCK, EOPNOTSUPP) keeps nobody out: a lone
// application keeps the folder without one, as it always did there.
bool locksRefused(int error) { return error == ENOLCK || error == EOPNOTSUPP; }

bool missing(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// What stands in the way of the lock file at `lockPath`, from the take that failed.
LockObstacle obstacleOf(const std::string& lockPath, const TakenLock& taken) {
    const std::string because = std::strerror(taken.error);
    // Its folder could not be made.
    if (taken.failed != lockPath) return {taken.failed, fmt::format("cannot be made ({})", because)};
    struct stat st {};
    if (::lstat(lockPath.c_str(), &st) != 0) return {lockPath, fmt::format("cannot be made ({})", because)};
    if (S_ISLNK(st.st_mode)) return {lockPath, "is a symbolic link"};
    if (S_ISDIR(st.st_mode)) return {lockPath, "is a folder"};
    if (!S_ISREG(st.st_mode)) return {lockPath, "is not a plain file"};
    return {lockPath, fmt::format("cannot be opened ({})", because)};
}

std::string sentence(const LockObstacle& o) { return o.path + " " + o.what; }

}  // namespace

DataFolderHold::DataFolderHold(State state, std::string lockPath, std::unique_ptr<FileLock> lock, bool sharedFileIsOwn)
    : path_(std::move(lockPath)),
      sharedFileIsOwn_(sharedFileIsOwn),
      state_(state),
      taking_(state == State::holding ? 1 : 0),
      lock_(std::move(lock)) {}

std::shared_ptr<DataFolderHold> DataFolderHold::holding(std::string lockPath, std::unique_ptr<FileLock> lock,
                                                        bool sharedFileIsOwn) {
    return std::shared_ptr<DataFolderHold>(
        new DataFolderHold(State::holding, std::move(lockPath), std::move(lock), sharedFileIsOwn));
}

std::shared_ptr<DataFolderHold> DataFolderHold::besideHolder(std::string lockPath, bool sharedFileIsOwn) {
    return std::shared_ptr<DataFolderHold>(
        new DataFolderHold(State::besideHolder, std::move(lockPath), nullptr, sharedFileIsOwn));
}

std::shared_ptr<DataFolderHold> DataFolderHold::refused(std::string lockPath, const TakenLock& taken,
                                                        bool sharedFileIsOwn) {
    if (locksRefused(taken.error)) {
        log().error("The data folder's lock file %{public}s cannot be locked (%{public}s): its file system has no "
                    "locks, so this Vexlor keeps the history there without one",
                    lockPath, std::strerror(taken.error));
        return withoutFolder(std::move(lockPath));
    }
    std::shared_ptr<DataFolderHold> hold(
        new DataFolderHold(State::withoutLock, std::move(lockPath), nullptr, sharedFileIsOwn));
    const LockObstacle obstacle = obstacleOf(hold->path_, taken);
    {
        std::lock_guard guard(hold->mutex_);
        hold->failure_.failed(sentence(obstacle));
    }
    hold->setStanding(State::withoutLock, obstacle);
    log().error("The data folder's lock cannot be taken: %{public}s. This Vexlor runs with live readings and writes "
                "nothing in the data folder until the lock can be made",
                sentence(obstacle));
    return hold;
}

std::shared_ptr<DataFolderHold> DataFolderHold::withoutFolder(std::string lockPath) {
    return std::shared_ptr<DataFolderHold>(new DataFolderHold(State::withoutFolder, std::move(lockPath), nullptr, true));
}

DataFolderHold::~DataFolderHold() = default;

bool DataFolderHold::keeps() const {
    const State s = state_.load();
    return s == State::holding || s == State::withoutFolder;
}

std::optional<LockObstacle> DataFolderHold::obstacle() const {
    std::lock_guard guard(standingMutex_);
    return obstacle_;
}

std::optional<NotKept> DataFolderHold::beforeErase(uint64_t* taking) {
    // Under the check's own mutex: no other check moves the hold between this one and the answer.
    std::lock_guard guard(mutex_);
    if (state_.load() == State::holding) checkHoldingLocked();
    return notKept(taking);
}

std::optional<NotKept> DataFolderHold::notKept(uint64_t* taking) const {
    std::lock_guard guard(standingMutex_);
    if (taking) *taking = taking_.load();
    switch (state_.load()) {
        case State::holding:
        case State::withoutFolder: return std::nullopt;
        case State::besideHolder:
        case State::lostToAnother: return NotKept{};
        case State::withoutLock: return NotKept{obstacle_};
    }
    return NotKept{};
}

void DataFolderHold::setStanding(State state, std::optional<LockObstacle> obstacle, bool newTaking) {
    std::lock_guard guard(standingMutex_);
    if (newTaking) ++taking_;
    obstacle_ = std::move(obstacle);
    state_ = state;
}

bool DataFolderHold::mayWrite(uint64_t taking) const {
    if (state_.load() == State::withoutFolder) return true;
    if (state_.load() != State::holding || taking != taking_.load()) return false;
    std::lock_guard guard(mutex_);
    if (state_.load() != State::holding || taking != taking_.load()) return false;
    return lock_ && lock_->isHeldOn(path_);
}

// Without the mutex: the main thread never waits for a check's file work.
std::string DataFolderHold::folder() const { return containingFolder(path_); }

void DataFolderHold::takeLocked(std::unique_ptr<FileLock> lock) {
    lock_ = std::move(lock);
    failure_.succeeded();
    missingBefore_ = false;
    setStanding(State::holding, std::nullopt, true);
}

void DataFolderHold::refusedLocked(const TakenLock& taken) {
    const State was = state_.load();
    lock_.reset();
    if (locksRefused(taken.error)) {
        // A file system without locks: as at launch, this application keeps the folder without
        // one. Taken anew unless it kept it until now.
        setStanding(State::withoutFolder, std::nullopt, was != State::holding);
        log().error("The data folder's lock file %{public}s cannot be locked (%{public}s): its file system has no "
                    "locks, so this Vexlor keeps the history there without one",
                    path_, std::strerror(taken.error));
        return;
    }
    // Nothing written there from now on; what stands at the path is left as it is, and the lock
    // is tried again at the next reading.
    const LockObstacle obstacle = obstacleOf(path_, taken);
    setStanding(State::withoutLock, obstacle);
    if (!failure_.failed(sentence(obstacle))) return;
    if (was == State::holding) {
        log().error("The data folder's lock file had gone and cannot be made again: %{public}s. This Vexlor goes on "
                    "with live readings and writes nothing more in the data folder until the lock can be made",
                    sentence(obstacle));
    } else {
        log().error("The data folder's lock cannot be taken: %{public}s. This Vexlor goes on with live readings and "
                    "writes nothing in the data folder until the lock can be made",
                    sentence(obstacle));
    }
}

void DataFolderHold::checkHoldingLocked() {
    if (lock_ && lock_->isHeldOn(path_)) return;
    // The old lock went with its file: whoever locks what is there now keeps the folder.
    lock_.reset();
    const bool made = missing(path_);
    TakenLock taken = takeLockFile(path_);
    if (taken.lock) {
        // Another application may have kept the folder in between (this one stopped, or the file
        // deleted again after it took it): a taking like any other, so the stores read what the
        // folder holds now.
        takeLocked(std::move(taken.lock));
        if (made) {
            log().info("The data folder's lock file %{public}s had gone: this Vexlor made it again and holds it, "
                       "and reads what the folder holds now",
                       path_);
        } else {
            log().info("The data folder's lock file %{public}s was replaced while this Vexlor ran (another "
                       "Vexlor may have kept the folder meanwhile): this Vexlor holds it again, and reads what "
                       "the folder holds now",
                       path_);
        }
        return;
    }
    if (taken.error == EWOULDBLOCK) {
        setStanding(State::lostToAnother);
        missingBefore_ = false;
        log().error("Another Vexlor now holds the data folder %{public}s (its lock file was deleted or replaced "
                    "while this one ran): this Vexlor goes on with live readings and writes nothing more "
                    "there until that one lets go of it",
                    folder());
        return;
    }
    refusedLocked(taken);
}

void DataFolderHold::check() {
    std::lock_guard guard(mutex_);
    switch (state_.load()) {
        case State::withoutFolder: return;
        case State::holding: return checkHoldingLocked();
        case State::besideHolder:
        case State::lostToAnother:
        case State::withoutLock: {
            // A holder whose lock file went makes it again at its next reading: a missing file is
            // made here only when it was missing at the check before too. Without a lock, nobody
            // holds one to make again.
            const State was = state_.load();
            if (was != State::withoutLock) {
                const bool gone = missing(path_);
                if (gone && !std::exchange(missingBefore_, true)) return;
                missingBefore_ = false;
            }
            TakenLock taken = takeLockFile(path_);
            if (!taken.lock) {
                if (taken.error != EWOULDBLOCK) return refusedLocked(taken);
                if (was == State::withoutLock) {
                    // Another application made it first.
                    setStanding(State::besideHolder);
                    failure_.succeeded();
                    log().info("Another Vexlor holds the data folder %{public}s now: this Vexlor goes on beside it "
                               "with live readings and writes nothing there until that one lets go of it",
                               folder());
                }
                return;
            }
            takeLocked(std::move(taken.lock));
            log().info("The data folder %{public}s is free again: this Vexlor keeps the history, the baseline and the "
                       "insight log there from now on",
                       folder());
            return;
        }
    }
}

}  // namespace heltor
