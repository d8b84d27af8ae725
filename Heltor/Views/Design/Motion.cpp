#include "Heltor/Views/Design/Motion.h"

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

}  // namespace heltor
