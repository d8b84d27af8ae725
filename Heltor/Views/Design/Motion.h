#pragma once
#include <QObject>

namespace heltor {

// Whether the desktop asks for less motion. Animated views show their end state at once while it
// is on, and spinners stand still. The shell sets it from the desktop's settings; off until then.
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

}  // namespace heltor
