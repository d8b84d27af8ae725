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
    // `keepFilesOpen` as keepsFilesOpen() tells; tests use it to try the kept-open path on a tree.
    SysRoot(std::string root, bool keepFilesOpen);

    const std::string& root() const { return root_; }
    bool isLive() const { return root_ == "/"; }
    // Whether files read at every reading may stay open and be read again from their start
    // (OpenFiles). True for the live system: a /proc or /sys file keeps its identity, and one
    // whose device went away fails its next read. False by default for fixture trees, where a
    // test may move or replace a file between readings.
    bool keepsFilesOpen() const { return keepFilesOpen_; }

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
    bool keepFilesOpen_ = false;
};

// Folds "." and ".." in an absolute path, lexically.
std::string normalizeAbsolutePath(std::string_view path);

}  // namespace heltor
