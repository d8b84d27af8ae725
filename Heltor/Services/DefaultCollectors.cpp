/*
 * Builds the default set of collectors, giving the measuring ones the platform context or its root
 * and filling the battery and WiFi places with objects that report nothing, so that callers find
 * an object there and not a null pointer.
 */
#include "Heltor/Services/Collectors.h"
#include "Heltor/Services/CPUMonitor.h"
#include "Heltor/Services/DiskMonitor.h"
#include "Heltor/Services/GPUMonitor.h"
#include "Heltor/Services/MemoryMonitor.h"
#include "Heltor/Services/NetworkMonitor.h"
#include "Heltor/Services/SystemInfoMonitor.h"
#include "Heltor/Services/ThermalMonitor.h"

namespace heltor {

namespace {

// Stand-ins for domains that are not measured on this platform yet: they report "no reading".
struct NoBattery final : BatteryCollector {
    bool isAvailable() override { return false; }
    std::optional<BatteryMetrics> read() override { return std::nullopt; }
};
// Ignores its flag and returns the empty value, since this return type has no optional to mark a
// missing reading.
struct NoWiFi final : WiFiCollector { WiFiMetrics read(bool) override { return WiFiMetrics::empty(); } };

}  // namespace

CollectorSet makeDefaultCollectors(const PlatformContext& context) {
    CollectorSet set;
    set.cpu = std::make_unique<CPUMonitor>(context.root);
    set.memory = std::make_unique<MemoryMonitor>(context.root);
    set.network = std::make_unique<NetworkMonitor>(context);
    set.battery = std::make_unique<NoBattery>();
    set.disk = std::make_unique<DiskMonitor>(context);
    set.thermal = std::make_unique<ThermalMonitor>(context);
    set.wifi = std::make_shared<NoWiFi>();
    set.gpu = std::make_unique<GPUMonitor>(context);
    set.systemInfo = std::make_unique<SystemInfoMonitor>(context);
    // Makes a new object at each call, separate from set.battery. It captures nothing, so it may
    // outlive context.
    set.makeBatteryProbe = [] { return std::make_unique<NoBattery>(); };
    return set;
}

}  // namespace heltor
