#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "Shared/HeltorLog.h"

namespace heltor::testing {

// Collects the log records written while it lives, from any thread, instead of printing them;
// the default sink is back afterwards.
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
    // The messages of every category, in order.
    std::vector<std::string> messages() const {
        return select([](const LogRecord&) { return true; });
    }
    // The messages of one category, in order.
    std::vector<std::string> messages(const std::string& category) const {
        return select([&](const LogRecord& r) { return r.category == category; });
    }
    // The error messages of one category, in order.
    std::vector<std::string> errors(const std::string& category) const {
        return select([&](const LogRecord& r) { return r.level == LogLevel::error && r.category == category; });
    }
    // Every record as "category: message", in order.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& r : records()) out.push_back(r.category + ": " + r.message);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        records_.clear();
    }

private:
    template <class Keep>
    std::vector<std::string> select(Keep keep) const {
        std::vector<std::string> out;
        for (const auto& r : records()) {
            if (keep(r)) out.push_back(r.message);
        }
        return out;
    }

    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

}  // namespace heltor::testing
