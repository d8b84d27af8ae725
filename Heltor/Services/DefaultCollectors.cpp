#include "Heltor/Services/Collectors.h"
#include "Heltor/Services/CPUMonitor.h"
#include "Heltor/Services/MemoryMonitor.h"

namespace heltor {

namespace {

// Stand-ins for domains that are not measured on this platform yet: they report "no reading".
struct NoNetwork final : NetworkCollector { NetworkMetrics read() override { return NetworkMetrics::empty(); } };
struct NoBattery final : BatteryCollector {
    bool isAvailable() override { return false; }
    std::optional<BatteryMetrics> read() override { return std::nullopt; }
};
struct NoDisk final : DiskCollector {
    DiskMetrics read() override { return DiskMetrics::empty(); }
    std::optional<DiskCapacity> diskCapacity(const std::string&) override { return std::nullopt; }
};
struct NoThermal final : ThermalCollector { ThermalMetrics read() override { return ThermalMetrics::empty(); } };
struct NoWiFi final : WiFiCollector { WiFiMetrics read(bool) override { return WiFiMetrics::empty(); } };
struct NoGPU final : GPUCollector {
    GPUMetrics read(std::optional<double> gpuTemp) override {
        GPUMetrics g;
        g.temperature = gpuTemp;
        return g;
    }
};
struct NoSystemInfo final : SystemInfoCollector {
    SystemInfoMetrics read() override { return SystemInfoMetrics::empty(); }
    double timeSinceBoot() override { return 0; }
};

}  // namespace

CollectorSet makeDefaultCollectors(const PlatformContext& context) {
    (void)context;
    CollectorSet set;
    set.cpu = std::make_unique<CPUMonitor>(context.root);
    set.memory = std::make_unique<MemoryMonitor>(context.root);
    set.network = std::make_unique<NoNetwork>();
    set.battery = std::make_unique<NoBattery>();
    set.disk = std::make_unique<NoDisk>();
    set.thermal = std::make_unique<NoThermal>();
    set.wifi = std::make_shared<NoWiFi>();
    set.gpu = std::make_unique<NoGPU>();
    set.systemInfo = std::make_unique<NoSystemInfo>();
    set.makeBatteryProbe = [] { return std::make_unique<NoBattery>(); };
    return set;
}

}  // namespace heltor
