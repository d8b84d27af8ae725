/*
 * Finds how much disk space a fixed set of developer caches takes for one user and moves chosen
 * ones to that user's Trash. One table, built from the user's folder locations, feeds both halves:
 * measuring walks each row's folder, and trashing accepts only entries whose path equals a row's
 * path. Both therefore need the same locations to agree on a path. Sizes add up with saturation,
 * and a trash run goes on after a failed entry, collecting its error text instead of stopping.
 */
#include "Heltor/Services/Health/DeveloperCaches.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/HomeFolder.h"
#include "Shared/Numeric.h"

namespace heltor {

namespace {

std::string join(const std::string& base, const std::string& relative) {
    if (!base.empty() && base.back() == '/') return base + relative;
    return base + "/" + relative;
}

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The nftw callback has no parameter for caller data, so the running sum reaches it through this
// pointer. It is per thread, so walks on different threads do not add into each other's sums. It
// must point at a live counter while a walk runs.
thread_local uint64_t* walkTotal = nullptr;

// Blocks are counted in units of 512 bytes, so a file with 8 blocks adds 4096 bytes whatever its
// length says.
int addRegularFile(const char*, const struct stat* st, int type, struct FTW*) {
    // FTW_PHYS reports links as FTW_SL and never follows them; FTW_NS and FTW_DNR are skipped.
    if (type == FTW_F && st && S_ISREG(st->st_mode))
        *walkTotal = saturatingAdd(*walkTotal, saturatingMultiply(static_cast<uint64_t>(st->st_blocks), 512));
    // Zero tells nftw to go on; any other value would end the walk early and leave the sum too
    // small.
    return 0;
}

// A folder with mode 0700 when missing, its missing parents too; an existing one must be a folder.
int makeFolder(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder here.
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const auto slash = path.find_last_of('/');
    // A slash at position 0 ends the recursion: "/a/b" first makes "/a", whose only slash is the
    // leading one, so no call is made for an empty parent.
    if (slash != std::string::npos && slash > 0) {
        if (int err = makeFolder(path.substr(0, slash))) return err;
    }
    // Another process may create the folder between the check and this call, so EEXIST is not yet
    // a failure. The second stat then decides whether what now lies there is a folder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Works byte by byte, so a space becomes %20 and a two-byte UTF-8 "é" becomes %C3%A9. Slashes stay
// as they are, which keeps the path's structure readable. The unsigned type keeps bytes above 127
// from turning negative in the hex output.
std::string percentEncoded(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::string localTimestamp(Date now) {
    const time_t t = truncateOrZero<time_t>(now.unixSeconds());
    struct tm local {};
    localtime_r(&t, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

std::string basename(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Moves one folder into the Trash; returns errno, 0 once the item lies in Trash/files.
int moveToTrash(const std::string& path, const std::string& trash, Date now) {
    const std::string files = join(trash, "files");
    const std::string info = join(trash, "info");
    const std::string base = basename(path);
    // Tries "store", then "store.2", "store.3" and so on up to "store.9999"; when all are taken
    // the result is EEXIST.
    for (int n = 1; n < 10'000; ++n) {
        const std::string name = n == 1 ? base : fmt::format("{}.{}", base, n);
        const std::string infoPath = join(info, name + ".trashinfo");
        const std::string target = join(files, name);
        // The info file is the name's reservation: created exclusively, so two trashers never share a name.
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a taken name is worth another try; errors such as a full disk or missing
            // permission end the attempt at once.
            if (errno == EEXIST) continue;
            return errno;
        }
        ::close(fd);
        struct stat st {};
        // lstat also sees a dangling link, which stat would report as missing. The check matters
        // because rename can replace an existing target.
        if (::lstat(target.c_str(), &st) == 0) {
            ::unlink(infoPath.c_str());  // a stray file without info: pick another name
            continue;
        }
        const std::string text =
            "[Trash Info]\nPath=" + percentEncoded(path) + "\nDeletionDate=" + localTimestamp(now) + "\n";
        // The full text replaces the empty reservation before the move, so an item that arrives in
        // the Trash already has its record. Each failure from here on removes the info file again.
        if (int err = writeFileAtomically(infoPath, text, 0600)) {
            ::unlink(infoPath.c_str());
            return err;
        }
        if (::rename(path.c_str(), target.c_str()) != 0) {
            // Saved first, because the unlink below may change errno. A Trash on another file
            // system ends here with EXDEV; nothing is copied instead.
            const int err = errno;
            ::unlink(infoPath.c_str());
            return err;
        }
        return 0;
    }
    return EEXIST;
}

}  // namespace

uint64_t DeveloperCacheReport::total() const {
    uint64_t sum = 0;
    for (const Entry& e : entries) sum = saturatingAdd(sum, e.bytes);
    return sum;
}

DeveloperCacheLocations DeveloperCacheLocations::current() {
    return {homeFolder(), environment("XDG_CACHE_HOME"), environment("XDG_DATA_HOME"), environment("CARGO_HOME")};
}

std::string DeveloperCacheLocations::cacheHome() const { return folderFromVariable(xdgCacheHome, home, ".cache"); }
std::string DeveloperCacheLocations::dataHome() const { return folderFromVariable(xdgDataHome, home, ".local/share"); }
std::string DeveloperCacheLocations::cargoFolder() const { return folderFromVariable(cargoHome, home, ".cargo"); }
std::string DeveloperCacheLocations::trashFolder() const { return join(dataHome(), "Trash"); }

std::vector<std::pair<std::string, std::string>> developerCacheTable(const DeveloperCacheLocations& where) {
    return {
        // Where the Mac has Xcode's DerivedData and the CocoaPods cache, which Linux has not, the
        // same rows hold pip's and Cargo's download caches.
        {"pip cache", join(where.cacheHome(), "pip")},
        {"npm cache", join(where.home, ".npm/_cacache")},
        {"Yarn cache", join(where.cacheHome(), "yarn")},
        {"pnpm store", join(where.dataHome(), "pnpm/store")},
        {"Cargo cache", join(where.cargoFolder(), "registry/cache")},
    };
}

uint64_t allocatedSize(const std::string& folder) {
    uint64_t total = 0;
    // The earlier pointer is put back after the walk, so it never keeps pointing at this call's
    // local counter.
    uint64_t* previous = walkTotal;
    walkTotal = &total;
    ::nftw(folder.c_str(), addRegularFile, 32, FTW_PHYS);
    walkTotal = previous;
    return total;
}

DeveloperCacheReport measureDeveloperCaches(const DeveloperCacheLocations& where) {
    DeveloperCacheReport report;
    // Without a home folder the npm row would become "/.npm/_cacache", a path at the file system
    // root that belongs to no user.
    if (where.home.empty()) return report;
    for (auto& [label, path] : developerCacheTable(where)) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        const uint64_t bytes = allocatedSize(path);
        // The size is taken before label and path are moved out of the temporary table. Empty
        // caches are left out, so they are not offered.
        if (bytes > 0) report.entries.push_back({std::move(label), std::move(path), bytes});
    }
    return report;
}

DeveloperCacheTrashResult trashDeveloperCaches(const std::vector<DeveloperCacheReport::Entry>& entries,
                                               const DeveloperCacheLocations& where, Date now) {
    DeveloperCacheTrashResult result;
    if (where.home.empty()) return result;
    const auto table = developerCacheTable(where);
    const std::string trash = where.trashFolder();
    // Holds -1 until the folders are first needed, then 0 when both exist or the errno that
    // stopped them. That error is then reported for each remaining known entry, without a new
    // attempt.
    int trashError = -1;  // made once, before the first move, so no move can land elsewhere
    for (const auto& entry : entries) {
        bool known = false;
        // Plain string comparison: the same folder written with a trailing slash does not match.
        for (const auto& row : table) known = known || row.second == entry.path;
        if (!known) continue;
        if (trashError < 0) {
            trashError = makeFolder(join(trash, "files"));
            if (trashError == 0) trashError = makeFolder(join(trash, "info"));
        }
        const int err = trashError != 0 ? trashError : moveToTrash(entry.path, trash, now);
        if (err == 0)
            result.freed = saturatingAdd(result.freed, entry.bytes);
        else
            result.failures.push_back(entry.label + ": " + std::generic_category().message(err));
    }
    return result;
}

}  // namespace heltor
