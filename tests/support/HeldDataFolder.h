#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/DataFolderHold.h"
#include "support/ReadOnlyFolder.h"

namespace heltor::testing {

// Every entry of a folder with its identity and bytes (a plain file's; anything else is not
// opened, as a FIFO would wait for a writer): equal only when nothing there was made, replaced,
// written or removed in between.
inline std::map<std::string, std::string> filesIn(const std::string& folder) {
    std::map<std::string, std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        std::string shown = std::to_string(st.st_ino) + " ";
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(entry.path(), std::ios::binary);
            shown += std::string(std::istreambuf_iterator<char>(in), {});
        }
        found[entry.path().filename().string()] = shown;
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

    // What may stand at the lock's path instead of a plain file, and what the hold says of it.
    enum class Obstacle { linkToAFile, danglingLink, folder, fifo, readOnlyFolder };
    static const char* what(Obstacle o) {
        switch (o) {
            case Obstacle::linkToAFile:
            case Obstacle::danglingLink: return "is a symbolic link";
            case Obstacle::folder: return "is a folder";
            case Obstacle::fifo: return "is not a plain file";
            case Obstacle::readOnlyFolder: return "cannot be made (Permission denied)";
        }
        return "";
    }
    // Puts the obstacle where the lock file was (a read-only folder: no lock file, and none can be
    // made, until the guard goes).
    std::shared_ptr<void> obstruct(Obstacle o) {
        ::unlink(lockFile.c_str());
        switch (o) {
            case Obstacle::linkToAFile:
                ::close(::open((folder + "/elsewhere").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
                (void)::symlink("elsewhere", lockFile.c_str());
                break;
            case Obstacle::danglingLink: (void)::symlink("nowhere", lockFile.c_str()); break;
            case Obstacle::folder: ::mkdir(lockFile.c_str(), 0700); break;
            case Obstacle::fifo: ::mkfifo(lockFile.c_str(), 0600); break;
            case Obstacle::readOnlyFolder: return std::make_shared<ReadOnlyFolder>(folder);
        }
        return nullptr;
    }
    // Each way this application's hold refuses every write: beside another holder, or lost to
    // one (found so at a check): another keeps the folder; without its lock, for each kind of
    // obstacle: nobody does.
    struct Refusal {
        const char* what;
        std::optional<Obstacle> obstacle;  // none: another application keeps the folder
        bool lost = false;                 // held at launch, until another took the lock
    };
    static std::vector<Refusal> refusals() {
        return {{"beside another holder", std::nullopt},
                {"lost to another", std::nullopt, true},
                {"a symbolic link in the lock's place", Obstacle::linkToAFile},
                {"a folder in the lock's place", Obstacle::folder},
                {"a FIFO in the lock's place", Obstacle::fifo},
                {"a lock that cannot be made", Obstacle::readOnlyFolder}};
    }
    // This application's hold, refusing so; an obstacle stays until `guard` goes.
    std::shared_ptr<DataFolderHold> refusing(const Refusal& r, std::shared_ptr<void>& guard) {
        if (r.obstacle) {
            guard = obstruct(*r.obstacle);
            return DataFolderHold::refused(lockFile, takeLockFile(lockFile));
        }
        if (!r.lost) return besideHolder();
        auto hold = holding();
        if (!hold || !anotherTakesIt()) return nullptr;
        hold->check();
        return hold;
    }
    // Why the hold says it refuses.
    NotKept notKept(const Refusal& r) const {
        if (!r.obstacle) return {};
        return {LockObstacle{lockFile, what(*r.obstacle)}};
    }

    // Every entry of the folder, each with its type, identity, size, and a link's target, read
    // without opening any (a FIFO would wait for a writer).
    std::map<std::string, std::string> entries() const {
        std::map<std::string, std::string> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            struct stat st {};
            ::lstat(entry.path().c_str(), &st);
            std::string shown = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
                                std::to_string(st.st_size);
            if (S_ISLNK(st.st_mode)) shown += " -> " + std::filesystem::read_symlink(entry.path(), error).string();
            found[entry.path().filename().string()] = shown;
        }
        return found;
    }
    // What may befall the lock file between two checks of this application's hold, which holds it:
    // a clean-up tool or the user removes it, or puts a new plain file or a symbolic link there.
    enum class LockFileMove { removed, replacedByAPlainFile, replacedByALink };
    static std::vector<LockFileMove> lockFileMoves() {
        return {LockFileMove::removed, LockFileMove::replacedByAPlainFile, LockFileMove::replacedByALink};
    }
    static const char* what(LockFileMove m) {
        switch (m) {
            case LockFileMove::removed: return "the lock file removed";
            case LockFileMove::replacedByAPlainFile: return "the lock file replaced by a new plain file";
            case LockFileMove::replacedByALink: return "the lock file replaced by a symbolic link";
        }
        return "";
    }
    void move(LockFileMove m) {
        switch (m) {
            case LockFileMove::removed: ::unlink(lockFile.c_str()); break;
            case LockFileMove::replacedByAPlainFile: putBackAPlainFile(); break;
            case LockFileMove::replacedByALink: obstruct(Obstacle::linkToAFile); break;
        }
    }
    // Why the hold refuses once it has checked what the move left: nothing when it takes the new
    // lock and keeps the folder.
    std::optional<NotKept> notKept(LockFileMove m) const {
        if (m != LockFileMove::replacedByALink) return std::nullopt;
        return NotKept{LockObstacle{lockFile, what(Obstacle::linkToAFile)}};
    }

    // The user puts a plain file back in the obstacle's place.
    void putBackAPlainFile() {
        std::error_code error;
        std::filesystem::remove(lockFile, error);
        ::close(::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }

    QTemporaryDir dir;
    std::string folder = dir.path().toStdString() + "/Vexlor";
    std::string lockFile = folder + "/app.lock";
    std::unique_ptr<FileLock> other;
};

}  // namespace heltor::testing
