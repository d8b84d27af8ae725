/*
 * Keeps a mirror of BlueZ's D-Bus objects and uses it to find nearby accessories and read their
 * battery levels. scan() opens the system bus; after that, BlueZ's object list and signals fill
 * objects_, and updateState() derives the Bluetooth state from them and starts a scan once it is
 * powered on. During a scan, discovered() turns a device into a pending entry and connects it if
 * needed, advance() finds a level, and valueUpdated() publishes it and releases the link. Replies
 * arrive asynchronously, so generation_ marks the scan and a token marks the pending entry they
 * belong to.
 */
#include "Heltor/Services/Collectors/BluetoothBatteryMonitor.h"

#include <QString>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <string_view>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/BusNameWatcher.h"
#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Platform/SystemBus.h"
#include "Shared/NameOrder.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

constexpr const char* kBlueZ = "org.bluez";
constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kBattery = "org.bluez.Battery1";
constexpr const char* kGattService = "org.bluez.GattService1";
constexpr const char* kGattCharacteristic = "org.bluez.GattCharacteristic1";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";

// The standard Battery Service and its Battery Level characteristic, as BlueZ writes them.
constexpr std::string_view kBatteryService = "0000180f-0000-1000-8000-00805f9b34fb";
constexpr std::string_view kBatteryLevel = "00002a19-0000-1000-8000-00805f9b34fb";

// Short requests to BlueZ; a connection gets as long as a scan lasts.
constexpr uint64_t kCallTimeoutUsec = 5'000'000;
// In microseconds, so 15 s here against 5 s for the other requests.
constexpr uint64_t kConnectTimeoutUsec = 15'000'000;

constexpr const char* kInitialStatus = "Scan for nearby accessories that expose the Bluetooth Battery Service.";
constexpr const char* kWaitingForAccess = "Waiting for Bluetooth access\u2026";
constexpr const char* kScanning = "Scanning for accessories with the standard Battery Service\u2026";
constexpr const char* kNothingFound =
    "No supported battery service found nearby. Many Bluetooth devices don\u2019t publish a readable battery level.";
constexpr const char* kNothingUpdated = "No nearby accessory reported a standard battery level.";
constexpr const char* kUnnamed = "Bluetooth accessory";

// Ids of accessories are name-based UUIDs of their addresses in this namespace.
const QUuid kPeripheralNamespace("{d3966c94-ca3f-4f39-b2f3-975dac76c7da}");

// The plural depends on n alone: ("Found", 1) gives "Found 1 accessory battery level." and
// ("Updated", 2) gives "Updated 2 accessory battery levels."
std::string levelsText(const char* verb, std::size_t n) {
    return std::string(verb) + " " + std::to_string(n) + " accessory battery level" + (n == 1 ? "" : "s") + ".";
}

// Letter case is ignored, so "0000180F-..." equals "0000180f-...". Each character goes through
// unsigned char because std::tolower is undefined for negative values.
bool sameUUID(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// True for descendants at any depth, not for the parent itself. The slash check keeps siblings
// with a common prefix apart: "/org/bluez/hci0/dev_A" is under "/org/bluez/hci0",
// "/org/bluez/hci01/dev_A" is not. An empty parent matches nothing, so no device counts as long as
// no adapter is known.
bool isUnder(const std::string& path, const std::string& parent) {
    return !parent.empty() && path.size() > parent.size() + 1 && path.compare(0, parent.size(), parent) == 0 &&
           path[parent.size()] == '/';
}

// A missing name and one that is blank after trimming both give the generic name: "  Mouse "
// becomes "Mouse", "   " becomes "Bluetooth accessory".
std::string displayName(const std::optional<std::string>& name) {
    if (!name) return kUnnamed;
    const QString trimmed = QString::fromStdString(toValidUTF8(*name)).trimmed();
    return trimmed.isEmpty() ? std::string(kUnnamed) : trimmed.toStdString();
}

// Reads one variant holding `signature` with `read`; any other variant is skipped.
template <class Read>
int readVariant(sd_bus_message* m, const char* signature, Read read) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0) return r;
    // A property of an unexpected type is stepped over, not treated as an error. The caller's
    // output keeps its old value and the rest of the message can still be read.
    if (type != 'v' || !contents || std::strcmp(contents, signature) != 0) return sd_bus_message_skip(m, "v");
    if ((r = sd_bus_message_enter_container(m, 'v', signature)) < 0) return r;
    if ((r = read()) < 0) return r;
    return sd_bus_message_exit_container(m);
}

int readBool(sd_bus_message* m, std::optional<bool>& out) {
    return readVariant(m, "b", [&] {
        // sd-bus writes a "b" value into an int, so a bool must not be passed here.
        int b = 0;
        const int r = sd_bus_message_read(m, "b", &b);
        if (r >= 0) out = b != 0;
        return r;
    });
}

int readText(sd_bus_message* m, std::optional<std::string>& out) {
    return readVariant(m, "s", [&] {
        const char* s = nullptr;
        const int r = sd_bus_message_read(m, "s", &s);
        // The pointer refers to memory inside the message; the assignment copies the text so that
        // it outlives the message.
        if (r >= 0 && s) out = s;
        return r;
    });
}

int readTexts(sd_bus_message* m, std::vector<std::string>& out) {
    return readVariant(m, "as", [&] {
        int r = sd_bus_message_enter_container(m, 'a', "s");
        if (r < 0) return r;
        // Cleared only once the array is open, so a variant of another type leaves the earlier
        // list in place. From here on the new list replaces the old one and is not merged with it.
        out.clear();
        const char* s = nullptr;
        while ((r = sd_bus_message_read(m, "s", &s)) > 0) out.emplace_back(s ? s : "");
        if (r < 0) return r;
        return sd_bus_message_exit_container(m);
    });
}

int readByte(sd_bus_message* m, std::optional<int>& out) {
    return readVariant(m, "y", [&] {
        uint8_t y = 0;
        const int r = sd_bus_message_read(m, "y", &y);
        if (r >= 0) out = y;
        return r;
    });
}

// The BlueZ interfaces the mirror keeps. Everything else, a null name included, maps to other and
// is skipped or ignored by the callers.
enum class Interface { adapter, device, battery, service, characteristic, other };

Interface interfaceOf(const char* name) {
    if (!name) return Interface::other;
    if (std::strcmp(name, kAdapter) == 0) return Interface::adapter;
    if (std::strcmp(name, kDevice) == 0) return Interface::device;
    if (std::strcmp(name, kBattery) == 0) return Interface::battery;
    if (std::strcmp(name, kGattService) == 0) return Interface::service;
    if (std::strcmp(name, kGattCharacteristic) == 0) return Interface::characteristic;
    return Interface::other;
}

}  // namespace

// Reading BlueZ's messages into the object mirror; kept apart from the class for brevity.
struct BlueZMessages {
    // Merges one a{sv} property map into `o`. Properties that the message doesn't carry keep their
    // value, so the same code serves a full listing and a PropertiesChanged signal with a single
    // entry. A negative return means that `o` may be half updated; the signal handlers therefore
    // pass a copy.
    template <class BusObject>
    static int readProperties(sd_bus_message* m, Interface interface, BusObject& o) {
        // Services and characteristics get no flag of their own: for them a filled serviceUUID or
        // characteristicUUID marks the interface as present.
        switch (interface) {
            case Interface::adapter: o.isAdapter = true; break;
            case Interface::device: o.isDevice = true; break;
            case Interface::battery: o.isBattery = true; break;
            default: break;
        }
        int r = sd_bus_message_enter_container(m, 'a', "{sv}");
        if (r < 0) return r;
        // Entering returns 1 for a further entry, 0 at the end of the array and a negative value
        // on error, which is why r is checked once more after the loop.
        while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
            const char* key = nullptr;
            if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
            const std::string_view k = key ? key : "";
            if (interface == Interface::adapter && k == "Powered") {
                r = readBool(m, o.powered);
            } else if (interface == Interface::adapter && k == "PowerState") {
                r = readText(m, o.powerState);
            } else if (interface == Interface::device && k == "Address") {
                // Read through a temporary because the field is a plain string: a variant of the
                // wrong type leaves the known address alone. Connected is handled the same way
                // below.
                std::optional<std::string> address;
                r = readText(m, address);
                if (address) o.address = *address;
            } else if (interface == Interface::device && k == "Name") {
                r = readText(m, o.name);
            } else if (interface == Interface::device && k == "UUIDs") {
                r = readTexts(m, o.uuids);
            } else if (interface == Interface::device && k == "Connected") {
                std::optional<bool> connected;
                r = readBool(m, connected);
                if (connected) o.connected = *connected;
            } else if (interface == Interface::battery && k == "Percentage") {
                r = readByte(m, o.percentage);
            } else if (interface == Interface::service && k == "UUID") {
                r = readText(m, o.serviceUUID);
            } else if (interface == Interface::characteristic && k == "UUID") {
                r = readText(m, o.characteristicUUID);
            } else {
                // The value has to be consumed even when nobody wants it, otherwise leaving the
                // dictionary entry fails.
                r = sd_bus_message_skip(m, "v");
            }
            if (r < 0) return r;
            if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        }
        if (r < 0) return r;
        return sd_bus_message_exit_container(m);
    }

    // a{sa{sv}}: the interfaces of one object with their properties. Reports which were seen.
    template <class BusObject>
    static int readInterfaces(sd_bus_message* m, BusObject& o, std::vector<Interface>* seen) {
        int r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}");
        if (r < 0) return r;
        while ((r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
            const char* name = nullptr;
            if ((r = sd_bus_message_read(m, "s", &name)) < 0) return r;
            const Interface interface = interfaceOf(name);
            r = interface == Interface::other ? sd_bus_message_skip(m, "a{sv}") : readProperties(m, interface, o);
            if (r < 0) return r;
            // Noted only after the properties were read without error; `seen` may be null when the
            // caller has no use for the list.
            if (seen && interface != Interface::other) seen->push_back(interface);
            if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        }
        if (r < 0) return r;
        return sd_bus_message_exit_container(m);
    }
};

BluetoothBatteryMonitor::BluetoothBatteryMonitor(QObject* parent) : BluetoothBatteryMonitor(Sources{}, parent) {}

BluetoothBatteryMonitor::BluetoothBatteryMonitor(Sources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), status_(kInitialStatus) {}

// The order matters: dropPeripherals() needs the open bus to queue its Disconnect messages, and
// closeCentral() flushes them before it closes the connection.
BluetoothBatteryMonitor::~BluetoothBatteryMonitor() {
    // Accessories this scan connected are let go; BlueZ ends our discovery with the connection.
    dropPeripherals();
    closeCentral();
}

// The address is put in upper case first, so "aa:bb" and "AA:BB" yield the same id. The id depends
// on the address alone and therefore stays the same from scan to scan.
QUuid BluetoothBatteryMonitor::peripheralId(const std::string& address) {
    return QUuid::createUuidV5(kPeripheralNamespace, QString::fromStdString(address).toUpper());
}

// Like the two setters below, emits its signal only on a real change, and only after the new value
// is stored, so a slot that reads the property sees the new one.
void BluetoothBatteryMonitor::setDevices(std::vector<BluetoothBatteryDevice> devices) {
    if (devices == devices_) return;
    devices_ = std::move(devices);
    emit devicesChanged();
}

void BluetoothBatteryMonitor::setStatus(std::string status) {
    if (status == status_) return;
    status_ = std::move(status);
    emit statusChanged();
}

void BluetoothBatteryMonitor::setIsScanning(bool scanning) {
    if (scanning == isScanning_) return;
    isScanning_ = scanning;
    emit isScanningChanged();
}

// Waiting means that the bus is open but the state is still to settle. Without a bus nothing is on
// its way, so the answer is false.
bool BluetoothBatteryMonitor::isWaiting() const {
    return bus_ && (state_ == State::notReported || state_ == State::unknown || state_ == State::resetting);
}

// The first call merely opens the bus; the scan itself starts from updateState() once BlueZ's
// objects are in and the adapter is on. With the bus open, a call restarts the scan at once if
// Bluetooth is on and otherwise changes nothing.
void BluetoothBatteryMonitor::scan() {
    if (bus_) {
        beginScanIfReady();
        return;
    }
    setStatus(kWaitingForAccess);
    if (!openCentral()) {
        state_ = State::unavailable;
        setStatus("Bluetooth status is unavailable.");
    }
}

// Opens the bus, subscribes to BlueZ's three signals and starts watching its name. The matches are
// placed before start(), so they are in force when the owner becomes known and the object list is
// requested. Any failure undoes everything through closeCentral(), leaving bus_ null so that the
// next scan() can try again.
bool BluetoothBatteryMonitor::openCentral() {
    if (openSystemBus(sources_.busAddress, &bus_) < 0) return false;
    // Signals count only from BlueZ's current owner (a signal can also be sent to us directly,
    // past any match); the watcher also tells when BlueZ comes, goes or restarts.
    bluez_ = std::make_unique<BusNameWatcher>(bus_, kBlueZ,
                                              [this](const std::string& owner) { bluezOwnerChanged(owner); });
    int r = 0;
    for (const auto& [interface, member] : {std::pair{kObjectManager, "InterfacesAdded"},
                                            std::pair{kObjectManager, "InterfacesRemoved"},
                                            std::pair{kProperties, "PropertiesChanged"}}) {
        // After the first failure the remaining matches are skipped and r keeps the error for the
        // check below.
        if (r >= 0) r = bluez_->matchSignal(nullptr, interface, member, &BluetoothBatteryMonitor::onSignal, this);
    }
    if (r >= 0) r = bluez_->start();
    if (r < 0) {
        closeCentral();
        return false;
    }
    dispatcher_ = new BusDispatcher(bus_, [this] { centralLost(); }, this);
    return true;
}

void BluetoothBatteryMonitor::closeCentral() {
    // Releasing a slot cancels its outstanding call, so onReply() can't run later with a pointer
    // to a Call that is gone. Slots, watcher and dispatcher all go before the bus they work on.
    for (auto& [raw, c] : calls_) sd_bus_slot_unref(c->slot);
    calls_.clear();
    bluez_.reset();
    // Never called from inside the dispatcher: only from the destructor and from its own
    // disconnection notice, which comes from the event loop.
    delete dispatcher_;
    dispatcher_ = nullptr;
    // Flushing sends what is still queued, such as the Disconnect messages from the destructor.
    // The function returns null, which marks the bus as closed for every `if (bus_)` test.
    if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
    bluezOwner_.clear();
    objects_.clear();
    adapter_.clear();
    accessDenied_ = false;
    discoveryRequested_ = false;
}

void BluetoothBatteryMonitor::centralLost() {
    // The bus itself went away: everything learnt from it is void; the next scan() starts over.
    peripherals_.clear();
    ++generation_;
    setIsScanning(false);
    closeCentral();
    state_ = State::unavailable;
    setStatus("Bluetooth status is unavailable.");
}

// Builds a method call to BlueZ and hands it to callAsync(). `append` may be null for calls
// without arguments. `done` gets the reply, error replies included, so each handler has to check
// for an error itself.
void BluetoothBatteryMonitor::call(const std::string& path, const char* interface, const char* method,
                                   const std::function<int(sd_bus_message*)>& append,
                                   std::function<void(sd_bus_message*)> done, uint64_t timeoutUsec) {
    if (!bus_) return;
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &m, kBlueZ, path.c_str(), interface, method);
    if (r >= 0 && append) r = append(m);
    if (r >= 0) callAsync(m, std::move(done), timeoutUsec);
    // Drops this function's own reference; a call in flight holds one of its own. Null is
    // accepted, which covers a message that could not be created.
    sd_bus_message_unref(m);
}

void BluetoothBatteryMonitor::callAsync(sd_bus_message* m, std::function<void(sd_bus_message*)> done,
                                        uint64_t timeoutUsec) {
    // The Call lives on the heap and is owned by calls_, with its address as the key. sd-bus gets
    // that same address as userdata, so it must not move until the reply is in or the slot is
    // released.
    auto c = std::make_unique<Call>();
    c->self = this;
    c->done = std::move(done);
    if (sd_bus_call_async(bus_, &c->slot, m, &BluetoothBatteryMonitor::onReply, c.get(), timeoutUsec) < 0) return;
    Call* key = c.get();
    calls_.emplace(key, std::move(c));
    if (dispatcher_) dispatcher_->schedule();
}

// For requests whose outcome doesn't matter, such as Disconnect and StopDiscovery. With no BlueZ
// on the bus nothing is sent.
void BluetoothBatteryMonitor::send(const std::string& path, const char* interface, const char* method) {
    if (!bus_ || bluezOwner_.empty()) return;
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus_, &m, kBlueZ, path.c_str(), interface, method) >= 0) {
        sd_bus_call_async(bus_, nullptr, m, nullptr, nullptr, kCallTimeoutUsec);  // no answer awaited
    }
    sd_bus_message_unref(m);
    if (dispatcher_) dispatcher_->schedule();
}

int BluetoothBatteryMonitor::onReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* c = static_cast<Call*>(userdata);
    BluetoothBatteryMonitor* self = c->self;
    // Moved out first because erasing the entry destroys the Call together with its function. The
    // handler runs last, when calls_ no longer holds this call, and so is free to start new calls.
    auto done = std::move(c->done);
    sd_bus_slot_unref(c->slot);
    self->calls_.erase(c);
    if (done) done(m);
    return 0;
}

// Only a refusal of access changes the state; other errors are left to the caller. The resulting
// updateState() can end the scan and clear peripherals_, so iterators into that map are not valid
// after this call.
void BluetoothBatteryMonitor::noteError(sd_bus_message* reply) {
    if (!sd_bus_message_is_method_error(reply, kAccessDenied)) return;
    accessDenied_ = true;
    updateState();
}

// Fetches all of BlueZ's objects in one go and replaces the mirror with them. The owner is
// captured by value to tell an answer of the present BlueZ from one of its predecessor.
void BluetoothBatteryMonitor::requestObjects() {
    const std::string owner = bluezOwner_;
    call("/", kObjectManager, "GetManagedObjects", nullptr,
         [this, owner](sd_bus_message* reply) {
             if (owner != bluezOwner_) return;  // BlueZ restarted meanwhile; a new request is out
             if (sd_bus_message_is_method_error(reply, nullptr)) {
                 if (sd_bus_message_is_method_error(reply, kAccessDenied)) {
                     accessDenied_ = true;
                 } else {
                     // With the owner empty, handleSignal() and send() do nothing until the
                     // watcher reports an owner again.
                     bluezOwner_.clear();  // not answering as BlueZ does: count it as absent
                 }
                 updateState();
                 return;
             }
             std::map<std::string, BusObject> objects;
             int r = sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}");
             while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}")) > 0) {
                 const char* path = nullptr;
                 if ((r = sd_bus_message_read(reply, "o", &path)) < 0) break;
                 BusObject o;
                 if ((r = BlueZMessages::readInterfaces(reply, o, nullptr)) < 0) break;
                 // Objects with none of the tracked interfaces are left out, so each entry of
                 // objects_ stands for something the scan can use.
                 if (o.isAdapter || o.isDevice || o.isBattery || o.serviceUUID || o.characteristicUUID) {
                     objects[path] = std::move(o);
                 }
                 r = sd_bus_message_exit_container(reply);
             }
             objects_ = std::move(objects);
             updateState();
         },
         kCallTimeoutUsec);
}

// An empty `owner` means that BlueZ is gone. A new owner starts from nothing: old links and
// objects are dropped without messages, the state goes back to notReported and the object list is
// requested anew.
void BluetoothBatteryMonitor::bluezOwnerChanged(const std::string& owner) {
    // BlueZ came, went or was replaced: what it told before no longer holds, links included.
    peripherals_.clear();
    objects_.clear();
    accessDenied_ = false;
    bluezOwner_ = owner;
    if (bluezOwner_.empty()) {
        updateState();
        return;
    }
    // A new BlueZ knows nothing of a scan in progress: end it; its state starts a new one.
    discoveryRequested_ = false;
    endScanForState();
    // Resetting the state and the adapter makes the next updateState() see a change even if the
    // same adapter comes back powered on. Without it no new scan would start after a restart of
    // BlueZ.
    state_ = State::notReported;
    adapter_.clear();
    requestObjects();
}

int BluetoothBatteryMonitor::onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    static_cast<BluetoothBatteryMonitor*>(userdata)->handleSignal(m);
    return 0;
}

void BluetoothBatteryMonitor::handleSignal(sd_bus_message* m) {
    // Only BlueZ's owner gets here; an owner that stopped answering as BlueZ counts as absent.
    if (bluezOwner_.empty()) return;

    if (sd_bus_message_is_signal(m, kObjectManager, "InterfacesAdded")) {
        const char* path = nullptr;
        if (sd_bus_message_read(m, "o", &path) < 0 || !path) return;
        // Starts from a copy of the known object, since BlueZ may add an interface to an existing
        // path, such as Battery1 to a device. The copy is stored only if the whole message could
        // be read.
        BusObject o = objects_.count(path) ? objects_[path] : BusObject{};
        std::vector<Interface> added;
        if (BlueZMessages::readInterfaces(m, o, &added) < 0 || added.empty()) return;
        objects_[path] = std::move(o);
        // Comes before discovered(), which needs the current state and adapter_ to accept a
        // device.
        updateState();
        if (std::find(added.begin(), added.end(), Interface::device) != added.end()) discovered(path);
        advanceAll();
    } else if (sd_bus_message_is_signal(m, kObjectManager, "InterfacesRemoved")) {
        const char* path = nullptr;
        if (sd_bus_message_read(m, "o", &path) < 0 || !path) return;
        auto it = objects_.find(path);
        if (it == objects_.end()) return;
        if (sd_bus_message_enter_container(m, 'a', "s") < 0) return;
        const char* name = nullptr;
        bool deviceGone = false;
        while (sd_bus_message_read(m, "s", &name) > 0) {
            switch (interfaceOf(name)) {
                case Interface::adapter: it->second.isAdapter = false; break;
                case Interface::device:
                    it->second.isDevice = false;
                    deviceGone = true;
                    break;
                case Interface::battery:
                    it->second.isBattery = false;
                    it->second.percentage.reset();
                    break;
                case Interface::service: it->second.serviceUUID.reset(); break;
                case Interface::characteristic: it->second.characteristicUUID.reset(); break;
                case Interface::other: break;
            }
        }
        const BusObject& o = it->second;
        // The entry goes once its last tracked interface is gone. `o` and `it` must not be used
        // after this.
        if (!o.isAdapter && !o.isDevice && !o.isBattery && !o.serviceUUID && !o.characteristicUUID) objects_.erase(it);
        if (deviceGone) {
            // An accessory BlueZ forgot can no longer be read.
            for (auto p = peripherals_.begin(); p != peripherals_.end();) {
                p = p->second.path == path ? peripherals_.erase(p) : std::next(p);
            }
        }
        updateState();
    } else if (sd_bus_message_is_signal(m, kProperties, "PropertiesChanged")) {
        const char* path = sd_bus_message_get_path(m);
        const char* name = nullptr;
        if (!path || sd_bus_message_read(m, "s", &name) < 0) return;
        const Interface interface = interfaceOf(name);
        auto it = objects_.find(path);
        if (interface == Interface::other || it == objects_.end()) return;
        BusObject o = it->second;
        if (BlueZMessages::readProperties(m, interface, o) < 0) return;
        it->second = std::move(o);
        if (interface == Interface::adapter) updateState();
        // A device's UUIDs may become known only after the device itself was added, so each change
        // gives it another chance to qualify.
        if (interface == Interface::device) discovered(path);
        advanceAll();
    }
}

// The checks run from the most to the least decisive: refused access, no BlueZ, no adapter, then
// the adapter's power. objects_ is sorted by path, so of several adapters the first path wins,
// hci0 before hci1. `adapter` is left empty unless an adapter was reached.
BluetoothBatteryMonitor::State BluetoothBatteryMonitor::computeState(std::string* adapter) const {
    adapter->clear();
    if (accessDenied_) return State::unauthorized;
    if (bluezOwner_.empty()) return State::unavailable;
    const auto it = std::find_if(objects_.begin(), objects_.end(), [](const auto& e) { return e.second.isAdapter; });
    if (it == objects_.end()) return State::unsupported;
    *adapter = it->first;
    const BusObject& a = it->second;
    // PowerState is finer than Powered because it also names the transitions. If it is absent or
    // has a value not listed here, Powered decides; if that is missing too, the state is unknown.
    if (a.powerState) {
        const std::string& s = *a.powerState;
        if (s == "on") return State::poweredOn;
        if (s == "off" || s == "off-blocked") return State::poweredOff;
        if (s == "off-enabling") return State::unknown;
        if (s == "on-disabling") return State::resetting;
    }
    if (!a.powered) return State::unknown;
    return *a.powered ? State::poweredOn : State::poweredOff;
}

void BluetoothBatteryMonitor::updateState() {
    // Before BlueZ's first answer there is nothing to report.
    if (!bus_) return;
    std::string adapter;
    const State state = computeState(&adapter);
    // A different adapter counts as a change even when the state is the same, so a scan on the old
    // adapter ends and a new one begins. Repeated signals without a change stop here and neither
    // restart the scan nor overwrite the status.
    if (state == state_ && adapter == adapter_) return;
    const bool wasOn = state_ == State::poweredOn;
    state_ = state;
    adapter_ = adapter;
    // Done before the switch, so the text for the new state is the last one set.
    if (wasOn) endScanForState();
    switch (state) {
        case State::poweredOn: beginScanIfReady(); return;
        case State::notReported: return;
        case State::unknown: setStatus("Waiting for Bluetooth\u2026"); return;
        case State::resetting: setStatus("Bluetooth is reconnecting\u2026"); return;
        case State::unsupported: setStatus(platformText("This Mac does not support Bluetooth Low Energy.")); return;
        case State::unauthorized:
            setStatus(platformText(
                "Bluetooth access is denied. Enable it in System Settings \u2192 Privacy & Security \u2192 Bluetooth."));
            return;
        case State::poweredOff: setStatus("Bluetooth is turned off."); return;
        case State::unavailable: setStatus("Bluetooth status is unavailable."); return;
    }
}

void BluetoothBatteryMonitor::endScanForState() {
    // Bluetooth left the powered-on state: the scan cannot go on, and answers still on their
    // way belong to links that are gone. The status will tell the new state, not "nothing found".
    if (!isScanning_ && peripherals_.empty()) return;
    stop();
    // stop() alone leaves the generation as it is, so late answers would still count; raising it
    // makes valueUpdated() and the scan timer ignore them.
    ++generation_;
}

void BluetoothBatteryMonitor::beginScanIfReady() {
    if (!bus_ || state_ != State::poweredOn) return;
    dropPeripherals();  // leftovers of a scan started before are let go
    // From here on answers and timers of earlier scans no longer match. The local copy goes into
    // this scan's timer.
    const uint64_t generation = ++generation_;
    seen_.clear();
    setDevices({});
    setStatus(kScanning);
    // Must be set before the connected accessories are handled below, as discovered() refuses to
    // work outside a scan.
    setIsScanning(true);
    startDiscovery();
    // BlueZ shows the level of a connected accessory on Battery1 whether or not it advertises
    // the Battery Service (a keyboard that never does): those are read at once, link kept.
    std::vector<std::string> linked;
    for (const auto& [path, o] : objects_) {
        if (o.isDevice && o.isBattery && o.connected) linked.push_back(path);
    }
    for (const auto& path : linked) discovered(path, true);

    auto fire = Background::whileAlive(this, [this, generation] { scanTimerFired(generation); });
    if (sources_.startTimer) {
        sources_.startTimer(sources_.scanDuration, std::move(fire));
    } else {
        QTimer::singleShot(sources_.scanDuration, this, std::move(fire));
    }
}

void BluetoothBatteryMonitor::scanTimerFired(uint64_t generation) {
    // Each timer ends its own scan only: not one started after a stop or a return of Bluetooth.
    if (generation != generation_ || !isScanning_) return;
    // The generation is left unchanged on purpose of the check in valueUpdated(): a ReadValue
    // answer that arrives after the timer still adds its level, and the status then changes from
    // "Found" to "Updated".
    stop();
    setStatus(devices_.empty() ? std::string(kNothingFound) : levelsText("Found", devices_.size()));
}

void BluetoothBatteryMonitor::startDiscovery() {
    // Accessories advertising the Battery Service over Low Energy, each reported once. The
    // filter and the start go out together; BlueZ handles them in order.
    call(adapter_, kAdapter, "SetDiscoveryFilter",
         [](sd_bus_message* m) {
             // The count 3 announces three key and variant pairs; inside the first one, "as" is
             // followed by its own count of 1. Low Energy transport is asked for, and repeated
             // advertising data is turned off.
             return sd_bus_message_append(m, "a{sv}", 3, "UUIDs", "as", 1, std::string(kBatteryService).c_str(),
                                          "Transport", "s", "le", "DuplicateData", "b", 0);
         },
         [this](sd_bus_message* reply) { noteError(reply); }, kCallTimeoutUsec);
    call(adapter_, kAdapter, "StartDiscovery", nullptr, [this](sd_bus_message* reply) { noteError(reply); },
         kCallTimeoutUsec);
    discoveryRequested_ = true;
}

void BluetoothBatteryMonitor::stop() {
    // StopDiscovery is sent only to match a StartDiscovery of ours. Clearing the flag makes a
    // second stop() harmless.
    if (discoveryRequested_ && !adapter_.empty()) send(adapter_, kAdapter, "StopDiscovery");
    discoveryRequested_ = false;
    dropPeripherals();
    setIsScanning(false);
}

void BluetoothBatteryMonitor::dropPeripherals() {
    // Only links this monitor made are dropped: an accessory that was connected already (the
    // user's keyboard or headset) keeps its link.
    for (const auto& [id, p] : peripherals_) {
        if (p.connectedByUs) send(p.path, kDevice, "Disconnect");
    }
    peripherals_.clear();
}

// Takes up a device at most once per scan. It must lie under the current adapter, have an address
// and list the Battery Service, unless `connectedWithBattery` says that a connected device already
// shows Battery1.
void BluetoothBatteryMonitor::discovered(const std::string& path, bool connectedWithBattery) {
    if (!isScanning_ || state_ != State::poweredOn) return;
    const auto it = objects_.find(path);
    if (it == objects_.end() || !it->second.isDevice || !isUnder(path, adapter_)) return;
    const BusObject& o = it->second;
    if (o.address.empty()) return;
    if (!connectedWithBattery &&
        std::none_of(o.uuids.begin(), o.uuids.end(), [](const std::string& u) { return sameUUID(u, kBatteryService); })) {
        return;
    }
    // Marked as seen only after the checks above, so a device that doesn't qualify yet can still
    // do so on a later signal.
    if (!seen_.insert(path).second) return;
    const QUuid id = peripheralId(o.address);
    if (peripherals_.count(id)) return;

    Pending p;
    p.path = path;
    // Unique to this entry. If the entry is dropped and the same accessory gets a new one, a late
    // Connect answer carries the old token and is ignored.
    p.token = ++nextToken_;
    p.connected = o.connected;
    // Recorded before connecting, so that a scan stopped while Connect is still under way also
    // sends a Disconnect.
    p.connectedByUs = !o.connected;
    peripherals_[id] = p;
    if (o.connected) {
        advance(id);
        return;
    }
    const uint64_t token = p.token;
    // Connect only: pairing is never asked for.
    call(path, kDevice, "Connect", nullptr,
         [this, id, token](sd_bus_message* reply) {
             auto it = peripherals_.find(id);
             if (it == peripherals_.end() || it->second.token != token) return;
             if (sd_bus_message_is_method_error(reply, nullptr)) {
                 // Erased before noteError(), which may clear the whole map and would leave `it`
                 // dangling.
                 peripherals_.erase(it);
                 noteError(reply);
                 return;
             }
             it->second.connected = true;
             advance(id);
         },
         kConnectTimeoutUsec);
}

std::optional<std::string> BluetoothBatteryMonitor::findLevelCharacteristic(const std::string& devicePath) const {
    for (const auto& [path, o] : objects_) {
        if (!o.characteristicUUID || !sameUUID(*o.characteristicUUID, kBatteryLevel) || !isUnder(path, devicePath)) {
            continue;
        }
        // BlueZ nests a characteristic under its service, so cutting at the last slash gives the
        // service: ".../service0010/char0011" becomes ".../service0010". The level counts only if
        // that parent is the Battery Service.
        const std::string service = path.substr(0, path.rfind('/'));
        const auto s = objects_.find(service);
        if (s != objects_.end() && s->second.serviceUUID && sameUUID(*s->second.serviceUUID, kBatteryService)) {
            return path;
        }
    }
    return std::nullopt;
}

void BluetoothBatteryMonitor::advanceAll() {
    // The ids are copied first because advance() can finish an accessory and erase it from
    // peripherals_, which would break a loop over the map.
    std::vector<QUuid> ids;
    for (const auto& [id, p] : peripherals_) ids.push_back(id);
    for (const auto& id : ids) advance(id);
}

// Takes one pending accessory as far as the mirror allows and can be called any number of times.
// It does nothing until the link is up, and `reading` prevents a second ReadValue while one is
// unanswered.
void BluetoothBatteryMonitor::advance(const QUuid& id) {
    const auto it = peripherals_.find(id);
    if (it == peripherals_.end() || !it->second.connected || it->second.reading) return;
    Pending& p = it->second;
    const auto o = objects_.find(p.path);
    if (o == objects_.end()) return;
    // BlueZ's battery plugin takes the Battery Service over and shows its level as Battery1;
    // the characteristic is read directly only where the service stays visible.
    if (o->second.isBattery && o->second.percentage) {
        valueUpdated(id, p.token, generation_, o->second.percentage);
        return;
    }
    const auto characteristic = findLevelCharacteristic(p.path);
    if (!characteristic) return;  // not yet there: BlueZ adds it once the services are known
    p.reading = true;
    const uint64_t token = p.token;
    const uint64_t generation = generation_;
    call(*characteristic, kGattCharacteristic, "ReadValue",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 0); },
         [this, id, token, generation](sd_bus_message* reply) {
             std::optional<int> level;
             const void* bytes = nullptr;
             size_t size = 0;
             if (!sd_bus_message_is_method_error(reply, nullptr) &&
                 sd_bus_message_read_array(reply, 'y', &bytes, &size) >= 0 && size > 0) {
                 // The level is the first byte of the value, so 0x57 means 87 percent. An error or
                 // an empty value leaves `level` unset; valueUpdated() then publishes nothing but
                 // still releases the link.
                 level = static_cast<const uint8_t*>(bytes)[0];
             }
             // Comes first: if access was refused, this ends the scan and raises generation_, so
             // the call below returns without touching the new status.
             noteError(reply);
             valueUpdated(id, token, generation, level);
         },
         kCallTimeoutUsec);
}

void BluetoothBatteryMonitor::valueUpdated(const QUuid& id, uint64_t token, uint64_t generation,
                                           std::optional<int> level) {
    if (generation != generation_) return;  // an earlier scan's answer
    auto it = peripherals_.find(id);
    // False when the entry was dropped in the meantime, for instance by the end of the scan. The
    // level is still used then, with the name looked up by id in the mirror.
    const bool pending = it != peripherals_.end() && it->second.token == token;
    // Values above 100 are no percentage and are not shown, but the accessory is finished all the
    // same.
    if (level && *level >= 0 && *level <= 100) {
        std::optional<std::string> name;
        if (pending) {
            if (const auto o = objects_.find(it->second.path); o != objects_.end()) name = o->second.name;
        } else {
            for (const auto& [path, o] : objects_) {
                if (o.isDevice && peripheralId(o.address) == id) name = o.name;
            }
        }
        std::vector<BluetoothBatteryDevice> devices = devices_;
        // Removing an older entry with this id first keeps one row per accessory, with the latest
        // level.
        devices.erase(std::remove_if(devices.begin(), devices.end(), [&](const auto& d) { return d.id == id; }),
                      devices.end());
        devices.push_back({id, displayName(name), *level});
        NameOrder().sortBy(devices, [](const BluetoothBatteryDevice& d) -> const std::string& { return d.name; });
        setDevices(std::move(devices));
    }
    if (pending) {
        // The accessory has served its purpose for this scan; a link that existed before is left
        // alone.
        if (it->second.connectedByUs) send(it->second.path, kDevice, "Disconnect");
        peripherals_.erase(it);
    }
    // Reached by answers that come in after the scan has ended. While it runs, the status stays on
    // the scanning text and the timer sets the final one.
    if (peripherals_.empty() && !isScanning_) {
        setStatus(devices_.empty() ? std::string(kNothingUpdated) : levelsText("Updated", devices_.size()));
    }
}

}  // namespace heltor
