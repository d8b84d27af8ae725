#pragma once
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace heltor::testing {

// A folder this process can neither add to nor remove from while the object lives (mode 0500),
// as on a machine where the user's data folder was made read-only; the files named also become
// read-only (0400), the others stay writable. Root passes over modes, so a process running as
// root meanwhile acts as the folder's owner, which becomes nobody: its effective ids change on
// every thread (the C library sets them process-wide), and the folders above are opened for
// nobody to pass. Everything is put back when the object goes.
class ReadOnlyFolder {
public:
    static constexpr uid_t kNobody = 65534;

    explicit ReadOnlyFolder(const std::string& folder, const std::vector<std::string>& readOnlyFiles = {}) {
        asRoot_ = ::geteuid() == 0;
        remember(folder);
        for (const auto& entry : std::filesystem::directory_iterator(folder)) remember(entry.path().string());
        if (asRoot_) {
            for (auto& e : entries_) {
                if (::lchown(e.path.c_str(), kNobody, kNobody) != 0) return;
            }
            // Every folder above must let nobody pass.
            for (std::filesystem::path p = std::filesystem::path(folder).parent_path(); !p.empty();
                 p = p.parent_path()) {
                struct stat st {};
                if (::stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH)) {
                    passes_.push_back({p.string(), st.st_mode & 07777, st.st_uid, st.st_gid});
                    ::chmod(p.c_str(), (st.st_mode & 07777) | S_IXOTH);
                }
                if (p == p.root_path()) break;
            }
        }
        for (const auto& file : readOnlyFiles) ::chmod(file.c_str(), 0400);
        ::chmod(folder.c_str(), 0500);
        ok_ = !asRoot_ || (::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0);
    }
    ~ReadOnlyFolder() {
        if (asRoot_) {
            (void)::seteuid(0);
            (void)::setegid(0);
            // A change of ids leaves the process undumpable, its /proc entries root's.
            ::prctl(PR_SET_DUMPABLE, 1);
        }
        for (const auto& e : entries_) {
            ::chmod(e.path.c_str(), e.mode);
            if (asRoot_) (void)::lchown(e.path.c_str(), e.uid, e.gid);
        }
        for (const auto& p : passes_) ::chmod(p.path.c_str(), p.mode);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool ok() const { return ok_; }

private:
    struct Entry {
        std::string path;
        mode_t mode;
        uid_t uid;
        gid_t gid;
    };
    void remember(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) entries_.push_back({path, st.st_mode & 07777, st.st_uid, st.st_gid});
    }

    bool asRoot_ = false;
    bool ok_ = false;
    std::vector<Entry> entries_;
    std::vector<Entry> passes_;
};

}  // namespace heltor::testing
