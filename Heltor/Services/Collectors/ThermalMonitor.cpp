#include "Heltor/Services/Collectors/ThermalMonitor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <set>
#include <utility>

#include "Heltor/Platform/PowerSupplies.h"
#include "Shared/HeltorLog.h"
#include "Shared/Numeric.h"

namespace heltor {

namespace {

constexpr double kBatteryTempCacheSeconds = 300;

// Which state a sensor is in once its temperature has reached a limit. Passive cooling means
// the kernel is already throttling; a hot trip is the platform's own near-critical alarm.
struct LimitState {
    ThermalLimitKind kind;
    ThermalState state;
};
constexpr LimitState kLimitStates[] = {
    {ThermalLimitKind::hwmonMax, ThermalState::fair},
    {ThermalLimitKind::zonePassive, ThermalState::serious},
    {ThermalLimitKind::zoneHot, ThermalState::critical},
    {ThermalLimitKind::zoneCritical, ThermalState::critical},
    {ThermalLimitKind::hwmonCrit, ThermalState::critical},
};

ThermalState stateOf(ThermalLimitKind kind) {
    for (const auto& row : kLimitStates) {
        if (row.kind == kind) return row.state;
    }
    return ThermalState::nominal;
}

// A fan figure as an integer: absent when it is not a finite number within the signed 64-bit
// range (a plain conversion of such a value is undefined).
std::optional<int64_t> fanFigure(double v) {
    constexpr double twoTo63 = 9223372036854775808.0;
    if (!(v >= -twoTo63 && v < twoTo63)) return std::nullopt;
    return saturatingTruncate<int64_t>(v);
}

bool inTemperatureRange(double v) { return v > 0 && v < 120; }

// Which chip's fan is the system fan. Board and laptop controllers know the case and CPU fans;
// a graphics card's fan only cools the card (and an idle one stands still), so it serves only
// when no other chip has a fan. Chips not named here come in between.
constexpr std::string_view kBoardFanChips[] = {"nct", "it8", "thinkpad", "dell_smm", "asus", "applesmc",
                                               "f71", "w83", "sch56", "hp_wmi", "surface_fan", "steamdeck"};
constexpr std::string_view kGraphicsFanChips[] = {"amdgpu", "radeon", "nouveau", "i915", "xe"};

int fanChipRank(std::string_view name) {
    for (auto prefix : kBoardFanChips) {
        if (name.substr(0, prefix.size()) == prefix) return 0;
    }
    for (auto driver : kGraphicsFanChips) {
        if (name == driver) return 2;
    }
    return 1;
}

}  // namespace

// ---- the Linux fan and power source ----

HwmonFanPowerSource::HwmonFanPowerSource(std::shared_ptr<const SysRoot> root, std::shared_ptr<Clock> clock)
    : root_(std::move(root)), files_(root_), supplies_(root_, std::move(clock)) {
    int err = 0;
    auto chips = root_->listDir(kHwmonFolder, &err);
    if (chips) {
        // The fan of the best-ranked chip that has one; chips of one rank go by number.
        std::optional<int> fanRank;
        for (const auto& chip : numberedEntries(*chips, "hwmon")) {
            const std::string dir = std::string(kHwmonFolder) + "/" + chip;
            auto files = root_->listDir(dir);
            if (!files) continue;
            const std::set<std::string> present(files->begin(), files->end());
            const auto name = root_->readLine(dir + "/name").value_or("");
            auto fans = numberedEntries(*files, "fan", "_input");
            const int rank = fanChipRank(name);
            if (!fans.empty() && (!fanRank || rank < *fanRank)) {
                fanRank = rank;
                const std::string status = dir + "/device/power/runtime_status";
                fanStatus_.reset();
                if (root_->exists(status)) fanStatus_ = status;
                fanInput_ = dir + "/" + fans.front();
                const std::string max = fans.front().substr(0, fans.front().size() - 6) + "_max";
                fanMax_.reset();
                if (present.count(max)) fanMax_ = dir + "/" + max;
            }
            if (!powerMeter_ && present.count("power1_average") && name == "acpi_power_meter") {
                powerMeter_ = dir + "/power1_average";
            }
        }
    }
    battery_ = findInternalBattery(*root_);

    if (isOpen()) {
        HeltorLog::thermal().debug("fan/power sources found: fan=%{public}s powerMeter=%{public}s battery=%{public}s",
                                   fanInput_.has_value(), powerMeter_.has_value(), battery_.has_value());
    } else if (!chips && err != ENOENT) {
        HeltorLog::thermal().error("/sys/class/hwmon could not be read: errno=%{public}d — fan/power unavailable", err);
    } else if (!chips) {
        // No hwmon class at all (a virtual machine, a container) is no failure.
        HeltorLog::thermal().debugOncePerProcess(
            "/sys/class/hwmon could not be read: errno=%{public}d — fan/power unavailable", err);
    } else {
        HeltorLog::thermal().debugOncePerProcess("no hwmon fan, power meter or battery found — fan/power unavailable");
    }
}

bool HwmonFanPowerSource::isOpen() const {
    return fanInput_.has_value() || powerMeter_.has_value() || battery_.has_value();
}

bool HwmonFanPowerSource::fanChipAsleep() { return fanStatus_ && files_.readLine(*fanStatus_) == "suspended"; }

std::optional<double> HwmonFanPowerSource::fanSpeed() {
    if (!fanInput_ || fanChipAsleep()) return std::nullopt;
    auto v = files_.readInt(*fanInput_);
    if (!v) return std::nullopt;
    return static_cast<double>(*v);
}

std::optional<double> HwmonFanPowerSource::fanMaxSpeed() {
    if (!fanMax_ || fanChipAsleep()) return std::nullopt;
    auto v = files_.readInt(*fanMax_);
    if (!v) return std::nullopt;
    return static_cast<double>(*v);
}

std::optional<double> HwmonFanPowerSource::systemPower() {
    if (powerMeter_) {
        if (auto microwatts = files_.readUInt(*powerMeter_)) return static_cast<double>(*microwatts) / 1e6;
    }
    // On battery the battery feeds the whole system, so its discharge is the system's draw. With
    // a charger online a discharging battery only tops up the charger: its share is not the draw.
    if (battery_ && isOnBatteryPower(supplies_.read())) return batteryDischargePower(supplies_.files(), *battery_);
    return std::nullopt;
}

// ---- the thermal collector ----

ThermalMonitor::ThermalMonitor(const PlatformContext& context)
    : ThermalMonitor(context, nullptr) {}

ThermalMonitor::ThermalMonitor(const PlatformContext& context, std::unique_ptr<FanPowerSource> fanPower)
    : root_(context.root),
      clock_(context.clock),
      hidReader_(context.root, context.clock),
      fanPower_(std::move(fanPower)),
      supplies_(context.root, context.clock) {
    if (!fanPower_) fanPower_ = std::make_unique<HwmonFanPowerSource>(root_, clock_);
}

std::optional<ThermalState> ThermalMonitor::estimateThermalState(const std::vector<TemperatureSensor>& sensors) {
    std::optional<ThermalState> state;
    for (const auto& s : sensors) {
        // A dead or saturated sensor must not claim a limit is reached.
        if (!isPlausibleTemperature(s.celsius)) continue;
        for (const auto& limit : s.limits) {
            const ThermalState reached = s.celsius >= limit.celsius ? stateOf(limit.kind) : ThermalState::nominal;
            if (!state || static_cast<int>(reached) > static_cast<int>(*state)) state = reached;
        }
    }
    return state;
}

std::pair<std::string, double> ThermalMonitor::stateLabel(int state) {
    switch (state) {
        case 0: return {"Normal", 0.1};
        case 1: return {"Warm", 0.4};
        case 2: return {"Hot", 0.75};
        case 3: return {"Critical", 1.0};
        default: return {"Unknown", 0};
    }
}

ThermalMetrics ThermalMonitor::read() {
    const TemperatureSensorScan scan = hidReader_.scan();

    const auto estimate = estimateThermalState(scan.sensors);
    auto [label, level] = stateLabel(estimate ? static_cast<int>(*estimate) : -1);

    std::vector<std::pair<std::string, double>> readings;
    readings.reserve(scan.sensors.size());
    for (const auto& s : scan.sensors) readings.emplace_back(s.name, s.celsius);
    const HIDTemperatureReader::Reading h = HIDTemperatureReader::summarize(readings);

    ThermalMetrics m;
    m.stateLabel = std::move(label);
    m.level = level;
    m.cpuTemperature = h.cpu;
    m.gpuTemperature = h.gpu;
    m.ssdTemperature = h.ssd;

    if (fanPower_->isOpen()) {
        FanPowerSource& src = *fanPower_;
        if (!h.cpu) {
            std::vector<double> accepted;
            for (double v : src.cpuTemperatures()) {
                if (inTemperatureRange(v)) accepted.push_back(v);
            }
            if (!accepted.empty()) {
                double sum = 0;
                for (double v : accepted) sum += v;
                m.cpuTemperature = sum / static_cast<double>(accepted.size());
            }
        }
        if (!h.gpu) {
            if (auto v = src.gpuTemperature(); v && inTemperatureRange(*v)) m.gpuTemperature = v;
        }
        if (auto v = src.fanSpeed()) {
            if (auto rpm = fanFigure(*v)) m.fanRPM = std::max<int64_t>(*rpm, 0);
        }
        if (auto v = src.fanMaxSpeed(); v && *v > 0) m.fanMaxRPM = fanFigure(*v);
        if (!h.ssd) {
            if (auto v = src.ssdTemperature(); v && inTemperatureRange(*v)) m.ssdTemperature = v;
        }
        if (auto v = src.systemPower(); v && *v > 0 && *v < 500) m.systemPower = v;
    }

    m.batteryTemperature = h.battery ? h.battery : readBatteryTemp();
    m.hottestTemperature = h.hottest ? h.hottest : m.cpuTemperature;
    return m;
}

std::optional<double> ThermalMonitor::readBatteryTemp() {
    const double now = clock_->monotonicSeconds();
    if (cachedBatteryTemp_ && now - lastBatteryTempRefresh_ < kBatteryTempCacheSeconds) {
        return cachedBatteryTemp_;
    }
    lastBatteryTempRefresh_ = now;
    cachedBatteryTemp_ = fetchBatteryTemp();
    return cachedBatteryTemp_;
}

std::optional<double> ThermalMonitor::fetchBatteryTemp() {
    // The battery collector's own rule, so both name the same battery (an empty slot is none).
    const PowerSupply* battery = firstInternalBattery(supplies_.read());
    const bool wasMissing = std::exchange(batteryMissing_, !battery);
    if (!battery) {
        // Said when the battery goes missing, not at every reading of a desktop without one.
        if (!wasMissing) HeltorLog::thermal().debug("no internal battery in /sys/class/power_supply for temperature");
        return std::nullopt;
    }
    return batteryTemperature(supplies_.files(), battery->name);
}

}  // namespace heltor
