#pragma once
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "Shared/HeltorLog.h"

namespace heltor::power_test {

// The fixture tree of one case under tests/fixtures.
inline std::string fixture(const std::string& relative) { return std::string(VEXLOR_FIXTURES) + "/" + relative; }

// A writable copy of a fixture tree, for tests that change files between readings.
class TreeCopy {
public:
    explicit TreeCopy(const std::string& relative) {
        std::filesystem::copy(fixture(relative), dir_.path().toStdString(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    }
    std::string root() const { return dir_.path().toStdString(); }
    void write(const std::string& absolute, const std::string& text) const;
    void remove(const std::string& absolute) const { std::filesystem::remove(root() + absolute); }

private:
    QTemporaryDir dir_;
};

// Collects every log record while alive; the default sink is restored afterwards.
class LogCapture {
public:
    LogCapture() {
        HeltorLog::setSinkForTesting([this](const LogRecord& r) {
            std::lock_guard lock(mutex_);
            records_.push_back(r);
        });
    }
    ~LogCapture() { HeltorLog::setSinkForTesting({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }
    // The messages of one category, in order.
    std::vector<std::string> messages(const std::string& category) const {
        std::vector<std::string> out;
        for (const auto& r : records()) {
            if (r.category == category) out.push_back(r.message);
        }
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        records_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

inline void TreeCopy::write(const std::string& absolute, const std::string& text) const {
    const std::filesystem::path p = root() + absolute;
    std::filesystem::create_directories(p.parent_path());
    std::FILE* f = std::fopen(p.c_str(), "w");
    if (!f) return;
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

}  // namespace heltor::power_test
