#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace heltor {

// Reads the kernel's files (/proc, /sys, /etc, /run) under an injectable root, so that
// every collector can be tested on a fixture tree. Paths are absolute, as on the live system.
class SysRoot {
public:
    static constexpr std::size_t kDefaultCap = 1 << 20;

    explicit SysRoot(std::string root = "/");

    const std::string& root() const { return root_; }
    bool isLive() const { return root_ == "/"; }

    // The real path of an absolute system path under this root.
    std::string path(std::string_view absolute) const;

    // The whole file, at most `cap` bytes. On failure nothing, and errno in *err when given.
    std::optional<std::string> readFile(std::string_view absolute, int* err = nullptr,
                                        std::size_t cap = kDefaultCap) const;
    // The first line without its newline, trimmed of surrounding blanks.
    std::optional<std::string> readLine(std::string_view absolute, int* err = nullptr) const;
    // A file holding one integer (sysfs style); nothing when missing or not a number.
    std::optional<int64_t> readInt(std::string_view absolute) const;
    std::optional<uint64_t> readUInt(std::string_view absolute) const;

    // Entry names of a folder, sorted, without "." and "..".
    std::optional<std::vector<std::string>> listDir(std::string_view absolute, int* err = nullptr) const;
    // The target of a symbolic link as stored (relative or absolute).
    std::optional<std::string> readLink(std::string_view absolute) const;
    // The link resolved against the folder holding it, with "." and ".." folded, as an absolute
    // system path (the root prefix removed). Used to tell /sys/devices/virtual devices apart.
    std::optional<std::string> resolveLink(std::string_view absolute) const;
    // The canonical system path of an absolute path: every symbolic link followed (an absolute
    // target stays under this root), "." and ".." folded. Nothing when a part is missing or
    // links loop.
    std::optional<std::string> realPath(std::string_view absolute) const;
    bool exists(std::string_view absolute) const;
    bool isDirectory(std::string_view absolute) const;

private:
    std::string root_;
};

// Folds "." and ".." in an absolute path, lexically.
std::string normalizeAbsolutePath(std::string_view path);

}  // namespace heltor
