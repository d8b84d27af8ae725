/*
 * Builds the full set of collectors from one platform context, which hands them the system root,
 * clock and other services they read through.
 */
#include "Heltor/Services/Collectors/BatteryMonitor.h"
#include "Heltor/Services/Collectors/Collectors.h"
#include "Heltor/Services/Collectors/CPUMonitor.h"
#include "Heltor/Services/Collectors/DiskMonitor.h"
#include "Heltor/Services/Collectors/GPUMonitor.h"
#include "Heltor/Services/Collectors/MemoryMonitor.h"
#include "Heltor/Services/Collectors/NetworkMonitor.h"
#include "Heltor/Services/Collectors/SystemInfoMonitor.h"
#include "Heltor/Services/Collectors/ThermalMonitor.h"
#include "Heltor/Services/Collectors/WiFiMonitor.h"

namespace heltor {

CollectorSet makeDefaultCollectors(const PlatformContext& context) {
    CollectorSet set;
    set.cpu = std::make_unique<CPUMonitor>(context.root);
    set.memory = std::make_unique<MemoryMonitor>(context.root, context.clock);
    set.network = std::make_unique<NetworkMonitor>(context);
    set.battery = std::make_unique<BatteryMonitor>(context);
    set.disk = std::make_unique<DiskMonitor>(context);
    set.thermal = std::make_unique<ThermalMonitor>(context);
    set.wifi = std::make_shared<WiFiMonitor>(context);
    set.gpu = std::make_unique<GPUMonitor>(context);
    set.systemInfo = std::make_unique<SystemInfoMonitor>(context);
    // The context is captured by value, so the factory can be called long after this function has
    // returned. Each call builds a new BatteryMonitor, separate from the one in set.battery and
    // sharing no monitor object with it.
    set.makeBatteryProbe = [context] { return std::make_unique<BatteryMonitor>(context); };
    return set;
}

}  // namespace heltor
