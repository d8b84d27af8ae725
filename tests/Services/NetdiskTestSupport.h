/*
 * Gives tests a throwaway file tree, a fake clock, in-memory settings, a pinned time zone and a
 * log recorder. A tree becomes the root of a platform context, and the test then edits files or
 * moves the clock between readings. The guards undo their change in the destructor, so each must
 * outlive the code that depends on it. The time zone and the log sink belong to the whole process,
 * so two guards of one kind must not overlap freely.
 */
#pragma once
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/SettingsStore.h"
#include "Heltor/Platform/SysRoot.h"
#include "Heltor/Services/Collectors.h"
#include "Shared/HeltorLog.h"

namespace heltor::testing {

// A private copy of a fixture tree under tests/fixtures/netdisk (symbolic links kept), so a
// test can change counters between readings. Removed again at the end of the test.
class FixtureTree {
public:
    explicit FixtureTree(const std::string& fixture = {}) {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, which
        // afterwards holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path() / "vexlor-netdisk-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        if (!fixture.empty()) {
            std::filesystem::copy(std::filesystem::path(VEXLOR_FIXTURES) / "netdisk" / fixture, dir_,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::copy_symlinks);
        }
    }
    ~FixtureTree() {
        // The error_code overload reports a failed removal without throwing, as a destructor must
        // not throw.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // A copy would remove the same directory a second time, under a tree still in use.
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    // Drops the leading slash: joined with an absolute path, dir_ would be discarded. "/proc/stat"
    // becomes dir_ / "proc/stat".
    std::filesystem::path path(const std::string& absolute) const { return dir_ / absolute.substr(1); }
    void write(const std::string& absolute, const std::string& text) const {
        std::filesystem::create_directories(path(absolute).parent_path());
        std::ofstream(path(absolute), std::ios::binary | std::ios::trunc) << text;
    }
    void remove(const std::string& absolute) const { std::filesystem::remove_all(path(absolute)); }
    void rename(const std::string& from, const std::string& to) const { std::filesystem::rename(path(from), path(to)); }
    // The root holds only the path, so it is of use just as long as this tree exists.
    std::shared_ptr<const SysRoot> root() const { return std::make_shared<SysRoot>(dir_.string()); }

private:
    std::filesystem::path dir_;
};

struct TestContext {
    // Shared with each context made here, so moving the clock later is seen by code that already
    // holds a context.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    PlatformContext context(const FixtureTree& tree) const {
        PlatformContext c;
        c.root = tree.root();
        c.clock = clock;
        c.settings = settings;
        return c;
    }
};

// Pins the process's time zone for one test and puts the previous one back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        // Copied at once, since setenv may invalidate the pointer from getenv.
        if (const char* old = ::getenv("TZ")) previous_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty means that TZ was not set at all, which is restored by unsetting it.
    std::optional<std::string> previous_;
};

// Collects the log lines written during a test instead of printing them.
class LogCapture {
public:
    LogCapture() {
        // The sink keeps a pointer to this object, which must therefore stay in place until the
        // destructor takes the sink away.
        HeltorLog::setSinkForTesting([this](const LogRecord& r) {
            std::lock_guard lock(mutex_);
            records_.push_back(r);
        });
    }
    ~LogCapture() { HeltorLog::setSinkForTesting({}); }
    std::vector<std::string> errors(const std::string& category) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& r : records_) {
            if (r.level == LogLevel::error && r.category == category) out.push_back(r.message);
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

}  // namespace heltor::testing
