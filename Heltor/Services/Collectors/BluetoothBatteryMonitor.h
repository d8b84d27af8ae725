#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <QUuid>
#include <systemd/sd-bus.h>

#include "Heltor/Services/Collectors/BluetoothSources.h"

namespace heltor {

class BusDispatcher;
class BusNameWatcher;

// One accessory's battery level, read once.
struct BluetoothBatteryDevice {
    QUuid id;  // stable for the accessory; also its identity in lists
    std::string name;
    int percentage = 0;  // 0...100

    bool operator==(const BluetoothBatteryDevice&) const = default;
};

// Finds nearby Bluetooth Low Energy accessories that publish the standard Battery Service and
// reads their level once: a 12 s scan through BlueZ on the system bus, each accessory found
// connected, read and let go. Accessories already connected whose level BlueZ shows (Battery1)
// are read too at the start of a scan, whatever they advertise. Lives on the main thread and is driven by its event loop; no call
// waits on the bus. Delete it with deleteLater() when that may happen inside one of its signals.
class BluetoothBatteryMonitor final : public QObject {
    Q_OBJECT

public:
    using Sources = BluetoothSources;

    explicit BluetoothBatteryMonitor(QObject* parent = nullptr);
    explicit BluetoothBatteryMonitor(Sources sources, QObject* parent = nullptr);
    ~BluetoothBatteryMonitor() override;
    BluetoothBatteryMonitor(const BluetoothBatteryMonitor&) = delete;
    BluetoothBatteryMonitor& operator=(const BluetoothBatteryMonitor&) = delete;

    // Readings of the current or last scan, one per accessory, sorted by name.
    const std::vector<BluetoothBatteryDevice>& devices() const { return devices_; }
    // The one-line status shown beside them.
    const std::string& status() const { return status_; }
    // From the start of a scan until it ends.
    bool isScanning() const { return isScanning_; }
    // From a scan request until BlueZ has told a state that settles it (on, off, unavailable…):
    // before its first answer, and while Bluetooth is turning on or reconnecting.
    bool isWaiting() const;

    // Starts a scan, connecting to BlueZ on the first call; the scan itself starts once Bluetooth
    // is on (and again by itself whenever it comes back on).
    void scan();
    // Ends the scan, letting go of every accessory this scan connected; readings and status stay.
    void stop();

    // The accessory's id: a name-based UUID of its address, the same in every run.
    static QUuid peripheralId(const std::string& address);

signals:
    // Each only on a real change.
    void devicesChanged();
    void statusChanged();
    void isScanningChanged();

private:
    // What BlueZ reports, in the terms of the status table.
    enum class State { notReported, unknown, resetting, unsupported, unauthorized, poweredOff, poweredOn, unavailable };

    // The part of BlueZ's object tree that matters here.
    struct BusObject {
        bool isAdapter = false;
        std::optional<bool> powered;
        std::optional<std::string> powerState;
        bool isDevice = false;
        std::string address;
        std::optional<std::string> name;
        std::vector<std::string> uuids;
        bool connected = false;
        bool isBattery = false;
        std::optional<int> percentage;
        std::optional<std::string> serviceUUID;         // a visible GATT service
        std::optional<std::string> characteristicUUID;  // a visible GATT characteristic
    };

    // An accessory between its discovery and its reading.
    struct Pending {
        std::string path;
        uint64_t token = 0;
        bool connectedByUs = false;  // only those are disconnected again
        bool connected = false;      // the link is up (ours or the accessory's own)
        bool reading = false;
    };

    struct Call {
        BluetoothBatteryMonitor* self = nullptr;
        sd_bus_slot* slot = nullptr;
        std::function<void(sd_bus_message*)> done;
    };

    bool openCentral();
    void closeCentral();
    void centralLost();
    void requestObjects();
    void updateState();
    void beginScanIfReady();
    void startDiscovery();
    void scanTimerFired(uint64_t generation);
    void endScanForState();
    void dropPeripherals();
    // An accessory seen in this scan: taken when it advertises the Battery Service, or when
    // `connectedWithBattery` (linked already, its level on Battery1).
    void discovered(const std::string& path, bool connectedWithBattery = false);
    void advance(const QUuid& id);
    void advanceAll();
    void valueUpdated(const QUuid& id, uint64_t token, uint64_t generation, std::optional<int> level);
    void noteError(sd_bus_message* reply);
    State computeState(std::string* adapter) const;
    std::optional<std::string> findLevelCharacteristic(const std::string& devicePath) const;

    void setDevices(std::vector<BluetoothBatteryDevice> devices);
    void setStatus(std::string status);
    void setIsScanning(bool scanning);

    // Calls a BlueZ method; `done` gets the reply (or error) unless the call was given up first.
    void call(const std::string& path, const char* interface, const char* method,
              const std::function<int(sd_bus_message*)>& append, std::function<void(sd_bus_message*)> done,
              uint64_t timeoutUsec);
    void callAsync(sd_bus_message* m, std::function<void(sd_bus_message*)> done, uint64_t timeoutUsec);
    void send(const std::string& path, const char* interface, const char* method);
    static int onReply(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error* error);
    void bluezOwnerChanged(const std::string& owner);
    void handleSignal(sd_bus_message* m);

    Sources sources_;
    std::vector<BluetoothBatteryDevice> devices_;
    std::string status_;
    bool isScanning_ = false;

    sd_bus* bus_ = nullptr;
    BusDispatcher* dispatcher_ = nullptr;
    std::unique_ptr<BusNameWatcher> bluez_;
    std::unordered_map<Call*, std::unique_ptr<Call>> calls_;

    std::string bluezOwner_;  // the unique name BlueZ speaks from; empty while it is absent
    bool accessDenied_ = false;
    State state_ = State::notReported;
    std::string adapter_;
    std::map<std::string, BusObject> objects_;

    uint64_t generation_ = 0;  // one per scan; a late answer or timer of an earlier scan is void
    uint64_t nextToken_ = 0;
    bool discoveryRequested_ = false;
    std::set<std::string> seen_;  // accessories reported in this scan: each once
    std::map<QUuid, Pending> peripherals_;
};

}  // namespace heltor
