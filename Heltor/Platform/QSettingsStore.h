#pragma once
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
// Like QSettings, a write reads the file again and applies only this store's changes, so
// processes sharing the file (the application, the command line) keep each other's keys.
class QSettingsStore final : public SettingsStore {
public:
    // A settings file is a few kilobytes; parsing a huge one would hold its reader for minutes.
    static constexpr std::size_t maximumFileBytes = 1 << 20;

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

private:
    struct State;
    explicit QSettingsStore(std::pair<std::string, std::vector<std::string>> fileAndFallbacks);
    void writeLocked();
    void refuseLocked(const std::string& why);

    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};

}  // namespace heltor
