#pragma once
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/PowerSupplies.h"
#include "Heltor/Platform/SysRoot.h"
#include "Heltor/Services/Collectors/Collectors.h"

namespace heltor {

// What the power-supply class says about the internal battery right now; read on every reading.
struct BatteryPowerSource {
    std::optional<int64_t> currentCapacity;  // percent
    bool isCharging = false;
    bool isCharged = false;
    bool isOnACPower = false;                // a mains or USB charger is online
    std::optional<double> timeToFullCharge;  // seconds; only values above 0
    std::optional<double> timeToEmpty;       // seconds; only values above 0
};

// The battery's gauge figures, costlier to read and slow to change: read at most every 10 s.
struct BatteryGauge {
    std::optional<int64_t> cycleCount;
    std::optional<int64_t> maxCapacity;     // mAh
    std::optional<int64_t> designCapacity;  // mAh
    std::optional<double> powerWatts;       // negative while the battery discharges
    std::optional<int64_t> adapterWatts;
    std::optional<std::string> adapterName;
    std::optional<double> temperature;      // °C
};

// Where the battery figures come from; tests substitute their own.
class BatterySource {
public:
    virtual ~BatterySource() = default;
    virtual bool hasInternalBattery() = 0;
    virtual std::optional<BatteryPowerSource> internalBattery() = 0;
    virtual std::optional<BatteryGauge> gauge() = 0;
};

// The kernel's power-supply class under /sys/class/power_supply; which supplies exist is looked
// up again at most every 60 s on `clock`, their files stay open.
class SysfsBatterySource final : public BatterySource {
public:
    explicit SysfsBatterySource(std::shared_ptr<const SysRoot> root,
                                std::shared_ptr<Clock> clock = SystemClock::shared())
        : supplies_(std::move(root), std::move(clock)) {}
    bool hasInternalBattery() override;
    std::optional<BatteryPowerSource> internalBattery() override;
    std::optional<BatteryGauge> gauge() override;

private:
    PowerSupplyList supplies_;
};

// The internal battery as one BatteryMetrics per reading. Called by the reading coordinator one
// call at a time; the caches need no lock.
class BatteryMonitor final : public BatteryCollector {
public:
    explicit BatteryMonitor(const PlatformContext& context);
    BatteryMonitor(std::shared_ptr<BatterySource> source, std::shared_ptr<Clock> clock);

    bool isAvailable() override;
    std::optional<BatteryMetrics> read() override;

private:
    static constexpr double kNever = -std::numeric_limits<double>::infinity();

    std::shared_ptr<BatterySource> source_;
    std::shared_ptr<Clock> clock_;

    std::optional<int64_t> cachedDesignCapacity_;
    bool designCapacityLoaded_ = false;
    std::optional<int64_t> cachedCycleCount_;
    std::optional<int64_t> cachedMaxCapacity_;
    // Cache ages run on the monotonic clock, so a change of the wall clock neither freezes nor
    // flushes them.
    double lastBatteryHealthRefresh_ = kNever;
    std::optional<BatteryGauge> cachedGauge_;
    double lastGaugeRead_ = kNever;
};

}  // namespace heltor
