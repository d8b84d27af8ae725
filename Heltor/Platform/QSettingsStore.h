#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Heltor/Platform/SettingsStore.h"

namespace heltor {

class SerialExecutor;

// The application's settings on disk (<config home>/Vexlor/Vexlor.ini) in QSettings' INI format.
// The file is read and written as our other files are: a regular file of at most
// maximumFileBytes, opened without following a link or waiting on a FIFO, replaced atomically
// (mode 0600). Anything else in its place is left alone and logged once, and the store keeps
// its values in memory for the rest of the run. QSettings itself never opens the file: it parses
// the text our read took, so the format stays exactly its own. A file that is only read (the
// fallbacks, and every file of a read-only store) is parsed in memory; the file this store writes
// is parsed and written in a private copy, kept for the writes. The copy lies in a folder of its
// own (".vexlor-settings-XXXXXX" in the session's runtime folder, else the temporary folder, else
// beside the file; where memory cannot be used, a file only read gets a copy there too, never
// beside it), locked while it is used and removed with it; a folder whose owner died without
// removing it is removed by the next store to start in that process or another.
//
// Like QSettings, a write applies only this store's changes to what the file holds, so processes
// sharing the file (the application, the command line) keep each other's keys. The file is read
// once and again only when another process changed it (its size, modification time or inode), not
// before every write.
//
// Reads and changes never touch the file: value() sees a change at once, and every file step
// (the read at construction, the parsed copy, the writes) runs on the store's worker
// ("vexlor-settings"). A change is written writeDelay after it was made, together with every
// change made meanwhile (a launch sets dozens at once).
//
// Writers take a lock file beside it. A write never waits for that lock: when another process
// holds it, the changes stay in memory and the worker tries the lock again every retryInterval,
// writing every change still pending once it is free. At destruction (the quit) the changes still
// pending are written at once, with one try that waits at most quitLockPatience for the lock;
// what still cannot be written is lost, with a log line naming the keys.
class QSettingsStore final : public SettingsStore {
public:
    // A settings file is a few kilobytes; parsing a huge one would hold its reader for minutes.
    static constexpr std::size_t maximumFileBytes = 1 << 20;
    static constexpr std::chrono::seconds retryInterval{2};
    // Writers hold the lock for a read and a small write: a holder slower than this is stuck.
    static constexpr std::chrono::milliseconds quitLockPatience{500};
    // Long enough for the changes of one action to share a write, short enough that a change is
    // on disk within about a second.
    static constexpr std::chrono::milliseconds writeDelay{500};

    // An application's own file, as QSettings names it for an organisation and application both
    // called `application`: <config home>/<application>/<application>.ini. Empty when no
    // configuration folder is known.
    static std::string userFile(std::string_view application);
    // The files QSettings reads for the user's settings of organisation and application "Vexlor",
    // in its order: the user's own file (the one written), the organisation's, then the
    // application's and the organisation's in each of $XDG_CONFIG_DIRS.
    static std::vector<std::string> userFilePaths();

    // The user's file, with the fallbacks QSettings reads beneath it (the organisation's file and
    // those of $XDG_CONFIG_DIRS), which are only read.
    QSettingsStore();
    // The same, read once and never written: a change stays in this store's memory, and nothing
    // is made, locked or written beside the file, nor anywhere else while memory can be used.
    // The command line's and the MCP server's, which read the application's settings (today's
    // byte counts among them) and keep none.
    static std::shared_ptr<QSettingsStore> readOnly();
    // One file, no fallbacks.
    explicit QSettingsStore(const std::string& iniPath);
    QSettingsStore(const std::string& iniPath, const std::vector<std::string>& fallbackPaths);
    ~QSettingsStore() override;

    std::optional<std::string> value(const std::string& key) const override;
    void setValue(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;

    // Writes the pending changes now, with one try that does not wait for a lock held elsewhere,
    // and returns once it was made.
    void flush();
    // For a process ending by a signal: every store of the process writes what is pending, as
    // at its destruction, and removes its private copy. Changes made afterwards stay in memory.
    static void finishAll();

    // False once the file was refused: values then live in memory only.
    bool usesFile() const;
    // How often a caller waited for the lock while another process held it (only the last try
    // at destruction does): for tests and benchmarks.
    std::size_t lockWaits() const;
    // How often the file was read (the first read included): for tests and benchmarks.
    std::size_t fileReads() const;
    // How often the file was written: for tests and benchmarks.
    std::size_t fileWrites() const;

private:
    struct State;
    struct Attempt;
    QSettingsStore(std::pair<std::string, std::vector<std::string>> fileAndFallbacks, bool readOnly);

    // On the worker.
    void open(const std::vector<std::string>& fallbackPaths);
    void writeWhenDue();
    void writeAtQuit();
    Attempt attemptWrite(std::chrono::milliseconds patience);
    // With mutex_ held.
    void scheduleLocked();
    void settleLocked(const Attempt& attempt);
    void refuseLocked(const std::string& why);

    void finish();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<State> state_;
    std::unique_ptr<SerialExecutor> worker_;
};

}  // namespace heltor
