#include "Heltor/Services/Collectors/PowerStateMonitor.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "Heltor/Platform/BusNameWatcher.h"
#include "Heltor/Platform/BusProperties.h"
#include "Heltor/Platform/PowerSupplies.h"
#include "Heltor/Platform/SystemBus.h"
#include "Shared/HeltorLog.h"

namespace heltor {

namespace {

constexpr const char* kUPowerName = "org.freedesktop.UPower";
constexpr const char* kUPowerPath = "/org/freedesktop/UPower";
constexpr const char* kUPowerInterface = "org.freedesktop.UPower";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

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
    // The power-supply class until UPower answers; a missing UPower is no failure.
    isOnBattery_ = checkBatteryState(*sources_.root);
    watchUevents(true);
    startBus();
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
    // Only UPower itself may report a change: the watcher passes its signals from the name's
    // current owner alone, and tells when UPower comes, goes or is replaced.
    upower_ = std::make_unique<BusNameWatcher>(bus_, kUPowerName,
                                               [this](const std::string& owner) { upowerOwnerChanged(owner); });
    int r = upower_->matchSignal(kUPowerPath, kPropertiesInterface, "PropertiesChanged",
                                 &PowerStateMonitor::onPropertiesChanged, this);
    if (r >= 0) r = upower_->start();
    if (r < 0) {
        stopBus();
        return false;
    }
    busDispatcher_ = new BusDispatcher(bus_, [this] { busDisconnected(); }, this);
    return true;
}

void PowerStateMonitor::stopBus() {
    // Called from the dispatcher's own callback too, so it goes later; it no longer touches the bus.
    if (busDispatcher_) busDispatcher_->deleteLater();
    busDispatcher_ = nullptr;
    pendingGet_ = sd_bus_slot_unref(pendingGet_);
    upower_.reset();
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
    const auto change = readBooleanPropertiesChanged(m, kUPowerInterface, {"OnBattery"});
    if (!change) return 0;
    if (const auto value = change->values.find("OnBattery"); value != change->values.end()) {
        self->followUPower();
        self->apply(value->second);
    } else if (change->invalidated.count("OnBattery")) {
        self->requestOnBattery();
    }
    return 0;
}

void PowerStateMonitor::upowerOwnerChanged(const std::string& owner) {
    if (!owner.empty()) {
        // UPower is there, (re)started or replaced: its state may differ from what was last heard.
        requestOnBattery();
        return;
    }
    pendingGet_ = sd_bus_slot_unref(pendingGet_);
    // Absent from the start: the power-supply class is followed already.
    if (upowerPresent_) upowerLeft();
}

void PowerStateMonitor::upowerLeft() {
    pendingGet_ = sd_bus_slot_unref(pendingGet_);
    upowerPresent_ = false;
    fallBackToPowerSupplies();
}

void PowerStateMonitor::fallBackToPowerSupplies() {
    watchUevents(true);
    powerSourceDidChange();
}

void PowerStateMonitor::followUPower() {
    upowerPresent_ = true;
    // While UPower speaks, its word counts: uevents wait in their socket unread.
    watchUevents(false);
}

void PowerStateMonitor::watchUevents(bool on) {
    if (!on) {
        if (ueventRead_) ueventRead_->setEnabled(false);
        return;
    }
    if (!startUevents()) HeltorLog::power().error("failed to create power-source notification run loop source");
}

void PowerStateMonitor::requestOnBattery() {
    // A newer request replaces one still on its way.
    pendingGet_ = sd_bus_slot_unref(pendingGet_);
    sd_bus_call_method_async(bus_, &pendingGet_, kUPowerName, kUPowerPath, kPropertiesInterface, "Get",
                             &PowerStateMonitor::onOnBatteryReply, this, "ss", kUPowerInterface, "OnBattery");
    if (busDispatcher_) busDispatcher_->schedule();
}

int PowerStateMonitor::onOnBatteryReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<PowerStateMonitor*>(userdata);
    self->pendingGet_ = sd_bus_slot_unref(self->pendingGet_);
    if (sd_bus_message_is_method_error(m, nullptr)) return 0;
    int b = 0;
    if (sd_bus_message_read(m, "v", "b", &b) < 0) return 0;
    self->followUPower();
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
    ueventRead_->setEnabled(true);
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
