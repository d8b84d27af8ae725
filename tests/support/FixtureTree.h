#pragma once
#include <sys/stat.h>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Heltor/Platform/SysRoot.h"

namespace heltor::testing {

// A fixture tree under tests/fixtures, read in place, e.g. fixturePath("cpumem/vm8").
inline std::string fixturePath(const std::string& relative) { return std::string(VEXLOR_FIXTURES) + "/" + relative; }

// A whole file as bytes; empty when it can't be read.
inline std::string readWholeFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A file's permission bits (07777); 0 when it can't be stat'ed.
inline unsigned fileModeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A writable copy of a fixture tree (or an empty tree) in a temporary folder, for tests that
// change files between readings; removed at the end of the test. Symbolic links stay links.
// Paths are absolute system paths, as a SysRoot takes them.
class FixtureTree {
public:
    explicit FixtureTree(const std::string& relative = {}) {
        if (!dir_.isValid()) throw std::runtime_error("no temporary folder: " + dir_.errorString().toStdString());
        if (!relative.empty()) {
            std::filesystem::copy(fixturePath(relative), rootPath(),
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::copy_symlinks);
        }
    }
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    // The folder standing in for "/".
    std::string rootPath() const { return dir_.path().toStdString(); }
    std::shared_ptr<const SysRoot> root() const { return std::make_shared<SysRoot>(rootPath()); }
    std::filesystem::path path(const std::string& absolute) const { return rootPath() + absolute; }

    // Replaces the file with exactly `text`, making its folders as needed.
    void write(const std::string& absolute, const std::string& text) const {
        std::filesystem::create_directories(path(absolute).parent_path());
        std::ofstream(path(absolute), std::ios::binary | std::ios::trunc) << text;
    }
    // A symbolic link at `absolute` to `target`, stored as given (like /proc/PID/exe).
    void link(const std::string& absolute, const std::string& target) const {
        std::filesystem::create_directories(path(absolute).parent_path());
        std::filesystem::remove(path(absolute));
        std::filesystem::create_symlink(target, path(absolute));
    }
    // A file, or a folder with all it holds.
    void remove(const std::string& absolute) const { std::filesystem::remove_all(path(absolute)); }
    void rename(const std::string& from, const std::string& to) const {
        std::filesystem::rename(path(from), path(to));
    }
    void copy(const std::string& from, const std::string& to) const {
        std::filesystem::copy_file(path(from), path(to), std::filesystem::copy_options::overwrite_existing);
    }

private:
    QTemporaryDir dir_;
};

}  // namespace heltor::testing
