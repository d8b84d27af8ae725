#pragma once
#include <memory>

#include "Shared/Date.h"

namespace heltor {

// The three clocks the collectors need, behind one seam so tests can drive time.
class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time.
    virtual Date now() const = 0;
    // Seconds on a monotonic clock that keeps counting through suspend (CLOCK_BOOTTIME):
    // deadlines and rate intervals use it.
    virtual double monotonicSeconds() const = 0;
    // Seconds since the system booted, counting through suspend.
    virtual double secondsSinceBoot() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    double monotonicSeconds() const override;
    double secondsSinceBoot() const override;
    static std::shared_ptr<Clock> shared();
};

// A clock that only moves when told to; for tests.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Date start = Date::fromUnix(1'700'000'000), double boot = 1000)
        : now_(start), boot_(boot) {}
    Date now() const override { return now_; }
    double monotonicSeconds() const override { return mono_; }
    double secondsSinceBoot() const override { return boot_; }
    void advance(double s) {
        now_ = now_.addingSeconds(s);
        mono_ += s;
        boot_ += s;
    }
    void setNow(Date d) { now_ = d; }
    void setBoot(double s) { boot_ = s; }

private:
    Date now_;
    double mono_ = 0;
    double boot_;
};

}  // namespace heltor
