#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Shared/RepeatedFailure.h"

namespace heltor {

class FileLock;

// Who keeps the data folder. The history, the baseline and the insight log there, and today's
// byte counts in the settings, are written by one application at a time: the one holding the
// flock on the folder's "app.lock". This is that hold as one application has it, with the moves
// between its states. Every write only the holder may make asks it at the moment it writes; the
// footer and the tray's tooltip read it; the reading loop checks it before each reading.
//
//   holding ──(its lock file replaced, another took the new one)──> lostToAnother
//   besideHolder, lostToAnother ──(the lock free)──> holding (taken once more)
//   holding ──(its lock file gone or replaced, and taken)──> holding (taken once more)
//
// At each taking the stores read what the folder holds now before they write, keeping what this
// application had not yet saved there. Thread-safe. The main thread only reads the state; the
// file work (a check, a write's question) runs on the threads that write.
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
        // No data folder, or a lock that cannot be made at all: nothing keeps another application
        // out, and the stores write as they can.
        withoutFolder,
    };

    // `lock` is held on `lockPath`, the folder's "app.lock". `sharedFileIsOwn`: the shared
    // metrics file lies in a runtime folder whose lock this application holds, and is its own to
    // write whoever keeps the data folder.
    static std::shared_ptr<DataFolderHold> holding(std::string lockPath, std::unique_ptr<FileLock> lock,
                                                   bool sharedFileIsOwn = false);
    // Another application held the lock on `lockPath` at launch.
    static std::shared_ptr<DataFolderHold> besideHolder(std::string lockPath, bool sharedFileIsOwn = false);
    // `lockPath`, when there is one, names the folder; its lock cannot be had.
    static std::shared_ptr<DataFolderHold> withoutFolder(std::string lockPath = {});
    ~DataFolderHold();
    DataFolderHold(const DataFolderHold&) = delete;
    DataFolderHold& operator=(const DataFolderHold&) = delete;

    State state() const { return state_.load(); }
    // Whether this application keeps what the folder holds: it holds the folder, or there is
    // none to hold.
    bool keeps() const;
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

    // At each reading, on the reading loop's thread. Holding: makes sure the lock held is the
    // file at its path; a file that went or was replaced is taken again, under a new taking
    // (another application may have kept the folder meanwhile), and one another application
    // holds loses the folder to it. Beside a holder or lost to one: takes the lock once it is
    // free (a missing lock file only when it was missing at the check before too, so that a
    // holder alive makes it again first), and the folder is this application's from then on.
    // Each move is logged once.
    void check();

    // The folder, whoever holds it; empty without one.
    std::string folder() const;

private:
    DataFolderHold(State state, std::string lockPath, std::unique_ptr<FileLock> lock, bool sharedFileIsOwn);

    const std::string path_;
    const bool sharedFileIsOwn_;
    std::atomic<State> state_;
    std::atomic<uint64_t> taking_;
    mutable std::mutex mutex_;
    std::unique_ptr<FileLock> lock_;  // under mutex_; none while not held, or held without its file
    RepeatedFailure failure_;         // under mutex_: why the lock could not be taken
    bool missingBefore_ = false;      // under mutex_: the lock file was missing at the last check
};

}  // namespace heltor
