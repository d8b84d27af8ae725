#pragma once
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <utility>
#include <string>

namespace heltor::testing {

// Sets one environment variable for a test (a null value unsets it) and puts the previous value
// (or its absence) back.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const char* value) : name_(std::move(name)) {
        if (const char* old = ::getenv(name_.c_str())) previous_ = old;
        if (value) {
            ::setenv(name_.c_str(), value, 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ~ScopedEnvironmentVariable() {
        if (previous_) {
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Pins the process's time zone for one test and puts the previous one back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) : tz_("TZ", tz) { ::tzset(); }

private:
    // Declared before tz_, so destroyed after it: the zone is read again once TZ is back.
    struct ReadZoneAgain {
        ~ReadZoneAgain() { ::tzset(); }
    } readAgain_;
    ScopedEnvironmentVariable tz_;
};

}  // namespace heltor::testing
