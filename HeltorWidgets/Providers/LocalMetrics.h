#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/SysRoot.h"
#include "Heltor/Services/Collectors/DiskMonitor.h"
#include "Shared/Date.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// The few readings the widgets take themselves: the startup volume's space and the battery for
// the battery and storage widgets when Vexlor's reading is missing or too old, and the boot
// date, system version and model for the system-info widget. Each call reads afresh through the
// same readers Vexlor uses and keeps nothing; a reading that cannot be taken becomes zeros, no
// battery, or a fallback text or date, and the failure is logged.
class LocalMetrics {
public:
    // The model shown when the machine names none.

    explicit LocalMetrics(std::shared_ptr<const SysRoot> root = std::make_shared<SysRoot>("/"),
                          std::shared_ptr<Clock> clock = SystemClock::shared(),
                          VolumeStatsReader volumeStats = liveVolumeStatsReader());

    // Total, used and free space of "/" as Vexlor counts them (free: what the user can still
    // write); the other figures at their defaults.
    DiskMetrics readDisk() const;
    // The machine's own battery (a mouse's or headset's never counts); nothing without one.
    // Only the level, the charging and power state, the time left or to full, the cycle count
    // and the capacities are read.
    std::optional<BatteryMetrics> readBattery() const;
    // btime of /proc/stat; else now minus the time since boot.
    Date readBootDate() const;
    // PRETTY_NAME of os-release.
    std::string readOSVersion() const;
    // The DMI vendor and product, else the device-tree model; else the platform's model fallback ("Computer").
    std::string readModelName() const;

    const Clock& clock() const { return *clock_; }

private:
    std::shared_ptr<const SysRoot> root_;
    std::shared_ptr<Clock> clock_;
    VolumeStatsReader volumeStats_;
};

}  // namespace heltor
