#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Platform/SysRoot.h"

namespace heltor {

// Hardware layouts (which chips, cards, sensors and supplies exist, where links lead) change only
// when hardware comes or goes: collectors look them up again at most this often.
inline constexpr double kHardwareLayoutMaxAge = 60;

// The files a collector reads at every reading, kept open and read again from their start, so a
// reading costs one read per file instead of an open, reads and a close. Folders listed at every
// reading are kept open the same way and read again from their start.
//
// Only where the root allows it (SysRoot::keepsFilesOpen); elsewhere every call opens afresh, as
// SysRoot does. A kept file that fails to read (its device went away) is closed and opened once
// more, so a device that came back under the same path is read anew. A file found missing is
// not looked for again until its folder is closed (sysfs makes a device's files with the device).
//
// One per collector, used by one caller at a time; no lock of its own.
class OpenFiles {
public:
    explicit OpenFiles(std::shared_ptr<const SysRoot> root);
    ~OpenFiles();
    OpenFiles(const OpenFiles&) = delete;
    OpenFiles& operator=(const OpenFiles&) = delete;

    const SysRoot& root() const { return *root_; }
    const std::shared_ptr<const SysRoot>& sharedRoot() const { return root_; }

    // The whole file, at most `cap` bytes; nothing on failure, with errno in *err when given.
    std::optional<std::string> readFile(std::string_view absolute, int* err = nullptr,
                                        std::size_t cap = SysRoot::kDefaultCap);
    // A file the kernel writes as one record (a sysfs attribute; /proc/stat, meminfo, loadavg,
    // pressure): a read that does not fill the buffer has all of it, so it takes one read.
    std::optional<std::string> readRecord(std::string_view absolute, int* err = nullptr);
    // The first line, trimmed, as SysRoot::readLine.
    std::optional<std::string> readLine(std::string_view absolute, int* err = nullptr);
    std::optional<int64_t> readInt(std::string_view absolute);
    std::optional<uint64_t> readUInt(std::string_view absolute);
    // Entry names of a folder, sorted, without "." and "..".
    std::optional<std::vector<std::string>> listDir(std::string_view absolute, int* err = nullptr);

    // Closes the kept files at or under `folder` (a device that is gone from a listing, or a
    // layout looked up again) and forgets which of them were missing.
    void close(std::string_view folder);
    void closeAll();
    // How many files and folders are kept open now.
    std::size_t keptCount() const { return kept_.size(); }

private:
    enum class Kind { file, folder };
    int descriptor(const std::string& absolute, Kind kind, int* err);
    void forget(const std::string& absolute);
    // Reads from offset 0 into `out`; false on a read error (errno in *err).
    bool readKept(int fd, std::string& out, std::size_t cap, bool oneRecord, int* err);
    bool listKept(int fd, std::vector<std::string>& names, int* err);
    std::optional<std::string> read(std::string_view absolute, int* err, std::size_t cap, bool oneRecord);

    std::shared_ptr<const SysRoot> root_;
    std::map<std::string, int, std::less<>> kept_;
    std::map<std::string, int, std::less<>> missing_;  // path → errno (ENOENT) of its open
    std::vector<char> buffer_;
};

}  // namespace heltor
