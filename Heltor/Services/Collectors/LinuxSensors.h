#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Platform/OpenFiles.h"
#include "Heltor/Platform/SysRoot.h"

namespace heltor {

// The kernel's temperature, fan and power sources, read from sysfs:
//   /sys/class/hwmon/hwmon*/        name, temp*_input/_label/_max/_crit (m°C), fan*_input/_max (rpm),
//                                   power1_average (µW, acpi_power_meter)
//   /sys/class/thermal/thermal_zone*/  type, temp (m°C), trip_point_*_type/_temp (m°C)
//   /sys/class/power_supply/*/      type, scope, status, temp (0.1 °C), power_now (µW),
//                                   current_now (µA), voltage_now (µV)

// The folder of the hwmon chips.
inline constexpr std::string_view kHwmonFolder = "/sys/class/hwmon";

// The sensors' plausibility rule: above 5 and below 130 °C. Every reader drops other values, which
// come from dead or saturated sensors.
inline bool isPlausibleTemperature(double celsius) { return celsius > 5 && celsius < 130; }

// Whether the device in `deviceFolder` (a /sys/.../device folder) is runtime-suspended. Reading a
// sensor or busy figure of such a device wakes it (a hybrid laptop's discrete GPU would never
// sleep again), so its figures are left out while it sleeps.
bool isRuntimeSuspended(OpenFiles& files, std::string_view deviceFolder);

// For a drivetemp chip (/sys/class/hwmon/hwmonN): true when its disk is known to be
// non-rotational (queue/rotational 0). Asking a spinning disk for its temperature can restart
// its spin-down timer, and the reading's drive figure is the SSD temperature anyway.
bool isSolidStateDriveChip(const SysRoot& root, std::string_view chipFolder);

// Entries named <prefix><digits>, ordered by their number (hwmon2 before hwmon10).
std::vector<std::string> numberedEntries(const std::vector<std::string>& names, std::string_view prefix,
                                         std::string_view suffix = {});

// A limit a sensor publishes, used to estimate the thermal state.
enum class ThermalLimitKind {
    zonePassive,   // trip point where the kernel starts passive cooling (throttling)
    zoneHot,       // trip point the platform treats as near-critical
    zoneCritical,  // trip point where the kernel shuts the machine down
    hwmonMax,      // temp*_max: the chip's high limit
    hwmonCrit,     // temp*_crit: the chip's critical limit
};

struct ThermalLimit {
    ThermalLimitKind kind;
    double celsius = 0;
    bool operator==(const ThermalLimit&) const = default;
};

// One temperature sensor as the kernel lists it.
struct TemperatureSensor {
    std::string name;  // "<chip> <label>" (hwmon), "<zone type>" (thermal zone), "<supply> temp" (battery)
    double celsius = 0;
    std::vector<ThermalLimit> limits;  // only limits above 0 °C: 0 marks a disabled trip point
    bool operator==(const TemperatureSensor&) const = default;
};

struct TemperatureSensorScan {
    std::vector<TemperatureSensor> sensors;  // hwmon chips, then thermal zones, then BAT* batteries
};

// Where the temperature sensors are, in chip and channel order: hwmon chips (drivetemp chips of
// spinning disks left out), then thermal zones, then BAT* batteries, with their names and limits.
// Hardware comes and goes rarely: callers look this up again at most every 60 s.
struct SensorLayout {
    struct Sensor {
        std::string name;
        std::string input;  // the value's file: m°C, or tenths of a degree for a battery
        bool battery = false;
        std::vector<ThermalLimit> limits;
        // Its device's runtime power state, when it has one: not read while suspended.
        std::optional<std::string> runtimeStatus;
    };
    std::vector<Sensor> sensors;
};
SensorLayout findTemperatureSensors(const SysRoot& root);

// The sensors' values now. Unreadable sensors are skipped, and so are those of runtime-suspended
// devices and implausible battery temperatures.
TemperatureSensorScan readTemperatureSensors(const SensorLayout& layout, OpenFiles& files);

// The internal battery's folder (/sys/class/power_supply/<name>): the first supply of type
// "Battery" whose scope is not "Device" (a mouse or headset battery has scope Device) and
// whose slot is not empty.
std::optional<std::string> findInternalBattery(const SysRoot& root);

// A battery's temperature in °C from its temp file (tenths of a degree); nothing when it is not
// plausible (the sensors' rule: above 5 and below 130 °C).
std::optional<double> batteryTemperature(OpenFiles& files, const std::string& supplyFolder);

// The power the battery delivers while it discharges, in watts; absent while it does not
// discharge or when neither power_now nor current_now × voltage_now is readable.
std::optional<double> batteryDischargePower(OpenFiles& files, const std::string& supplyFolder);

}  // namespace heltor
