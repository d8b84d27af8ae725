#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Services/Collectors/Collectors.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// Turns the separate collectors into one complete reading and can repeat that on a timer.
//
// An actor: every call runs under the monitor's own lock, one at a time, except that the lock
// is let go while the Wi-Fi collector runs (it may wait for a child process or an HTTPS
// request), so other calls may enter meanwhile.
//
// The polling loop is a thread of its own that holds the monitor weakly: keep the monitor in a
// shared_ptr (create() does) and release it to end the loop.
class SystemMonitor : public std::enable_shared_from_this<SystemMonitor> {
public:
    explicit SystemMonitor(CollectorSet collectors, std::shared_ptr<Clock> clock = SystemClock::shared());
    // The machine's own collectors, reading from the context's file tree and clock.
    explicit SystemMonitor(const PlatformContext& context);
    ~SystemMonitor();

    SystemMonitor(const SystemMonitor&) = delete;
    SystemMonitor& operator=(const SystemMonitor&) = delete;

    static std::shared_ptr<SystemMonitor> create(CollectorSet collectors,
                                                 std::shared_ptr<Clock> clock = SystemClock::shared());
    static std::shared_ptr<SystemMonitor> create(const PlatformContext& context);

    // Stops any running loop, resets the cycle count and starts a new loop that takes a reading,
    // runs onUpdate with it on the main thread and waits for it, then sleeps `interval` seconds.
    // `beforeDelivery`, when given, runs on the loop's thread after each reading is taken and
    // before it is handed over: file work the delivery depends on, kept off the main thread.
    // Returns at once.
    void startPolling(double interval, std::function<void(SystemMetrics)> onUpdate,
                      std::function<void()> beforeDelivery = {});
    // Ends the running loop without waiting for it. A reading it is taking is still delivered once.
    // Then writes what the collectors keep in memory, as flush() does: a stop comes before sleep.
    void stopPolling();
    // Writes what the collectors keep in memory for later launches (today's byte counts, which
    // otherwise reach the settings at most every few minutes). For the application's quit.
    void flush();

    // One complete reading. Never fails: a domain that cannot be read is its empty value.
    SystemMetrics collectMetrics();

    void setBatterySaving(bool on);
    void setIncludePublicIP(bool on);

    // Fixed at creation; readable from any thread.
    bool hasBattery() const { return hasBattery_; }

    bool isBatterySaving() const;
    bool includesPublicIP() const;
    // Readings taken since the last startPolling.
    int64_t cycleCount() const;

    // The shortest time a CPU share or a network or disk rate is measured over (seconds). A
    // reading asked for sooner repeats the last measured figures and keeps the older counters
    // as the base; the application's shortest interval, 1 s, is never affected.
    static constexpr double kMinimumRateInterval = 0.5;

    struct PollingLoop;

private:
    void stopPollingLocked();
    void reapFinishedLoopsLocked();
    void flushLocked();

    mutable std::mutex actor_;

    std::unique_ptr<CPUCollector> cpuMonitor_;
    std::unique_ptr<MemoryCollector> memoryMonitor_;
    std::unique_ptr<NetworkCollector> networkMonitor_;
    std::unique_ptr<BatteryCollector> batteryMonitor_;
    std::unique_ptr<DiskCollector> diskMonitor_;
    std::unique_ptr<ThermalCollector> thermalMonitor_;
    std::shared_ptr<WiFiCollector> wifiMonitor_;
    std::unique_ptr<GPUCollector> gpuMonitor_;
    std::unique_ptr<SystemInfoCollector> systemInfoMonitor_;
    std::shared_ptr<Clock> clock_;

    std::shared_ptr<PollingLoop> pollingLoop_;
    // Stopped loops whose threads may still be finishing their last reading.
    std::vector<std::shared_ptr<PollingLoop>> stoppedLoops_;

    const bool hasBattery_;
    bool isBatterySaving_ = false;
    bool includePublicIP_ = false;
    int64_t cycleCount_ = 0;
    std::optional<ThermalMetrics> cachedThermal_;
    std::optional<GPUMetrics> cachedGPU_;
    std::optional<DiskMetrics> cachedDisk_;
    // When the CPU and network collectors, and the disk collector, last measured (monotonic
    // seconds), and what the first two gave.
    std::optional<double> ratesReadAt_;
    std::optional<std::pair<CPUMetrics, NetworkMetrics>> lastRates_;
    std::optional<double> diskReadAt_;
};

}  // namespace heltor
