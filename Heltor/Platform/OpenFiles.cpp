/*
 * Reads the same files and folders again and again through descriptors kept between calls. read
 * and listDir hand the call to the root when it does not allow this; otherwise descriptor opens
 * the path once and records it in kept_, or in missing_ when it is not there. When a read or
 * listing fails, forget drops the descriptor and the path is opened a second time. File reads and
 * listings share buffer_, so calls on one object must not overlap.
 */
#include "Heltor/Platform/OpenFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "Shared/TextParsing.h"

namespace heltor {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// No directory entry takes more room than this (a 255-byte name and its header, aligned).
constexpr std::size_t kLargestEntry = 512;

std::string lineOf(std::string_view content) {
    if (auto nl = content.find('\n'); nl != std::string_view::npos) content = content.substr(0, nl);
    return std::string(trimSpaces(content));
}

}  // namespace

OpenFiles::OpenFiles(std::shared_ptr<const SysRoot> root) : root_(std::move(root)) {}

OpenFiles::~OpenFiles() { closeAll(); }

int OpenFiles::descriptor(const std::string& absolute, Kind kind, int* err) {
    // A kept descriptor is returned without looking at the path again, so a file replaced under
    // the same name is noticed only after a failed read or a close.
    if (const auto it = kept_.find(absolute); it != kept_.end()) return it->second;
    if (const auto it = missing_.find(absolute); it != missing_.end()) {
        if (err) *err = it->second;
        return -1;
    }
    const int flags = O_RDONLY | O_CLOEXEC | (kind == Kind::folder ? O_DIRECTORY : 0);
    const int fd = ::open(root_->path(absolute).c_str(), flags);
    if (fd < 0) {
        const int e = errno;
        // Only ENOENT is remembered; other failures, such as EACCES, are tried again at the next
        // call.
        if (e == ENOENT) missing_.emplace(absolute, e);
        if (err) *err = e;
        return -1;
    }
    kept_.emplace(absolute, fd);
    return fd;
}

void OpenFiles::forget(const std::string& absolute) {
    if (const auto it = kept_.find(absolute); it != kept_.end()) {
        ::close(it->second);
        kept_.erase(it);
    }
}

bool OpenFiles::readKept(int fd, std::string& out, std::size_t cap, bool oneRecord, int* err) {
    if (buffer_.empty()) buffer_.resize(kBufferSize);
    out.clear();
    off_t offset = 0;
    while (out.size() < cap) {
        const std::size_t want = std::min(buffer_.size(), cap - out.size());
        // pread takes its own offset, so the kept descriptor needs no rewinding between readings.
        // With a cap of 100000 and a full first read of 65536, the second asks for 34464.
        const ssize_t n = ::pread(fd, buffer_.data(), want, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (err) *err = errno;
            return false;
        }
        // Without oneRecord only an empty read marks the end, because a short one can come before
        // it.
        if (n == 0) break;
        out.append(buffer_.data(), static_cast<std::size_t>(n));
        offset += n;
        // A one-record file comes whole in one read when it fits.
        if (oneRecord && static_cast<std::size_t>(n) < want) break;
    }
    return true;
}

std::optional<std::string> OpenFiles::read(std::string_view absolute, int* err, std::size_t cap, bool oneRecord) {
    if (!root_->keepsFilesOpen()) return root_->readFile(absolute, err, cap);
    const std::string key(absolute);
    int e = 0;
    // A second try with a fresh descriptor: the file may belong to a device that went away and came back.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = descriptor(key, Kind::file, &e);
        // An open that fails is not retried; its errno goes to the caller.
        if (fd < 0) break;
        std::string out;
        if (readKept(fd, out, cap, oneRecord, &e)) return out;
        forget(key);
    }
    if (err) *err = e;
    return std::nullopt;
}

std::optional<std::string> OpenFiles::readFile(std::string_view absolute, int* err, std::size_t cap) {
    return read(absolute, err, cap, false);
}

std::optional<std::string> OpenFiles::readRecord(std::string_view absolute, int* err) {
    return read(absolute, err, SysRoot::kDefaultCap, true);
}

std::optional<std::string> OpenFiles::readLine(std::string_view absolute, int* err) {
    if (!root_->keepsFilesOpen()) return root_->readLine(absolute, err);
    // The first line is in the first read, whatever kind of file this is.
    const auto content = read(absolute, err, 64 * 1024, true);
    if (!content) return std::nullopt;
    return lineOf(*content);
}

std::optional<int64_t> OpenFiles::readInt(std::string_view absolute) {
    const auto line = readLine(absolute);
    return line ? parseNumber<int64_t>(*line) : std::nullopt;
}

std::optional<uint64_t> OpenFiles::readUInt(std::string_view absolute) {
    const auto line = readLine(absolute);
    return line ? parseNumber<uint64_t>(*line) : std::nullopt;
}

bool OpenFiles::listKept(int fd, std::vector<std::string>& names, int* err) {
    if (buffer_.empty()) buffer_.resize(kBufferSize);
    // getdents64 goes on from the descriptor's position, which the last listing left past its
    // entries; without this the next one would miss them.
    if (::lseek(fd, 0, SEEK_SET) < 0) {
        if (err) *err = errno;
        return false;
    }
    names.clear();
    for (;;) {
        // A call returns as many whole records as fit. On a live root 65000 bytes leave 536 free,
        // which is enough to stop; 65100 leave 436, so another call follows.
        const ssize_t n = ::getdents64(fd, buffer_.data(), buffer_.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (err) *err = errno;
            return false;
        }
        if (n == 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + at);
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..") names.emplace_back(name);
            // Records differ in length, so d_reclen is the way to the next one.
            at += entry->d_reclen;
        }
        // sysfs fills a listing until the next entry does not fit: room to spare means it is all there.
        if (root_->isLive() && buffer_.size() - static_cast<std::size_t>(n) >= kLargestEntry) break;
    }
    std::sort(names.begin(), names.end());
    return true;
}

std::optional<std::vector<std::string>> OpenFiles::listDir(std::string_view absolute, int* err) {
    if (!root_->keepsFilesOpen()) return root_->listDir(absolute, err);
    const std::string key(absolute);
    int e = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = descriptor(key, Kind::folder, &e);
        if (fd < 0) break;
        std::vector<std::string> names;
        if (listKept(fd, names, &e)) return names;
        forget(key);
    }
    if (err) *err = e;
    return std::nullopt;
}

void OpenFiles::close(std::string_view folder) {
    // The slash keeps the match to what lies inside: closing /sys/a leaves /sys/ab open.
    const std::string prefix = std::string(folder) + "/";
    forget(std::string(folder));
    missing_.erase(std::string(folder));
    // The map is sorted, so paths with this prefix stand together: the walk starts at the first
    // and stops at the first that differs.
    for (auto it = kept_.lower_bound(prefix); it != kept_.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
        ::close(it->second);
        it = kept_.erase(it);
    }
    // Missing paths are forgotten too, so files that have appeared since are looked for again.
    for (auto it = missing_.lower_bound(prefix);
         it != missing_.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
        it = missing_.erase(it);
    }
}

void OpenFiles::closeAll() {
    for (const auto& [path, fd] : kept_) ::close(fd);
    kept_.clear();
    missing_.clear();
}

}  // namespace heltor
