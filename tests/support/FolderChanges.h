#pragma once
#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace heltor::testing {

// Every entry made, moved in, moved out or removed in the folders watched (not in their
// subfolders) while the object lives, by this process or any other: what a listing before and
// after misses, such as a file made and removed again.
class FolderChanges {
public:
    explicit FolderChanges(const std::vector<std::string>& folders) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ok_ = fd_ >= 0;
        for (const auto& folder : folders) {
            const int wd = fd_ < 0 ? -1
                                   : ::inotify_add_watch(fd_, folder.c_str(),
                                                         IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR);
            if (wd < 0) {
                ok_ = false;
                continue;
            }
            folders_[wd] = folder;
        }
    }
    ~FolderChanges() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderChanges(const FolderChanges&) = delete;
    FolderChanges& operator=(const FolderChanges&) = delete;

    // Whether every folder is watched.
    bool ok() const { return ok_; }

    // What happened since the last call, in order, as "<folder>: made <name>" (or "moved in",
    // "moved out", "removed"); "events lost" when the queue overflowed.
    std::vector<std::string> seen() {
        std::vector<std::string> out;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = fd_ < 0 ? -1 : ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->mask & IN_Q_OVERFLOW) {
                    out.emplace_back("events lost");
                    continue;
                }
                const char* what = e->mask & IN_CREATE      ? "made"
                                   : e->mask & IN_MOVED_TO   ? "moved in"
                                   : e->mask & IN_MOVED_FROM ? "moved out"
                                   : e->mask & IN_DELETE     ? "removed"
                                                             : nullptr;
                if (what) out.push_back(folders_[e->wd] + ": " + what + " " + (e->len ? e->name : ""));
            }
        }
        return out;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::map<int, std::string> folders_;
};

}  // namespace heltor::testing
