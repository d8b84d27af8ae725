#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Heltor/Platform/SettingsStore.h"

namespace heltor {

// The application's settings on disk (~/.config/Vexlor/Vexlor.ini) in QSettings' INI format.
// The file is read and written as our other files are: a regular file of at most
// maximumFileBytes, opened without following a link or waiting on a FIFO, replaced atomically
// (mode 0600). Anything else in its place is left alone and logged once, and the store keeps
// its values in memory for the rest of the run. QSettings itself only ever parses and writes a
// private copy, so the format stays exactly its own.
//
// Like QSettings, a write applies only this store's changes to what the file holds, so processes
// sharing the file (the application, the command line) keep each other's keys. The file is read
// once and again only when another process changed it (its size, modification time or inode), not
// before every write.
//
// Writers take a lock file beside it. A write never waits for that lock: when another process
// holds it, the change stays in memory (value() returns it) and a worker of the store
// ("vexlor-settings") tries the lock again every retryInterval, writing every change still pending
// once it is free, so a held lock keeps a change unwritten for as long as it is held and at most
// retryInterval after. Later writes leave the file to that worker until it has written. At
// destruction (the quit) the changes still pending get one last try that waits at most
// quitLockPatience for the lock, and are lost, with a log line, when it is still held.
class QSettingsStore final : public SettingsStore {
public:
    // A settings file is a few kilobytes; parsing a huge one would hold its reader for minutes.
    static constexpr std::size_t maximumFileBytes = 1 << 20;
    static constexpr std::chrono::seconds retryInterval{2};
    // Writers hold the lock for a read and a small write: a holder slower than this is stuck.
    static constexpr std::chrono::milliseconds quitLockPatience{500};

    // The user's file, with the fallbacks QSettings reads beneath it (the organisation's file and
    // those of $XDG_CONFIG_DIRS), which are only read.
    QSettingsStore();
    // One file, no fallbacks.
    explicit QSettingsStore(const std::string& iniPath);
    QSettingsStore(const std::string& iniPath, const std::vector<std::string>& fallbackPaths);
    ~QSettingsStore() override;

    std::optional<std::string> value(const std::string& key) const override;
    void setValue(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;

    // False once the file was refused: values then live in memory only.
    bool usesFile() const;
    // How often a caller waited for the lock while another process held it (only the last try
    // at destruction does): for tests and benchmarks.
    std::size_t lockWaits() const;
    // How often the file was read (the first read included): for tests and benchmarks.
    std::size_t fileReads() const;

private:
    struct State;
    explicit QSettingsStore(std::pair<std::string, std::vector<std::string>> fileAndFallbacks);
    void writeLocked();
    // Writes the pending changes if the lock can be had within `patience`; false when another
    // process held it (the changes stay pending), true otherwise, whether or not the write worked.
    bool tryWriteLocked(std::chrono::milliseconds patience);
    void retryUntilWritten();
    void refuseLocked(const std::string& why);

    mutable std::mutex mutex_;
    std::condition_variable retryWake_;
    std::unique_ptr<State> state_;
};

}  // namespace heltor
