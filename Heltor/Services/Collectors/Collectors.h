#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/InterfaceAddresses.h"
#include "Heltor/Platform/SettingsStore.h"
#include "Heltor/Platform/SysRoot.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

class DataFolderHold;

// What the reading coordinator needs of each collector. Small interfaces so tests can count
// calls and return canned values; the Linux collectors implement them.

class CPUCollector {
public:
    virtual ~CPUCollector() = default;
    virtual CPUMetrics read() = 0;
};

class MemoryCollector {
public:
    virtual ~MemoryCollector() = default;
    virtual MemoryMetrics read() = 0;
};

class NetworkCollector {
public:
    virtual ~NetworkCollector() = default;
    virtual NetworkMetrics read() = 0;
    // Writes what it keeps in memory for later launches (today's byte counts).
    virtual void flush() {}
};

class BatteryCollector {
public:
    virtual ~BatteryCollector() = default;
    virtual bool isAvailable() = 0;
    virtual std::optional<BatteryMetrics> read() = 0;
};

struct DiskCapacity {
    uint64_t total = 0;
    uint64_t free = 0;
};

class DiskCollector {
public:
    virtual ~DiskCollector() = default;
    virtual DiskMetrics read() = 0;
    virtual std::optional<DiskCapacity> diskCapacity(const std::string& path) = 0;
    // Writes what it keeps in memory for later launches (today's byte counts).
    virtual void flush() {}
};

class ThermalCollector {
public:
    virtual ~ThermalCollector() = default;
    virtual ThermalMetrics read() = 0;
};

// May run a child process and an HTTPS request: the coordinator calls it without holding its lock.
class WiFiCollector {
public:
    virtual ~WiFiCollector() = default;
    virtual WiFiMetrics read(bool includePublicIP) = 0;
};

class GPUCollector {
public:
    virtual ~GPUCollector() = default;
    virtual GPUMetrics read(std::optional<double> gpuTemp) = 0;
};

class SystemInfoCollector {
public:
    virtual ~SystemInfoCollector() = default;
    virtual SystemInfoMetrics read() = 0;
    virtual double timeSinceBoot() = 0;
};

// Where the Linux collectors read from: the file tree, the clocks and the settings store.
struct PlatformContext {
    std::shared_ptr<const SysRoot> root = std::make_shared<SysRoot>("/");
    std::shared_ptr<Clock> clock = SystemClock::shared();
    std::shared_ptr<SettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    // The interfaces' addresses, for the network reading's local address. Nothing: getifaddrs on
    // the live tree, none on a fixture tree (whose interfaces are not this machine's).
    InterfaceAddressSource interfaceAddresses;
    // Today's byte counts in the settings are the data folder keeper's to write: the running
    // application's hold on it. None: they are written.
    std::shared_ptr<const DataFolderHold> dataFolder;
};

// The nine collectors of one monitor, plus the factory of the temporary battery collector
// asked once whether the machine has an internal battery.
struct CollectorSet {
    std::unique_ptr<CPUCollector> cpu;
    std::unique_ptr<MemoryCollector> memory;
    std::unique_ptr<NetworkCollector> network;
    std::unique_ptr<BatteryCollector> battery;
    std::unique_ptr<DiskCollector> disk;
    std::unique_ptr<ThermalCollector> thermal;
    std::shared_ptr<WiFiCollector> wifi;
    std::unique_ptr<GPUCollector> gpu;
    std::unique_ptr<SystemInfoCollector> systemInfo;
    std::function<std::unique_ptr<BatteryCollector>()> makeBatteryProbe;
};

// The machine's collectors. Domains whose Linux collector does not exist yet report their
// empty value.
CollectorSet makeDefaultCollectors(const PlatformContext& context);

}  // namespace heltor
