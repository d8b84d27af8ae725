/*
 * Wall-clock time comes from std::chrono, and both elapsed-time readings come from CLOCK_BOOTTIME,
 * so those two share one origin.
 */
#include "Heltor/Platform/Clock.h"

#include <time.h>

#include <chrono>

namespace heltor {

namespace {
double readClock(clockid_t id) {
    timespec ts{};
    // A clock that cannot be read gives 0; otherwise 12 s and 500,000,000 ns become 12.5.
    if (::clock_gettime(id, &ts) != 0) return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
}  // namespace

Date SystemClock::now() const { return Date::fromSystemClock(std::chrono::system_clock::now()); }
double SystemClock::monotonicSeconds() const { return readClock(CLOCK_BOOTTIME); }
double SystemClock::secondsSinceBoot() const { return readClock(CLOCK_BOOTTIME); }

std::shared_ptr<Clock> SystemClock::shared() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

}  // namespace heltor
