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

// The same for the user's session bus (desktop notifications).
int openSessionBus(const std::optional<std::string>& address, sd_bus** bus);

// Serves an sd-bus connection from the Qt event loop of the thread it lives on: its socket and
// time-outs are watched by the loop, nothing polls. It does not own the connection. When the
// connection breaks, watching stops and `onDisconnected` runs once, from the event loop, after
// the dispatcher has returned: it may delete the dispatcher and close the connection there.
class BusDispatcher final : public QObject {
    Q_OBJECT

public:
    BusDispatcher(sd_bus* bus, std::function<void()> onDisconnected, QObject* parent = nullptr);
    ~BusDispatcher() override;
    BusDispatcher(const BusDispatcher&) = delete;
    BusDispatcher& operator=(const BusDispatcher&) = delete;

    // Handles every message already queued, then waits for the next event. Call it after
    // sending from outside a callback, so the write is flushed and replies are seen.
    void process();
    // Runs process() from the event loop soon, once however often it is asked for: after
    // sending from code that may itself run inside a callback, where sd-bus refuses to process.
    void schedule();

private:
    void rearm();

    sd_bus* bus_;
    std::function<void()> onDisconnected_;
    bool broken_ = false;
    bool scheduled_ = false;
    QSocketNotifier* read_ = nullptr;
    QSocketNotifier* write_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace heltor
