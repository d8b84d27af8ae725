#include "Heltor/State/AppState.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/DataFolderHold.h"
#include "Heltor/Platform/DataSharingManager.h"
#include "Heltor/Platform/SerialExecutor.h"
#include "Heltor/Platform/SleepWakeMonitor.h"
#include "Shared/HeltorLog.h"
#include "Shared/Numeric.h"

namespace heltor {

namespace K = SettingsKeys;

namespace {

constexpr double kBaselineSpacing = 10;        // seconds of reading time
constexpr double kSharedFileSpacing = 15;      // monotonic seconds
constexpr double kWidgetRefreshSpacing = 30;   // monotonic seconds
constexpr double kHistoryReloadSpacing = 86'400;
constexpr double kHistoryKeep = 31'536'000;    // 365 days
constexpr double kVisibleScanWait = 3;
constexpr double kHiddenScanWait = 30;
constexpr double kFastPortInterval = 5;
constexpr double kSlowPortInterval = 120;

// Services that are not there: their calls do nothing and give empty results.
struct AbsentReadingSource final : hub::ReadingSource {
    void setBatterySaving(bool) override {}
    void setIncludePublicIP(bool) override {}
    void startPolling(double, std::function<void(SystemMetrics)>, std::function<void()>) override {}
    void stopPolling() override {}
};
struct AbsentProcessScanner final : hub::ProcessScanner {
    hub::FullSnapshot scan(const hub::ProcessScanOptions&) override { return hub::FullSnapshot::empty(); }
};
struct AbsentPortScanner final : hub::PortScanner {
    std::vector<hub::ListeningPortInfo> scanPorts(bool) override { return {}; }
};
struct AbsentHistoryStore final : hub::MinuteHistoryStore {
    std::optional<hub::HistoricalMetricSample> record(const SystemMetrics&, const std::vector<AppGroup>&,
                                                      Date) override {
        return std::nullopt;
    }
    std::vector<hub::HistoricalMetricSample> load() override { return {}; }
    hub::StoredFileErase clear() override { return {}; }
};
struct AbsentBaselineStore final : hub::BaselineStore {
    hub::OlvaneBaselineState observe(const SystemMetrics&, Date) override { return hub::OlvaneBaselineState::learning(); }
    hub::OlvaneBaselineReset reset() override { return {hub::OlvaneBaselineState::learning(), 0}; }
};
struct AbsentInsightEngine final : hub::InsightEvaluator {
    std::vector<hub::Insight> insights() const override { return {}; }
    void setNotificationsEnabled(bool) override {}
    void evaluateSystem(const SystemMetrics&, const hub::InsightThresholds&, const std::vector<AppGroup>&,
                        Date) override {}
    void evaluateApps(const std::vector<AppGroup>&, const AppTrendSnapshot&, const hub::InsightThresholds&,
                      Date) override {}
    void clear(std::function<void(hub::StoredFileErase)> done) override {
        if (done) done({});
    }
};
struct AbsentTrends final : hub::AppTrends {
    std::shared_ptr<const AppTrendSnapshot> record(const std::vector<AppGroup>&, Date) override {
        return std::make_shared<const AppTrendSnapshot>();
    }
};
struct AbsentPermission final : hub::NotificationPermission {
    hub::NotificationAuthorization status() override { return hub::NotificationAuthorization::denied; }
    bool requestAuthorization() override { return false; }
};

// Qt's timers run on the monotonic clock.
struct QtScheduler final : hub::Scheduler {
    void after(double seconds, std::function<void()> fn) override {
        const auto ms = std::chrono::milliseconds(roundOrZero<int64_t>(std::max(seconds, 0.0) * 1000));
        QTimer::singleShot(ms, QCoreApplication::instance(), std::move(fn));
    }
};

template <class T, class Absent>
std::shared_ptr<T> orAbsent(std::shared_ptr<T> given) {
    if (given) return given;
    return std::make_shared<Absent>();
}

bool isPortWatchingTab(HeltorTab tab) {
    return tab == HeltorTab::developer || tab == HeltorTab::diagnosis || tab == HeltorTab::overview;
}

}  // namespace

AppState::AppState(AppStateServices services, QObject* parent)
    : QObject(parent),
      settings_(new Settings(services.settings, this)),
      clock_(services.clock ? services.clock : SystemClock::shared()),
      monitor_(orAbsent<hub::ReadingSource, AbsentReadingSource>(services.monitor)),
      scanner_(orAbsent<hub::ProcessScanner, AbsentProcessScanner>(services.processes)),
      ports_(orAbsent<hub::PortScanner, AbsentPortScanner>(services.ports)),
      history_(orAbsent<hub::MinuteHistoryStore, AbsentHistoryStore>(services.history)),
      baseline_(orAbsent<hub::BaselineStore, AbsentBaselineStore>(services.baseline)),
      insightEngine_(orAbsent<hub::InsightEvaluator, AbsentInsightEngine>(services.insights)),
      trends_(orAbsent<hub::AppTrends, AbsentTrends>(services.trends)),
      notifications_(orAbsent<hub::NotificationPermission, AbsentPermission>(services.notifications)),
      desktop_(services.desktop),
      dataFolder_(std::move(services.dataFolder)),
      scheduler_(orAbsent<hub::Scheduler, QtScheduler>(services.scheduler)),
      writeSharedMetrics_(services.writeSharedMetrics ? services.writeSharedMetrics
                                                      : std::function<void(const SystemMetrics&)>(
                                                            [](const SystemMetrics& m) { DataSharingManager::writeMetrics(m); })),
      refreshWidgets_(services.refreshWidgets ? services.refreshWidgets
                                              : std::function<void()>([] { DataSharingManager::refreshWidgetsIfNeeded(); })),
      readings_(new Readings(this)),
      processes_(new Processes(this)),
      selection_(new Selection(this)),
      monitorQueue_(std::make_unique<SerialExecutor>("vexlor-readings")),
      processQueue_(std::make_unique<SerialExecutor>("vexlor-scan")),
      portQueue_(std::make_unique<SerialExecutor>("vexlor-ports")),
      historyQueue_(std::make_unique<SerialExecutor>("vexlor-history")),
      baselineQueue_(std::make_unique<SerialExecutor>("vexlor-baseline")),
      permissionQueue_(std::make_unique<SerialExecutor>("vexlor-notify")) {
    insightThresholds_ = hub::InsightThresholds::load(settings_->store());
    powerMonitor_ = new PowerStateMonitor(services.power, this);

    applySettingsEffects();
    // Stored only: it is saved by setInsightNotifications alone.
    setInsightNotificationsEnabled(settings_->load().insightNotificationsEnabled);

    insightEngine_->setNotificationsEnabled(insightNotificationsEnabled_);
    setInsights(insightEngine_->insights());

    powerMonitor_->setOnStateChanged(Background::whileAlive(this, [this] {
        if (isMonitoring_) startMonitoring();
    }));
    connect(powerMonitor_, &PowerStateMonitor::isOnBatteryChanged, this, &AppState::effectiveIntervalChanged);
    connect(settings_, &Settings::intervalsChanged, this, &AppState::effectiveIntervalChanged);

    sleepWake_ = new SleepWakeMonitor(services.sleepBusAddress, this);
    observeSleepWake();
    followSelection();

    // Launched beside the folder's holder, the stores write nothing, not even at the load below.
    if (dataFolder_) {
        const auto notKept = dataFolder_->notKept(&dataFolderTaking_);
        keepsHistory_ = !notKept;
        historyObstacle_ = notKept ? notKept->obstacle : std::nullopt;
    }
    Background::run(this, *historyQueue_, [history = history_] { return history->load(); },
                    [this](std::vector<hub::HistoricalMetricSample> samples) {
                        readings_->historicalSamples_ = std::move(samples);
                        emit readings_->historicalSamplesChanged();
                    });
}

AppState::~AppState() {
    // A baseline observation still queued is no longer wanted. The other workers finish what is
    // queued (a minute sample offered to the store is still recorded); their results find no hub
    // and are dropped.
    baselineQueue_->dropQueued();
}

void AppState::applySettingsEffects() {
    settings_->setEffects({
        .flagWritten =
            [this](FlagSetting f, bool v) {
                switch (f) {
                    case FlagSetting::enablePublicIPLookup:
                        // The running loop takes it from its next reading; nothing restarts. The
                        // monitor's queue keeps the writes in order.
                        monitorQueue_->post([monitor = monitor_, v] { monitor->setIncludePublicIP(v); });
                        break;
                    case FlagSetting::showInDock:
                        if (desktop_) desktop_->setShowsDockIcon(v);
                        break;
                    default: break;
                }
            },
        // The update interval restarts the loop also on battery, where the interval in use stays
        // the battery-saving one; the battery-saving interval only when it is the one in use.
        .numberWritten =
            [this](NumberSetting n) {
                if (n == NumberSetting::updateInterval && isMonitoring_) startMonitoring();
                if (n == NumberSetting::batterySavingInterval && isMonitoring_ && powerMonitor_->isOnBattery()) {
                    startMonitoring();
                }
            },
        .appearanceWritten =
            [this](AppAppearance v) {
                if (desktop_) desktop_->applyAppearance(v);
            },
    });
}

void AppState::setInsightThresholds(const hub::InsightThresholds& thresholds) {
    const bool differs = insightThresholds_ != thresholds;
    insightThresholds_ = thresholds;
    if (differs) emit insightSettingsChanged();
    thresholds.save(settings_->store());
}

void AppState::setInsightNotificationsEnabled(bool v) {
    if (insightNotificationsEnabled_ == v) return;
    insightNotificationsEnabled_ = v;
    emit insightSettingsChanged();
}

void AppState::followSelection() {
    // Entering or leaving the Network tab changes what a scan measures: scan again at once.
    connect(selection_, &Selection::selectedTabChanged, this, [this] {
        const bool network = selection_->selectedTab() == HeltorTab::network;
        if (network == networkTabSelected_) return;
        networkTabSelected_ = network;
        Background::later(this, [this] { refreshProcesses(); });
    });
    // Shown: scan at once, whatever wait the process loop is in.
    connect(selection_, &Selection::visibilityChanged, this, [this] {
        const bool shown = selection_->isMainWindowVisible();
        if (shown == mainWindowShown_) return;
        mainWindowShown_ = shown;
        if (shown) Background::later(this, [this] { refreshProcesses(); });
    });
}

void AppState::setInsights(std::vector<hub::Insight> list) {
    if (insights_ == list) return;
    insights_ = std::move(list);
    emit insightsChanged();
}

void AppState::setMonitoring(bool on) {
    if (isMonitoring_ == on) return;
    isMonitoring_ = on;
    emit monitoringChanged();
}

// ---- Derived members and lookups --------------------------------------------------------------

std::vector<hub::Insight> AppState::activeInsights() const {
    std::vector<hub::Insight> active;
    for (const auto& insight : insights_) {
        if (insight.isActive) active.push_back(insight);
    }
    std::stable_sort(active.begin(), active.end(),
                     [](const hub::Insight& a, const hub::Insight& b) { return a.lastSeen > b.lastSeen; });
    return active;
}

double AppState::effectiveInterval() const {
    return powerMonitor_->isOnBattery() ? settings_->batterySavingInterval() : settings_->updateInterval();
}

bool AppState::isSectionVisible(PopoverSection section) const {
    if (section == PopoverSection::battery && !readings_->metrics().battery.has_value()) return false;
    return settings_->isSectionOn(section);
}

// ---- Monitoring -------------------------------------------------------------------------------

void AppState::startMonitoring() {
    setMonitoring(true);
    const double interval = effectiveInterval();
    const bool batterySaving = powerMonitor_->isOnBattery();
    const bool publicIP = settings_->enablePublicIPLookup();
    HeltorLog::app().info("startMonitoring: interval=%{public}fs batterySaving=%{public}s", interval, batterySaving);

    // The flags reach the monitor before the new loop's first reading; startPolling stops the
    // loop that runs, so overlapping starts end with one loop.
    auto deliver = Background::whileAlive(this, [this](const SystemMetrics& reading) { updateMetrics(reading); });
    // The hold's check touches the file system: it runs on the loop's thread, before the reading
    // it vouches for reaches updateMetrics, which follows what it found. Beside another holder it
    // takes the folder once that one lets go.
    std::function<void()> check;
    if (dataFolder_ && dataFolder_->state() != DataFolderHold::State::withoutFolder) {
        check = [hold = dataFolder_] { hold->check(); };
    }
    monitorQueue_->post([monitor = monitor_, batterySaving, publicIP, interval, deliver, check] {
        monitor->setBatterySaving(batterySaving);
        monitor->setIncludePublicIP(publicIP);
        monitor->startPolling(interval, deliver, check);
    });
    startProcessLoop();
}

void AppState::stopMonitoring() {
    HeltorLog::app().info("stopMonitoring");
    setMonitoring(false);
    ++processLoopGeneration_;
    monitorQueue_->post([monitor = monitor_] { monitor->stopPolling(); });
    // The baseline keeps its samples in memory for minutes; a sleep may end in a power cut.
    baselineQueue_->post([baseline = baseline_] { baseline->flush(); });
}

void AppState::followDataFolder() {
    if (!dataFolder_) return;
    // The state, its reason and the taking from one look: a check in between must not pair them
    // wrongly.
    uint64_t taking = 0;
    const auto notKept = dataFolder_->notKept(&taking);
    const bool keeps = !notKept;
    const bool taken = keeps && taking != dataFolderTaking_;
    std::optional<LockObstacle> obstacle = notKept ? notKept->obstacle : std::nullopt;
    if (keeps == keepsHistory_ && !taken && obstacle == historyObstacle_) return;
    keepsHistory_ = keeps;
    historyObstacle_ = std::move(obstacle);
    dataFolderTaking_ = taking;
    if (taken) {
        tookDataFolder();
    } else {
        // The folder's files and today's byte counts are another application's now: the stores
        // write nothing there (each asks the hold as it writes), no minute is sampled, and a
        // reading waiting for its scan is not recorded. The loops and the readings go on.
        readingAwaitingScan_.reset();
    }
    emit keepsHistoryChanged();
}

void AppState::tookDataFolder() {
    // Another application kept the folder until now: its history, baseline and insight log are
    // read again on the stores' own threads (the baseline at the observation this reading makes
    // at once), and the history is sampled from the next minute after its newest one.
    lastMinuteSampleAt_.reset();
    lastOlvaneObservation_ = Date::distantPast();
    Background::run(this, *historyQueue_, [history = history_] { return history->load(); },
                    [this](std::vector<hub::HistoricalMetricSample> samples) {
                        readings_->historicalSamples_ = std::move(samples);
                        lastHistoryReloadAt_ = clock_->now();
                        emit readings_->historicalSamplesChanged();
                    });
    insightEngine_->followDataFolder(
        Background::whileAlive(this, [this] { setInsights(insightEngine_->insights()); }));
}

void AppState::observeSleepWake() {
    connect(sleepWake_, &SleepWakeMonitor::willSleep, this, [this] {
        HeltorLog::power().info("system will sleep — pausing monitoring");
        Background::later(this, [this] { stopMonitoring(); });
    });
    connect(sleepWake_, &SleepWakeMonitor::didWake, this, [this] {
        HeltorLog::power().info("system did wake — resuming monitoring");
        Background::later(this, [this] { startMonitoring(); });
    });
}

// ---- Reading intake ---------------------------------------------------------------------------

void AppState::updateMetrics(const SystemMetrics& reading) {
    followDataFolder();
    const Date at = reading.timestamp;
    readings_->setLatest(reading);

    insightEngine_->evaluateSystem(reading, insightThresholds_, processes_->appGroups(), at);
    setInsights(insightEngine_->insights());

    // A reading without a CPU interval (the first after launch) reads CPU 0 whatever the machine
    // does: neither the minute history nor the baseline learns from it.
    const bool measured = reading.cpu.hasInterval;

    // Minute history: the store takes a complete reading at most once per 60 s; only a taken
    // sample comes back. A reading it would refuse for its time does not wake its thread.
    const bool historyMayTake =
        !lastMinuteSampleAt_ || at.timeIntervalSince(*lastMinuteSampleAt_) >= hub::MinuteHistoryStore::sampleSpacing;
    if (measured && historyMayTake && keepsHistory_) {
        if (firstScanPending_) {
            readingAwaitingScan_ = reading;
        } else {
            offerMinuteSample(reading);
        }
    }

    // Baseline, at most every 10 s of reading time; a reading older than the last one fed
    // feeds nothing.
    if (measured && at.timeIntervalSince(lastOlvaneObservation_) >= kBaselineSpacing) {
        lastOlvaneObservation_ = at;
        Background::run(
            this, *baselineQueue_,
            [baseline = baseline_, reading, at]() -> std::optional<hub::OlvaneBaselineState> {
                return baseline->observe(reading, at);
            },
            [this](std::optional<hub::OlvaneBaselineState> state) {
                if (!state) return;
                olvaneBaseline_ = *state;
                emit baselineChanged();
            });
    }

    readings_->appendHistories(reading);

    // While another application holds the data folder, the shared file is that one's to write,
    // unless it lies in this one's own runtime folder.
    const double now = clock_->monotonicSeconds();
    const bool sharedFileMine = !dataFolder_ || dataFolder_->mayWriteSharedFile();
    if (sharedFileMine && (!lastMetricsWriteMonotonic_ || now - *lastMetricsWriteMonotonic_ >= kSharedFileSpacing)) {
        lastMetricsWriteMonotonic_ = now;
        writeSharedMetrics_(reading);
    }
    const double later = clock_->monotonicSeconds();
    if (!lastWidgetRefreshMonotonic_ || later - *lastWidgetRefreshMonotonic_ >= kWidgetRefreshSpacing) {
        lastWidgetRefreshMonotonic_ = later;
        refreshWidgets_();
    }
}

void AppState::offerMinuteSample(const SystemMetrics& reading) {
    const Date at = reading.timestamp;
    Background::run(
        this, *historyQueue_,
        [history = history_, reading, groups = processes_->sharedAppGroups(), at] {
            return history->record(reading, *groups, at);
        },
        [this, at](std::optional<hub::HistoricalMetricSample> sample) {
            if (sample) acceptMinuteSample(*sample, at);
        });
}

void AppState::acceptMinuteSample(const hub::HistoricalMetricSample& sample, Date at) {
    lastMinuteSampleAt_ = at;
    // Reloaded whole from the store at most once a day of reading time; the first sample after
    // launch reloads too, since the start-up load does not count.
    if (at.timeIntervalSince(lastHistoryReloadAt_) >= kHistoryReloadSpacing) {
        Background::run(this, *historyQueue_, [history = history_] { return history->load(); },
                        [this, at](std::vector<hub::HistoricalMetricSample> samples) {
                            readings_->historicalSamples_ = std::move(samples);
                            lastHistoryReloadAt_ = at;
                            emit readings_->historicalSamplesChanged();
                        });
        return;
    }
    auto& samples = readings_->historicalSamples_;
    samples.push_back(sample);
    const Date cutoff = at.addingSeconds(-kHistoryKeep);
    if (samples.front().timestamp < cutoff) {
        std::erase_if(samples, [cutoff](const hub::HistoricalMetricSample& s) { return s.timestamp < cutoff; });
    }
    emit readings_->historicalSamplesChanged();
}

std::uint64_t AppState::waitUntilWorkersIdle() {
    std::uint64_t ran = 0;
    for (SerialExecutor* worker : {monitorQueue_.get(), processQueue_.get(), portQueue_.get(), historyQueue_.get(),
                                   baselineQueue_.get(), permissionQueue_.get()}) {
        ran += worker->waitUntilIdle();
    }
    return ran;
}

// ---- Processes --------------------------------------------------------------------------------

void AppState::startProcessLoop() {
    const uint64_t generation = ++processLoopGeneration_;
    runProcessLoop(generation);
}

void AppState::runProcessLoop(uint64_t generation) {
    if (generation != processLoopGeneration_) return;  // replaced or stopped
    refreshProcesses(Background::whileAlive(this, [this, generation] {
        // The wait is chosen as it begins; a wait that the loop outlived ends nothing by itself,
        // the next round checks first.
        const double wait = selection_->isMainWindowVisible() ? kVisibleScanWait : kHiddenScanWait;
        scheduler_->after(wait, Background::whileAlive(this, [this, generation] { runProcessLoop(generation); }));
    }));
}

void AppState::refreshProcesses(std::function<void()> done) {
    if (!hasScanned_) firstScanPending_ = true;
    const Selection& on = *selection_;
    const hub::ProcessScanOptions options{
        .includeNetwork = on.isMainWindowVisible() && on.selectedTab() == HeltorTab::network,
        .includeGPU = on.isMainWindowVisible() || on.isPopoverVisible(),
    };
    Background::run(this, *processQueue_, [scanner = scanner_, options] { return scanner->scan(options); },
                    [this, done = std::move(done)](hub::FullSnapshot snapshot) mutable {
                        applySnapshot(std::move(snapshot), std::move(done));
                    });
}

void AppState::applySnapshot(hub::FullSnapshot snapshot, std::function<void()> done) {
    processes_->setSnapshot(std::move(snapshot));
    hasScanned_ = true;
    firstScanPending_ = false;
    if (readingAwaitingScan_) {
        offerMinuteSample(*readingAwaitingScan_);
        readingAwaitingScan_.reset();
    }
    emit processes_->snapshotChanged();
    const hub::FullSnapshot& scan = processes_->snapshot();
    processes_->setAppTrends(trends_->record(scan.appGroups, scan.timestamp));
    insightEngine_->evaluateApps(scan.appGroups, processes_->appTrends(), insightThresholds_, scan.timestamp);
    setInsights(insightEngine_->insights());

    // Visibility and tab are read again now, after the scan.
    const double portInterval = selection_->isMainWindowVisible() && isPortWatchingTab(selection_->selectedTab())
                                    ? kFastPortInterval
                                    : kSlowPortInterval;
    const double now = clock_->monotonicSeconds();
    if (lastPortScanMonotonic_ && now - *lastPortScanMonotonic_ < portInterval) {
        if (done) done();
        return;
    }
    Background::run(this, *portQueue_, [ports = ports_] { return ports->scanPorts(false); },
                    [this, done = std::move(done)](std::vector<hub::ListeningPortInfo> ports) {
                        applyPorts(std::move(ports));
                        if (done) done();
                    });
}

void AppState::applyPorts(std::vector<hub::ListeningPortInfo> ports) {
    lastPortScanMonotonic_ = clock_->monotonicSeconds();
    processes_->setPorts(std::move(ports), clock_->now());
}

void AppState::refreshPortsNow(std::function<void()> done) {
    Background::run(this, *portQueue_, [ports = ports_] { return ports->scanPorts(true); },
                    [this, done = std::move(done)](std::vector<hub::ListeningPortInfo> ports) {
                        applyPorts(std::move(ports));
                        if (done) done();
                    });
}

void AppState::refreshTopProcesses(std::function<void()> done) {
    refreshProcesses(Background::whileAlive(this, [this, done = std::move(done)] {
        processes_->updateTopProcesses();
        if (done) done();
    }));
}

// ---- Notifications and clearing ---------------------------------------------------------------

void AppState::setInsightNotifications(bool wanted, std::function<void()> done) {
    if (!wanted) {
        setInsightNotificationsEnabled(false);
        insightEngine_->setNotificationsEnabled(false);
        TypedSettings(settings_->store()).setBoolean(K::insightNotificationsEnabled, false);
        if (done) done();
        return;
    }
    Background::run(
        this, *permissionQueue_,
        [permission = notifications_] {
            switch (permission->status()) {
                case hub::NotificationAuthorization::authorized:
                case hub::NotificationAuthorization::provisional:
                case hub::NotificationAuthorization::ephemeral: return true;
                case hub::NotificationAuthorization::notDetermined: return permission->requestAuthorization();
                case hub::NotificationAuthorization::denied: return false;
            }
            return false;
        },
        [this, done = std::move(done)](bool granted) {
            if (granted) {
                setInsightNotificationsEnabled(true);
                insightEngine_->setNotificationsEnabled(true);
                TypedSettings(settings_->store()).setBoolean(K::insightNotificationsEnabled, true);
            } else {
                // The engine's flag and the stored value stay as they were.
                setInsightNotificationsEnabled(false);
            }
            if (done) done();
        });
}

void AppState::notificationAuthorizationStatus(std::function<void(hub::NotificationAuthorization)> done) {
    Background::run(this, *permissionQueue_, [permission = notifications_] { return permission->status(); },
                    [done = std::move(done)](hub::NotificationAuthorization status) {
                        if (done) done(status);
                    });
}

void AppState::clearLocalHistory(std::function<void(LocalHistoryErase)> done) {
    // The history is emptied first, then the baseline; both stores run their calls in order, so
    // no sample is half written. The next reading may be taken at once.
    const auto lastTaken = std::exchange(lastMinuteSampleAt_, std::nullopt);
    // While the data folder is not this application's to write, the stores empty their memory
    // alone and say why.
    Background::run(
        this, *historyQueue_, [history = history_] { return history->clear(); },
        [this, lastTaken, done = std::move(done)](hub::StoredFileErase history) mutable {
            Background::run(this, *baselineQueue_, [baseline = baseline_] { return baseline->reset(); },
                            [this, history, lastTaken, done = std::move(done)](hub::OlvaneBaselineReset reset) {
                                // Memory starts learning again even when the stored baseline
                                // stays; the caller is told it stays.
                                olvaneBaseline_ = reset.state;
                                emit baselineChanged();
                                const int historyError = history.error;
                                const LocalHistoryErase outcome{historyError, reset.error, history.notKept,
                                                                reset.notKept};
                                if (historyError != 0) {
                                    // The stored readings stay, and so does what shows them.
                                    if (!lastMinuteSampleAt_) lastMinuteSampleAt_ = lastTaken;
                                    if (done) done(outcome);
                                    return;
                                }
                                readings_->historicalSamples_.clear();
                                emit readings_->historicalSamplesChanged();
                                lastHistoryReloadAt_ = clock_->now();
                                // A sample taken before the clear may have come back meanwhile.
                                lastMinuteSampleAt_.reset();
                                if (done) done(outcome);
                            });
        });
}

void AppState::clearInsights(std::function<void(hub::StoredFileErase outcome)> done) {
    insightEngine_->clear(Background::whileAlive(this, [this, done = std::move(done)](hub::StoredFileErase outcome) {
        // A clear whose write failed puts the log back.
        if (outcome.error != 0) setInsights(insightEngine_->insights());
        if (done) done(std::move(outcome));
    }));
    setInsights({});
}

}  // namespace heltor
