#pragma once
#include <systemd/sd-bus.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/PrivateBus.h"

namespace heltor::testing {

// A desktop's tray on a private session bus: it owns org.kde.StatusNotifierWatcher, says whether
// a host shows the items, and records the items that register. stop() and start() stand for the
// panel quitting and starting again. Served on a thread of its own.
class FakeTrayHost {
public:
    // Called on the serving thread with each item that registers.
    using Listener = std::function<void(const std::string& item)>;

    explicit FakeTrayHost(const std::string& address, bool hostRegistered = true, Listener onRegistered = {})
        : peer_(address), hostRegistered_(hostRegistered), onRegistered_(std::move(onRegistered)) {
        if (!peer_.ok()) return;
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_object_vtable(peer_.bus(), &slot, kPath, kInterface, kVtable, this) < 0) return;
        peer_.keep(slot);
        ok_ = sd_bus_request_name(peer_.bus(), kInterface, 0) >= 0;
        peer_.serve();
    }
    ~FakeTrayHost() { peer_.stop(); }
    FakeTrayHost(const FakeTrayHost&) = delete;
    FakeTrayHost& operator=(const FakeTrayHost&) = delete;
    bool ok() const { return ok_; }

    // Every registration since the start, in order; an item that registers again counts again.
    std::vector<std::string> registrations() const {
        std::lock_guard lock(mutex_);
        return registrations_;
    }
    size_t registrationCount() const {
        std::lock_guard lock(mutex_);
        return registrations_.size();
    }

    // The panel quits: the watcher's name goes, and with it the items it knew.
    void stop() {
        peer_.runAndWait([this](sd_bus* bus) {
            sd_bus_release_name(bus, kInterface);
            std::lock_guard lock(mutex_);
            items_.clear();
        });
    }
    // The panel starts again: the name comes back, with its host.
    void start() {
        peer_.runAndWait([this](sd_bus* bus) {
            sd_bus_request_name(bus, kInterface, 0);
            if (hostRegistered_) sd_bus_emit_signal(bus, kPath, kInterface, "StatusNotifierHostRegistered", "");
        });
    }
    // A host comes or goes while the watcher runs.
    void setHostRegistered(bool registered) {
        peer_.runAndWait([this, registered](sd_bus* bus) {
            hostRegistered_ = registered;
            sd_bus_emit_signal(bus, kPath, kInterface,
                               registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", "");
        });
    }

private:
    static constexpr const char* kInterface = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kPath = "/StatusNotifierWatcher";

    static int registerItem(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FakeTrayHost*>(userdata);
        const char* service = nullptr;
        const int r = sd_bus_message_read(m, "s", &service);
        if (r < 0) return r;
        // An object path names an item of the caller's own connection.
        const char* sender = sd_bus_message_get_sender(m);
        const std::string item =
            service[0] == '/' ? std::string(sender ? sender : "") + service : std::string(service);
        {
            std::lock_guard lock(self->mutex_);
            self->items_.push_back(item);
            self->registrations_.push_back(item);
        }
        if (self->onRegistered_) self->onRegistered_(item);
        sd_bus_emit_signal(sd_bus_message_get_bus(m), kPath, kInterface, "StatusNotifierItemRegistered", "s",
                           item.c_str());
        return sd_bus_reply_method_return(m, "");
    }
    static int registerHost(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }
    static int items(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                     sd_bus_error*) {
        auto* self = static_cast<FakeTrayHost*>(userdata);
        std::vector<std::string> copy;
        {
            std::lock_guard lock(self->mutex_);
            copy = self->items_;
        }
        int r = sd_bus_message_open_container(reply, 'a', "s");
        for (const auto& item : copy) {
            if (r >= 0) r = sd_bus_message_append(reply, "s", item.c_str());
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    static int hostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                              sd_bus_error*) {
        return sd_bus_message_append(reply, "b", static_cast<FakeTrayHost*>(userdata)->hostRegistered_ ? 1 : 0);
    }
    static int protocolVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                               sd_bus_error*) {
        return sd_bus_message_append(reply, "i", 0);
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", &FakeTrayHost::registerItem, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", &FakeTrayHost::registerHost, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", &FakeTrayHost::items, 0, 0),
        SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", &FakeTrayHost::hostRegistered, 0, 0),
        SD_BUS_PROPERTY("ProtocolVersion", "i", &FakeTrayHost::protocolVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
        SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
        SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
        SD_BUS_SIGNAL("StatusNotifierHostUnregistered", "", 0),
        SD_BUS_VTABLE_END};

    BusPeer peer_;
    bool ok_ = false;
    bool hostRegistered_;  // touched on the serving thread once serving
    Listener onRegistered_;
    mutable std::mutex mutex_;
    std::vector<std::string> items_;
    std::vector<std::string> registrations_;
};

}  // namespace heltor::testing
