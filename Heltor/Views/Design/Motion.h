#pragma once
#include <QObject>
#include <QVariantAnimation>

namespace heltor {

// Whether the desktop asks for less motion. Animated views show their end state at once while it
// is on, and spinners stand still. The shell sets it from the desktop's settings; off until then.
// One per process on purpose: it is the desktop's preference, read by controls while they paint as
// they read Qt's own style hints, not a service of the application's to be handed down.
class Motion final : public QObject {
    Q_OBJECT
public:
    static Motion& shared();
    static bool reduced();
    // Tells every listener when the value changes. Main thread only.
    static void setReduced(bool reduced);

signals:
    void reducedChanged(bool reduced);

private:
    Motion() = default;
    bool reduced_ = false;
};

// A spring that settles from 0 to 1, given as the time it takes to swing (response, seconds) and
// how much it is damped (1: no overshoot; below 1 it overshoots a little before settling).
struct Spring {
    double response = 0.2;
    double damping = 1.0;

    // Where the spring is t seconds after release: 0 at 0, approaching 1.
    double value(double t) const;
    // When it is within 0.001 of 1 for good.
    double settleSeconds() const;
};

// Runs a spring from 0 to 1 over its settling time; `position` gives the spring's value, which
// may pass 1 slightly. Stopping it leaves the last position.
class SpringAnimation final : public QVariantAnimation {
    Q_OBJECT
public:
    explicit SpringAnimation(Spring spring, QObject* parent = nullptr);
    const Spring& spring() const { return spring_; }

signals:
    void position(double value);

private:
    Spring spring_;
};

}  // namespace heltor
