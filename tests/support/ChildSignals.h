#pragma once
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace heltor::testing {

// Signals this process ignores while the object lives, as every executable ignores SIGXFSZ and a
// parent may leave others ignored (nohup's SIGHUP), and signals blocked on the calling thread;
// all put back as they were when it goes.
class ParentSignals {
public:
    ParentSignals(std::vector<int> ignored, std::vector<int> blocked) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (const int s : ignored) {
            struct sigaction before {};
            ::sigaction(s, &ignore, &before);
            before_.emplace_back(s, before);
        }
        sigset_t block;
        sigemptyset(&block);
        for (const int s : blocked) sigaddset(&block, s);
        ::pthread_sigmask(SIG_BLOCK, &block, &mask_);
    }
    ~ParentSignals() {
        ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
        for (const auto& [s, before] : before_) ::sigaction(s, &before, nullptr);
    }
    ParentSignals(const ParentSignals&) = delete;
    ParentSignals& operator=(const ParentSignals&) = delete;

private:
    std::vector<std::pair<int, struct sigaction>> before_;
    sigset_t mask_{};
};

// A child's signal masks as its /proc/self/status gives them: bit n - 1 for signal n.
struct ChildSignalMasks {
    uint64_t ignored = 0;  // SigIgn
    uint64_t blocked = 0;  // SigBlk

    // Signals 32 and 33 are the C library's own (thread cancellation, set*id across threads):
    // glibc's posix_spawn leaves them ignored in its children whatever is asked, no program can
    // set them through the C library, and each program's sets them up itself when it needs them.
    static constexpr uint64_t kCLibrarySignals = (uint64_t{1} << 31) | (uint64_t{1} << 32);
    // The ignored signals a program could have set itself.
    uint64_t ignoredByPrograms() const { return ignored & ~kCLibrarySignals; }
};

// The masks in the copy of its own /proc/self/status that a child (`cp /proc/self/status path`)
// writes to `path`, once the copy holds them; nothing when none came within `patience`, which
// only guards against a child that never ran.
inline std::optional<ChildSignalMasks> signalMasksCopiedTo(const std::string& path,
                                                           std::chrono::seconds patience = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + patience;
    for (;;) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string status = text.str();
        const auto field = [&](const std::string& name) -> std::optional<std::string> {
            const auto at = status.find("\n" + name + ":\t");
            if (at == std::string::npos) return std::nullopt;
            const auto start = at + name.size() + 3;
            const auto stop = status.find('\n', start);
            if (stop == std::string::npos) return std::nullopt;
            return status.substr(start, stop - start);
        };
        const auto ignored = field("SigIgn");
        const auto blocked = field("SigBlk");
        if (ignored && blocked) return ChildSignalMasks{std::stoull(*ignored, nullptr, 16), std::stoull(*blocked, nullptr, 16)};
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace heltor::testing
