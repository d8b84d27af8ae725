#include "Heltor/Services/Collectors/PowerStateMonitor.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <optional>

#include "Heltor/Platform/PowerSupplies.h"
#include "Heltor/Platform/SystemBus.h"
#include "Shared/HeltorLog.h"

namespace heltor {

namespace {

constexpr const char* kUPowerName = "org.freedesktop.UPower";
constexpr const char* kUPowerPath = "/org/freedesktop/UPower";
constexpr const char* kUPowerInterface = "org.freedesktop.UPower";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// Start-up asks UPower once on the main thread; a stuck bus must not hold it for long.
constexpr uint64_t kCallTimeoutUsec = 3'000'000;

// What a PropertiesChanged signal of UPower says about OnBattery.
struct OnBatteryChange {
    std::optional<bool> value;
    bool invalidated = false;
};

std::optional<OnBatteryChange> parsePropertiesChanged(sd_bus_message* m) {
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) < 0 || !interface) return std::nullopt;
    if (std::strcmp(interface, kUPowerInterface) != 0) return OnBatteryChange{};
    OnBatteryChange change;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return std::nullopt;
    int r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) < 0) return std::nullopt;
        if (name && std::strcmp(name, "OnBattery") == 0) {
            int b = 0;
            if (sd_bus_message_read(m, "v", "b", &b) < 0) return std::nullopt;
            change.value = b != 0;
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return std::nullopt;
        }
        if (sd_bus_message_exit_container(m) < 0) return std::nullopt;
    }
    if (r < 0 || sd_bus_message_exit_container(m) < 0) return std::nullopt;
    if (sd_bus_message_enter_container(m, 'a', "s") < 0) return change;
    const char* name = nullptr;
    while (sd_bus_message_read(m, "s", &name) > 0) {
        if (name && std::strcmp(name, "OnBattery") == 0) change.invalidated = true;
    }
    sd_bus_message_exit_container(m);
    return change;
}

}  // namespace

bool isPowerSupplyUevent(std::string_view datagram) {
    std::size_t i = 0;
    while (i < datagram.size()) {
        std::size_t end = datagram.find('\0', i);
        if (end == std::string_view::npos) end = datagram.size();
        if (datagram.substr(i, end - i) == "SUBSYSTEM=power_supply") return true;
        i = end + 1;
    }
    return false;
}

PowerStateMonitor::PowerStateMonitor(QObject* parent) : PowerStateMonitor(Sources{}, parent) {}

PowerStateMonitor::PowerStateMonitor(Sources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
    if (startBus()) {
        if (const auto onBattery = askOnBattery()) {
            upowerPresent_ = true;
            isOnBattery_ = *onBattery;
            return;
        }
    }
    // No bus, or no UPower on it yet: the power-supply class. A missing UPower is no failure.
    isOnBattery_ = checkBatteryState(*sources_.root);
    if (!startUevents()) HeltorLog::power().error("failed to create power-source notification run loop source");
}

PowerStateMonitor::~PowerStateMonitor() {
    stopBus();
    if (ueventFd_ >= 0) ::close(ueventFd_);
}

bool PowerStateMonitor::checkBatteryState(const SysRoot& root) {
    return isOnBatteryPower(listPowerSupplies(root));
}

bool PowerStateMonitor::startBus() {
    if (openSystemBus(sources_.busAddress, &bus_) < 0) return false;
    sd_bus_set_method_call_timeout(bus_, kCallTimeoutUsec);

    // Only UPower itself may report a change: the bus delivers the signal only from the name's
    // owner. Only the bus itself speaks for who owns the name. The matches come first so that no
    // change between them and the first read is lost.
    int r = sd_bus_match_signal(bus_, &matchSlot_, kUPowerName, kUPowerPath, kPropertiesInterface,
                                "PropertiesChanged", &PowerStateMonitor::onPropertiesChanged, this);
    if (r >= 0) {
        r = sd_bus_add_match(bus_, &ownerSlot_,
                             "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                             "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                             "arg0='org.freedesktop.UPower'",
                             &PowerStateMonitor::onNameOwnerChanged, this);
    }
    if (r < 0) {
        stopBus();
        return false;
    }
    busDispatcher_ = new BusDispatcher(bus_, [this] { busDisconnected(); }, this);
    return true;
}

std::optional<bool> PowerStateMonitor::askOnBattery() {
    int onBattery = 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_get_property_trivial(bus_, kUPowerName, kUPowerPath, kUPowerInterface, "OnBattery", &error,
                                              'b', &onBattery);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    return onBattery != 0;
}

void PowerStateMonitor::stopBus() {
    // Called from the dispatcher's own callback too, so it goes later; it no longer touches the bus.
    if (busDispatcher_) busDispatcher_->deleteLater();
    busDispatcher_ = nullptr;
    pendingGet_ = sd_bus_slot_unref(pendingGet_);
    ownerSlot_ = sd_bus_slot_unref(ownerSlot_);
    matchSlot_ = sd_bus_slot_unref(matchSlot_);
    if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
    upowerPresent_ = false;
}

void PowerStateMonitor::busDisconnected() {
    // The bus went away: carry on with the power-supply class.
    stopBus();
    fallBackToPowerSupplies();
}

int PowerStateMonitor::onPropertiesChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<PowerStateMonitor*>(userdata);
    const auto change = parsePropertiesChanged(m);
    if (!change) return 0;
    if (change->value) {
        self->upowerPresent_ = true;
        self->apply(*change->value);
    } else if (change->invalidated) {
        self->requestOnBattery();
    }
    return 0;
}

int PowerStateMonitor::onNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<PowerStateMonitor*>(userdata);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0 || !name || !newOwner) return 0;
    if (std::strcmp(name, kUPowerName) != 0) return 0;
    if (newOwner[0] == '\0') {
        self->upowerLeft();
    } else {
        // UPower (re)started: its state may differ from what was last heard.
        self->requestOnBattery();
    }
    return 0;
}

void PowerStateMonitor::upowerLeft() {
    pendingGet_ = sd_bus_slot_unref(pendingGet_);
    upowerPresent_ = false;
    fallBackToPowerSupplies();
}

void PowerStateMonitor::fallBackToPowerSupplies() {
    if (!startUevents()) HeltorLog::power().error("failed to create power-source notification run loop source");
    powerSourceDidChange();
}

void PowerStateMonitor::requestOnBattery() {
    // A newer request replaces one still on its way.
    pendingGet_ = sd_bus_slot_unref(pendingGet_);
    sd_bus_call_method_async(bus_, &pendingGet_, kUPowerName, kUPowerPath, kPropertiesInterface, "Get",
                             &PowerStateMonitor::onOnBatteryReply, this, "ss", kUPowerInterface, "OnBattery");
}

int PowerStateMonitor::onOnBatteryReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<PowerStateMonitor*>(userdata);
    self->pendingGet_ = sd_bus_slot_unref(self->pendingGet_);
    if (sd_bus_message_is_method_error(m, nullptr)) return 0;
    int b = 0;
    if (sd_bus_message_read(m, "v", "b", &b) < 0) return 0;
    self->upowerPresent_ = true;
    self->apply(b != 0);
    return 0;
}

bool PowerStateMonitor::startUevents() {
    if (sources_.ueventSocket) {
        ueventFd_ = *sources_.ueventSocket;
        sources_.ueventSocket.reset();
    } else if (ueventFd_ < 0) {
        ueventFd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
        if (ueventFd_ < 0) return false;
        sockaddr_nl addr{};
        addr.nl_family = AF_NETLINK;
        addr.nl_groups = 1;  // the kernel's own uevents, readable without privileges
        if (::bind(ueventFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
            ::close(ueventFd_);
            ueventFd_ = -1;
            return false;
        }
    }
    if (ueventFd_ < 0) return false;
    if (!ueventRead_) {
        ueventRead_ = new QSocketNotifier(ueventFd_, QSocketNotifier::Read, this);
        connect(ueventRead_, &QSocketNotifier::activated, this, &PowerStateMonitor::readUevents);
    }
    return true;
}

void PowerStateMonitor::readUevents() {
    // A uevent only says that something changed; the power-supply class is then read afresh, so
    // a forged or lost datagram can at most cause one more read.
    bool changed = false;
    char buf[16 * 1024];
    for (;;) {
        const ssize_t n = ::recv(ueventFd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOBUFS) changed = true;  // events were dropped: any of them may count
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) break;
            // The socket is broken; stop watching it rather than spin.
            ueventRead_->setEnabled(false);
            break;
        }
        if (n == 0) break;
        if (isPowerSupplyUevent(std::string_view(buf, static_cast<std::size_t>(n)))) changed = true;
    }
    // While UPower speaks, its word counts; the socket is only drained.
    if (changed && !followsUPower()) powerSourceDidChange();
}

void PowerStateMonitor::powerSourceDidChange() { apply(checkBatteryState(*sources_.root)); }

void PowerStateMonitor::apply(bool onBattery) {
    if (onBattery == isOnBattery_) return;
    isOnBattery_ = onBattery;
    emit isOnBatteryChanged(onBattery);
    HeltorLog::power().info("power source changed: onBattery=%{public}s", onBattery);
    if (onStateChanged_) onStateChanged_();
}

}  // namespace heltor
