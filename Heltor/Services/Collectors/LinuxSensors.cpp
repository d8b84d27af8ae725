#include "Heltor/Services/Collectors/LinuxSensors.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Heltor/Platform/PowerSupplies.h"
#include "Heltor/Services/Collectors/HIDTemperatureReader.h"
#include "Shared/TextParsing.h"

namespace heltor {

namespace {

constexpr std::string_view kHwmon = "/sys/class/hwmon";
constexpr std::string_view kThermal = "/sys/class/thermal";
constexpr std::string_view kPowerSupply = "/sys/class/power_supply";

std::optional<uint64_t> numberBetween(std::string_view name, std::string_view prefix, std::string_view suffix) {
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

void scanHwmon(const SysRoot& root, std::vector<TemperatureSensor>& out) {
    auto chips = root.listDir(kHwmon);
    if (!chips) return;
    for (const auto& chip : numberedEntries(*chips, "hwmon")) {
        const std::string dir = join(kHwmon, chip);
        auto name = root.readLine(dir + "/name");
        if (!name || name->empty()) continue;
        if (isRuntimeSuspended(root, dir + "/device")) continue;
        if (*name == "drivetemp" && !isSolidStateDriveChip(root, dir)) continue;
        auto files = root.listDir(dir);
        if (!files) continue;
        const std::set<std::string> present(files->begin(), files->end());
        for (const auto& input : numberedEntries(*files, "temp", "_input")) {
            const std::string channel = input.substr(0, input.size() - std::string_view("_input").size());
            auto value = milliCelsius(root, join(dir, input));
            if (!value) continue;
            TemperatureSensor s;
            std::optional<std::string> label;
            if (present.count(channel + "_label")) label = root.readLine(join(dir, channel + "_label"));
            s.name = *name + " " + (label && !label->empty() ? *label : channel);
            s.celsius = *value;
            if (present.count(channel + "_max"))
                addLimit(s.limits, ThermalLimitKind::hwmonMax, milliCelsius(root, join(dir, channel + "_max")));
            if (present.count(channel + "_crit"))
                addLimit(s.limits, ThermalLimitKind::hwmonCrit, milliCelsius(root, join(dir, channel + "_crit")));
            out.push_back(std::move(s));
        }
    }
}

void scanThermalZones(const SysRoot& root, std::vector<TemperatureSensor>& out) {
    auto zones = root.listDir(kThermal);
    if (!zones) return;
    for (const auto& zone : numberedEntries(*zones, "thermal_zone")) {
        const std::string dir = join(kThermal, zone);
        auto type = root.readLine(dir + "/type");
        auto value = milliCelsius(root, dir + "/temp");
        if (!type || type->empty() || !value) continue;
        TemperatureSensor s;
        s.name = *type;
        s.celsius = *value;
        if (auto files = root.listDir(dir)) {
            for (const auto& trip : numberedEntries(*files, "trip_point_", "_type")) {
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

void scanBatteries(const SysRoot& root, std::vector<TemperatureSensor>& out) {
    auto supplies = root.listDir(kPowerSupply);
    if (!supplies) return;
    for (const auto& supply : *supplies) {
        if (supply.rfind("BAT", 0) != 0) continue;
        auto value = batteryTemperature(root, supply);
        if (!value) continue;
        out.push_back(TemperatureSensor{supply + " temp", *value, {}});
    }
}

}  // namespace

bool isRuntimeSuspended(const SysRoot& root, std::string_view deviceFolder) {
    return root.readLine(std::string(deviceFolder) + "/power/runtime_status") == "suspended";
}

bool isSolidStateDriveChip(const SysRoot& root, std::string_view chipFolder) {
    const std::string block = std::string(chipFolder) + "/device/block";
    const auto disks = root.listDir(block);
    if (!disks || disks->empty()) return false;
    return root.readLine(block + "/" + disks->front() + "/queue/rotational") == "0";
}

std::vector<std::string> numberedEntries(const std::vector<std::string>& names, std::string_view prefix,
                                         std::string_view suffix) {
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

TemperatureSensorScan scanTemperatureSensors(const SysRoot& root) {
    TemperatureSensorScan scan;
    scanHwmon(root, scan.sensors);
    scanThermalZones(root, scan.sensors);
    scanBatteries(root, scan.sensors);
    return scan;
}

std::optional<std::string> findInternalBattery(const SysRoot& root) {
    // The battery collector's own rule, so both name the same battery (an empty slot is none).
    const auto supplies = listPowerSupplies(root);
    if (const PowerSupply* battery = firstInternalBattery(supplies)) return battery->name;
    return std::nullopt;
}

std::optional<double> batteryTemperature(const SysRoot& root, const std::string& supplyFolder) {
    auto v = root.readInt(join(kPowerSupply, supplyFolder) + "/temp");
    if (!v) return std::nullopt;
    const double celsius = static_cast<double>(*v) / 10.0;
    // The sensors' plausibility rule, on every path a battery temperature takes.
    if (!HIDTemperatureReader::isPlausible(celsius)) return std::nullopt;
    return celsius;
}

std::optional<double> batteryDischargePower(const SysRoot& root, const std::string& supplyFolder) {
    const std::string dir = join(kPowerSupply, supplyFolder);
    if (root.readLine(dir + "/status") != "Discharging") return std::nullopt;
    // Some drivers sign the figures by direction; the size is what the system draws.
    if (auto microwatts = root.readInt(dir + "/power_now")) return std::fabs(static_cast<double>(*microwatts)) / 1e6;
    auto microamps = root.readInt(dir + "/current_now");
    auto microvolts = root.readInt(dir + "/voltage_now");
    if (!microamps || !microvolts) return std::nullopt;
    return std::fabs(static_cast<double>(*microamps) / 1e6 * static_cast<double>(*microvolts) / 1e6);
}

}  // namespace heltor
