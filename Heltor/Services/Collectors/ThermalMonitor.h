#pragma once
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Heltor/Platform/OpenFiles.h"
#include "Heltor/Platform/PowerSupplies.h"
#include "Heltor/Services/Collectors/Collectors.h"
#include "Heltor/Services/Collectors/HIDTemperatureReader.h"
#include "Heltor/Services/Collectors/LinuxSensors.h"

namespace heltor {

// The second source of the thermal reading, after the temperature sensors: raw figures whose
// ranges the collector checks itself. Temperatures in °C, fan speeds in rpm, power in watts.
class FanPowerSource {
public:
    virtual ~FanPowerSource() = default;
    // False when no source was found at creation; then no figure is asked for.
    virtual bool isOpen() const = 0;
    // The CPU sensors that could be read, in order.
    virtual std::vector<double> cpuTemperatures() = 0;
    virtual std::optional<double> gpuTemperature() = 0;
    virtual std::optional<double> fanSpeed() = 0;
    virtual std::optional<double> fanMaxSpeed() = 0;
    virtual std::optional<double> ssdTemperature() = 0;
    virtual std::optional<double> systemPower() = 0;
};

// The Linux source: the first fan (fan*_input, fan*_max) of the board or laptop chip, else of
// another chip, a graphics card's only when no other chip has one (and not while the card sleeps);
// an acpi_power_meter's power1_average, else, on battery, the internal battery's discharge power.
// Every hwmon temperature is already among the sensors, so it offers no temperatures of its own.
class HwmonFanPowerSource final : public FanPowerSource {
public:
    explicit HwmonFanPowerSource(std::shared_ptr<const SysRoot> root,
                                 std::shared_ptr<Clock> clock = SystemClock::shared());
    bool isOpen() const override;
    std::vector<double> cpuTemperatures() override { return {}; }
    std::optional<double> gpuTemperature() override { return std::nullopt; }
    std::optional<double> fanSpeed() override;
    std::optional<double> fanMaxSpeed() override;
    std::optional<double> ssdTemperature() override { return std::nullopt; }
    std::optional<double> systemPower() override;

private:
    bool fanChipAsleep();

    std::shared_ptr<const SysRoot> root_;
    OpenFiles files_;
    PowerSupplyList supplies_;
    std::optional<std::string> fanStatus_;  // the fan chip's device's runtime power state, when it has one
    std::optional<std::string> fanInput_;
    std::optional<std::string> fanMax_;
    std::optional<std::string> powerMeter_;
    std::optional<std::string> battery_;
};

// The thermal state, estimated from the limits the sensors publish.
enum class ThermalState { nominal = 0, fair = 1, serious = 2, critical = 3 };

// The thermal collector: state, temperatures, fan and system power.
class ThermalMonitor final : public ThermalCollector {
public:
    explicit ThermalMonitor(const PlatformContext& context);
    // For tests: a chosen fan/power source.
    ThermalMonitor(const PlatformContext& context, std::unique_ptr<FanPowerSource> fanPower);

    ThermalMetrics read() override;

    // The state of the hottest limit reached by a plausible sensor; nominal when limits exist
    // but none is reached; nothing when no sensor publishes a limit.
    static std::optional<ThermalState> estimateThermalState(const std::vector<TemperatureSensor>& sensors);
    // The label and level of a state value; any value outside 0…3 is "Unknown", 0.
    static std::pair<std::string, double> stateLabel(int state);

private:
    std::optional<double> readBatteryTemp();
    std::optional<double> fetchBatteryTemp();

    std::shared_ptr<const SysRoot> root_;
    std::shared_ptr<Clock> clock_;
    HIDTemperatureReader hidReader_;
    std::unique_ptr<FanPowerSource> fanPower_;
    PowerSupplyList supplies_;  // for the battery gauge's temperature
    std::optional<double> cachedBatteryTemp_;
    bool batteryMissing_ = false;  // the gauge was missing at the last look
    // Monotonic seconds: a wall clock set back must not keep a stale value for hours.
    double lastBatteryTempRefresh_ = -std::numeric_limits<double>::infinity();
};

}  // namespace heltor
