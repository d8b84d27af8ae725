#pragma once
#include <optional>

#include "Shared/Date.h"

namespace heltor {

// When one provider's timeline is built again. Its reload time is a moment on the wall clock,
// compared with the clock at every tick of the host, so a suspend or a change of the clock is
// noticed at the next tick (a timer counting the 900 s would stand still while the machine
// sleeps), and a clock set back is noticed too. A change of the shared file asks for a build too, at most every kMinFileInterval
// seconds on the monotonic clock.
class ReloadPlan {
public:
    static constexpr double kMinFileInterval = 30;

    // A build has started; nothing more is asked until its timeline arrives.
    void started() { pending_ = true; }
    // Its timeline, made at `builtAt`, arrived.
    void built(Date builtAt, Date reloadAt) {
        pending_ = false;
        builtAt_ = builtAt;
        reloadAt_ = reloadAt;
    }
    bool pending() const { return pending_; }
    const std::optional<Date>& reloadAt() const { return reloadAt_; }

    // Whether a build is due at `now`: none has been made yet, the reload time has come, or the
    // clock was set back past the last build (its reload time could be days away).
    bool due(Date now) const {
        if (pending_) return false;
        return !reloadAt_ || !(now < *reloadAt_) || now < builtAt_;
    }

    // The shared file changed at `monotonic` seconds: how long to wait before building (0: at
    // once, and the build counts as made now).
    double fileChanged(double monotonic) {
        if (lastFileBuild_ && monotonic - *lastFileBuild_ < kMinFileInterval) {
            return kMinFileInterval - (monotonic - *lastFileBuild_);
        }
        lastFileBuild_ = monotonic;
        return 0;
    }

private:
    bool pending_ = false;
    Date builtAt_;
    std::optional<Date> reloadAt_;
    std::optional<double> lastFileBuild_;
};

}  // namespace heltor
