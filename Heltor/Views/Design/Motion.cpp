/*
 * Keeps the process-wide reduced-motion flag and turns a damped spring into a Qt animation. A
 * SpringAnimation takes its length from its spring's settling time, runs a linear progress from 0
 * to 1, and maps that progress back to seconds to look up the spring's position. Listeners hear of
 * the flag through a signal sent after it has changed.
 */
#include "Heltor/Views/Design/Motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace heltor {

Motion& Motion::shared() {
    static Motion* motion = new Motion;  // lives as long as the process; listeners may outlive main()
    return *motion;
}

bool Motion::reduced() { return shared().reduced_; }

void Motion::setReduced(bool reduced) {
    Motion& motion = shared();
    if (motion.reduced_ == reduced) return;
    motion.reduced_ = reduced;
    emit motion.reducedChanged(reduced);
}

// ---- Spring -----------------------------------------------------------------------------------

double Spring::value(double t) const {
    if (!(t > 0)) return 0;
    const double w0 = 2 * std::numbers::pi / std::max(response, 1e-3);
    const double z = std::clamp(damping, 0.01, 1.0);
    const double decay = std::exp(-z * w0 * t);
    if (z >= 1.0 - 1e-9) return 1 - decay * (1 + w0 * t);  // critically damped
    const double wd = w0 * std::sqrt(1 - z * z);
    return 1 - decay * (std::cos(wd * t) + z * w0 / wd * std::sin(wd * t));
}

double Spring::settleSeconds() const {
    // The envelope of either form falls below 0.001 by then; the critical one needs the longer tail.
    const double w0 = 2 * std::numbers::pi / std::max(response, 1e-3);
    const double z = std::clamp(damping, 0.01, 1.0);
    // The default spring (response 0.2, damping 1) gives w0 = 31.4 and so 0.294 s, a 294 ms
    // animation.
    const double t = z >= 1.0 - 1e-9 ? 9.24 / w0 : std::log(1000.0 / std::sqrt(1 - z * z)) / (z * w0);
    return std::clamp(t, 0.05, 2.0);
}

SpringAnimation::SpringAnimation(Spring spring, QObject* parent) : QVariantAnimation(parent), spring_(spring) {
    const double seconds = spring_.settleSeconds();
    setDuration(static_cast<int>(std::lround(seconds * 1000)));
    setStartValue(0.0);
    setEndValue(1.0);
    setEasingCurve(QEasingCurve::Linear);
    connect(this, &QVariantAnimation::valueChanged, this, [this, seconds](const QVariant& progress) {
        const double p = progress.toDouble();
        // The end is sent as exactly 1, since the spring itself may still be a little off it.
        emit position(p >= 1.0 ? 1.0 : spring_.value(p * seconds));
    });
}

}  // namespace heltor
