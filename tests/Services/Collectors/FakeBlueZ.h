/*
 * Stands in for the BlueZ daemon on a private D-Bus, so that battery scanning can be tested
 * without Bluetooth hardware. The test's calls are handed to the peer as jobs, and sd-bus calls
 * the static handlers through the vtables with a FakeBlueZ or a Device as userdata. An accessory
 * goes from advertise() to a Device object, then through Connect to addLevel(), which exports the
 * battery interfaces a client can read. State shared between the test's thread and the serving
 * thread is guarded by mutex_ or atomic. Signals are emitted with the mutex released, because
 * sd-bus calls the property getters while building them and several of those lock it.
 */
#pragma once
#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/PrivateBus.h"

namespace heltor::testing {

// Used both as the UUID an Accessory advertises by default and as the UUID of its exported GATT
// service object.
inline constexpr const char* kBatteryServiceUUID = "0000180f-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kBatteryLevelUUID = "00002a19-0000-1000-8000-00805f9b34fb";

// BlueZ as the battery scan sees it, on a private bus: one adapter (hci0) with discovery and
// the accessories a test makes appear; Connect brings an accessory's Battery1 level or its
// visible GATT Battery Service, the way BlueZ does once the link is up. Served on the peer's
// thread; every call and signal is counted for the test to check.
class FakeBlueZ {
public:
    // With `present` false no adapter object is exported, but the bus name is still claimed: BlueZ
    // running on a machine without an adapter.
    struct Adapter {
        bool present = true;
        bool powered = true;
        // Whether this is set at construction picks the adapter's vtable, so the property cannot
        // appear or vanish later.
        std::optional<std::string> powerState;  // as BlueZ 5.64 on reports it; absent: older BlueZ
        bool denyDiscovery = false;            // StartDiscovery answers AccessDenied
    };
    // Copied when first advertised; changing the caller's struct afterwards has no effect on the
    // served object.
    struct Accessory {
        std::string address;
        // When absent the object has no Name property at all, which differs from an empty name.
        std::optional<std::string> name;
        std::vector<std::string> uuids{kBatteryServiceUUID};
        std::optional<int> batteryPercentage;        // Battery1 (the battery plugin's form)
        std::optional<std::vector<uint8_t>> gattLevel;  // a visible GATT Battery Level instead
        bool connected = false;                      // already linked (the user's keyboard)
        // Connect answers with org.bluez.Error.Failed; the attempt is counted all the same.
        bool refuseConnect = false;
        bool holdReads = false;                      // ReadValue answers only on releaseReads()
    };

    // `present`: accessories BlueZ knows already when it starts (as if advertised before).
    FakeBlueZ(const std::string& address, Adapter adapter, const std::vector<Accessory>& present = {})
        : peer_(address) {
        // Without a bus connection nothing is exported, and ok() stays false for the test to
        // check.
        if (!peer_.ok()) return;
        adapter_ = adapter;
        sd_bus_slot* slot = nullptr;
        // The object manager answers GetManagedObjects for the tree below "/", and sd-bus needs
        // one above an object before it can emit InterfacesAdded for it.
        sd_bus_add_object_manager(peer_.bus(), &slot, "/");
        // The slot is handed to the peer and not released here, since dropping a slot's last
        // reference withdraws what it registered.
        peer_.keep(slot);
        if (adapter.present) {
            slot = nullptr;
            sd_bus_add_object_vtable(peer_.bus(), &slot, kAdapterPath, "org.bluez.Adapter1",
                                     adapter.powerState ? kAdapterWithState : kAdapterVtable, this);
            peer_.keep(slot);
        }
        for (const auto& a : present) advertise(a);  // at once: the peer does not serve yet
        // The name is claimed after the objects are in place, so a client that sees org.bluez
        // appear finds the adapter and the known accessories already there.
        ok_ = sd_bus_request_name(peer_.bus(), "org.bluez", 0) >= 0;
        peer_.serve();
    }
    ~FakeBlueZ() {
        // Stopping first means no handler can add to heldReads_ or touch a Device while the rest
        // is torn down.
        peer_.stop();
        // Reads still held get no answer; this drops the reference readValue took for each.
        for (auto& [m, value] : heldReads_) sd_bus_message_unref(m);
    }
    FakeBlueZ(const FakeBlueZ&) = delete;
    FakeBlueZ& operator=(const FakeBlueZ&) = delete;
    bool ok() const { return ok_; }
    // Returns once everything BlueZ sent before has been handed on by the bus daemon.
    void waitUntilRouted() { peer_.runAndWait([](sd_bus* bus) { heltor::testing::waitUntilRouted(bus); }); }

    // Object paths do not allow ":", so 01:02 becomes /org/bluez/hci0/dev_01_02. Letter case is
    // kept, so a test must write an address the same way when advertising and when asking for
    // counts.
    static std::string pathOf(const std::string& address) {
        std::string p = std::string(kAdapterPath) + "/dev_" + address;
        for (auto& c : p) {
            if (c == ':') c = '_';
        }
        return p;
    }

    // Bluetooth switched on or off, as the adapter reports it.
    void setPowered(bool powered, std::optional<std::string> powerState = std::nullopt) {
        // The arguments are captured by value because the job may run after this call has
        // returned.
        peer_.run([this, powered, powerState](sd_bus* bus) {
            {
                // The lock ends with this block: emitting the signal calls the powered getter,
                // which locks the same non-recursive mutex and would deadlock.
                std::lock_guard lock(mutex_);
                adapter_.powered = powered;
                // An adapter built without a PowerState stays without one, whatever is passed.
                // Otherwise an omitted text follows from the flag: true gives "on", false gives
                // "off".
                if (adapter_.powerState) adapter_.powerState = powerState ? *powerState : (powered ? "on" : "off");
            }
            // The list of names ends at the first nullptr, so without a PowerState the signal
            // carries Powered alone.
            sd_bus_emit_properties_changed(bus, kAdapterPath, "org.bluez.Adapter1", "Powered",
                                           adapter_.powerState ? "PowerState" : nullptr, nullptr);
        });
    }

    // The accessory's advertisement is seen: a new object the first time, a property update after.
    void advertise(const Accessory& accessory) {
        peer_.run([this, accessory](sd_bus* bus) {
            const std::string path = pathOf(accessory.address);
            std::unique_lock lock(mutex_);
            auto it = devices_.find(path);
            // For a known path the passed accessory is not stored; the first copy stays in force,
            // and a change signal for UUIDs stands for the new sighting.
            if (it != devices_.end()) {
                lock.unlock();
                sd_bus_emit_properties_changed(bus, path.c_str(), "org.bluez.Device1", "UUIDs", nullptr);
                return;
            }
            // Heap-allocated because its address becomes the userdata of the vtables registered
            // for this accessory, so it must not move while they exist.
            auto d = std::make_unique<Device>();
            d->owner = this;
            d->path = path;
            d->accessory = accessory;
            Device* raw = d.get();
            devices_[path] = std::move(d);
            // Released before the signal below, whose property values include Connected, read
            // under this mutex.
            lock.unlock();
            sd_bus_slot* slot = nullptr;
            sd_bus_add_object_vtable(bus, &slot, path.c_str(), "org.bluez.Device1",
                                     accessory.name ? kNamedDevice : kUnnamedDevice, raw);
            // Kept before InterfacesAdded goes out, so the object a client learns about can
            // already answer calls.
            peer_.keep(slot);
            sd_bus_emit_interfaces_added(bus, path.c_str(), "org.bluez.Device1", nullptr);
            // An accessory that is already linked shows its level at once, without a Connect call.
            if (accessory.connected) addLevel(bus, *raw);
        });
    }

    // Answers the reads held back so far.
    void releaseReads() {
        peer_.run([this](sd_bus*) {
            std::vector<std::pair<sd_bus_message*, std::vector<uint8_t>>> held;
            {
                std::lock_guard lock(mutex_);
                // Taking the whole list under the lock lets the replies go out without it and
                // makes sure each held read is answered once.
                held.swap(heldReads_);
            }
            for (auto& [m, value] : held) {
                sd_bus_message* reply = nullptr;
                // `reply` stays null if creating it fails; sd-bus accepts null in the unref below.
                if (sd_bus_message_new_method_return(m, &reply) >= 0 &&
                    sd_bus_message_append_array(reply, 'y', value.data(), value.size()) >= 0) {
                    sd_bus_send(nullptr, reply, nullptr);
                }
                sd_bus_message_unref(reply);
                // Gives back the reference taken when the read was held.
                sd_bus_message_unref(m);
            }
        });
    }

    // Counts attempts, refused ones included, since the handler increments before it decides.
    int connects(const std::string& address) const { return count(connects_, address); }
    int disconnects(const std::string& address) const { return count(disconnects_, address); }
    // Denied requests are counted too.
    int startDiscoveries() const { return startDiscoveries_; }
    int stopDiscoveries() const { return stopDiscoveries_; }
    int heldReads() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(heldReads_.size());
    }
    // The discovery filter last set, written as "key=value" texts.
    std::vector<std::string> filter() const {
        std::lock_guard lock(mutex_);
        return filter_;
    }

private:
    static constexpr const char* kAdapterPath = "/org/bluez/hci0";

    // The userdata behind an accessory's objects; `owner` leads the static handlers back to the
    // shared mutex, counters and held reads.
    struct Device {
        FakeBlueZ* owner = nullptr;
        std::string path;
        Accessory accessory;
        std::atomic<int> percentage{0};
        // Touched by addLevel alone, which runs from an advertise job or from the Connect handler,
        // so it takes no lock.
        bool levelExported = false;
    };

    int count(const std::map<std::string, int>& counts, const std::string& address) const {
        std::lock_guard lock(mutex_);
        // The maps are keyed by object path, not address. find() avoids adding an entry for an
        // accessory that was never called, which counts as 0.
        auto it = counts.find(pathOf(address));
        return it == counts.end() ? 0 : it->second;
    }

    // Exports the accessory's level in the form it has, once.
    void addLevel(sd_bus* bus, Device& d) {
        // Disconnect leaves the battery objects exported, so a second Connect must not register
        // them again or announce them twice.
        if (d.levelExported) return;
        d.levelExported = true;
        sd_bus_slot* slot = nullptr;
        if (d.accessory.batteryPercentage) {
            // Set before the interface is announced, because InterfacesAdded carries the
            // percentage.
            d.percentage = *d.accessory.batteryPercentage;
            sd_bus_add_object_vtable(bus, &slot, d.path.c_str(), "org.bluez.Battery1", kBattery, &d);
            peer_.keep(slot);
            sd_bus_emit_interfaces_added(bus, d.path.c_str(), "org.bluez.Battery1", nullptr);
        }
        if (d.accessory.gattLevel) {
            const std::string service = d.path + "/service000a";
            const std::string characteristic = service + "/char000b";
            // Service and characteristic are both registered before either is announced, so a
            // client reacting to the first signal can already find the second object.
            sd_bus_add_object_vtable(bus, &slot, service.c_str(), "org.bluez.GattService1", kService, &d);
            peer_.keep(slot);
            slot = nullptr;
            sd_bus_add_object_vtable(bus, &slot, characteristic.c_str(), "org.bluez.GattCharacteristic1",
                                     kCharacteristic, &d);
            peer_.keep(slot);
            sd_bus_emit_interfaces_added(bus, service.c_str(), "org.bluez.GattService1", nullptr);
            sd_bus_emit_interfaces_added(bus, characteristic.c_str(), "org.bluez.GattCharacteristic1", nullptr);
        }
    }

    static FakeBlueZ* self(void* userdata) { return static_cast<FakeBlueZ*>(userdata); }
    static Device* device(void* userdata) { return static_cast<Device*>(userdata); }

    static int powered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                       sd_bus_error*) {
        std::lock_guard lock(self(userdata)->mutex_);
        // sd-bus reads a "b" argument as an int, hence the 1 or 0.
        return sd_bus_message_append(reply, "b", self(userdata)->adapter_.powered ? 1 : 0);
    }
    static int powerState(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                          sd_bus_error*) {
        std::lock_guard lock(self(userdata)->mutex_);
        return sd_bus_message_append(reply, "s", self(userdata)->adapter_.powerState.value_or("off").c_str());
    }
    // Turns the a{sv} argument into texts: UUIDs with the strings a and b becomes "UUIDs=a,b", and
    // a true boolean becomes "key=true". Array elements are joined by commas in the order sent.
    static int setDiscoveryFilter(sd_bus_message* m, void* userdata, sd_bus_error*) {
        std::vector<std::string> filter;
        int r = sd_bus_message_enter_container(m, 'a', "{sv}");
        // Entering a dictionary entry returns 0 at the end of the array and a negative value on
        // error; both end the loop.
        while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
            const char* key = nullptr;
            const char* contents = nullptr;
            char type = 0;
            sd_bus_message_read(m, "s", &key);
            // The variant's content signature has to be known before it can be entered, and it
            // also chooses the branch below.
            sd_bus_message_peek_type(m, &type, &contents);
            std::string value;
            sd_bus_message_enter_container(m, 'v', contents);
            if (std::string_view(contents) == "as") {
                char** strv = nullptr;
                sd_bus_message_read_strv(m, &strv);
                // read_strv allocates the array and each string in it, so both levels are freed
                // here.
                for (char** s = strv; s && *s; ++s) {
                    value += std::string(value.empty() ? "" : ",") + *s;
                    free(*s);
                }
                free(strv);
            } else if (std::string_view(contents) == "s") {
                const char* s = nullptr;
                sd_bus_message_read(m, "s", &s);
                value = s;
            } else if (std::string_view(contents) == "b") {
                int b = 0;
                sd_bus_message_read(m, "b", &b);
                value = b ? "true" : "false";
            } else {
                // Other types are skipped so that the containers can be left properly; the key is
                // then recorded with nothing after "=".
                sd_bus_message_skip(m, contents);
            }
            // Two levels to leave: the variant, then the dictionary entry.
            sd_bus_message_exit_container(m);
            sd_bus_message_exit_container(m);
            filter.push_back(std::string(key) + "=" + value);
        }
        {
            std::lock_guard lock(self(userdata)->mutex_);
            // Each call replaces the stored filter as a whole, so an empty dictionary clears it.
            self(userdata)->filter_ = filter;
        }
        return sd_bus_reply_method_return(m, "");
    }
    static int startDiscovery(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        ++self(userdata)->startDiscoveries_;
        // Read without the mutex because denyDiscovery does not change after construction.
        if (self(userdata)->adapter_.denyDiscovery) {
            return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "Rejected send message");
        }
        return sd_bus_reply_method_return(m, "");
    }
    // Answers success even when no discovery was started.
    static int stopDiscovery(sd_bus_message* m, void* userdata, sd_bus_error*) {
        ++self(userdata)->stopDiscoveries_;
        return sd_bus_reply_method_return(m, "");
    }

    static int text(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
                    sd_bus_error*) {
        const Accessory& a = device(userdata)->accessory;
        // Serves both Address and Name. Dereferencing the optional relies on Name being listed in
        // kNamedDevice alone, which is chosen when a name exists.
        return sd_bus_message_append(reply, "s", std::string_view(property) == "Name" ? a.name->c_str() : a.address.c_str());
    }
    static int uuids(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                     sd_bus_error*) {
        int r = sd_bus_message_open_container(reply, 'a', "s");
        for (const auto& u : device(userdata)->accessory.uuids) {
            // After a first failure the remaining appends are skipped and that error is returned.
            if (r >= 0) r = sd_bus_message_append(reply, "s", u.c_str());
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    static int connected(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                         sd_bus_error*) {
        FakeBlueZ* owner = device(userdata)->owner;
        std::lock_guard lock(owner->mutex_);
        return sd_bus_message_append(reply, "b", device(userdata)->accessory.connected ? 1 : 0);
    }
    // The reply is sent first, then the Connected change, then the battery interfaces. A client
    // therefore sees Connect succeed before any level exists and has to wait for InterfacesAdded
    // or look again.
    static int connect(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        Device& d = *device(userdata);
        FakeBlueZ* owner = d.owner;
        {
            std::lock_guard lock(owner->mutex_);
            ++owner->connects_[d.path];
            // sd-bus turns the error set here into the error reply; the accessory stays
            // unconnected and no level is exported.
            if (d.accessory.refuseConnect) return sd_bus_error_set(error, "org.bluez.Error.Failed", "le-connection-abort-by-local");
            d.accessory.connected = true;
        }
        int r = sd_bus_reply_method_return(m, "");
        sd_bus* bus = sd_bus_message_get_bus(m);
        sd_bus_emit_properties_changed(bus, d.path.c_str(), "org.bluez.Device1", "Connected", nullptr);
        owner->addLevel(bus, d);
        return r;
    }
    static int disconnect(sd_bus_message* m, void* userdata, sd_bus_error*) {
        Device& d = *device(userdata);
        {
            std::lock_guard lock(d.owner->mutex_);
            ++d.owner->disconnects_[d.path];
            d.accessory.connected = false;
        }
        int r = sd_bus_reply_method_return(m, "");
        sd_bus_emit_properties_changed(sd_bus_message_get_bus(m), d.path.c_str(), "org.bluez.Device1", "Connected",
                                       nullptr);
        return r;
    }
    static int percentage(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                          sd_bus_error*) {
        // "y" is a single byte, so a test value of 300 would arrive as 44.
        return sd_bus_message_append(reply, "y", static_cast<uint8_t>(device(userdata)->percentage.load()));
    }
    static int serviceUUID(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "s", kBatteryServiceUUID);
    }
    static int characteristicUUID(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                                  sd_bus_error*) {
        return sd_bus_message_append(reply, "s", kBatteryLevelUUID);
    }
    static int readValue(sd_bus_message* m, void* userdata, sd_bus_error*) {
        Device& d = *device(userdata);
        // The characteristic is exported only for accessories with a gattLevel, so the optional
        // has a value here. The options passed to ReadValue are ignored.
        const std::vector<uint8_t> value = *d.accessory.gattLevel;
        if (d.accessory.holdReads) {
            std::lock_guard lock(d.owner->mutex_);
            // Returning without a reply leaves the caller waiting. The extra reference keeps the
            // message alive until releaseReads() or the destructor.
            d.owner->heldReads_.emplace_back(sd_bus_message_ref(m), value);
            return 1;
        }
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(m, &reply);
        if (r >= 0) r = sd_bus_message_append_array(reply, 'y', value.data(), value.size());
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    // The form without PowerState: a client asking for that property gets an error, as from an
    // older BlueZ. The EMITS_CHANGE flag is what lets setPowered name the property in its signal.
    static constexpr sd_bus_vtable kAdapterVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Powered", "b", &FakeBlueZ::powered, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_METHOD("SetDiscoveryFilter", "a{sv}", "", &FakeBlueZ::setDiscoveryFilter, 0),
        SD_BUS_METHOD("StartDiscovery", "", "", &FakeBlueZ::startDiscovery, 0),
        SD_BUS_METHOD("StopDiscovery", "", "", &FakeBlueZ::stopDiscovery, 0),
        SD_BUS_VTABLE_END};
    static constexpr sd_bus_vtable kAdapterWithState[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Powered", "b", &FakeBlueZ::powered, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("PowerState", "s", &FakeBlueZ::powerState, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_METHOD("SetDiscoveryFilter", "a{sv}", "", &FakeBlueZ::setDiscoveryFilter, 0),
        SD_BUS_METHOD("StartDiscovery", "", "", &FakeBlueZ::startDiscovery, 0),
        SD_BUS_METHOD("StopDiscovery", "", "", &FakeBlueZ::stopDiscovery, 0),
        SD_BUS_VTABLE_END};
// A macro because a vtable is one flat array between its start and end markers; the entries shared
// by both device forms are pasted in, and the user supplies the comma after them.
#define FAKE_BLUEZ_DEVICE_COMMON                                                                        \
    SD_BUS_PROPERTY("Address", "s", &FakeBlueZ::text, 0, SD_BUS_VTABLE_PROPERTY_CONST),                 \
        SD_BUS_PROPERTY("UUIDs", "as", &FakeBlueZ::uuids, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),     \
        SD_BUS_PROPERTY("Connected", "b", &FakeBlueZ::connected, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE), \
        SD_BUS_METHOD("Connect", "", "", &FakeBlueZ::connect, 0),                                       \
        SD_BUS_METHOD("Disconnect", "", "", &FakeBlueZ::disconnect, 0)
    static constexpr sd_bus_vtable kNamedDevice[] = {
        SD_BUS_VTABLE_START(0), FAKE_BLUEZ_DEVICE_COMMON,
        SD_BUS_PROPERTY("Name", "s", &FakeBlueZ::text, 0, SD_BUS_VTABLE_PROPERTY_CONST), SD_BUS_VTABLE_END};
    static constexpr sd_bus_vtable kUnnamedDevice[] = {SD_BUS_VTABLE_START(0), FAKE_BLUEZ_DEVICE_COMMON,
                                                       SD_BUS_VTABLE_END};
#undef FAKE_BLUEZ_DEVICE_COMMON
    static constexpr sd_bus_vtable kBattery[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Percentage", "y", &FakeBlueZ::percentage, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_VTABLE_END};
    static constexpr sd_bus_vtable kService[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_PROPERTY("UUID", "s", &FakeBlueZ::serviceUUID, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END};
    static constexpr sd_bus_vtable kCharacteristic[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("UUID", "s", &FakeBlueZ::characteristicUUID, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("ReadValue", "a{sv}", "ay", &FakeBlueZ::readValue, 0), SD_BUS_VTABLE_END};

    // Stays false until the bus name is owned.
    bool ok_ = false;
    // Mutable so that the const counters and filter() can lock it from the test's thread.
    mutable std::mutex mutex_;
    Adapter adapter_;
    // Entries are not erased during the object's life, which keeps the Device pointers held by the
    // vtables valid.
    std::map<std::string, std::unique_ptr<Device>> devices_;
    std::map<std::string, int> connects_;
    std::map<std::string, int> disconnects_;
    std::atomic<int> startDiscoveries_{0};
    std::atomic<int> stopDiscoveries_{0};
    std::vector<std::string> filter_;
    // Each message here carries one reference that must be dropped exactly once.
    std::vector<std::pair<sd_bus_message*, std::vector<uint8_t>>> heldReads_;
    // Last, so that its serving thread stops before anything it serves is gone.
    BusPeer peer_;
};

}  // namespace heltor::testing
