#pragma once
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <systemd/sd-bus.h>

namespace heltor {

class BusDispatcher;
class BusNameWatcher;

// System sleep and wake, from logind's PrepareForSleep signal on the system bus (true before the
// machine sleeps, false once it has woken). Lives on the main thread and is driven by its event
// loop. Only the current owner of org.freedesktop.login1 is believed (BusNameWatcher), so
// another client on the bus cannot fake a sleep or a wake.
class SleepWakeMonitor final : public QObject {
    Q_OBJECT

public:
    // The bus to listen on: the system bus when nothing is given; an empty text listens nowhere.
    explicit SleepWakeMonitor(std::optional<std::string> busAddress = std::nullopt, QObject* parent = nullptr);
    ~SleepWakeMonitor() override;
    SleepWakeMonitor(const SleepWakeMonitor&) = delete;
    SleepWakeMonitor& operator=(const SleepWakeMonitor&) = delete;

    // Whether an owner of org.freedesktop.login1 is known, so that its signals are followed.
    bool followsLogind() const;
    // This connection's unique name on the bus; empty without a bus.
    std::string uniqueName() const;

signals:
    void willSleep();
    void didWake();

private:
    void close();
    static int onPrepareForSleep(sd_bus_message* m, void* userdata, sd_bus_error* error);

    sd_bus* bus_ = nullptr;
    std::unique_ptr<BusNameWatcher> logind_;
    BusDispatcher* dispatcher_ = nullptr;
};

}  // namespace heltor
