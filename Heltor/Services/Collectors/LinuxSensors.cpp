/*
 * Turns the hwmon, thermal and power_supply trees of sysfs into named temperature sensors and
 * battery figures. The work has two stages: findTemperatureSensors() walks the folders and fixes
 * names, limits and value paths in a layout, and readTemperatureSensors() reads just the current
 * values for a layout the caller keeps. Limits therefore stay as they were when the layout was
 * built. The battery functions work on a supply folder without any layout. A missing or unreadable
 * entry is skipped and does not end the search.
 */
#include "Heltor/Services/Collectors/LinuxSensors.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Heltor/Platform/PowerSupplies.h"
#include "Shared/TextParsing.h"

namespace heltor {

namespace {

constexpr std::string_view kThermal = "/sys/class/thermal";
constexpr std::string_view kPowerSupply = "/sys/class/power_supply";

std::optional<uint64_t> numberBetween(std::string_view name, std::string_view prefix, std::string_view suffix) {
    // Requires at least one character between prefix and suffix and keeps the substr offsets in
    // range. "temp12_input" with "temp" and "_input" yields 12, while "temp_input" yields nothing.
    if (name.size() <= prefix.size() + suffix.size()) return std::nullopt;
    if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
    if (name.substr(name.size() - suffix.size()) != suffix) return std::nullopt;
    return parseNumber<uint64_t>(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

std::string join(std::string_view a, std::string_view b) {
    std::string p(a);
    p += '/';
    p += b;
    return p;
}

std::optional<double> milliCelsius(const SysRoot& root, const std::string& path) {
    auto v = root.readInt(path);
    if (!v) return std::nullopt;
    return static_cast<double>(*v) / 1000.0;
}

void addLimit(std::vector<ThermalLimit>& limits, ThermalLimitKind kind, std::optional<double> celsius) {
    if (celsius && *celsius > 0) limits.push_back({kind, *celsius});
}

void findHwmonSensors(const SysRoot& root, std::vector<SensorLayout::Sensor>& out) {
    auto chips = root.listDir(kHwmonFolder);
    if (!chips) return;
    for (const auto& chip : numberedEntries(*chips, "hwmon")) {
        const std::string dir = join(kHwmonFolder, chip);
        auto name = root.readLine(dir + "/name");
        if (!name || name->empty()) continue;
        // Decided while the layout is built, so later reads never touch the input of a disk left
        // out here. The layout keeps no trace of such a chip.
        if (*name == "drivetemp" && !isSolidStateDriveChip(root, dir)) continue;
        auto files = root.listDir(dir);
        if (!files) continue;
        std::optional<std::string> status;
        // Stores the path and not the state, because a device can fall asleep or wake many times
        // during the life of one layout.
        if (root.exists(dir + "/device/power/runtime_status")) status = dir + "/device/power/runtime_status";
        // Labels and limits are optional, so the listing is consulted before any attempt to read
        // them.
        const std::set<std::string> present(files->begin(), files->end());
        for (const auto& input : numberedEntries(*files, "temp", "_input")) {
            // "temp3_input" gives the channel "temp3", from which the label and limit file names
            // are built.
            const std::string channel = input.substr(0, input.size() - std::string_view("_input").size());
            SensorLayout::Sensor s;
            std::optional<std::string> label;
            if (present.count(channel + "_label")) label = root.readLine(join(dir, channel + "_label"));
            // Label "Core 0" on chip coretemp gives "coretemp Core 0"; a drivetemp channel without
            // a label becomes "drivetemp temp1". The sensor group table matches this exact form,
            // so a change here must be made there too.
            s.name = *name + " " + (label && !label->empty() ? *label : channel);
            s.input = join(dir, input);
            s.runtimeStatus = status;
            if (present.count(channel + "_max"))
                addLimit(s.limits, ThermalLimitKind::hwmonMax, milliCelsius(root, join(dir, channel + "_max")));
            if (present.count(channel + "_crit"))
                addLimit(s.limits, ThermalLimitKind::hwmonCrit, milliCelsius(root, join(dir, channel + "_crit")));
            out.push_back(std::move(s));
        }
    }
}

void findThermalZones(const SysRoot& root, std::vector<SensorLayout::Sensor>& out) {
    auto zones = root.listDir(kThermal);
    if (!zones) return;
    for (const auto& zone : numberedEntries(*zones, "thermal_zone")) {
        const std::string dir = join(kThermal, zone);
        auto type = root.readLine(dir + "/type");
        if (!type || type->empty()) continue;
        SensorLayout::Sensor s;
        s.name = *type;
        s.input = dir + "/temp";
        // If this second listing fails, the zone loses its limits but stays a sensor.
        if (auto files = root.listDir(dir)) {
            for (const auto& trip : numberedEntries(*files, "trip_point_", "_type")) {
                // Pairs the two files of a trip point: "trip_point_0_type" leads to
                // "trip_point_0_temp".
                const std::string base = trip.substr(0, trip.size() - std::string_view("_type").size());
                auto kind = root.readLine(join(dir, trip));
                if (!kind) continue;
                ThermalLimitKind k;
                if (*kind == "passive") k = ThermalLimitKind::zonePassive;
                else if (*kind == "hot") k = ThermalLimitKind::zoneHot;
                else if (*kind == "critical") k = ThermalLimitKind::zoneCritical;
                else continue;  // "active" trips only switch fans on
                addLimit(s.limits, k, milliCelsius(root, join(dir, base + "_temp")));
            }
        }
        out.push_back(std::move(s));
    }
}

void findBatteries(const SysRoot& root, std::vector<SensorLayout::Sensor>& out) {
    auto supplies = root.listDir(kPowerSupply);
    if (!supplies) return;
    // A battery is listed whether or not it has a temp file; reading its value then fails and the
    // scan leaves it out.
    for (const auto& supply : *supplies) {
        if (supply.rfind("BAT", 0) != 0) continue;
        SensorLayout::Sensor s;
        s.name = supply + " temp";
        s.input = join(kPowerSupply, supply) + "/temp";
        s.battery = true;
        out.push_back(std::move(s));
    }
}

}  // namespace

bool isRuntimeSuspended(OpenFiles& files, std::string_view deviceFolder) {
    // An unreadable state compares unequal to the text, so a device without runtime power
    // management counts as awake.
    return files.readLine(std::string(deviceFolder) + "/power/runtime_status") == "suspended";
}

bool isSolidStateDriveChip(const SysRoot& root, std::string_view chipFolder) {
    const std::string block = std::string(chipFolder) + "/device/block";
    const auto disks = root.listDir(block);
    // With no disk listed or the flag unreadable the answer is false, so a drive of unknown kind
    // is treated like a spinning one.
    if (!disks || disks->empty()) return false;
    return root.readLine(block + "/" + disks->front() + "/queue/rotational") == "0";
}

std::vector<std::string> numberedEntries(const std::vector<std::string>& names, std::string_view prefix,
                                         std::string_view suffix) {
    // Sorting the pairs orders by number first, so temp2 precedes temp10, which plain text order
    // would reverse. The name settles ties such as temp1 and temp01.
    std::vector<std::pair<uint64_t, std::string>> found;
    for (const auto& n : names) {
        if (auto number = numberBetween(n, prefix, suffix)) found.emplace_back(*number, n);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    out.reserve(found.size());
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

// The order of these calls is the order of the result. Each chip's sensors are added in one run,
// which lets readTemperatureSensors() reuse a device's power state.
SensorLayout findTemperatureSensors(const SysRoot& root) {
    SensorLayout layout;
    findHwmonSensors(root, layout.sensors);
    findThermalZones(root, layout.sensors);
    findBatteries(root, layout.sensors);
    return layout;
}

TemperatureSensorScan readTemperatureSensors(const SensorLayout& layout, OpenFiles& files) {
    TemperatureSensorScan scan;
    // A chip's sensors sit together: its device's state is read once for all of them.
    const std::string* statusRead = nullptr;
    bool asleep = false;
    for (const auto& sensor : layout.sensors) {
        if (sensor.runtimeStatus) {
            // Compares paths, so a new device triggers one fresh read and its further channels
            // reuse the answer. The pointer refers into the layout, which does not change during
            // the loop.
            if (!statusRead || *statusRead != *sensor.runtimeStatus) {
                statusRead = &*sensor.runtimeStatus;
                asleep = files.readLine(*sensor.runtimeStatus) == "suspended";
            }
            if (asleep) continue;
        }
        const auto raw = files.readInt(sensor.input);
        if (!raw) continue;
        // A battery's raw 315 is 31.5 °C, while 45000 from the other sources is 45 °C.
        const double celsius = static_cast<double>(*raw) / (sensor.battery ? 10.0 : 1000.0);
        // Only batteries are filtered here. Implausible values of other sensors stay in the scan,
        // so a caller that condenses them must apply the rule itself, as summarize() does.
        if (sensor.battery && !isPlausibleTemperature(celsius)) continue;
        scan.sensors.push_back(TemperatureSensor{sensor.name, celsius, sensor.limits});
    }
    return scan;
}

std::optional<std::string> findInternalBattery(const SysRoot& root) {
    // The battery collector's own rule, so both name the same battery (an empty slot is none).
    const auto supplies = listPowerSupplies(root);
    if (const PowerSupply* battery = firstInternalBattery(supplies)) return battery->name;
    return std::nullopt;
}

std::optional<double> batteryTemperature(OpenFiles& files, const std::string& supplyFolder) {
    auto v = files.readInt(join(kPowerSupply, supplyFolder) + "/temp");
    if (!v) return std::nullopt;
    const double celsius = static_cast<double>(*v) / 10.0;
    // The sensors' plausibility rule, on every path a battery temperature takes.
    if (!isPlausibleTemperature(celsius)) return std::nullopt;
    return celsius;
}

std::optional<double> batteryDischargePower(OpenFiles& root, const std::string& supplyFolder) {
    const std::string dir = join(kPowerSupply, supplyFolder);
    // An unreadable status counts as not discharging.
    if (root.readLine(dir + "/status") != "Discharging") return std::nullopt;
    // Some drivers sign the figures by direction; the size is what the system draws.
    if (auto microwatts = root.readInt(dir + "/power_now")) return std::fabs(static_cast<double>(*microwatts)) / 1e6;
    // Fallback for batteries that report current instead of power: 1500000 µA at 12000000 µV is
    // 1.5 × 12 = 18 W. Converting to double before multiplying avoids an integer overflow, as the
    // raw product is already 1.8e13 and grows with the pack.
    auto microamps = root.readInt(dir + "/current_now");
    auto microvolts = root.readInt(dir + "/voltage_now");
    if (!microamps || !microvolts) return std::nullopt;
    return std::fabs(static_cast<double>(*microamps) / 1e6 * static_cast<double>(*microvolts) / 1e6);
}

}  // namespace heltor
