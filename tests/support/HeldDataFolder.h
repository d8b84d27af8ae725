#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/DataFolderHold.h"

namespace heltor::testing {

// Every entry of a folder with its identity and bytes: equal only when nothing there was made,
// replaced, written or removed in between.
inline std::map<std::string, std::string> filesIn(const std::string& folder) {
    std::map<std::string, std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        std::ifstream in(entry.path(), std::ios::binary);
        found[entry.path().filename().string()] =
            std::to_string(st.st_ino) + " " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    return found;
}

// A data folder of the test's, its "app.lock", and the applications that hold it: this one (a
// DataFolderHold, as the shell makes it) and another one, which the test makes take the lock and
// let go of it. No timing: each move is a file operation of the test's, seen at the hold's next
// check.
struct HeldDataFolder {
    HeldDataFolder() { createDirectories(folder, 0700); }
    // The folder at `at` (made when missing).
    explicit HeldDataFolder(std::string at) : folder(std::move(at)), lockFile(folder + "/app.lock") {
        createDirectories(folder, 0700);
    }

    // This application took the lock at launch.
    std::shared_ptr<DataFolderHold> holding(bool sharedFileIsOwn = false) {
        auto lock = std::make_unique<FileLock>(lockFile, FileLock::Wait::no);
        if (!lock->held()) return nullptr;
        return DataFolderHold::holding(lockFile, std::move(lock), sharedFileIsOwn);
    }
    // Another application held the lock at launch (and holds it until anotherLetsGo()).
    std::shared_ptr<DataFolderHold> besideHolder(bool sharedFileIsOwn = false) {
        anotherHolds();
        return DataFolderHold::besideHolder(lockFile, sharedFileIsOwn);
    }

    // Another application holds the lock file that is there.
    bool anotherHolds() {
        other = std::make_unique<FileLock>(lockFile, FileLock::Wait::no);
        return other->held();
    }
    // The lock file deleted while this one held it, and another application's launch took the
    // new one: this one finds it lost at its next check, or as it writes.
    bool anotherTakesIt() {
        ::unlink(lockFile.c_str());
        return anotherHolds();
    }
    // The other application quits.
    void anotherLetsGo() { other.reset(); }

    QTemporaryDir dir;
    std::string folder = dir.path().toStdString() + "/Vexlor";
    std::string lockFile = folder + "/app.lock";
    std::unique_ptr<FileLock> other;
};

}  // namespace heltor::testing
