/*
 * Drives SystemMonitor with fake collectors and checks which of them each reading calls, which
 * figures are reused, and how the polling loop hands readings to the main thread and ends. The
 * fakes report into one shared Calls record, which the test keeps and can still read after the
 * monitor is gone. Test bodies run on the main thread, so a delivery arrives only while one of the
 * pump helpers is running. Polling tests therefore pump until something has happened, stop or
 * release the monitor, and mostly wait for loopsEnded() before they compare final counts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Heltor/Platform/MainThread.h"
#include "Heltor/Services/Collectors/SystemMonitor.h"
#include "support/MainThreadPump.h"
#include "support/ThreadNames.h"

using namespace heltor;
using heltor::testing::drainMainThread;
using heltor::testing::pumpMainThreadFor;
using heltor::testing::pumpMainThreadUntil;
using heltor::testing::threadsNamed;
using namespace std::chrono_literals;

namespace {

// Every stopped loop's thread has ended, and the reading it handed over before is delivered:
// from here on nothing can start a reading or deliver one.
::testing::AssertionResult loopsEnded() {
    // The threads have to be gone before the queue is drained: a loop still running could post
    // another reading after the drain. Threads are found by name across the process, so a loop
    // left over from elsewhere would also hold this up.
    if (!pumpMainThreadUntil([] { return threadsNamed("vexlor-poll") == 0; })) {
        return ::testing::AssertionFailure() << "a loop is still running";
    }
    if (!drainMainThread()) return ::testing::AssertionFailure() << "the main thread is stuck";
    return ::testing::AssertionSuccess();
}

}  // namespace

namespace {

// Call counts of the fake collectors, shared with the test after the monitor took the fakes.
struct Calls {
    // Atomic because the loop's thread counts while the test reads from the main thread.
    std::atomic<int> cpu{0}, memory{0}, network{0}, batteryRead{0}, probes{0}, probeAsked{0};
    std::atomic<int> disk{0}, capacity{0}, thermal{0}, gpu{0}, systemInfo{0}, uptime{0};
    std::atomic<int> wifiStarted{0}, wifiFinished{0}, publicIPAsked{0};
    std::atomic<int> networkFlushes{0}, diskFlushes{0};
    // Goes up and down with each fake's lifetime, so 0 means the monitor has destroyed its whole
    // collector set.
    std::atomic<int> collectorsAlive{0};
    // Free space that the capacity-only query reports, out of a fixed total of 500.
    std::atomic<uint64_t> capacityFree{100};
    // Not guarded by a lock, so it has to be set before a loop can be running.
    std::function<void()> onDiskRead;  // runs inside each full disk reading

    // A gate the Wi-Fi fake waits at, to hold a reading in flight.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateOpen = true;
    // One entry for each Wi-Fi reading, added before the wait at the gate and guarded by
    // gateMutex.
    std::vector<std::thread::id> wifiThreads;

    void setGate(bool open) {
        {
            // Changing the flag under the mutex means a reader about to wait cannot miss the
            // change. The lock is released before the notification so that woken threads can take
            // it at once.
            std::lock_guard lock(gateMutex);
            gateOpen = open;
        }
        gateChanged.notify_all();
    }
};

// Second base of each fake. It holds a share of the counters, so they stay valid for as long as
// any fake exists, whatever the test has already let go of.
struct Alive {
    std::shared_ptr<Calls> calls;
    explicit Alive(std::shared_ptr<Calls> c) : calls(std::move(c)) { ++calls->collectorsAlive; }
    ~Alive() { --calls->collectorsAlive; }
};

struct FakeCPU final : CPUCollector, Alive {
    using Alive::Alive;
    CPUMetrics read() override {
        CPUMetrics m = CPUMetrics::empty();
        // The core count carries the number of the call, so a reading tells which CPU call
        // produced it and a repeated one can be recognised.
        m.totalCores = ++calls->cpu;
        return m;
    }
};
struct FakeMemory final : MemoryCollector, Alive {
    using Alive::Alive;
    MemoryMetrics read() override {
        ++calls->memory;
        return MemoryMetrics::empty();
    }
};
struct FakeNetwork final : NetworkCollector, Alive {
    using Alive::Alive;
    NetworkMetrics read() override {
        ++calls->network;
        return NetworkMetrics::empty();
    }
    void flush() override { ++calls->networkFlushes; }
};
struct FakeBattery final : BatteryCollector, Alive {
    bool present;
    FakeBattery(std::shared_ptr<Calls> c, bool p) : Alive(std::move(c)), present(p) {}
    bool isAvailable() override {
        // The probe and the battery collector share this counter, so it covers questions put to
        // either of them.
        ++calls->probeAsked;
        return present;
    }
    std::optional<BatteryMetrics> read() override {
        ++calls->batteryRead;
        BatteryMetrics b;
        b.percentage = 80;
        return b;
    }
};
// A full reading and a capacity query give different totals, 1000 against 500, so a test can tell
// from the result which of the two was used. The rates and today's counts grow with the call
// number: the second full reading has a read speed of 2000.
struct FakeDisk final : DiskCollector, Alive {
    using Alive::Alive;
    DiskMetrics read() override {
        const int n = ++calls->disk;
        // Runs after the call is counted and before the reading is returned, on whichever thread
        // is collecting.
        if (calls->onDiskRead) calls->onDiskRead();
        DiskMetrics d;
        d.totalSpace = 1000;
        d.usedSpace = 400;
        d.freeSpace = 600;
        d.readSpeed = 1000u * n;
        d.writeSpeed = 2000u * n;
        d.readToday = 3000u * n;
        d.writtenToday = 4000u * n;
        d.busiestWriterApp = "Builder";
        d.busiestWriterSpeed = 77;
        return d;
    }
    std::optional<DiskCapacity> diskCapacity(const std::string& path) override {
        ++calls->capacity;
        EXPECT_EQ(path, "/");
        return DiskCapacity{500, calls->capacityFree.load()};
    }
    void flush() override { ++calls->diskFlushes; }
};
struct FakeThermal final : ThermalCollector, Alive {
    using Alive::Alive;
    ThermalMetrics read() override {
        const int n = ++calls->thermal;
        ThermalMetrics t;
        t.stateLabel = "Nominal";
        t.level = n;
        // The first call gives 41.0, the second 42.0, which lets a test follow the value into the
        // GPU reading.
        t.gpuTemperature = 40.0 + n;
        return t;
    }
};
struct FakeWiFi final : WiFiCollector, Alive {
    using Alive::Alive;
    WiFiMetrics read(bool includePublicIP) override {
        // Counted before the gate, while wifiFinished is counted after it; the difference is the
        // number of readings in flight.
        ++calls->wifiStarted;
        {
            std::unique_lock lock(calls->gateMutex);
            calls->wifiThreads.push_back(std::this_thread::get_id());
            // Waiting gives up the mutex, so two loops can be held here at the same time and the
            // test can still open the gate.
            calls->gateChanged.wait(lock, [&] { return calls->gateOpen; });
        }
        if (includePublicIP) ++calls->publicIPAsked;
        WiFiMetrics w;
        w.ssid = "Office";
        if (includePublicIP) w.publicIP = "198.51.100.7";
        ++calls->wifiFinished;
        return w;
    }
};
struct FakeGPU final : GPUCollector, Alive {
    using Alive::Alive;
    GPUMetrics read(std::optional<double> gpuTemp) override {
        const int n = ++calls->gpu;
        GPUMetrics g;
        g.utilization = n / 100.0;
        // Handed straight through, so the result shows which temperature the monitor passed in.
        g.temperature = gpuTemp;
        g.model = "Fake GPU";
        return g;
    }
};
struct FakeSystemInfo final : SystemInfoCollector, Alive {
    using Alive::Alive;
    SystemInfoMetrics read() override {
        ++calls->systemInfo;
        SystemInfoMetrics s;
        s.hostname = "fake";
        return s;
    }
    double timeSinceBoot() override {
        ++calls->uptime;
        return 1234.5;
    }
};

// Builds a complete set whose members all report to the same counters. The copies of the shared
// pointer held by the fakes and by the probe factory keep those counters alive.
CollectorSet fakeCollectors(const std::shared_ptr<Calls>& calls, bool hasBattery) {
    CollectorSet set;
    set.cpu = std::make_unique<FakeCPU>(calls);
    set.memory = std::make_unique<FakeMemory>(calls);
    set.network = std::make_unique<FakeNetwork>(calls);
    set.battery = std::make_unique<FakeBattery>(calls, hasBattery);
    set.disk = std::make_unique<FakeDisk>(calls);
    set.thermal = std::make_unique<FakeThermal>(calls);
    set.wifi = std::make_shared<FakeWiFi>(calls);
    set.gpu = std::make_unique<FakeGPU>(calls);
    set.systemInfo = std::make_unique<FakeSystemInfo>(calls);
    // The probe is a battery object of its own, separate from the collector in the set, and is
    // counted in collectorsAlive for as long as it exists.
    set.makeBatteryProbe = [calls, hasBattery] {
        ++calls->probes;
        return std::make_unique<FakeBattery>(calls, hasBattery);
    };
    return set;
}

// A clock whose monotonic time moves on a second each time it is read, so readings taken back
// to back are as far apart as the application's own.
class SteppingClock final : public Clock {
public:
    Date now() const override { return Date::fromUnix(1'700'000'000); }
    // Gives 1, 2, 3 and so on. A whole second between reads is more than the half second below
    // which rates are not measured again, so tests using this clock get fresh rates unless battery
    // saving skips them.
    double monotonicSeconds() const override { return static_cast<double>(++seconds_); }
    double secondsSinceBoot() const override { return 1000; }

private:
    // Mutable because reading the time is const, and atomic because a loop and the test may both
    // ask.
    mutable std::atomic<int64_t> seconds_{0};
};

std::shared_ptr<Clock> steppingClock() { return std::make_shared<SteppingClock>(); }

// Readings handed to onUpdate, as the main thread saw them.
struct Deliveries {
    // The callback keeps a plain pointer to this object, so it has to outlive the last delivery.
    std::mutex mutex;
    std::vector<SystemMetrics> readings;
    std::atomic<int> count{0};
    std::atomic<bool> allOnMain{true};

    std::function<void(SystemMetrics)> callback() {
        return [this](SystemMetrics m) {
            if (!MainThread::isMainThread()) allOnMain = false;
            std::lock_guard lock(mutex);
            readings.push_back(std::move(m));
            // Raised only after the reading is stored, so a test that sees a count of 3 will find
            // three readings.
            ++count;
        };
    }
};

}  // namespace

TEST(SystemMonitor, WithoutBatterySavingEveryReadingCallsEveryCollectorOnce) {
    for (const bool hasBattery : {false, true}) {
        SCOPED_TRACE(hasBattery ? "with battery" : "without battery");
        auto calls = std::make_shared<Calls>();
        auto monitor = SystemMonitor::create(fakeCollectors(calls, hasBattery), steppingClock());
        EXPECT_EQ(monitor->hasBattery(), hasBattery);
        // Creation makes one probe and asks it once; the answer decides hasBattery() and whether
        // the battery is read at all.
        EXPECT_EQ(calls->probes, 1);
        EXPECT_EQ(calls->probeAsked, 1);
        for (int i = 1; i <= 4; ++i) {
            const SystemMetrics m = monitor->collectMetrics();
            EXPECT_EQ(m.cpu.totalCores, i);
            EXPECT_EQ(m.battery.has_value(), hasBattery);
            EXPECT_EQ(m.uptime, 1234.5);
            EXPECT_EQ(m.disk.busiestWriterApp, "Builder");
        }
        for (const auto* counter : {&calls->cpu, &calls->memory, &calls->network, &calls->disk, &calls->thermal,
                                    &calls->gpu, &calls->wifiFinished, &calls->systemInfo, &calls->uptime}) {
            EXPECT_EQ(counter->load(), 4);
        }
        EXPECT_EQ(calls->batteryRead, hasBattery ? 4 : 0);
        // A full disk reading already includes the free space, so no separate capacity query is
        // made.
        EXPECT_EQ(calls->capacity, 0);
        EXPECT_EQ(calls->probeAsked, 1) << "the battery probe is asked once, at creation";
        EXPECT_EQ(monitor->cycleCount(), 4);
    }
}

TEST(SystemMonitor, BatterySavingFromTheStartReadsThermalGpuAndDiskEveryThirdCycle) {
    auto calls = std::make_shared<Calls>();
    auto monitor = SystemMonitor::create(fakeCollectors(calls, true), steppingClock());
    monitor->setBatterySaving(true);

    // Cumulative calls after each reading: thermal, GPU, full disk reading, capacity only.
    const int expected[9][4] = {{0, 0, 1, 0}, {0, 0, 1, 1}, {1, 1, 2, 1}, {1, 1, 2, 2}, {1, 1, 2, 3},
                                {2, 2, 3, 3}, {2, 2, 3, 4}, {2, 2, 3, 5}, {3, 3, 4, 5}};
    // The table follows a simple rule: thermal and GPU run on cycles 3, 6 and 9, and the disk also
    // on cycle 1, where there are no earlier rates to repeat. Every other cycle makes a capacity
    // query instead, so after nine readings there are 4 full ones and 5 queries.
    std::vector<SystemMetrics> readings;
    for (int i = 0; i < 9; ++i) {
        readings.push_back(monitor->collectMetrics());
        SCOPED_TRACE("reading " + std::to_string(i + 1));
        EXPECT_EQ(calls->thermal, expected[i][0]);
        EXPECT_EQ(calls->gpu, expected[i][1]);
        EXPECT_EQ(calls->disk, expected[i][2]);
        EXPECT_EQ(calls->capacity, expected[i][3]);
        EXPECT_EQ(calls->cpu, i + 1) << "battery saving never skips the CPU";
    }

    // Nothing cached yet: an empty thermal record and a GPU record with every field absent.
    EXPECT_EQ(readings[0].thermal, ThermalMetrics::empty());
    EXPECT_EQ(readings[0].gpu, GPUMetrics::empty());
    EXPECT_EQ(readings[1].thermal, ThermalMetrics::empty());
    // Reading 2: fresh capacity, rates and today's counts of reading 1.
    EXPECT_EQ(readings[1].disk.freeSpace, 100u);
    // The total of 500 comes from the capacity query, not the 1000 of a full reading, and used
    // space is worked out as 500 - 100 = 400.
    EXPECT_EQ(readings[1].disk.totalSpace, 500u);
    EXPECT_EQ(readings[1].disk.usedSpace, 400u);
    EXPECT_EQ(readings[1].disk.readSpeed, readings[0].disk.readSpeed);
    EXPECT_EQ(readings[1].disk.writtenToday, readings[0].disk.writtenToday);
    // The busiest writer is not carried over like the rates: its name and speed are replaced
    // rather than repeated from the last full reading.
    EXPECT_EQ(readings[1].disk.busiestWriterApp, "macOS");
    EXPECT_EQ(readings[1].disk.busiestWriterSpeed, 0u);
    // Reading 3 is fresh; the GPU is given the thermal record's GPU temperature.
    EXPECT_EQ(readings[2].thermal.level, 1);
    // First thermal call: 40.0 + 1.
    EXPECT_EQ(readings[2].gpu.temperature, 41.0);
    // Readings 4 and 5 repeat reading 3.
    EXPECT_EQ(readings[3].thermal, readings[2].thermal);
    EXPECT_EQ(readings[4].gpu, readings[2].gpu);
}

TEST(SystemMonitor, TurningBatterySavingOnMidwayUsesTheRunningCycleCount) {
    auto calls = std::make_shared<Calls>();
    auto monitor = SystemMonitor::create(fakeCollectors(calls, false), steppingClock());
    std::vector<SystemMetrics> readings;
    for (int i = 0; i < 6; ++i) readings.push_back(monitor->collectMetrics());
    ASSERT_EQ(calls->thermal, 6);

    monitor->setBatterySaving(true);
    // This check matters by itself. Six is a multiple of three, so a setter that reset the count
    // would still lead to the same skips and the same fresh reading below.
    EXPECT_EQ(monitor->cycleCount(), 6) << "the setter keeps the cycle count";
    calls->capacityFree = 120;
    const SystemMetrics seventh = monitor->collectMetrics();
    EXPECT_EQ(calls->thermal, 6);
    EXPECT_EQ(calls->gpu, 6);
    EXPECT_EQ(calls->disk, 6);
    EXPECT_EQ(calls->capacity, 1);
    EXPECT_EQ(seventh.thermal, readings[5].thermal);
    EXPECT_EQ(seventh.gpu, readings[5].gpu);
    // Free space follows the volume; rates and today's counts stay those of reading 6.
    EXPECT_EQ(seventh.disk.totalSpace, 500u);
    EXPECT_EQ(seventh.disk.freeSpace, 120u);
    // 500 - 120, taken from the query alone; the 400 used in the last full reading plays no part.
    EXPECT_EQ(seventh.disk.usedSpace, 380u);
    EXPECT_EQ(seventh.disk.readSpeed, readings[5].disk.readSpeed);
    EXPECT_EQ(seventh.disk.writeSpeed, readings[5].disk.writeSpeed);
    EXPECT_EQ(seventh.disk.readToday, readings[5].disk.readToday);
    EXPECT_EQ(seventh.disk.writtenToday, readings[5].disk.writtenToday);
    EXPECT_EQ(seventh.disk.busiestWriterApp, "macOS");
    EXPECT_EQ(seventh.disk.busiestWriterSpeed, 0u);

    calls->capacityFree = 600;  // more free than the capacity: used space is 0, not a wrapped number
    const SystemMetrics eighth = monitor->collectMetrics();
    EXPECT_EQ(eighth.disk.usedSpace, 0u);
    // Only the used space is held at 0; the free space is passed on as reported, even above the
    // total.
    EXPECT_EQ(eighth.disk.freeSpace, 600u);

    const SystemMetrics ninth = monitor->collectMetrics();
    EXPECT_EQ(calls->thermal, 7);
    // Cycle 9 is the next multiple of three. The level is 7 and not 9 because cycles 7 and 8 made
    // no thermal call.
    EXPECT_EQ(ninth.thermal.level, 7);
    EXPECT_EQ(ninth.disk.busiestWriterApp, "Builder");
}

TEST(SystemMonitor, PublicAddressIsAskedForOnlyWhenIncluded) {
    auto calls = std::make_shared<Calls>();
    auto monitor = SystemMonitor::create(fakeCollectors(calls, false), steppingClock());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(monitor->collectMetrics().wifi.publicIP.has_value());
    EXPECT_EQ(calls->publicIPAsked, 0);
    // Takes effect at the next reading, without creating the monitor again.
    monitor->setIncludePublicIP(true);
    EXPECT_EQ(monitor->collectMetrics().wifi.publicIP, "198.51.100.7");
    EXPECT_EQ(calls->publicIPAsked, 1);
}

TEST(SystemMonitor, TimestampIsTakenAfterEveryCollectorRan) {
    auto calls = std::make_shared<Calls>();
    auto clock = std::make_shared<FakeClock>();
    calls->onDiskRead = [clock] { clock->advance(5); };  // the disk runs last
    auto monitor = SystemMonitor::create(fakeCollectors(calls, false), clock);
    const Date before = clock->now();
    const SystemMetrics m = monitor->collectMetrics();
    // A timestamp taken at the start of the reading would equal before, since this clock moves
    // only inside the disk hook.
    EXPECT_EQ(m.timestamp, before.addingSeconds(5));
}

TEST(SystemMonitor, MissingCollectorsGiveEmptyValues) {
    // No collector is set and no clock is passed, so each field has to fall back to its empty
    // value without a call through a null pointer.
    auto monitor = SystemMonitor::create(CollectorSet{});
    EXPECT_FALSE(monitor->hasBattery());
    const SystemMetrics m = monitor->collectMetrics();
    EXPECT_EQ(m.cpu, CPUMetrics::empty());
    EXPECT_EQ(m.memory, MemoryMetrics::empty());
    EXPECT_EQ(m.disk, DiskMetrics::empty());
    EXPECT_EQ(m.thermal, ThermalMetrics::empty());
    EXPECT_EQ(m.gpu, GPUMetrics::empty());
    EXPECT_EQ(m.wifi, WiFiMetrics::empty());
    EXPECT_FALSE(m.battery.has_value());
}

TEST(SystemMonitor, PollingDeliversOnTheMainThreadUntilStopped) {
    auto calls = std::make_shared<Calls>();
    auto monitor = SystemMonitor::create(fakeCollectors(calls, false), steppingClock());
    Deliveries delivered;
    monitor->startPolling(0.001, delivered.callback());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return delivered.count >= 3; }));
    monitor->stopPolling();
    ASSERT_TRUE(loopsEnded());
    // The counts are final only now that the loop's thread is gone and the queue is drained; read
    // any earlier, they could still change between the comparisons.
    const int afterStop = delivered.count;
    const int collected = calls->wifiFinished;
    EXPECT_EQ(afterStop, collected) << "every reading taken is delivered exactly once";
    EXPECT_EQ(calls->wifiStarted, collected) << "no reading after the stop";
    EXPECT_EQ(delivered.count, afterStop);
    EXPECT_TRUE(delivered.allOnMain);
    std::lock_guard lock(delivered.mutex);
    for (std::size_t i = 0; i < delivered.readings.size(); ++i) {
        // The fake numbers its CPU calls from 1, so this shows that no reading was lost, repeated
        // or swapped.
        EXPECT_EQ(delivered.readings[i].cpu.totalCores, static_cast<int64_t>(i) + 1) << "in order";
    }
}

TEST(SystemMonitor, WhatComesBeforeEachDeliveryRunsOnTheLoopsThreadFirst) {
    // The application checks its data folder's lock there: off the main thread, and before the
    // reading the check vouches for reaches it.
    auto calls = std::make_shared<Calls>();
    auto monitor = SystemMonitor::create(fakeCollectors(calls, false), steppingClock());
    std::atomic<int> before{0};
    std::atomic<bool> onMain{false}, waiting{false}, released{false};
    std::vector<int> seenAtDelivery;  // main thread only
    // Both callbacks refer to locals of this test, so the loop has to be over before the test
    // returns.
    monitor->startPolling(
        0.001, [&](SystemMetrics) { seenAtDelivery.push_back(before.load()); },
        [&] {
            if (heltor::MainThread::isMainThread()) onMain = true;
            // The first waits for the test: meanwhile its reading must not be on its way.
            waiting = true;
            while (!released) std::this_thread::yield();
            ++before;
        });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return waiting.load(); }));
    // Runs whatever is already queued. With the loop held in its first check, nothing may be
    // delivered here.
    drainMainThread();
    EXPECT_TRUE(seenAtDelivery.empty());
    released = true;
    ASSERT_TRUE(pumpMainThreadUntil([&] { return seenAtDelivery.size() >= 3; }));
    monitor->stopPolling();
    ASSERT_TRUE(loopsEnded());
    EXPECT_FALSE(onMain);
    // Delivery 1 sees a count of 1, delivery 2 a count of 2. That holds only if the loop also
    // waits for a delivery to return before it goes on to the next check.
    for (std::size_t i = 0; i < seenAtDelivery.size(); ++i) EXPECT_EQ(seenAtDelivery[i], static_cast<int>(i) + 1);
}

// Readings are the interval apart counted from the end of the last delivery, also when the main
// thread took a long time over one: no catching up, and never sooner.
TEST(SystemMonitor, EachReadingWaitsTheIntervalAfterTheLastDeliveryReturned) {
    using Clock = std::chrono::steady_clock;
    auto calls = std::make_shared<Calls>();
    std::mutex mutex;
    std::vector<Clock::time_point> readAt, returnedAt;
    // The disk is read last, so the recorded time is slightly after the reading began. The gaps
    // measured below can only come out longer than the real wait for that reason.
    calls->onDiskRead = [&] {
        std::lock_guard lock(mutex);
        readAt.push_back(Clock::now());
    };
    auto monitor = SystemMonitor::create(fakeCollectors(calls, false), steppingClock());
    std::atomic<int> delivered{0};
    monitor->startPolling(0.05, [&](SystemMetrics) {
        const int n = ++delivered;
        // Three times the interval. A loop keeping to a fixed timetable would be behind after this
        // and take its next reading at once.
        if (n == 1 || n == 3) std::this_thread::sleep_for(150ms);  // a slow delivery
        std::lock_guard lock(mutex);
        returnedAt.push_back(Clock::now());
    });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return delivered >= 5; }));
    monitor->stopPolling();
    ASSERT_TRUE(loopsEnded());
    std::lock_guard lock(mutex);
    ASSERT_GE(readAt.size(), 5u);
    // Reading i is compared with the return of the delivery before it. The second condition keeps
    // i - 1 inside returnedAt, which may be shorter than readAt.
    for (std::size_t i = 1; i < readAt.size() && i <= returnedAt.size(); ++i) {
        EXPECT_GE(readAt[i] - returnedAt[i - 1], 50ms) << "reading " << i + 1;
    }
}

TEST(SystemMonitor, StartingTwiceLeavesOneLoopAndRestartsTheCycleCount) {
    auto calls = std::make_shared<Calls>();
    auto monitor = SystemMonitor::create(fakeCollectors(calls, false), steppingClock());
    // These four direct readings also use up the first four entries of the Wi-Fi counters, which
    // is why 5, 6 and index 4 appear below.
    for (int i = 0; i < 4; ++i) monitor->collectMetrics();
    ASSERT_EQ(monitor->cycleCount(), 4);

    Deliveries delivered;
    // Holds the first loop inside its reading, so the second start meets a loop that is certainly
    // still busy.
    calls->setGate(false);
    monitor->startPolling(0.001, delivered.callback());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return calls->wifiStarted == 5; }));
    EXPECT_EQ(monitor->cycleCount(), 1);
    monitor->startPolling(0.001, delivered.callback());
    // The new loop begins its reading while the old one is still held, so a start does not wait
    // for the previous loop to finish.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return calls->wifiStarted == 6; }));
    EXPECT_EQ(monitor->cycleCount(), 1) << "the second start counts from 0 again";

    calls->setGate(true);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return delivered.count >= 10; }));
    monitor->stopPolling();
    ASSERT_TRUE(loopsEnded());

    std::map<std::thread::id, int> readingsPerThread;
    {
        std::lock_guard lock(calls->gateMutex);
        // Skips the four direct readings, which ran on the test's own thread.
        for (std::size_t i = 4; i < calls->wifiThreads.size(); ++i) ++readingsPerThread[calls->wifiThreads[i]];
    }
    ASSERT_EQ(readingsPerThread.size(), 2u);
    const std::thread::id first = calls->wifiThreads[4];
    EXPECT_EQ(readingsPerThread[first], 1) << "the first loop ends after its reading in flight";
    // The four direct readings were returned to the caller and never went through the callback.
    EXPECT_EQ(delivered.count, calls->wifiFinished - 4) << "including the first loop's last reading, once";
}

TEST(SystemMonitor, StopDuringACollectionDeliversThatReadingExactlyOnce) {
    auto calls = std::make_shared<Calls>();
    auto monitor = SystemMonitor::create(fakeCollectors(calls, false), steppingClock());
    Deliveries delivered;
    calls->setGate(false);
    monitor->startPolling(0.001, delivered.callback());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return calls->wifiStarted == 1; }));
    // Has to return while the reading is still held: the gate opens only on the next line, so a
    // stop that waited for the loop would hang here.
    monitor->stopPolling();
    calls->setGate(true);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return delivered.count == 1; }));
    ASSERT_TRUE(loopsEnded());
    EXPECT_EQ(delivered.count, 1);
    EXPECT_EQ(calls->wifiStarted, 1);
}

TEST(SystemMonitor, MainThreadStopsAndReleasesWhileADeliveryIsPendingWithoutDeadlock) {
    auto calls = std::make_shared<Calls>();
    auto monitor = SystemMonitor::create(fakeCollectors(calls, false), steppingClock());
    Deliveries delivered;
    monitor->startPolling(0, delivered.callback());
    // The main thread handles no events now, so the loop's first delivery stays pending.
    while (calls->wifiFinished < 1) std::this_thread::sleep_for(1ms);
    // Gives the loop time to get past the Wi-Fi collector, finish its reading and start waiting
    // for the main thread.
    std::this_thread::sleep_for(30ms);
    monitor->stopPolling();
    monitor.reset();  // waits for the loop thread, which must give up waiting for the main thread
    // Checked without pumping in between, so the release itself has to have destroyed the
    // collectors.
    EXPECT_EQ(calls->collectorsAlive, 0);
    // The reading arrives after the monitor is gone, so the queued delivery must not depend on it.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return delivered.count == 1; }));
    ASSERT_TRUE(loopsEnded());
    EXPECT_EQ(delivered.count, 1) << "the pending reading still arrives, once";
}

TEST(SystemMonitor, StopWakesASleepingLoopAtOnce) {
    auto calls = std::make_shared<Calls>();
    auto monitor = SystemMonitor::create(fakeCollectors(calls, false), steppingClock());
    Deliveries delivered;
    monitor->startPolling(3600, delivered.callback());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return delivered.count == 1; }));
    // For a span far shorter than the hour, no second reading is taken.
    pumpMainThreadFor(50ms);
    EXPECT_EQ(calls->cpu, 1) << "the next reading waits for the interval";
    // No stopPolling() comes first; the release has to end the loop by itself.
    monitor.reset();  // joins the loop: hangs for an hour unless the stop wakes its sleep
    EXPECT_EQ(calls->collectorsAlive, 0);
}

TEST(SystemMonitor, IntervalsOutsideTheClockRangeAreHeldWithin) {
    // Not a number or negative: no sleep at all. Beyond any clock: a very long sleep that the
    // release still ends. Neither may overflow the deadline.
    for (const double interval : {std::nan(""), -1.0, 1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(interval);
        auto calls = std::make_shared<Calls>();
        auto monitor = SystemMonitor::create(fakeCollectors(calls, false), steppingClock());
        Deliveries delivered;
        monitor->startPolling(interval, delivered.callback());
        // The comparison is false for NaN and for -1, so those must reach three deliveries, which
        // shows that the loop does not sleep. For 1e300 and infinity one delivery is all that can
        // be expected, as the loop then sleeps.
        ASSERT_TRUE(pumpMainThreadUntil([&] { return delivered.count >= (interval > 0 ? 1 : 3); }));
        monitor.reset();
        // A reading in progress holds the monitor; it goes once that reading is done.
        EXPECT_TRUE(pumpMainThreadUntil([&] { return calls->collectorsAlive == 0; }));
        EXPECT_TRUE(loopsEnded());
    }
}

TEST(SystemMonitor, ReleasingTheMonitorEndsTheLoop) {
    auto calls = std::make_shared<Calls>();
    auto monitor = SystemMonitor::create(fakeCollectors(calls, false), steppingClock());
    Deliveries delivered;
    monitor->startPolling(0.001, delivered.callback());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return delivered.count >= 2; }));
    monitor.reset();
    // A reading in progress holds the monitor; it goes once that reading is done.
    EXPECT_TRUE(pumpMainThreadUntil([&] { return calls->collectorsAlive == 0; }));
    // Taken once the collectors are gone, so a loop that outlived the monitor and read again would
    // show up in the next comparison.
    const int started = calls->wifiStarted;
    ASSERT_TRUE(loopsEnded());
    EXPECT_EQ(calls->wifiStarted, started);
}

TEST(SystemMonitor, ReleasingTheMonitorFromInsideADeliveryDoesNotDeadlock) {
    auto calls = std::make_shared<Calls>();
    auto monitor = SystemMonitor::create(fakeCollectors(calls, false), steppingClock());
    std::atomic<int> delivered{0};
    monitor->startPolling(0.001, [&](SystemMetrics) {
        ++delivered;
        // Runs on the main thread inside the callback. Waiting here for the loop's thread to end
        // would block both sides, since that thread is waiting for this callback to return.
        monitor.reset();  // the owner lets go while the loop waits for this very delivery
    });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return delivered >= 1; }));
    // The release inside the callback has already destroyed the collectors, without another round
    // of pumping.
    EXPECT_EQ(calls->collectorsAlive, 0);
    ASSERT_TRUE(loopsEnded());
    EXPECT_EQ(delivered, 1);
}

// A rate or CPU share is never measured over less than half a second: a reading asked for
// sooner repeats the figures of the last one that measured them and keeps that one's counters
// as the base, so the next reading half a second on measures from there.
TEST(SystemMonitor, RatesAreNeverMeasuredOverLessThanHalfASecond) {
    auto calls = std::make_shared<Calls>();
    // A clock set by hand is needed here; the stepping one would put at least a second between
    // readings.
    auto clock = std::make_shared<FakeClock>();
    auto monitor = SystemMonitor::create(fakeCollectors(calls, false), clock);
    const SystemMetrics first = monitor->collectMetrics();
    clock->advance(1.0);
    const SystemMetrics primed = monitor->collectMetrics();  // as the MCP server primes
    ASSERT_EQ(calls->cpu, 2);

    // The first field is how far the clock moves before the reading; the others are the total
    // calls expected after it.
    struct Step { double after; int cpu, disk, capacity; };
    // The first four steps add up to exactly 0.5, and being binary fractions they do so without
    // rounding, so the limit itself is tested: half a second is enough. Measured from the previous
    // reading instead of the base, the fourth step would be only 0.125 seconds and never qualify.
    const Step steps[] = {
        {0.0625, 2, 2, 1},  // right after the priming reading: nothing measured anew
        {0.0625, 2, 2, 2},
        {0.25, 2, 2, 3},    // 0.375 s after the base: still too soon
        {0.125, 3, 3, 3},   // half a second after the base
        {1.0, 4, 4, 3},
    };
    SystemMetrics previous = primed;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.after);
        clock->advance(step.after);
        // A new value before each reading, so a repeated free space would not pass for a fresh
        // one.
        calls->capacityFree = calls->capacityFree + 1;
        const int cpuBefore = calls->cpu;
        const SystemMetrics m = monitor->collectMetrics();
        EXPECT_EQ(calls->cpu, step.cpu);
        // The network's rates follow the same limit as the CPU share, hence the shared expected
        // count.
        EXPECT_EQ(calls->network, step.cpu);
        EXPECT_EQ(calls->disk, step.disk);
        EXPECT_EQ(calls->capacity, step.capacity);
        EXPECT_EQ(calls->memory, calls->systemInfo) << "everything else is read every time";
        if (calls->cpu == cpuBefore) {
            EXPECT_EQ(m.cpu, previous.cpu);
            EXPECT_EQ(m.network, previous.network);
            EXPECT_EQ(m.disk.readSpeed, previous.disk.readSpeed);
            EXPECT_EQ(m.disk.freeSpace, calls->capacityFree.load()) << "free space follows the volume";
        }
        // Updated after repeated readings too, so the figures have to survive several repeats in a
        // row.
        previous = m;
    }
    EXPECT_EQ(first.cpu.totalCores, 1);
    // Two readings before the steps and five in them: a reading that repeats its rates still
    // counts as a cycle.
    EXPECT_EQ(monitor->cycleCount(), 7);
}

TEST(SystemMonitor, TodaysCountsAreWrittenAtAStopAndWhenFlushedNotAtReadings) {
    auto calls = std::make_shared<Calls>();
    auto monitor = SystemMonitor::create(fakeCollectors(calls, false), steppingClock());
    for (int i = 0; i < 3; ++i) monitor->collectMetrics();
    EXPECT_EQ(calls->networkFlushes, 0);
    EXPECT_EQ(calls->diskFlushes, 0);
    // The application quitting.
    monitor->flush();
    EXPECT_EQ(calls->networkFlushes, 1);
    EXPECT_EQ(calls->diskFlushes, 1);
    // The hub stopping the loop, as before the machine sleeps.
    Deliveries deliveries;
    // With a minute between readings the loop takes one and then sleeps, so the stop below meets
    // it at rest.
    monitor->startPolling(60, deliveries.callback());
    pumpMainThreadUntil([&] { return deliveries.count >= 1; }, 5s);
    EXPECT_EQ(calls->networkFlushes, 1) << "a start writes nothing";
    monitor->stopPolling();
    // The total rises from 1 to 2 by the time stopPolling() returns; no pumping is needed for the
    // counts to be written.
    EXPECT_EQ(calls->networkFlushes, 2);
    EXPECT_EQ(calls->diskFlushes, 2);
}
