#pragma once
#include <QAccessible>

namespace heltor::testing {

// While it lives, Qt behaves as it does with a screen reader attached over AT-SPI: accessibility is
// active, so widgets send their events (a view's model changes among them, which its table
// interface is handed first), and the events reach this stand-in for the bridge instead.
class ScreenReaderListening {
public:
    ScreenReaderListening() : wasActive_(QAccessible::isActive()) {
        previous_ = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            // The bridge asks for the element an event names, as AT-SPI's does to announce it.
            (void)event->accessibleInterface();
        });
        QAccessible::setActive(true);
    }
    ~ScreenReaderListening() {
        QAccessible::setActive(wasActive_);
        QAccessible::installUpdateHandler(previous_);
    }
    ScreenReaderListening(const ScreenReaderListening&) = delete;
    ScreenReaderListening& operator=(const ScreenReaderListening&) = delete;

private:
    bool wasActive_;
    QAccessible::UpdateHandler previous_;
};

}  // namespace heltor::testing
