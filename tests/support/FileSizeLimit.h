#pragma once
#include <sys/resource.h>

#include <csignal>

namespace heltor::testing {

namespace detail {
inline volatile std::sig_atomic_t refusedWrites = 0;
inline void countRefusedWrite(int) { refusedWrites = refusedWrites + 1; }
}  // namespace detail

// Lets this process's files grow to at most `bytes` while it lives (RLIMIT_FSIZE), as on a full
// disk: a write that crosses the limit goes in part way without an error, and one that starts
// at the limit fails with EFBIG. SIGXFSZ, which would end the process, is only counted meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        detail::refusedWrites = 0;
        previous_ = std::signal(SIGXFSZ, detail::countRefusedWrite);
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
    // The writes that started at the limit and failed with EFBIG: each raised one SIGXFSZ.
    int refusedWrites() const { return detail::refusedWrites; }

private:
    rlimit before_{};
    void (*previous_)(int) = SIG_DFL;
    bool ok_ = false;
};

}  // namespace heltor::testing
