#pragma once
#include <systemd/sd-bus.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/PrivateBus.h"

namespace heltor::testing {

// AT-SPI's status on a private bus, as a desktop's accessibility bus launcher serves it:
// org.a11y.Bus at /org/a11y/bus with the org.a11y.Status properties IsEnabled and
// ScreenReaderEnabled, served on a thread of its own. A change emits PropertiesChanged with the
// new value, or (invalidating) without it, as services may.
class FakeA11yStatus {
public:
    FakeA11yStatus(const std::string& address, bool screenReader, bool enabled = false, bool ownsName = true)
        : peer_(address), screenReader_(screenReader), enabled_(enabled) {
        if (!peer_.ok()) return;
        sd_bus_slot* slot = nullptr;
        sd_bus_add_object_vtable(peer_.bus(), &slot, "/org/a11y/bus", "org.a11y.Status", kVtable, this);
        peer_.keep(slot);
        owns_ = !ownsName || sd_bus_request_name(peer_.bus(), "org.a11y.Bus", 0) >= 0;
        peer_.serve();
    }
    bool ok() const { return peer_.ok() && owns_; }

    void setScreenReader(bool on, bool invalidating = false) { set(screenReader_, "ScreenReaderEnabled", on, invalidating); }
    void setEnabled(bool on) { set(enabled_, "IsEnabled", on, false); }
    void releaseName() {
        peer_.runAndWait([](sd_bus* bus) {
            sd_bus_release_name(bus, "org.a11y.Bus");
            heltor::testing::waitUntilRouted(bus);
        });
    }
    void requestName() {
        peer_.runAndWait([](sd_bus* bus) {
            sd_bus_request_name(bus, "org.a11y.Bus", 0);
            heltor::testing::waitUntilRouted(bus);
        });
    }
    // The unique names of the bus's other clients, but the name's owner.
    std::vector<std::string> otherClients() {
        std::vector<std::string> clients;
        peer_.runAndWait([&](sd_bus* bus) { clients = heltor::testing::otherClients(bus, {"org.a11y.Bus"}); });
        return clients;
    }
    // Sends a change of ScreenReaderEnabled from this connection straight to `destination`,
    // whether it owns the name or not (an impostor's, when it does not).
    void sendChangeTo(const std::string& destination, bool on) {
        peer_.runAndWait([&](sd_bus* bus) {
            sendPropertyChange(bus, destination, "/org/a11y/bus", "org.a11y.Status", "ScreenReaderEnabled", on);
            heltor::testing::waitUntilRouted(bus);
        });
    }

private:
    void set(std::atomic<bool>& flag, const char* name, bool on, bool invalidating) {
        peer_.runAndWait([&](sd_bus* bus) {
            flag = on;
            if (invalidating) {
                sd_bus_message* m = nullptr;
                sd_bus_message_new_signal(bus, &m, "/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged");
                sd_bus_message_append(m, "sa{sv}as", "org.a11y.Status", 0, 1, name);
                sd_bus_send(bus, m, nullptr);
                sd_bus_message_unref(m);
            } else {
                sd_bus_emit_properties_changed(bus, "/org/a11y/bus", "org.a11y.Status", name, nullptr);
            }
            heltor::testing::waitUntilRouted(bus);
        });
    }
    static int get(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
                   sd_bus_error*) {
        auto* self = static_cast<FakeA11yStatus*>(userdata);
        const bool on = std::string(property) == "IsEnabled" ? self->enabled_.load() : self->screenReader_.load();
        return sd_bus_message_append(reply, "b", on ? 1 : 0);
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("IsEnabled", "b", &FakeA11yStatus::get, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("ScreenReaderEnabled", "b", &FakeA11yStatus::get, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_VTABLE_END};

    BusPeer peer_;
    std::atomic<bool> screenReader_;
    std::atomic<bool> enabled_;
    bool owns_ = false;
};

}  // namespace heltor::testing
