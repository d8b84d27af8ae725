/*
 * Reads files, directories and links below a chosen root, so that the same absolute system paths
 * work on the live system or on a copy of its tree. Callers pass system paths, and path() puts the
 * root in front just before each system call. The link functions return system paths again,
 * without the root, so their results can be passed back in. Failures come back as nothing or
 * false, with errno where the method offers it.
 */
#include "Heltor/Platform/SysRoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Shared/TextParsing.h"

namespace heltor {

// Brings the root to one form: "/tmp/fake//" becomes "/tmp/fake", while "/" keeps its only slash.
// path() relies on this to join without doubling the slash.
SysRoot::SysRoot(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    if (root_.empty()) root_ = "/";
    keepFilesOpen_ = isLive();
}

// The delegated constructor picks a default first, so the caller's choice has to be assigned after
// it.
SysRoot::SysRoot(std::string root, bool keepFilesOpen) : SysRoot(std::move(root)) { keepFilesOpen_ = keepFilesOpen; }

std::string SysRoot::path(std::string_view absolute) const {
    if (root_ == "/") return std::string(absolute);
    std::string p = root_;
    // A path without a leading slash still lands below the root: "proc/1" under "/tmp/fake" gives
    // "/tmp/fake/proc/1".
    if (absolute.empty() || absolute.front() != '/') p += '/';
    p += absolute;
    return p;
}

std::optional<std::string> SysRoot::readFile(std::string_view absolute, int* err, std::size_t cap) const {
    const std::string p = path(absolute);
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (err) *err = errno;
        return std::nullopt;
    }
    std::string out;
    char buf[8192];
    // Reads until end of file instead of trusting a size, since files in /proc commonly report 0.
    // A file longer than `cap` is cut there without an error.
    while (out.size() < cap) {
        const std::size_t want = std::min(sizeof buf, cap - out.size());
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may change errno.
            if (err) *err = errno;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// An empty file gives an empty text, not nothing; only a failed read gives nothing.
std::optional<std::string> SysRoot::readLine(std::string_view absolute, int* err) const {
    auto content = readFile(absolute, err, 64 * 1024);
    if (!content) return std::nullopt;
    std::string_view v(*content);
    if (auto nl = v.find('\n'); nl != std::string_view::npos) v = v.substr(0, nl);
    return std::string(trimSpaces(v));
}

std::optional<int64_t> SysRoot::readInt(std::string_view absolute) const {
    const auto line = readLine(absolute);
    return line ? parseNumber<int64_t>(*line) : std::nullopt;
}

std::optional<uint64_t> SysRoot::readUInt(std::string_view absolute) const {
    const auto line = readLine(absolute);
    return line ? parseNumber<uint64_t>(*line) : std::nullopt;
}

std::optional<std::vector<std::string>> SysRoot::listDir(std::string_view absolute, int* err) const {
    const std::string p = path(absolute);
    DIR* d = ::opendir(p.c_str());
    if (!d) {
        if (err) *err = errno;
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        names.emplace_back(n);
    }
    ::closedir(d);
    // readdir promises no order, so sorting makes results repeatable. The order is by text: "10"
    // comes before "9".
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> SysRoot::readLink(std::string_view absolute) const {
    const std::string p = path(absolute);
    char buf[4096];
    const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
    // readlink cuts a long target silently, so a completely filled buffer counts as failure. It
    // adds no terminator either, hence the explicit length.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

// Follows one link and tidies the result as text, without checking that the target exists. For
// "/sys/class/net/eth0" pointing to "../../devices/x", the base "/sys/class/net/" gives
// "/sys/devices/x".
std::optional<std::string> SysRoot::resolveLink(std::string_view absolute) const {
    auto target = readLink(absolute);
    if (!target) return std::nullopt;
    if (!target->empty() && target->front() == '/') return normalizeAbsolutePath(*target);
    std::string_view self(absolute);
    const auto slash = self.rfind('/');
    std::string base(slash == std::string_view::npos ? std::string_view("/") : self.substr(0, slash + 1));
    return normalizeAbsolutePath(base + *target);
}

// Walks the path part by part, following links itself because the system's realpath would take an
// absolute target from the real root, not from root_. Every part must exist, or the result is
// nothing.
std::optional<std::string> SysRoot::realPath(std::string_view absolute) const {
    if (absolute.empty() || absolute.front() != '/') return std::nullopt;
    std::string resolved;       // a system path, without a trailing "/"
    std::string pending(absolute);  // what is left to walk
    int links = 0;
    std::size_t i = 0;
    while (i < pending.size()) {
        const std::size_t j = std::min(pending.find('/', i), pending.size());
        const std::string part = pending.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Links in `resolved` are already followed, so dropping its last part gives the true
            // parent. At the top, ".." stays at the top.
            const auto slash = resolved.rfind('/');
            resolved.erase(slash == std::string::npos ? 0 : slash);
            continue;
        }
        const std::string candidate = resolved + "/" + part;
        struct stat st {};
        if (::lstat(path(candidate).c_str(), &st) != 0) return std::nullopt;
        if (!S_ISLNK(st.st_mode)) {
            resolved = candidate;
            continue;
        }
        // Ends link loops, such as a link that points to itself.
        if (++links > 40) return std::nullopt;
        auto target = readLink(candidate);
        if (!target) return std::nullopt;
        const std::string rest = i < pending.size() ? pending.substr(i) : std::string();
        if (!target->empty() && target->front() == '/') resolved.clear();
        // The target takes the link's place ahead of the unwalked rest: at "/a/l/c" with l
        // pointing to "b", `resolved` stays "/a" and "b/c" is walked next. An absolute target
        // starts again from the top.
        pending = *target + "/" + rest;
        i = 0;
    }
    return resolved.empty() ? "/" : resolved;
}

bool SysRoot::exists(std::string_view absolute) const {
    struct stat st {};
    return ::stat(path(absolute).c_str(), &st) == 0;
}

bool SysRoot::isDirectory(std::string_view absolute) const {
    struct stat st {};
    return ::stat(path(absolute).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Works on the text alone, so ".." removes the part before it even where that is a link; realPath
// is the one that looks at the disk. "/a/./b//../c" gives "/a/c", and an empty path gives "/".
std::string normalizeAbsolutePath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        const std::size_t j = std::min(path.find('/', i), path.size());
        std::string_view part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (auto p : parts) {
        out += '/';
        out += p;
    }
    return out.empty() ? "/" : out;
}

}  // namespace heltor
