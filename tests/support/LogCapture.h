#pragma once
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

#include "Shared/HeltorLog.h"

namespace heltor::testing {

// Collects the log records written while it lives, from any thread, instead of printing them;
// the default sink is back afterwards. With `QtMessages::captured`, Qt's own messages (qWarning
// and the like, which Qt's classes write) are collected too, as records of category "qt".
class LogCapture {
public:
    enum class QtMessages { printed, captured };

    explicit LogCapture(QtMessages qt = QtMessages::printed) {
        HeltorLog::setSinkForTesting([this](const LogRecord& r) { add(r); });
        if (qt == QtMessages::captured) {
            current() = this;
            previousHandler_ = qInstallMessageHandler(&LogCapture::qtMessage);
            capturesQt_ = true;
        }
    }
    ~LogCapture() {
        if (capturesQt_) {
            qInstallMessageHandler(previousHandler_);
            current() = nullptr;
        }
        HeltorLog::setSinkForTesting({});
    }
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
    void add(const LogRecord& r) {
        std::lock_guard lock(mutex_);
        records_.push_back(r);
    }
    static LogCapture*& current() {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void qtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
        const LogLevel level = type == QtDebugMsg || type == QtInfoMsg ? LogLevel::debug : LogLevel::error;
        if (LogCapture* capture = current()) capture->add(LogRecord{level, "qt", "qt", message.toStdString()});
    }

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
    QtMessageHandler previousHandler_ = nullptr;
    bool capturesQt_ = false;
};

}  // namespace heltor::testing
