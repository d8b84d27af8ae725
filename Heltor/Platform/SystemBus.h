#pragma once
#include <systemd/sd-bus.h>

#include <QObject>
#include <functional>
#include <optional>
#include <string>

class QSocketNotifier;
class QTimer;

namespace heltor {

// A client connection to the system bus, or to the bus at `address` when one is given (tests
// use a private bus there); an empty address asks no bus. Returns sd-bus's result: on failure a
// negative errno, with *bus left null; on success the caller owns *bus.
int openSystemBus(const std::optional<std::string>& address, sd_bus** bus);

// Runs an sd-bus connection from the main thread's event loop: its socket is watched and its
// time-outs are timers, so nothing blocks and nothing polls. Replies and signals are dispatched
// to their sd-bus callbacks from process(). The connection stays the caller's.
class EventLoopBus final : public QObject {
public:
    // `onLost` runs once when the connection fails; the driver is detached by then and the
    // callback may delete it (with deleteLater) and close the connection.
    EventLoopBus(sd_bus* bus, std::function<void()> onLost, QObject* parent = nullptr);
    EventLoopBus(const EventLoopBus&) = delete;
    EventLoopBus& operator=(const EventLoopBus&) = delete;

    // Dispatches whatever the connection holds now and arms the watches for what comes next.
    void process();
    // Runs process() from the event loop soon: after sending, or after calls that may have
    // queued messages without the socket becoming readable.
    void schedule();
    // Stops watching; the connection is not touched again.
    void detach();

private:
    void rearm();

    sd_bus* bus_;
    std::function<void()> onLost_;
    QSocketNotifier* read_ = nullptr;
    QSocketNotifier* write_ = nullptr;
    QTimer* timer_ = nullptr;
    bool scheduled_ = false;
};

}  // namespace heltor
