#pragma once
// Helpers the fuzz targets share (see fuzz/README.md).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/HeltorLog.h"
#include "Shared/TextSanitizer.h"

// A broken invariant ends the run like a crash, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                       \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                           \
        }                                                                                           \
    } while (0)

namespace fuzz {

inline std::string_view asText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at each NUL byte into at most `parts` pieces (the last takes the rest). One
// input so becomes several files or arguments.
inline std::vector<std::string_view> splitAtNul(std::string_view data, size_t parts) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        const auto at = data.find('\0');
        if (at == std::string_view::npos) break;
        out.push_back(data.substr(0, at));
        data.remove_prefix(at + 1);
    }
    out.push_back(data);
    return out;
}

// The same, always `parts` pieces: missing ones are empty.
inline std::vector<std::string_view> split(std::string_view data, size_t parts) {
    auto out = splitAtNul(data, parts);
    out.resize(parts);
    return out;
}

inline bool isValidUTF8(std::string_view text) { return heltor::toValidUTF8(text) == text; }

inline bool isFraction(double v) { return v >= 0 && v <= 1; }

// The collectors log what they can't read; thousands of lines a second would only slow the run.
inline void silenceLog() {
    heltor::HeltorLog::setSinkForTesting([](const heltor::LogRecord&) {});
}

// A private folder standing in for the file system root, rewritten for each input and removed
// when the run ends.
class FileTree {
public:
    FileTree() {
        // tmpfs when there is one: every input rewrites the files.
        char pattern[] = "/dev/shm/vexlor-fuzz-XXXXXX";
        const char* made = ::access("/dev/shm", W_OK) == 0 ? ::mkdtemp(pattern) : nullptr;
        char fallback[] = "/tmp/vexlor-fuzz-XXXXXX";
        if (!made) made = ::mkdtemp(fallback);
        if (!made) std::abort();
        root_ = made;
    }
    ~FileTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    FileTree(const FileTree&) = delete;
    FileTree& operator=(const FileTree&) = delete;

    const std::string& root() const { return root_; }

    void put(const std::string& absolute, std::string_view text) const {
        const std::filesystem::path path = root_ + absolute;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    void remove(const std::string& absolute) const {
        std::error_code ignored;
        std::filesystem::remove(root_ + absolute, ignored);
    }

private:
    std::string root_;
};

}  // namespace fuzz
