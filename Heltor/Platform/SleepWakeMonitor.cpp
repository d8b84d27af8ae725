#include "Heltor/Platform/SleepWakeMonitor.h"

#include <cstring>

#include "Heltor/Platform/SystemBus.h"
#include "Shared/HeltorLog.h"

namespace heltor {

namespace {

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

const char* senderOf(sd_bus_message* m) {
    const char* sender = sd_bus_message_get_sender(m);
    return sender ? sender : "";
}

}  // namespace

SleepWakeMonitor::SleepWakeMonitor(std::optional<std::string> busAddress, QObject* parent) : QObject(parent) {
    if (openSystemBus(busAddress, &bus_) < 0) {
        HeltorLog::power().debug("no system bus: sleep and wake are not followed");
        return;
    }
    // Nothing here waits for the bus: the matches and the owner query are sent together and the
    // bus daemon handles them in order, so once the owner's answer is in, both matches are too.
    int r = sd_bus_match_signal_async(bus_, &sleepSlot_, kLogindName, "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "PrepareForSleep",
                                      &SleepWakeMonitor::onPrepareForSleep, nullptr, this);
    if (r >= 0) {
        r = sd_bus_add_match_async(bus_, &ownerSlot_,
                                   "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                   "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                                   "arg0='org.freedesktop.login1'",
                                   &SleepWakeMonitor::onNameOwnerChanged, nullptr, this);
    }
    if (r >= 0) {
        r = sd_bus_call_method_async(bus_, &ownerCallSlot_, kBusName, kBusPath, kBusName, "GetNameOwner",
                                     &SleepWakeMonitor::onOwnerReply, this, "s", kLogindName);
    }
    if (r < 0) {
        HeltorLog::power().debug("cannot subscribe to logind: sleep and wake are not followed");
        close();
        return;
    }
    dispatcher_ = new BusDispatcher(bus_, [this] { close(); }, this);
}

SleepWakeMonitor::~SleepWakeMonitor() { close(); }

std::string SleepWakeMonitor::uniqueName() const {
    const char* name = nullptr;
    if (!bus_ || sd_bus_get_unique_name(bus_, &name) < 0 || !name) return {};
    return name;
}

void SleepWakeMonitor::close() {
    if (dispatcher_) dispatcher_->deleteLater();
    dispatcher_ = nullptr;
    sleepSlot_ = sd_bus_slot_unref(sleepSlot_);
    ownerSlot_ = sd_bus_slot_unref(ownerSlot_);
    ownerCallSlot_ = sd_bus_slot_unref(ownerCallSlot_);
    if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
    owner_.clear();
}

int SleepWakeMonitor::onPrepareForSleep(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SleepWakeMonitor*>(userdata);
    // The bus filters broadcasts by the well-known name, but a signal sent straight to this
    // connection reaches it from anyone: only logind's own unique name counts.
    if (self->owner_.empty() || self->owner_ != senderOf(m)) return 0;
    int start = 0;
    if (sd_bus_message_read(m, "b", &start) < 0) return 0;
    if (start) {
        emit self->willSleep();
    } else {
        emit self->didWake();
    }
    return 0;
}

int SleepWakeMonitor::onNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SleepWakeMonitor*>(userdata);
    // The bus daemon is the only sender that may use its own name.
    if (std::strcmp(senderOf(m), kBusName) != 0) return 0;
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0 || !name) return 0;
    if (std::strcmp(name, kLogindName) != 0) return 0;
    self->owner_ = newOwner ? newOwner : "";
    return 0;
}

int SleepWakeMonitor::onOwnerReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SleepWakeMonitor*>(userdata);
    if (sd_bus_message_is_method_error(m, nullptr)) return 0;  // nobody owns the name yet
    const char* owner = nullptr;
    if (sd_bus_message_read(m, "s", &owner) < 0 || !owner) return 0;
    self->owner_ = owner;
    return 0;
}

}  // namespace heltor
