#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Shared/RepeatedFailure.h"

namespace heltor {

class FileLock;
struct TakenLock;

// What keeps the data folder's lock from being made: the path that stands in the way (the lock
// file, or the folder it goes in) and what is wrong with it ("is a symbolic link", "is a folder",
// "is not a plain file", "cannot be made (Permission denied)").
struct LockObstacle {
    std::string path;
    std::string what;

    bool operator==(const LockObstacle&) const = default;
};

// Why a write only the data folder's keeper may make was refused, as the hold said at that moment:
// another application keeps the folder (beside it, or the lock lost to it), or nobody can while
// `obstacle` stands in the way of its lock. What a store that left the folder untouched returns,
// so that what is said names the real reason.
struct NotKept {
    std::optional<LockObstacle> obstacle = std::nullopt;  // none: another application keeps the folder

    bool operator==(const NotKept&) const = default;
};

// What an erase of a stored file came to.
struct StoredFileErase {
    int error = 0;  // errno of a file that stays (it comes back at the next start); 0: gone or empty
    // Not touched: the data folder is not this application's to write, and why (another keeps
    // it, or its lock cannot be made).
    std::optional<NotKept> notKept = std::nullopt;

    bool operator==(const StoredFileErase&) const = default;
};

// Who keeps the data folder. The history, the baseline and the insight log there, and today's
// byte counts in the settings, are written by one application at a time: the one holding the
// flock on the folder's "app.lock". This is that hold as one application has it, with the moves
// between its states. Every write only the holder may make asks it at the moment it writes; the
// footer and the tray's tooltip read it; the reading loop checks it before each reading.
//
//   holding ──(its lock file gone or replaced, and taken)──> holding (taken once more)
//   holding ──(its lock file replaced, another took the new one)──> lostToAnother
//   holding, besideHolder, lostToAnother ──(the lock cannot be made)──> withoutLock
//   besideHolder, lostToAnother, withoutLock ──(the lock free)──> holding (taken once more)
//   withoutLock ──(another took the lock)──> besideHolder
//
// At each taking the stores read what the folder holds now before they write, keeping what this
// application had not yet saved there. Thread-safe. The main thread only reads the state and the
// obstacle; the file work (a check, a write's question) runs on the threads that write.
class DataFolderHold {
public:
    enum class State {
        // This application holds the lock: it keeps the folder.
        holding,
        // Launched while another application held the lock: it writes nothing there, and takes
        // the folder once the lock is free.
        besideHolder,
        // Held, until another application took the lock (its file deleted or replaced while this
        // one ran): as beside it from then on.
        lostToAnother,
        // The lock cannot be made: something that is not a plain file stands at its path (a
        // symbolic link, a folder, a FIFO), or the file or its folder cannot be made or opened.
        // Nobody keeps the folder: this application writes nothing there, leaves what stands at
        // the path as it is, and takes the folder at the first check at which the lock can be had.
        withoutLock,
        // No data folder, or a file system that refuses locks altogether: nothing keeps another
        // application out, and the stores write as they can.
        withoutFolder,
    };

    // `lock` is held on `lockPath`, the folder's "app.lock". `sharedFileIsOwn`: the shared
    // metrics file lies in a runtime folder whose lock this application holds, and is its own to
    // write whoever keeps the data folder.
    static std::shared_ptr<DataFolderHold> holding(std::string lockPath, std::unique_ptr<FileLock> lock,
                                                   bool sharedFileIsOwn = false);
    // Another application held the lock on `lockPath` at launch.
    static std::shared_ptr<DataFolderHold> besideHolder(std::string lockPath, bool sharedFileIsOwn = false);
    // The lock on `lockPath` could not be taken at launch, for another reason than another
    // application holding it (`refused`): without its lock, or without a folder on a file system
    // that refuses locks. Logged.
    static std::shared_ptr<DataFolderHold> refused(std::string lockPath, const TakenLock& refused,
                                                   bool sharedFileIsOwn = false);
    // `lockPath`, when there is one, names the folder; its lock cannot be had.
    static std::shared_ptr<DataFolderHold> withoutFolder(std::string lockPath = {});
    ~DataFolderHold();
    DataFolderHold(const DataFolderHold&) = delete;
    DataFolderHold& operator=(const DataFolderHold&) = delete;

    State state() const { return state_.load(); }
    // Whether this application keeps what the folder holds: it holds the folder, or there is
    // none to hold.
    bool keeps() const;
    // What keeps the lock from being made, while withoutLock; nothing otherwise.
    std::optional<LockObstacle> obstacle() const;
    // Why this application does not keep the folder now, from one look at the state and its
    // obstacle: nobody can while its lock cannot be made, or another application keeps it (beside
    // it, or lost to it). Nothing while it keeps the folder.
    // `taking`, when given, is set to the taking seen in that same look.
    std::optional<NotKept> notKept(uint64_t* taking = nullptr) const;
    // How many times this application has taken the folder (0 before the first). What a store
    // loaded under an earlier taking is not what the files hold now: it loads them again before
    // it writes.
    uint64_t taking() const { return taking_.load(); }
    // Whether a write of what was loaded under `taking` may go in now: the folder is held under
    // that same taking, and the lock held is still the file at its path (one fstat, one lstat).
    // A lock file deleted or replaced since the last check refuses every write until a check
    // takes it again. Always true without a folder.
    bool mayWrite(uint64_t taking) const;
    // The same under the current taking, for what no reload makes stale (today's byte counts).
    bool mayWrite() const { return mayWrite(taking()); }
    // Whether the shared metrics file is this application's to write: its own, or the folder's
    // keeper's.
    bool mayWriteSharedFile() const { return sharedFileIsOwn_ || keeps(); }

    // For an erase or a clear the user asks for, on the thread that does its file work, just
    // before it. When this application holds the folder but its lock file has gone or been
    // replaced since the last check, runs that check first, as the next reading would (a new
    // taking, when it takes the lock again). Then one answer: nothing when this application keeps
    // the folder, with `taking` set to the taking the erase goes in under; else why not. No check
    // runs in another state: the user was told there that nothing stored would be erased.
    std::optional<NotKept> beforeErase(uint64_t* taking = nullptr);

    // At each reading, on the reading loop's thread. Holding: makes sure the lock held is the
    // file at its path; a file that went or was replaced is taken again, under a new taking
    // (another application may have kept the folder meanwhile), and one another application
    // holds loses the folder to it. Beside a holder or lost to one: takes the lock once it is
    // free (a missing lock file only when it was missing at the check before too, so that a
    // holder alive makes it again first), and the folder is this application's from then on.
    // Without its lock: takes it as soon as it can be made, or goes beside the application that
    // took it. A lock that cannot be made leaves it without its lock. Each move is logged once.
    void check();

    // The folder, whoever holds it; empty without one.
    std::string folder() const;

private:
    DataFolderHold(State state, std::string lockPath, std::unique_ptr<FileLock> lock, bool sharedFileIsOwn);
    // With mutex_ held: the lock taken, under a new taking.
    void takeLocked(std::unique_ptr<FileLock> lock);
    // With mutex_ held: the lock could not be taken for another reason than another holder.
    void refusedLocked(const TakenLock& taken);
    // With mutex_ held, while holding: the check's part for a lock file gone or replaced.
    void checkHoldingLocked();
    // The state with its obstacle (and a new taking), in one step: whoever reads them sees a
    // set that was.
    void setStanding(State state, std::optional<LockObstacle> obstacle = std::nullopt, bool newTaking = false);

    const std::string path_;
    const bool sharedFileIsOwn_;
    std::atomic<State> state_;
    std::atomic<uint64_t> taking_;
    mutable std::mutex mutex_;
    std::unique_ptr<FileLock> lock_;  // under mutex_; held while holding, none otherwise
    RepeatedFailure failure_;         // under mutex_: why the lock could not be taken
    bool missingBefore_ = false;      // under mutex_: the lock file was missing at the last check
    // Its own lock, never held over file work: the main thread reads it. Every change of state_
    // and taking_ is made under it too, with obstacle_.
    mutable std::mutex standingMutex_;
    std::optional<LockObstacle> obstacle_;
};

}  // namespace heltor
