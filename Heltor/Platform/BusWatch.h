#pragma once
#include <functional>

#include <QObject>
#include <systemd/sd-bus.h>

class QSocketNotifier;
class QTimer;

namespace heltor {

// Drives one sd-bus connection from the event loop of the thread it lives on (the main
// thread): the connection's socket and its next time-out are watched, nothing polls. Match and
// reply callbacks run inside process(). The connection stays the caller's.
class BusWatch final : public QObject {
    Q_OBJECT

public:
    // `onLost` runs once when the connection fails; the watch is idle from then on and may be
    // destroyed inside `onLost`.
    BusWatch(sd_bus* bus, std::function<void()> onLost, QObject* parent = nullptr);
    ~BusWatch() override;
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;

    // Handles everything queued on the connection, then waits for more.
    void process();
    // The same on the next turn of the event loop: after calls made outside a callback, whose
    // messages or replies may already sit in the connection's queues.
    void schedule();

private:
    void rearm();

    sd_bus* bus_;
    std::function<void()> onLost_;
    QSocketNotifier* read_ = nullptr;
    QSocketNotifier* write_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace heltor
