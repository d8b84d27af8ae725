#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>
#include <systemd/sd-bus.h>

#include "Heltor/Platform/SysRoot.h"

class QSocketNotifier;

namespace heltor {

class BusDispatcher;
class BusNameWatcher;

// Whether the machine runs on battery power, and each change of it. Lives on the main thread and
// is driven by its event loop: UPower's OnBattery property over the system bus while UPower is
// there, else the kernel's power-supply class re-read on each power_supply uevent. It starts
// from the power-supply class and asks UPower without waiting; the bus tells when UPower
// leaves (the power-supply class takes over at once) and when it comes back (its OnBattery is
// read again). Only UPower's current owner is believed. Never polls.
class PowerStateMonitor final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOnBattery READ isOnBattery NOTIFY isOnBatteryChanged)

public:
    struct Sources {
        std::shared_ptr<const SysRoot> root = std::make_shared<SysRoot>("/");
        // The bus to ask UPower on: the system bus when nothing is given; an empty text asks no bus.
        std::optional<std::string> busAddress;
        // A socket that delivers kernel uevents, handed over to the monitor; nothing: a
        // NETLINK_KOBJECT_UEVENT socket of its own.
        std::optional<int> ueventSocket;
    };

    explicit PowerStateMonitor(QObject* parent = nullptr);
    explicit PowerStateMonitor(Sources sources, QObject* parent = nullptr);
    ~PowerStateMonitor() override;
    PowerStateMonitor(const PowerStateMonitor&) = delete;
    PowerStateMonitor& operator=(const PowerStateMonitor&) = delete;

    // False before anything was learnt, and on a machine without any power supply.
    bool isOnBattery() const { return isOnBattery_; }

    // Called on the main thread after isOnBattery changed.
    const std::function<void()>& onStateChanged() const { return onStateChanged_; }
    void setOnStateChanged(std::function<void()> callback) { onStateChanged_ = std::move(callback); }

    // Whether the state follows UPower now (else the power-supply class): from UPower's first
    // answer until it leaves.
    bool followsUPower() const { return bus_ != nullptr && upowerPresent_; }

    // The rule used without UPower: an internal battery and no online mains or USB supply.
    static bool checkBatteryState(const SysRoot& root);

signals:
    void isOnBatteryChanged(bool onBattery);

private:
    bool startBus();
    void stopBus();
    void upowerOwnerChanged(const std::string& owner);
    bool startUevents();
    void busDisconnected();
    void readUevents();
    void powerSourceDidChange();
    void upowerLeft();
    void followUPower();
    void fallBackToPowerSupplies();
    void apply(bool onBattery);
    void requestOnBattery();
    static int onPropertiesChanged(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onOnBatteryReply(sd_bus_message* m, void* userdata, sd_bus_error* error);
    void watchUevents(bool on);

    Sources sources_;
    bool isOnBattery_ = false;
    std::function<void()> onStateChanged_;

    sd_bus* bus_ = nullptr;
    // Whether UPower owns its name on the bus, as last learnt.
    bool upowerPresent_ = false;
    std::unique_ptr<BusNameWatcher> upower_;
    sd_bus_slot* pendingGet_ = nullptr;
    BusDispatcher* busDispatcher_ = nullptr;

    int ueventFd_ = -1;
    QSocketNotifier* ueventRead_ = nullptr;
};

// Whether one kernel uevent datagram ("ACTION@DEVPATH" then KEY=VALUE fields, each ended by a
// NUL byte) concerns the power-supply class.
bool isPowerSupplyUevent(std::string_view datagram);

}  // namespace heltor
