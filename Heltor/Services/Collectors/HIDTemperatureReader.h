#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/OpenFiles.h"
#include "Heltor/Platform/SysRoot.h"
#include "Heltor/Services/Collectors/LinuxSensors.h"

namespace heltor {

// The temperature groups the thermal collector reports.
enum class SensorGroup { die, soc, gpu, nand, battery };

// One row of the sensor group table: a reading belongs to `group` when its name begins with
// `prefix` and ends with `suffix` (or equals `prefix` when `exact`). A row with `unlessPresent`
// applies only when no plausible reading carries that name (k10temp's Tctl stands in for a
// missing Tdie).
struct SensorGroupRule {
    SensorGroup group;
    std::string_view prefix;
    std::string_view suffix = {};
    bool exact = false;
    std::string_view unlessPresent = {};
};

// The Linux sensor names of each group, in one table.
const std::vector<SensorGroupRule>& sensorGroupTable();

// Reads every temperature sensor the kernel offers (hwmon chips, thermal zones, BAT* batteries)
// and condenses the plausible values into five figures.
class HIDTemperatureReader {
public:
    struct Reading {
        std::optional<double> cpu;
        std::optional<double> gpu;
        std::optional<double> ssd;
        std::optional<double> battery;
        std::optional<double> hottest;
        bool operator==(const Reading&) const = default;
    };

    // Where the sensors are is looked up again at most every 60 s on `clock`'s monotonic time;
    // their files stay open.
    explicit HIDTemperatureReader(std::shared_ptr<const SysRoot> root,
                                  std::shared_ptr<Clock> clock = SystemClock::shared());

    // All sensors with their limits; empty when the sensor folders could not be read at creation.
    TemperatureSensorScan scan();
    Reading read();

    // The grouping rule: plausible values only (isPlausibleTemperature), means of die, SoC
    // (when no die sensor), GPU and battery, maxima of NAND and of die ∪ SoC (hottest).
    static Reading summarize(const std::vector<std::pair<std::string, double>>& readings);

private:
    std::shared_ptr<const SysRoot> root_;
    std::shared_ptr<Clock> clock_;
    OpenFiles files_;
    std::optional<SensorLayout> layout_;
    double layoutAt_ = 0;  // monotonic seconds
    bool available_ = false;
};

}  // namespace heltor
