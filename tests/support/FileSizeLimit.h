#pragma once
#include <sys/resource.h>

#include <csignal>

namespace heltor::testing {

// Lets this process's files grow to at most `bytes` while it lives (RLIMIT_FSIZE): a write that
// crosses the limit stops part way and the next fails with EFBIG, as on a full disk. SIGXFSZ,
// which would end the process, is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before_;
        limited.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return ok_; }

private:
    rlimit before_{};
    void (*previous_)(int) = SIG_DFL;
    bool ok_ = false;
};

}  // namespace heltor::testing
