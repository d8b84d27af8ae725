#include "Heltor/Services/Collectors/BatteryMonitor.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "Heltor/Platform/PowerSupplies.h"
#include "Heltor/Services/Collectors/LinuxSensors.h"
#include "Shared/HeltorLog.h"
#include "Shared/Numeric.h"

namespace heltor {

namespace {

constexpr double kGaugeMaxAge = 10;     // seconds between two gauge reads
constexpr double kHealthMaxAge = 300;   // seconds between two refreshes of cycle count and capacity
// Estimates beyond these are noise from a near-zero flow (the limits UPower uses too).
constexpr double kMaxHoursToEmpty = 240;
constexpr double kMaxHoursToFull = 20;
constexpr double kMinFlowMicrowatts = 10'000;  // 0.01 W
// No laptop battery or charger comes near this (USB Power Delivery stops at 240 W, the largest
// laptop power bricks below 400 W): a figure beyond it is a corrupt reading, not a power.
constexpr double kMaxPowerWatts = 500;

std::optional<int64_t> positive(std::optional<int64_t> v) {
    if (v && *v > 0) return v;
    return std::nullopt;
}

// The battery's energy flow in µW, from power_now, else |current_now × voltage_now|.
std::optional<double> flowMicrowatts(OpenFiles& root, const std::string& dir) {
    if (auto p = root.readInt(dir + "/power_now")) return std::fabs(static_cast<double>(*p));
    auto i = root.readInt(dir + "/current_now");
    auto u = root.readInt(dir + "/voltage_now");
    if (i && u) return std::fabs(static_cast<double>(*i) * static_cast<double>(*u)) / 1e6;
    return std::nullopt;
}

// The charge flow in µA, from current_now, else power_now / voltage_now.
std::optional<double> flowMicroamps(OpenFiles& root, const std::string& dir) {
    if (auto i = root.readInt(dir + "/current_now")) return std::fabs(static_cast<double>(*i));
    auto p = root.readInt(dir + "/power_now");
    auto u = positive(root.readInt(dir + "/voltage_now"));
    if (p && u) return std::fabs(static_cast<double>(*p)) / static_cast<double>(*u) * 1e6;
    return std::nullopt;
}

std::optional<double> hoursToSeconds(double hours, double limit) {
    if (!std::isfinite(hours) || hours <= 0 || hours > limit) return std::nullopt;
    return std::round(hours * 3600);
}

// Time to empty or to full when the driver gives no time_to_* file: what is left (or missing)
// divided by the flow, from energy figures when the driver has them, else from charge figures.
std::optional<double> estimateSeconds(OpenFiles& root, const std::string& dir, bool toFull) {
    const double limit = toFull ? kMaxHoursToFull : kMaxHoursToEmpty;
    if (auto now = root.readInt(dir + "/energy_now")) {
        auto flow = flowMicrowatts(root, dir);
        if (!flow || *flow < kMinFlowMicrowatts) return std::nullopt;
        double left = static_cast<double>(*now);
        if (toFull) {
            auto full = positive(root.readInt(dir + "/energy_full"));
            if (!full) return std::nullopt;
            left = static_cast<double>(*full) - left;
        }
        return hoursToSeconds(left / *flow, limit);
    }
    if (auto now = root.readInt(dir + "/charge_now")) {
        auto flow = flowMicroamps(root, dir);
        if (!flow || *flow <= 0) return std::nullopt;
        // The same near-zero flow is noise whichever units the driver counts in: as power at the
        // battery's voltage it must reach the same minimum. Without any voltage only 0 is known.
        auto volts = positive(root.readInt(dir + "/voltage_now"));
        if (!volts) volts = positive(root.readInt(dir + "/voltage_min_design"));
        if (volts && *flow * static_cast<double>(*volts) / 1e6 < kMinFlowMicrowatts) return std::nullopt;
        double left = static_cast<double>(*now);
        if (toFull) {
            auto full = positive(root.readInt(dir + "/charge_full"));
            if (!full) return std::nullopt;
            left = static_cast<double>(*full) - left;
        }
        return hoursToSeconds(left / *flow, limit);
    }
    return std::nullopt;
}

// A time_to_* file in seconds, held to the same limit as an estimate.
std::optional<double> timeFile(OpenFiles& root, const std::string& file, double limitHours) {
    if (auto s = positive(root.readInt(file)); s && static_cast<double>(*s) <= limitHours * 3600) {
        return static_cast<double>(*s);
    }
    return std::nullopt;
}

std::optional<int64_t> microToMilli(std::optional<int64_t> v) {
    if (!v || *v <= 0) return std::nullopt;
    return saturatingRound<int64_t>(static_cast<double>(*v) / 1000.0);
}

// µWh at a nominal voltage in µV, as mAh.
std::optional<int64_t> energyToMilliampHours(std::optional<int64_t> energy, std::optional<int64_t> voltage) {
    if (!energy || *energy <= 0 || !voltage || *voltage <= 0) return std::nullopt;
    return saturatingRound<int64_t>(static_cast<double>(*energy) / static_cast<double>(*voltage) * 1000.0);
}

}  // namespace

bool SysfsBatterySource::hasInternalBattery() { return firstInternalBattery(supplies_.read()) != nullptr; }

std::optional<BatteryPowerSource> SysfsBatterySource::internalBattery() {
    const auto& supplies = supplies_.read();
    const PowerSupply* battery = firstInternalBattery(supplies);
    if (!battery) return std::nullopt;
    OpenFiles& root = supplies_.files();
    const std::string dir = battery->path();

    BatteryPowerSource s;
    s.currentCapacity = root.readInt(dir + "/capacity");
    s.isCharging = battery->status == "Charging";
    s.isCharged = battery->status == "Full";
    s.isOnACPower = hasOnlineCharger(supplies);
    if (s.isCharging) {
        s.timeToFullCharge = timeFile(root, dir + "/time_to_full_now", kMaxHoursToFull);
        if (!s.timeToFullCharge) s.timeToFullCharge = estimateSeconds(root, dir, true);
    }
    if (battery->status == "Discharging") {
        s.timeToEmpty = timeFile(root, dir + "/time_to_empty_now", kMaxHoursToEmpty);
        if (!s.timeToEmpty) s.timeToEmpty = estimateSeconds(root, dir, false);
    }
    return s;
}

std::optional<BatteryGauge> SysfsBatterySource::gauge() {
    const auto& supplies = supplies_.read();
    const PowerSupply* battery = firstInternalBattery(supplies);
    if (!battery) return std::nullopt;
    OpenFiles& root = supplies_.files();
    const std::string dir = battery->path();

    BatteryGauge g;
    if (auto c = root.readInt(dir + "/cycle_count"); c && *c >= 0) g.cycleCount = c;

    // Capacities come from one unit family only: charge (µAh) when the driver reports it, else
    // energy (µWh) at the design voltage; without a known voltage they stay absent.
    const auto chargeFull = root.readInt(dir + "/charge_full");
    const auto chargeFullDesign = root.readInt(dir + "/charge_full_design");
    if (chargeFull || chargeFullDesign) {
        g.maxCapacity = microToMilli(chargeFull);
        g.designCapacity = microToMilli(chargeFullDesign);
    } else {
        const auto voltage = root.readInt(dir + "/voltage_min_design");
        g.maxCapacity = energyToMilliampHours(root.readInt(dir + "/energy_full"), voltage);
        g.designCapacity = energyToMilliampHours(root.readInt(dir + "/energy_full_design"), voltage);
    }

    // Drivers disagree on the sign of current_now; the status says which way energy flows.
    if (auto flow = flowMicrowatts(root, dir); flow && *flow / 1e6 < kMaxPowerWatts) {
        const double watts = *flow / 1e6;
        g.powerWatts = battery->status == "Discharging" ? -watts : watts;
    }

    // A USB Power Delivery source offers voltage_max × current_max; other chargers tell nothing.
    for (const auto& s : supplies) {
        if (std::string_view(s.name).substr(0, 16) != "ucsi-source-psy-" || s.online != true) continue;
        const auto v = root.readInt(s.path() + "/voltage_max");
        const auto i = root.readInt(s.path() + "/current_max");
        if (!v || !i) continue;
        const auto watts = saturatingRound<int64_t>(static_cast<double>(*v) * static_cast<double>(*i) / 1e12);
        if (!watts || *watts <= 0 || static_cast<double>(*watts) >= kMaxPowerWatts) continue;
        g.adapterWatts = watts;
        // Outside text, kept as data: whoever shows it shows it as plain text.
        if (auto name = root.readLine(s.path() + "/model_name"); name && !name->empty()) g.adapterName = *name;
        break;
    }

    g.temperature = batteryTemperature(root, battery->name);
    return g;
}

BatteryMonitor::BatteryMonitor(const PlatformContext& context)
    : BatteryMonitor(std::make_shared<SysfsBatterySource>(context.root, context.clock), context.clock) {}

BatteryMonitor::BatteryMonitor(std::shared_ptr<BatterySource> source, std::shared_ptr<Clock> clock)
    : source_(std::move(source)), clock_(std::move(clock)) {}

bool BatteryMonitor::isAvailable() { return source_->hasInternalBattery(); }

std::optional<BatteryMetrics> BatteryMonitor::read() {
    const auto ps = source_->internalBattery();
    if (!ps) {
        HeltorLog::battery().error("no internal battery power source");
        return std::nullopt;
    }

    BatteryMetrics m;
    // A percentage, whatever the driver wrote; 0 when unreadable, as the record has no "unknown".
    m.percentage = std::clamp<int64_t>(ps->currentCapacity.value_or(0), 0, 100);
    m.isCharging = ps->isCharging;
    m.isPluggedIn = ps->isOnACPower;
    m.isFullyCharged = ps->isCharged;

    if (m.isCharging && ps->timeToFullCharge && *ps->timeToFullCharge > 0) {
        m.timeRemaining = ps->timeToFullCharge;
    } else if (m.isPluggedIn) {
        m.timeRemaining = std::nullopt;
    } else if (ps->timeToEmpty && *ps->timeToEmpty > 0) {
        m.timeRemaining = ps->timeToEmpty;
    }

    const double now = clock_->monotonicSeconds();
    if (!cachedGauge_ || now - lastGaugeRead_ >= kGaugeMaxAge) {
        cachedGauge_ = source_->gauge();
        lastGaugeRead_ = now;
    }
    const std::optional<BatteryGauge>& g = cachedGauge_;

    // A battery that reports no cycle count has its health figures derived again at every reading.
    if (!cachedCycleCount_ || now - lastBatteryHealthRefresh_ >= kHealthMaxAge) {
        lastBatteryHealthRefresh_ = now;
        cachedCycleCount_ = g ? g->cycleCount : std::nullopt;
        cachedMaxCapacity_ = g ? g->maxCapacity : std::nullopt;
    }
    if (!designCapacityLoaded_) {
        cachedDesignCapacity_ = g ? g->designCapacity : std::nullopt;
        designCapacityLoaded_ = true;
    }

    if (g) {
        m.powerWatts = g->powerWatts;
        if (m.isPluggedIn) {
            m.adapterWatts = g->adapterWatts;
            m.adapterName = g->adapterName;
        }
        m.temperature = g->temperature;
    }
    m.cycleCount = cachedCycleCount_;
    m.maxCapacity = cachedMaxCapacity_;
    m.designCapacity = cachedDesignCapacity_;
    return m;
}

}  // namespace heltor
