#pragma once
#include <chrono>
#include <compare>

namespace heltor {

// A point in time as seconds since 2001-01-01 00:00:00 UTC, fraction kept.
// That reference date is what every stored JSON file and the shared metrics file use.
struct Date {
    static constexpr double kUnixOffset = 978307200.0;
    // The platform's most distant past: the start value of every cache date.
    static constexpr double kDistantPast = -63114076800.0;

    double secondsSinceReferenceDate = 0;

    static constexpr Date fromReference(double s) { return Date{s}; }
    static constexpr Date fromUnix(double unixSeconds) { return Date{unixSeconds - kUnixOffset}; }
    static constexpr Date distantPast() { return Date{kDistantPast}; }
    static Date fromSystemClock(std::chrono::system_clock::time_point tp) {
        using namespace std::chrono;
        return fromUnix(duration<double>(tp.time_since_epoch()).count());
    }
    constexpr double unixSeconds() const { return secondsSinceReferenceDate + kUnixOffset; }
    constexpr double timeIntervalSince(Date other) const {
        return secondsSinceReferenceDate - other.secondsSinceReferenceDate;
    }
    constexpr Date addingSeconds(double s) const { return Date{secondsSinceReferenceDate + s}; }

    constexpr auto operator<=>(const Date&) const = default;
};

}  // namespace heltor
