#include "Heltor/Services/Collectors/SystemMonitor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <stop_token>
#include <thread>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/MainThread.h"
#include "Shared/Numeric.h"

namespace heltor {

namespace {

// What a loop's thread shares with the monitor. The thread holds this, never the monitor itself.
struct LoopState {
    std::mutex sleepMutex;
    std::condition_variable_any sleepWake;
    std::atomic<bool> finished{false};
    // True while onUpdate runs on the main thread; only the main thread changes it.
    std::atomic<bool> delivering{false};

    // The last reading handed to the main thread, under sleepMutex.
    enum class Delivery { queued, done, dropped };
    Delivery delivery = Delivery::done;
    std::chrono::steady_clock::time_point deliveredAt;
    bool loopWaitsForDelivery = false;  // only then does the delivery wake the loop

    void settle(Delivery outcome) {
        bool wake = false;
        {
            std::lock_guard lock(sleepMutex);
            delivery = outcome;
            deliveredAt = std::chrono::steady_clock::now();
            wake = loopWaitsForDelivery;
        }
        if (wake) sleepWake.notify_all();
    }
};

// One reading on its way to the main thread. Owned by the queued event: when the event is
// dropped without running (no application object, or it went away), that counts as settled.
struct DeliveryTicket {
    std::shared_ptr<LoopState> state;
    std::function<void(SystemMetrics)> onUpdate;
    std::shared_ptr<const SystemMetrics> reading;
    bool ran = false;

    DeliveryTicket(std::shared_ptr<LoopState> s, std::function<void(SystemMetrics)> f,
                   std::shared_ptr<const SystemMetrics> r)
        : state(std::move(s)), onUpdate(std::move(f)), reading(std::move(r)) {}
    DeliveryTicket(const DeliveryTicket&) = delete;
    DeliveryTicket& operator=(const DeliveryTicket&) = delete;
    ~DeliveryTicket() {
        if (!ran) state->settle(LoopState::Delivery::dropped);
    }

    void run() {
        ran = true;
        state->delivering = true;
        struct Settle {
            LoopState& state;
            ~Settle() {
                state.delivering = false;
                state.settle(LoopState::Delivery::done);
            }
        } settle{*state};
        if (onUpdate) onUpdate(*reading);
    }
};

// The next reading waits for the interval counted from the end of the last delivery. The
// loop sleeps right after handing a reading over, for the interval plus this much; a delivery
// that returns within it (the usual case) then costs the loop no wake-up of its own. One that
// takes longer is waited for, and the interval counted from its end.
std::chrono::nanoseconds deliveryTolerance(std::chrono::nanoseconds interval) {
    return std::min<std::chrono::nanoseconds>(interval / 100, std::chrono::milliseconds(10));
}

// Longest sleep accepted, so that the deadline arithmetic cannot overflow (about 31 years).
constexpr double kLongestInterval = 1e9;

std::chrono::nanoseconds sleepDuration(double interval) {
    double seconds = 0;
    if (std::isnan(interval) || interval <= 0) {
        seconds = 0;
    } else {
        seconds = std::min(interval, kLongestInterval);
    }
    return std::chrono::nanoseconds(truncateOrZero<int64_t>(seconds * 1e9));
}

void runLoop(std::stop_token stop, std::weak_ptr<SystemMonitor> weakMonitor, std::chrono::nanoseconds interval,
             std::function<void(SystemMetrics)> onUpdate, std::function<void()> beforeDelivery,
             std::shared_ptr<LoopState> state) {
    Background::nameCurrentThread("vexlor-poll");
    struct MarkFinished {
        LoopState& state;
        ~MarkFinished() { state.finished = true; }
    } markFinished{*state};

    while (!stop.stop_requested()) {
        std::shared_ptr<const SystemMetrics> reading;
        {
            const auto monitor = weakMonitor.lock();
            if (!monitor) break;
            reading = std::make_shared<const SystemMetrics>(monitor->collectMetrics());
        }  // the monitor may be released here, on this thread
        if (beforeDelivery) beforeDelivery();

        {
            std::lock_guard lock(state->sleepMutex);
            state->delivery = LoopState::Delivery::queued;
        }
        const auto postedAt = std::chrono::steady_clock::now();
        // Stopped while the delivery is still queued: the reading is still handed over, once.
        auto ticket = std::make_shared<DeliveryTicket>(state, onUpdate, std::move(reading));
        MainThread::post([ticket = std::move(ticket)] { ticket->run(); });

        std::unique_lock lock(state->sleepMutex);
        if (!state->sleepWake.wait_until(lock, stop, postedAt + interval + deliveryTolerance(interval),
                                         [&] { return state->delivery == LoopState::Delivery::dropped; }) &&
            stop.stop_requested()) {
            break;
        }
        state->loopWaitsForDelivery = true;
        state->sleepWake.wait(lock, stop, [&] { return state->delivery != LoopState::Delivery::queued; });
        state->loopWaitsForDelivery = false;
        if (state->delivery != LoopState::Delivery::done) break;  // stopped, or no main thread to deliver to

        // The deadline counts from the end of the delivery; there is no catching up.
        const auto deadline = state->deliveredAt + interval;
        if (std::chrono::steady_clock::now() < deadline) {
            state->sleepWake.wait_until(lock, stop, deadline, [] { return false; });
        }
    }
}

}  // namespace

struct SystemMonitor::PollingLoop {
    std::shared_ptr<LoopState> state = std::make_shared<LoopState>();
    std::jthread thread;
};

namespace {

// Waits for a stopped loop's thread unless that would wait on ourselves: on the loop's own thread
// (it released the monitor), or on the main thread inside that loop's delivery (the thread is
// waiting for the delivery to return). A detached thread holds nothing of the monitor.
void finishLoop(SystemMonitor::PollingLoop& loop) {
    if (!loop.thread.joinable()) return;
    const bool ownThread = loop.thread.get_id() == std::this_thread::get_id();
    const bool insideItsDelivery = loop.state->delivering && MainThread::isMainThread();
    if (ownThread || insideItsDelivery) {
        loop.thread.detach();
    } else {
        loop.thread.join();
    }
}

bool decideHasBattery(const std::function<std::unique_ptr<BatteryCollector>()>& makeProbe) {
    if (!makeProbe) return false;
    const auto probe = makeProbe();
    return probe && probe->isAvailable();
}

}  // namespace

SystemMonitor::SystemMonitor(CollectorSet collectors, std::shared_ptr<Clock> clock)
    : cpuMonitor_(std::move(collectors.cpu)),
      memoryMonitor_(std::move(collectors.memory)),
      networkMonitor_(std::move(collectors.network)),
      batteryMonitor_(std::move(collectors.battery)),
      diskMonitor_(std::move(collectors.disk)),
      thermalMonitor_(std::move(collectors.thermal)),
      wifiMonitor_(std::move(collectors.wifi)),
      gpuMonitor_(std::move(collectors.gpu)),
      systemInfoMonitor_(std::move(collectors.systemInfo)),
      clock_(clock ? std::move(clock) : SystemClock::shared()),
      hasBattery_(decideHasBattery(collectors.makeBatteryProbe)) {}

SystemMonitor::SystemMonitor(const PlatformContext& context)
    : SystemMonitor(makeDefaultCollectors(context), context.clock) {}

SystemMonitor::~SystemMonitor() {
    std::vector<std::shared_ptr<PollingLoop>> loops;
    {
        std::lock_guard lock(actor_);
        if (pollingLoop_) loops.push_back(std::move(pollingLoop_));
        for (auto& loop : stoppedLoops_) loops.push_back(std::move(loop));
        stoppedLoops_.clear();
    }
    for (auto& loop : loops) loop->thread.request_stop();
    for (auto& loop : loops) finishLoop(*loop);
}

std::shared_ptr<SystemMonitor> SystemMonitor::create(CollectorSet collectors, std::shared_ptr<Clock> clock) {
    return std::make_shared<SystemMonitor>(std::move(collectors), std::move(clock));
}

std::shared_ptr<SystemMonitor> SystemMonitor::create(const PlatformContext& context) {
    return std::make_shared<SystemMonitor>(context);
}

void SystemMonitor::startPolling(double interval, std::function<void(SystemMetrics)> onUpdate,
                                 std::function<void()> beforeDelivery) {
    std::lock_guard lock(actor_);
    stopPollingLocked();
    cycleCount_ = 0;
    auto loop = std::make_shared<PollingLoop>();
    loop->thread = std::jthread(runLoop, weak_from_this(), sleepDuration(interval), std::move(onUpdate),
                                std::move(beforeDelivery), loop->state);
    pollingLoop_ = std::move(loop);
}

void SystemMonitor::stopPolling() {
    std::lock_guard lock(actor_);
    stopPollingLocked();
    flushLocked();
}

void SystemMonitor::flush() {
    std::lock_guard lock(actor_);
    flushLocked();
}

void SystemMonitor::flushLocked() {
    if (networkMonitor_) networkMonitor_->flush();
    if (diskMonitor_) diskMonitor_->flush();
}

void SystemMonitor::stopPollingLocked() {
    if (pollingLoop_) {
        // Wakes the loop at once if it sleeps or waits for a delivery that has not started;
        // a reading being taken still finishes and is delivered.
        pollingLoop_->thread.request_stop();
        stoppedLoops_.push_back(std::move(pollingLoop_));
    }
    reapFinishedLoopsLocked();
}

void SystemMonitor::reapFinishedLoopsLocked() {
    std::erase_if(stoppedLoops_, [](const std::shared_ptr<PollingLoop>& loop) {
        if (!loop->state->finished || loop->thread.get_id() == std::this_thread::get_id()) return false;
        loop->thread.join();  // its function has returned; this is only the thread's exit
        return true;
    });
}

void SystemMonitor::setBatterySaving(bool on) {
    std::lock_guard lock(actor_);
    isBatterySaving_ = on;
}

void SystemMonitor::setIncludePublicIP(bool on) {
    std::lock_guard lock(actor_);
    includePublicIP_ = on;
}

bool SystemMonitor::isBatterySaving() const {
    std::lock_guard lock(actor_);
    return isBatterySaving_;
}

bool SystemMonitor::includesPublicIP() const {
    std::lock_guard lock(actor_);
    return includePublicIP_;
}

int64_t SystemMonitor::cycleCount() const {
    std::lock_guard lock(actor_);
    return cycleCount_;
}

SystemMetrics SystemMonitor::collectMetrics() {
    std::unique_lock lock(actor_);
    ++cycleCount_;

    // CPU shares and the network and disk rates are measured against the counters the collector
    // read last time. A reading asked for sooner than kMinimumRateInterval after them (the first
    // MCP call right after the priming readings, two calls a few ms apart) would divide a few
    // ticks or bytes by a few ms: that collector is left alone, so its older counters stay the
    // base, and the figures it measured last are repeated.
    const double started = clock_->monotonicSeconds();
    const auto tooSoon = [started](const std::optional<double>& readAt) {
        return readAt && started >= *readAt && started - *readAt < kMinimumRateInterval;
    };

    SystemMetrics m;
    const bool repeatRates = tooSoon(ratesReadAt_) && lastRates_;
    if (repeatRates) {
        m.cpu = lastRates_->first;
    } else {
        m.cpu = cpuMonitor_ ? cpuMonitor_->read() : CPUMetrics::empty();
    }
    m.memory = memoryMonitor_ ? memoryMonitor_->read() : MemoryMetrics::empty();
    if (repeatRates) {
        m.network = lastRates_->second;
    } else {
        m.network = networkMonitor_ ? networkMonitor_->read() : NetworkMetrics::empty();
        lastRates_.emplace(m.cpu, m.network);
        ratesReadAt_ = started;
    }
    if (hasBattery_ && batteryMonitor_) m.battery = batteryMonitor_->read();

    // The Wi-Fi reading may wait on a child process or an HTTPS request: other calls may enter
    // meanwhile. Everything read before and after stays consistent because it is only touched
    // under the lock.
    const std::shared_ptr<WiFiCollector> wifi = wifiMonitor_;
    const bool includePublicIP = includePublicIP_;
    lock.unlock();
    WiFiMetrics wifiReading = wifi ? wifi->read(includePublicIP) : WiFiMetrics::empty();
    lock.lock();
    m.wifi = std::move(wifiReading);

    m.systemInfo = systemInfoMonitor_ ? systemInfoMonitor_->read() : SystemInfoMetrics::empty();
    m.uptime = systemInfoMonitor_ ? systemInfoMonitor_->timeSinceBoot() : 0;

    const bool cachedCycle = isBatterySaving_ && cycleCount_ % 3 != 0;
    if (!cachedCycle) {
        m.thermal = thermalMonitor_ ? thermalMonitor_->read() : ThermalMetrics::empty();
        cachedThermal_ = m.thermal;
        if (gpuMonitor_) {
            m.gpu = gpuMonitor_->read(m.thermal.gpuTemperature);
        } else {
            m.gpu = GPUMetrics::empty();
            m.gpu.temperature = m.thermal.gpuTemperature;
        }
        cachedGPU_ = m.gpu;
    } else {
        m.thermal = cachedThermal_.value_or(ThermalMetrics::empty());
        if (cachedGPU_) {
            m.gpu = *cachedGPU_;
        } else {
            m.gpu = GPUMetrics::empty();
            m.gpu.temperature = m.thermal.gpuTemperature;
        }
    }
    if (cachedDisk_ && (cachedCycle || tooSoon(diskReadAt_))) {
        // The free space follows the volume; the rates and today's counts stay those of the
        // last full reading.
        const DiskCapacity capacity =
            (diskMonitor_ ? diskMonitor_->diskCapacity("/") : std::nullopt).value_or(DiskCapacity{});
        DiskMetrics disk;
        disk.totalSpace = capacity.total;
        disk.usedSpace = capacity.free > capacity.total ? 0 : capacity.total - capacity.free;
        disk.freeSpace = capacity.free;
        disk.readSpeed = cachedDisk_->readSpeed;
        disk.writeSpeed = cachedDisk_->writeSpeed;
        disk.readToday = cachedDisk_->readToday;
        disk.writtenToday = cachedDisk_->writtenToday;
        m.disk = disk;
    } else {
        m.disk = diskMonitor_ ? diskMonitor_->read() : DiskMetrics::empty();
        cachedDisk_ = m.disk;
        diskReadAt_ = started;
    }

    m.timestamp = clock_->now();
    return m;
}

}  // namespace heltor
