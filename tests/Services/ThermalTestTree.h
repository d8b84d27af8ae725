/*
 * Gives thermal tests a sysfs tree to read: a fixed one by name, or a temporary copy that a test
 * edits with write and remove between readings taken through root().
 */
#pragma once
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Heltor/Platform/SysRoot.h"

namespace heltor::testing {

inline std::string thermalFixture(const std::string& name) {
    return std::string(VEXLOR_FIXTURES) + "/thermal/" + name;
}

// A writable sysfs tree in a temporary folder, for readings that change between calls.
class TempTree {
public:
    TempTree() = default;
    explicit TempTree(const std::string& fixture) {
        std::filesystem::copy(thermalFixture(fixture), dir_.path().toStdString(),
                              std::filesystem::copy_options::recursive);
    }
    void write(const std::string& absolute, const std::string& content) const {
        const std::filesystem::path p = dir_.path().toStdString() + absolute;
        std::filesystem::create_directories(p.parent_path());
        // Ends the value with a newline, as sysfs files do.
        std::ofstream(p) << content << '\n';
    }
    void remove(const std::string& absolute) const {
        std::filesystem::remove(dir_.path().toStdString() + absolute);
    }
    // Each call makes a new SysRoot on the same folder, which is deleted along with this object.
    std::shared_ptr<const SysRoot> root() const { return std::make_shared<SysRoot>(dir_.path().toStdString()); }

private:
    QTemporaryDir dir_;
};

}  // namespace heltor::testing
