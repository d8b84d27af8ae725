/*
 * Stands in for the services around an AppState so that tests can script their answers and read
 * back what the hub asked of them. HubFixture makes one of each fake and hands out shared pointers
 * through services(), so the test keeps access to the same objects the hub uses. Fakes called from
 * worker threads keep their state in Guarded values or atomics, while the others use plain
 * members. Time moves only through FakeClock and FakeScheduler::advance, and settle() alternates
 * between waiting for workers and draining the main thread until no more jobs follow.
 */
#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/State/AppState.h"
#include "support/FixtureTree.h"
#include "support/MainThreadPump.h"

namespace heltor::testing {

// A value shared between the test and a fake that the hub calls from its worker threads.
template <class T>
class Guarded {
public:
    // Returns a copy, so the caller can go on using it, or call a stored function, after the lock
    // is released.
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T v) {
        std::lock_guard lock(mutex_);
        value_ = std::move(v);
    }
    // Runs `f` with the lock held, which makes a read-modify-write such as push_back one step. The
    // mutex isn't recursive, so `f` must not touch the same Guarded again or it deadlocks.
    template <class F>
    void update(F f) {
        std::lock_guard lock(mutex_);
        f(value_);
    }

private:
    mutable std::mutex mutex_;
    // Value-initialised: a Guarded<bool> starts false and a Guarded function starts empty, which
    // the fakes below rely on for their defaults.
    T value_{};
};

// Records every call as a line of text.
class FakeReadingSource final : public hub::ReadingSource {
public:
    void setBatterySaving(bool on) override { log("batterySaving=" + std::string(on ? "true" : "false")); }
    void setIncludePublicIP(bool on) override { log("publicIP=" + std::string(on ? "true" : "false")); }
    void startPolling(double interval, std::function<void(SystemMetrics)> onUpdate,
                      std::function<void()> beforeDelivery) override {
        log("start " + fmtInterval(interval));
        deliver_.set(std::move(onUpdate));
        beforeDelivery_.set(std::move(beforeDelivery));
    }
    // The last loop's callback stays: a reading it was taking is still delivered.
    void stopPolling() override { log("stop"); }

    std::vector<std::string> calls() const { return calls_.get(); }
    void clear() { calls_.set({}); }
    // Hands a reading to the last started loop's callback, as the loop does on the main thread,
    // after what the loop runs before each delivery (its check of the data folder); `between`
    // runs after that and before the delivery.
    bool deliver(const SystemMetrics& m, const std::function<void()>& between = {}) {
        // Copied before the two hooks run: if one of them starts a new loop, this reading still
        // goes to the callback of the loop that took it. No lock is held during the calls, so a
        // callback may itself call startPolling().
        auto cb = deliver_.get();
        if (!cb) return false;
        if (const auto before = beforeDelivery_.get()) before();
        if (between) between();
        cb(m);
        return true;
    }

private:
    // std::to_string gives six decimals, so 0.5 becomes "0.500000" and then "0.5". For 10 the
    // zeros are stripped only as far as the point, leaving "10.", and the next step drops the
    // point to give "10".
    static std::string fmtInterval(double s) {
        std::string t = std::to_string(s);
        t.erase(t.find_last_not_of('0') + 1);
        if (!t.empty() && t.back() == '.') t.pop_back();
        return t;
    }
    void log(std::string line) {
        calls_.update([&](auto& v) { v.push_back(std::move(line)); });
    }
    Guarded<std::vector<std::string>> calls_;
    Guarded<std::function<void(SystemMetrics)>> deliver_;
    Guarded<std::function<void()>> beforeDelivery_;
};

// While held, a scan waits (on the hub's worker) until released, as a slow first scan does.
class FakeProcessScanner final : public hub::ProcessScanner {
public:
    hub::FullSnapshot scan(const hub::ProcessScanOptions& options) override {
        // Logged before the wait, so count() rises while a scan is still held and a test can tell
        // that it has begun.
        options_.update([&](auto& v) { v.push_back(options); });
        std::unique_lock lock(gate_);
        // Returns at once when nothing is held, and goes back to waiting if woken while `held_` is
        // still true.
        opened_.wait(lock, [this] { return !held_; });
        // Read after the wait, so a snapshot set while the scan was held is the one it returns.
        return snapshot_.get();
    }
    void setSnapshot(hub::FullSnapshot s) { snapshot_.set(std::move(s)); }
    std::vector<hub::ProcessScanOptions> scans() const { return options_.get(); }
    size_t count() const { return scans().size(); }
    // Blocks scans that reach the gate from now on; one already past it isn't affected. Each hold
    // needs a release() before anything waits for the worker, since the scan can't finish until
    // then.
    void hold() {
        std::lock_guard lock(gate_);
        held_ = true;
    }
    // The flag changes under the same mutex the scan waits with, so a scan about to sleep can't
    // miss the wake-up. All waiting scans go on, not just one.
    void release() {
        {
            std::lock_guard lock(gate_);
            held_ = false;
        }
        opened_.notify_all();
    }

private:
    Guarded<hub::FullSnapshot> snapshot_;
    Guarded<std::vector<hub::ProcessScanOptions>> options_;
    std::mutex gate_;
    std::condition_variable opened_;
    bool held_ = false;
};

// Logs the `force` flag of each scan and gives the same ports whether it is set or not.
class FakePortScanner final : public hub::PortScanner {
public:
    std::vector<hub::ListeningPortInfo> scanPorts(bool force) override {
        forces_.update([&](auto& v) { v.push_back(force); });
        return ports_.get();
    }
    void setPorts(std::vector<hub::ListeningPortInfo> p) { ports_.set(std::move(p)); }
    std::vector<bool> scans() const { return forces_.get(); }
    size_t count() const { return scans().size(); }

private:
    Guarded<std::vector<hub::ListeningPortInfo>> ports_;
    Guarded<std::vector<bool>> forces_;
};

// Takes a sample whenever `accept` says so; `stored` is what load() returns.
class FakeHistoryStore final : public hub::MinuteHistoryStore {
public:
    std::optional<hub::HistoricalMetricSample> record(const SystemMetrics& m, const std::vector<AppGroup>& apps,
                                                      Date at) override {
        // Logged before the accept check, so records() also holds the samples that were refused.
        records_.update([&](auto& v) { v.push_back({at, apps.size(), apps}); });
        if (!accept_.get()) return std::nullopt;
        hub::HistoricalMetricSample s{at, m.cpu.totalUsage, m.memory.usageRatio()};
        stored_.update([&](auto& v) { v.push_back(s); });
        return s;
    }
    std::vector<hub::HistoricalMetricSample> load() override {
        ++loads;
        return stored_.get();
    }
    hub::StoredFileErase clear() override {
        ++clears;
        // As the store: what a failed erase leaves in the file stays.
        const int error = clearError.load();
        if (error == 0) stored_.set({});
        return {error, std::nullopt};
    }

    void setAccept(bool a) { accept_.set(a); }
    void setStored(std::vector<hub::HistoricalMetricSample> s) { stored_.set(std::move(s)); }
    struct Record {
        Date at;
        size_t appCount;
        std::vector<AppGroup> apps;
    };
    std::vector<Record> records() const { return records_.get(); }
    std::atomic<int> loads{0};
    std::atomic<int> clears{0};
    std::atomic<int> clearError{0};  // what clear() answers

private:
    // Starts false: nothing is stored until a test calls setAccept(true).
    Guarded<bool> accept_;
    Guarded<std::vector<hub::HistoricalMetricSample>> stored_;
    Guarded<std::vector<Record>> records_;
};

class FakeBaselineStore final : public hub::BaselineStore {
public:
    // The sample count is the number of calls so far, taken under the lock so that two calls can't
    // report the same one. reset() leaves the list alone: after three calls and a reset, the next
    // call reports 4.
    hub::OlvaneBaselineState observe(const SystemMetrics&, Date at) override {
        int64_t n = 0;
        observed_.update([&](auto& v) {
            v.push_back(at);
            n = static_cast<int64_t>(v.size());
        });
        hub::OlvaneBaselineState s;
        s.sampleCount = n;
        return s;
    }
    hub::OlvaneBaselineReset reset() override {
        ++resets;
        return {hub::OlvaneBaselineState::learning(), resetError.load()};
    }
    void flush() override { ++flushes; }
    std::vector<Date> observed() const { return observed_.get(); }
    std::atomic<int> resets{0};
    std::atomic<int> flushes{0};
    std::atomic<int> resetError{0};  // what reset() answers: the empty baseline could not be saved

private:
    Guarded<std::vector<Date>> observed_;
};

// Main thread only.
class FakeInsightEngine final : public hub::InsightEvaluator {
public:
    std::vector<hub::Insight> insights() const override { return list; }
    void setNotificationsEnabled(bool on) override { notificationsEnabled = on; }
    void evaluateSystem(const SystemMetrics&, const hub::InsightThresholds& t, const std::vector<AppGroup>& apps,
                        Date at) override {
        systemEvaluations.push_back({at, apps.size(), t});
        // Runs after the evaluation is logged, so the hook already finds it in
        // `systemEvaluations`.
        if (onEvaluate) onEvaluate();
    }
    void evaluateApps(const std::vector<AppGroup>& apps, const AppTrendSnapshot& trends,
                      const hub::InsightThresholds& t, Date at) override {
        appEvaluations.push_back({at, apps.size(), t});
        lastTrends = &trends;
    }
    // Calls `done` before returning, with a default result, so the caller must be ready for its
    // callback to run inside the call. The logged evaluations stay.
    void clear(std::function<void(hub::StoredFileErase)> done) override {
        ++clears;
        list.clear();
        if (done) done({});
    }
    void followDataFolder(std::function<void()> loaded) override {
        ++followed;
        if (loaded) loaded();
    }

    struct Evaluation {
        Date at;
        size_t appCount;
        hub::InsightThresholds thresholds;
    };
    std::vector<hub::Insight> list;
    // Empty until the hub first sets it, which tells "never set" from "set to false".
    std::optional<bool> notificationsEnabled;
    std::vector<Evaluation> systemEvaluations;
    std::vector<Evaluation> appEvaluations;
    // Only the address is kept, not a copy: it may be read only while the snapshot passed to
    // evaluateApps() is alive.
    const AppTrendSnapshot* lastTrends = nullptr;
    std::function<void()> onEvaluate;
    int clears = 0;
    int followed = 0;  // followDataFolder calls
};

// Logs each call, then lets a real AppTrendStore do the work, so the snapshot returned includes
// the groups just recorded.
class FakeTrends final : public hub::AppTrends {
public:
    std::shared_ptr<const AppTrendSnapshot> record(const std::vector<AppGroup>& groups, Date at) override {
        recorded.push_back({at, groups.size()});
        store.record(groups, at);
        return store.snapshot();
    }
    std::vector<std::pair<Date, size_t>> recorded;
    AppTrendStore store;
};

class FakePermission final : public hub::NotificationPermission {
public:
    hub::NotificationAuthorization status() override {
        ++statusQueries;
        return current.get();
    }
    // Answers from `grants`, which starts false, and updates `current` so that a later status()
    // agrees with the answer given.
    bool requestAuthorization() override {
        ++requests;
        const bool granted = grants.get();
        current.set(granted ? hub::NotificationAuthorization::authorized : hub::NotificationAuthorization::denied);
        return granted;
    }
    Guarded<hub::NotificationAuthorization> current;
    Guarded<bool> grants;
    std::atomic<int> statusQueries{0};
    std::atomic<int> requests{0};
};

class FakeDesktop final : public hub::DesktopHooks {
public:
    void setShowsDockIcon(bool shown) override { calls.push_back(std::string("dock=") + (shown ? "true" : "false")); }
    void applyAppearance(AppAppearance a) override { calls.push_back("appearance=" + std::string(a.rawValue())); }
    std::vector<std::string> calls;
};

// Timers on a fake clock: nothing runs until the test moves the clock on.
class FakeScheduler final : public hub::Scheduler {
public:
    explicit FakeScheduler(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}
    void after(double seconds, std::function<void()> fn) override {
        // The due time is fixed now, from the clock's present reading. The running number breaks
        // ties, so timers due at the same moment run in the order they were asked for.
        pending_.push_back({clock_->monotonicSeconds() + seconds, next_++, std::move(fn)});
        // Keeps every delay asked for, even after its timer has run.
        waits.push_back(seconds);
    }
    // Moves the clock on and runs every timer that falls due, in due order.
    void advance(double seconds) {
        const double end = clock_->monotonicSeconds() + seconds;
        for (;;) {
            // Searched afresh each round because a callback may add timers, and those due by `end`
            // run too. With the clock at 1000, advance(10) and a timer that renews itself every 4
            // seconds, it runs at 1004 and 1008; 1012 is past 1010, so the loop ends. A timer that
            // keeps renewing itself with no delay would never let it end.
            auto due = std::min_element(pending_.begin(), pending_.end(), [](const Timer& a, const Timer& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (due == pending_.end() || due->due > end) break;
            // Stops the clock at the timer's own due time, so the callback reads that time and any
            // delay it asks for counts from there.
            clock_->advance(due->due - clock_->monotonicSeconds());
            // Taken out and erased before the call: the callback may call after(), which can
            // reallocate `pending_` and leave `due` dangling.
            auto fn = std::move(due->fn);
            pending_.erase(due);
            fn();
        }
        // Covers what is left after the last timer, 2 seconds in the example above.
        clock_->advance(end - clock_->monotonicSeconds());
    }
    size_t pendingCount() const { return pending_.size(); }
    std::vector<double> waits;

private:
    struct Timer {
        double due;
        uint64_t order;
        std::function<void()> fn;
    };
    std::shared_ptr<FakeClock> clock_;
    std::vector<Timer> pending_;
    uint64_t next_ = 0;
};

// Lets the hub's workers (and `others`, which waits for further workers and says how many jobs
// they have run) finish what they were given and their results reach the main thread, round after
// round until a round sets nothing more off.
inline void settle(AppState& state, const std::function<std::uint64_t()>& others = {}) {
    // Waits first, then gives a running total of jobs. `others` must return a total too, not the
    // jobs since its last call, or the comparison below fails.
    const auto ran = [&] { return state.waitUntilWorkersIdle() + (others ? others() : 0); };
    std::uint64_t before = ran();
    for (;;) {
        drainMainThread();
        const std::uint64_t now = ran();
        // An equal total means the drain just done gave the workers nothing new. If the total goes
        // from 5 to 6, the sixth job may have sent a result to the main thread, so another drain
        // is needed.
        if (now == before) return;
        before = now;
    }
}

// Every fake, wired into the services a hub is made with. The power source reads a fixture
// tree with a charger online (mains power) and learns of changes through a socket pair.
struct HubFixture {
    HubFixture() : tree("battery/charging") {
        int fds[2];
        // Datagrams keep each change message whole, and a non-blocking socket returns at once when
        // there is nothing to read. If the call fails, both descriptors stay -1.
        if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
            ueventReader = fds[0];
            ueventWriter = fds[1];
        }
        clock->advance(1000);
    }
    // Closes only the sending end, as services() gives the other one away.
    ~HubFixture() {
        if (ueventWriter >= 0) ::close(ueventWriter);
    }

    // The callbacks capture `this`, so the fixture must outlive the hub. The reading end goes to
    // the first caller only; a second call passes -1, and that hub gets no messages from
    // setOnBattery().
    AppStateServices services(std::optional<std::string> sleepBus = std::string()) {
        AppStateServices s;
        s.settings = settings;
        s.clock = clock;
        s.monitor = monitor;
        s.processes = processes;
        s.ports = ports;
        s.history = history;
        s.baseline = baseline;
        s.insights = engine;
        s.trends = trends;
        s.notifications = permission;
        s.desktop = desktop;
        s.scheduler = scheduler;
        s.power = PowerStateMonitor::Sources{tree.root(), std::string(), ueventReader};
        ueventReader = -1;  // the power monitor owns it now
        s.sleepBusAddress = std::move(sleepBus);
        s.writeSharedMetrics = [this](const SystemMetrics& m) { sharedWrites.push_back(m.timestamp); };
        s.refreshWidgets = [this] { ++widgetRefreshes; };
        return s;
    }

    // Unplugs or plugs the charger and tells the power monitor.
    void setOnBattery(bool onBattery) {
        const std::string online = onBattery ? "0\n" : "1\n";
        // Both supplies change together, and before the message goes out, so whoever reads the
        // tree on receiving it finds the new state.
        tree.write("/sys/class/power_supply/AC/online", online);
        tree.write("/sys/class/power_supply/ucsi-source-psy-USBC000:001/online", onBattery ? "0\n" : "1\n");
        std::string d = "change@/devices/power_supply/AC";
        // Kernel uevents end each field with a NUL. It is appended as a single character because a
        // string literal with a NUL inside would be cut off there; d.size() counts these bytes, so
        // they are sent.
        d += '\0';
        d += "SUBSYSTEM=power_supply";
        d += '\0';
        (void)::send(ueventWriter, d.data(), d.size(), 0);
    }

    FixtureTree tree;
    int ueventReader = -1;
    int ueventWriter = -1;
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    // Must stay declared above `scheduler`: members are initialised in declaration order, and the
    // scheduler is built from this pointer so that both share one clock.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeReadingSource> monitor = std::make_shared<FakeReadingSource>();
    std::shared_ptr<FakeProcessScanner> processes = std::make_shared<FakeProcessScanner>();
    std::shared_ptr<FakePortScanner> ports = std::make_shared<FakePortScanner>();
    std::shared_ptr<FakeHistoryStore> history = std::make_shared<FakeHistoryStore>();
    std::shared_ptr<FakeBaselineStore> baseline = std::make_shared<FakeBaselineStore>();
    std::shared_ptr<FakeInsightEngine> engine = std::make_shared<FakeInsightEngine>();
    std::shared_ptr<FakeTrends> trends = std::make_shared<FakeTrends>();
    std::shared_ptr<FakePermission> permission = std::make_shared<FakePermission>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::vector<Date> sharedWrites;
    int widgetRefreshes = 0;
};

}  // namespace heltor::testing
