#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace heltor {

// Whether a replaced file is flushed to disk before and after its rename. Readers see the old
// file or the new one either way; only after a crash may an unflushed one be lost (empty or
// gone), which suits a file that is rewritten every few seconds and only ever holds the latest.
enum class Durability { flushed, unflushed };

// Replaces a file atomically: a temporary file in the same folder, created with `mode`
// (never changed afterwards), written, flushed to disk (unless told otherwise) and renamed over
// the target. On any failure the previous file stays as it was and errno is returned (0 on
// success).
int writeFileAtomically(const std::string& path, std::string_view contents, unsigned mode = 0600,
                        Durability durability = Durability::flushed);

// The same, with the contents produced in pieces so a large file never sits in memory whole:
// `produce` hands each piece to `write` (which returns errno, 0 on success) and returns 0, or
// a non-zero code to give up; then the temporary file goes and the previous file stays.
int writeFileAtomicallyInPieces(const std::string& path,
                                const std::function<int(const std::function<int(std::string_view)>& write)>& produce,
                                unsigned mode = 0600, Durability durability = Durability::flushed);

// Removes the temporary files that atomic writes of `path` left behind (a process killed or ended
// by a signal between their start and their rename), and returns how many went. Only names of the
// shape those writes make (".<name>.<12 letters or digits>.tmp" beside the file) are removed, and
// none of a write under way in this process. Another process may be writing one: the caller holds
// the lock that every writer of the file holds while it writes.
int removeLeftoverTemporaryFiles(const std::string& path);

// For a process that is about to end without waiting for its other threads (ended by a signal):
// removes the temporary files of its atomic writes still under way, and lets none start from now
// on (they fail with ECANCELED, leaving the previous file). A write that was about to rename its
// file either replaced it whole or leaves it as it was.
void abandonAtomicWrites();

// Appends one line to the end of a file, creating it with `mode` when it is missing. When the
// file ends in a torn line (no line feed after its last byte: a crash during an earlier
// append), a line feed goes first, so the new line never glues onto the broken one. `line`
// carries its own line feed. It goes in one write; only when that write takes part of the bytes
// (a full disk, a size limit) is the rest written, and that second write gives the kernel's
// reason (ENOSPC, EFBIG, EDQUOT...), which is returned once what went in is cut off again (EIO
// only for a write that took nothing and gave no reason). At a size limit the second write
// raises SIGXFSZ: the process must ignore it (ignoreFileSizeLimitSignal), or die of it. A second
// write may follow a line that another writer appended in between, and the cut-back could cut
// such a line: both are safe only while the caller holds the lock that keeps other writers of
// the file out. Returns errno, 0 on success.
int appendLineToFile(const std::string& path, std::string_view line, unsigned mode = 0600);

// Makes a write past the process's file-size limit (RLIMIT_FSIZE) fail with EFBIG instead of
// ending the process by SIGXFSZ: a write that goes on after a short one (an append's rest, any
// write loop) then reports the limit. Every executable calls it first thing; runChildProcess
// gives its children the default back.
void ignoreFileSizeLimitSignal();

// Opens a file of ours for reading: a link in its last component is not followed and a FIFO or
// device is not waited on; anything but a regular file is refused (EINVAL). Returns the
// descriptor (close-on-exec), or -1 with errno set.
int openRegularFileForReading(const std::string& path);

// The whole of such a file when it holds at most `cap` bytes; nothing otherwise, with errno in
// *err (EFBIG for a larger file).
std::optional<std::string> readRegularFile(const std::string& path, std::size_t cap, int* err = nullptr);

// Why openRegularFileForReading or readRegularFile refused a file, for a log line.
std::string describeReadError(int err);

// An exclusive advisory lock (flock) on a lock file, held while the object lives; the lock file
// is created with mode 0600 and stays. Processes that rewrite a file by renaming a new one over
// it lock a separate file beside it: a lock on the data file itself would go with the old file.
// Waits for the lock, unless told not to: then a lock held elsewhere gives EWOULDBLOCK at once.
// Not re-entrant: a second lock of the same path in one process waits forever (or its patience).
class FileLock {
public:
    enum class Wait { yes, no };
    // What is opened at the path: whatever is there, made as a plain file when missing (every
    // writer's lock); a plain file only, made when missing; or a plain file only that is already
    // there, opened read-only (a reader that makes nothing, in a folder it may not write to).
    // Where a plain file is asked for, the open waits on nothing, and what it opened is checked:
    // anything else, even swapped in after the caller looked, is closed unlocked (EINVAL).
    enum class Opens { anyFile, plainFile, existingPlainFile };
    explicit FileLock(const std::string& path, Wait wait = Wait::yes, Opens opens = Opens::anyFile);
    // Waits at most `patience` for a lock held elsewhere, then gives up with EWOULDBLOCK: a
    // holder that hangs (or is stopped) must not hold its waiters with it.
    FileLock(const std::string& path, std::chrono::milliseconds patience);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // errno of the failed open or lock, 0 when held.
    int error() const { return error_; }
    // Whether the file this lock is held on is still the one at `path` (same device and inode;
    // no link followed). A path that is gone or names another file does not count: whoever
    // locks what is there now is not kept out by this lock.
    bool isHeldOn(const std::string& path) const;

private:
    int fd_ = -1;
    int error_ = 0;
};

// Creates a folder and its missing parents with `mode`. Returns errno, 0 on success.
int createDirectories(const std::string& path, unsigned mode = 0700);

// A lock file taken without waiting, its folder made first (0700); or why not: the errno
// (EWOULDBLOCK: another process holds it; ELOOP, EISDIR, EINVAL: a link, a folder or something
// else that is not a regular file stands there, left as it is) and the path that failed, the
// folder or the file.
struct TakenLock {
    std::unique_ptr<FileLock> lock;
    int error = 0;
    std::string failed;
};
TakenLock takeLockFile(const std::string& path);
// The same, with `beforeOpen` run between the look at the path and the open: what another
// process may put there meanwhile (tests).
TakenLock takeLockFile(const std::string& path, const std::function<void()>& beforeOpen);

}  // namespace heltor
