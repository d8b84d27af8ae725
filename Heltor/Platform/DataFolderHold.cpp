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

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool missing(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::string describe(const TakenLock& taken) {
    return fmt::format("{}: {}", taken.failed, std::strerror(taken.error));
}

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

std::shared_ptr<DataFolderHold> DataFolderHold::withoutFolder(std::string lockPath) {
    return std::shared_ptr<DataFolderHold>(new DataFolderHold(State::withoutFolder, std::move(lockPath), nullptr, true));
}

DataFolderHold::~DataFolderHold() = default;

bool DataFolderHold::keeps() const {
    const State s = state_.load();
    return s == State::holding || s == State::withoutFolder;
}

bool DataFolderHold::mayWrite(uint64_t taking) const {
    if (state_.load() == State::withoutFolder) return true;
    if (state_.load() != State::holding || taking != taking_.load()) return false;
    std::lock_guard guard(mutex_);
    if (state_.load() != State::holding || taking != taking_.load()) return false;
    // Held without a lock file, which cannot be made again: nobody can hold it instead.
    return !lock_ || lock_->isHeldOn(path_);
}

// Without the mutex: the main thread never waits for a check's file work.
std::string DataFolderHold::folder() const { return folderOf(path_); }

void DataFolderHold::check() {
    std::lock_guard guard(mutex_);
    switch (state_.load()) {
        case State::withoutFolder: return;
        case State::holding: {
            if (lock_ && lock_->isHeldOn(path_)) return;
            const bool made = missing(path_);
            TakenLock taken = takeLockFile(path_);
            if (taken.lock) {
                // Another application may have kept the folder in between (this one stopped, or
                // the file deleted again after it took it): a taking like any other, so the
                // stores read what the folder holds now.
                lock_ = std::move(taken.lock);
                failure_.succeeded();
                ++taking_;
                if (made) {
                    log().info("The data folder's lock file %{public}s had gone: this Vexlor made it again and holds "
                               "it, and reads what the folder holds now",
                               path_);
                } else {
                    log().info("The data folder's lock file %{public}s was replaced while this Vexlor ran (another "
                               "Vexlor may have kept the folder meanwhile): this Vexlor holds it again, and reads what "
                               "the folder holds now",
                               path_);
                }
                return;
            }
            // The old lock went with its file: whoever locks the new one keeps the folder.
            lock_.reset();
            if (taken.error == EWOULDBLOCK) {
                state_ = State::lostToAnother;
                missingBefore_ = false;
                log().error("Another Vexlor now holds the data folder %{public}s (its lock file was deleted or replaced "
                            "while this one ran): this Vexlor goes on with live readings and writes nothing more "
                            "there until that one lets go of it",
                            folder());
                return;
            }
            // As at launch, the application goes on without it; tried again at the next reading.
            const std::string why = describe(taken);
            if (failure_.failed(why)) {
                log().error("The data folder's lock file %{public}s had gone and cannot be taken again (%{public}s): "
                            "this Vexlor goes on without it",
                            path_, why);
            }
            return;
        }
        case State::besideHolder:
        case State::lostToAnother: {
            // A holder whose lock file went makes it again at its next reading: a missing file is
            // made here only when it was missing at the check before too.
            if (missing(path_) && !std::exchange(missingBefore_, true)) return;
            missingBefore_ = false;
            TakenLock taken = takeLockFile(path_);
            if (!taken.lock) {
                const std::string why = describe(taken);
                if (taken.error != EWOULDBLOCK && failure_.failed(why)) {
                    log().error("The data folder's lock file %{public}s cannot be taken (%{public}s): this Vexlor goes "
                                "on beside the folder",
                                path_, why);
                }
                return;
            }
            lock_ = std::move(taken.lock);
            failure_.succeeded();
            ++taking_;
            state_ = State::holding;
            log().info("The data folder %{public}s is free again: this Vexlor keeps the history, the baseline and the "
                       "insight log there from now on",
                       folder());
            return;
        }
    }
}

}  // namespace heltor
