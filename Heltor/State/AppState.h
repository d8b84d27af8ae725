#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/DataFolderHold.h"
#include "Heltor/Platform/SettingsStore.h"
#include "Heltor/Services/Collectors/PowerStateMonitor.h"
#include "Heltor/State/HubServices.h"
#include "Heltor/State/Processes.h"
#include "Heltor/State/Readings.h"
#include "Heltor/State/Selection.h"
#include "Heltor/State/Settings.h"
#include "Heltor/State/SettingsModel.h"
#include "Shared/HeltorTab.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

class AppState;
class SerialExecutor;
class SleepWakeMonitor;

// What the hub is made with. A missing service is taken as absent: its calls do nothing and give
// empty results.
struct AppStateServices {
    std::shared_ptr<SettingsStore> settings;  // none: an in-memory store
    std::shared_ptr<Clock> clock = SystemClock::shared();
    std::shared_ptr<hub::ReadingSource> monitor;
    std::shared_ptr<hub::ProcessScanner> processes;
    std::shared_ptr<hub::PortScanner> ports;
    std::shared_ptr<hub::MinuteHistoryStore> history;
    std::shared_ptr<hub::BaselineStore> baseline;
    std::shared_ptr<hub::InsightEvaluator> insights;
    std::shared_ptr<hub::AppTrends> trends;
    std::shared_ptr<hub::NotificationPermission> notifications;
    std::shared_ptr<hub::DesktopHooks> desktop;
    // The application's hold on the data folder, checked at each reading, and asked by every
    // store as it writes; none: no folder to hold, and everything is written.
    std::shared_ptr<DataFolderHold> dataFolder;
    std::shared_ptr<hub::Scheduler> scheduler;  // none: Qt's timers on the main thread
    PowerStateMonitor::Sources power;
    // The bus that carries logind's sleep signal: the system bus when nothing is given; an
    // empty text follows no sleep at all.
    std::optional<std::string> sleepBusAddress;
    // The shared metrics file and the widgets' reload.
    std::function<void(const SystemMetrics&)> writeSharedMetrics;  // none: DataSharingManager::writeMetrics
    std::function<void()> refreshWidgets;                          // none: DataSharingManager::refreshWidgetsIfNeeded
};

// What an erase of the local history left on disk: 0 for a file that is gone or empty, else the
// errno of the file that stays (and comes back at the next start). A file in a data folder that
// is not this application's to write is left untouched, only memory is emptied, and each store
// says why as it refused (another application keeps the folder, or its lock cannot be made).
struct LocalHistoryErase {
    int history = 0;   // the minute history
    int baseline = 0;  // the learned baseline
    std::optional<hub::NotKept> historyNotKept = std::nullopt;
    std::optional<hub::NotKept> baselineNotKept = std::nullopt;

    bool complete() const { return history == 0 && baseline == 0 && !historyNotKept && !baselineNotKept; }
    bool operator==(const LocalHistoryErase&) const = default;
};

// The application's one state hub, on the main thread. It owns the readings (latest reading,
// short histories, minute history), the processes (scan, trends, ports), the selection and the
// settings, each with its own change signals, and keeps the baseline and insights itself. It runs
// the reading and process loops and tells its readers of each change through one signal per group
// of members. Members whose values compare signal only on a real change; the reading, histories,
// minute history, snapshot, trends and baseline on every write. A setting's setter saves it on
// every write, and its effects here (the monitor, the loop, the desktop) run on every write too;
// only a change of tab to or from Network and the main window shown scan again, and on a change
// alone.
class AppState final : public QObject {
    Q_OBJECT

public:
    explicit AppState(AppStateServices services, QObject* parent = nullptr);
    ~AppState() override;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // ---- Readings ------------------------------------------------------------------------------
    // The latest reading, its short histories and the minute history.
    const Readings& readings() const { return *readings_; }

    // ---- Processes ---------------------------------------------------------------------------
    // The latest scan, its trends, the listening ports and the top processes.
    const Processes& processes() const { return *processes_; }

    // ---- Baseline and insights ---------------------------------------------------------------
    const hub::OlvaneBaselineState& olvaneBaseline() const { return olvaneBaseline_; }
    const std::vector<hub::Insight>& insights() const { return insights_; }
    // The active insights, newest lastSeen first; ties keep their order in insights().
    std::vector<hub::Insight> activeInsights() const;
    const hub::InsightThresholds& insightThresholds() const { return insightThresholds_; }
    void setInsightThresholds(const hub::InsightThresholds& thresholds);
    // Changed only through setInsightNotifications.
    bool insightNotificationsEnabled() const { return insightNotificationsEnabled_; }

    // ---- Selection (never saved) ---------------------------------------------------------------
    // The selected tab, the inspected app, the search text, what is on screen. A change of tab
    // to or from Network, or the main window shown, scans again at once.
    Selection& selection() { return *selection_; }
    const Selection& selection() const { return *selection_; }

    // ---- Settings ----------------------------------------------------------------------------
    // Every on/off and numeric setting, the orders, the glass and the appearance. A write's
    // effects on the monitor, the loop and the desktop are the hub's, run on every write.
    Settings& settings() { return *settings_; }
    const Settings& settings() const { return *settings_; }

    // ---- Derived members and lookups -----------------------------------------------------------
    // The hub's wall clock: screens write elapsed times ("Running for") against it.
    Date now() const { return clock_->now(); }
    // The interval in use: the battery-saving one while on battery.
    double effectiveInterval() const;
    bool isSectionVisible(PopoverSection section) const;

    PowerStateMonitor& powerMonitor() const { return *powerMonitor_; }
    const SleepWakeMonitor& sleepWakeMonitor() const { return *sleepWake_; }
    // Installed by the GUI; applies nothing by itself.
    void setDesktopHooks(std::shared_ptr<hub::DesktopHooks> hooks) { desktop_ = std::move(hooks); }
    // Blocks until each of the hub's workers has run what was posted to it; the results they
    // post back still wait for the main thread. Returns how many jobs the workers have run in
    // all, so that a caller can tell whether any ran since it last asked. For tests: no job of
    // the hub waits for the main thread.
    std::uint64_t waitUntilWorkersIdle();

    // ---- The data folder -------------------------------------------------------------------------
    // Whether this application keeps the history, the baseline and the insight log: false while
    // another application holds the data folder, or while its lock cannot be made (from launch, or
    // from the reading that found it so) until the reading that found it free and took it. The
    // readings go on either way.
    bool keepsHistory() const { return keepsHistory_; }
    // Why nobody keeps them: the data folder's lock cannot be made (what stands at its path, or
    // the file that cannot be made). Nothing while they are kept, or kept by another application.
    const std::optional<LockObstacle>& historyObstacle() const { return historyObstacle_; }

    // ---- Monitoring ----------------------------------------------------------------------------
    // (Re)starts the reading loop and the process loop with the current settings and power
    // source; each begins at once.
    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const { return isMonitoring_; }

    // Takes one reading in: the polling loop's delivery. Main thread.
    void updateMetrics(const SystemMetrics& reading);

    // ---- Processes -----------------------------------------------------------------------------
    // Each runs its scans off the main thread and calls `done` on the main thread once its
    // results are in (not when the hub has gone).
    void refreshProcesses(std::function<void()> done = {});
    void refreshPortsNow(std::function<void()> done = {});
    void refreshTopProcesses(std::function<void()> done = {});

    // ---- Notifications and clearing -------------------------------------------------------------
    // Turning on asks for permission when it was never asked and stays off without it; turning
    // off never asks. `done` runs on the main thread.
    void setInsightNotifications(bool wanted, std::function<void()> done = {});
    void notificationAuthorizationStatus(std::function<void(hub::NotificationAuthorization)> done);
    // Empties the minute history and the baseline, on disk and in memory. `done` gets what stays
    // on disk: when the history file could be neither deleted nor emptied, the readings shown
    // stay, as they stay stored; the baseline in memory is emptied either way. While the data
    // folder is not this application's to write, memory alone is emptied, and `done` gets why.
    void clearLocalHistory(std::function<void(LocalHistoryErase)> done = {});
    // Empties the insight log; `done` is told why the stored log stays when the data folder is
    // not this application's to write (another keeps it, or its lock cannot be made: only the log
    // shown is emptied), or the write's error (the log shown comes back); nothing of either once
    // it is erased.
    void clearInsights(std::function<void(hub::StoredFileErase outcome)> done = {});

signals:
    void baselineChanged();
    void insightsChanged();           // insights, activeInsights
    void insightSettingsChanged();    // insightThresholds, insightNotificationsEnabled
    void effectiveIntervalChanged();  // an interval setting or the power source
    void monitoringChanged();         // isMonitoring
    void keepsHistoryChanged();       // keepsHistory, historyObstacle

private:
    void setInsightNotificationsEnabled(bool v);
    void setInsights(std::vector<hub::Insight> list);
    void setMonitoring(bool on);
    void applySettingsEffects();
    void observeSleepWake();
    void followSelection();
    void startProcessLoop();
    void runProcessLoop(uint64_t generation);
    void applySnapshot(hub::FullSnapshot snapshot, std::function<void()> done);
    void applyPorts(std::vector<hub::ListeningPortInfo> ports);
    void offerMinuteSample(const SystemMetrics& reading);
    // Follows the data folder's hold as the reading's check left it: kept or not, taken again.
    void followDataFolder();
    // This application took the folder: what the stores hold is read again, from the next minute
    // on it is sampled.
    void tookDataFolder();
    void acceptMinuteSample(const hub::HistoricalMetricSample& sample, Date at);

    Settings* settings_ = nullptr;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<hub::ReadingSource> monitor_;
    std::shared_ptr<hub::ProcessScanner> scanner_;
    std::shared_ptr<hub::PortScanner> ports_;
    std::shared_ptr<hub::MinuteHistoryStore> history_;
    std::shared_ptr<hub::BaselineStore> baseline_;
    std::shared_ptr<hub::InsightEvaluator> insightEngine_;
    std::shared_ptr<hub::AppTrends> trends_;
    std::shared_ptr<hub::NotificationPermission> notifications_;
    std::shared_ptr<hub::DesktopHooks> desktop_;
    std::shared_ptr<DataFolderHold> dataFolder_;
    std::shared_ptr<hub::Scheduler> scheduler_;
    std::function<void(const SystemMetrics&)> writeSharedMetrics_;
    std::function<void()> refreshWidgets_;

    Readings* readings_ = nullptr;
    Date lastHistoryReloadAt_ = Date::distantPast();
    // The last taken minute sample's time: readings within the store's spacing after it are not
    // handed to the store's thread, which would only refuse them.
    std::optional<Date> lastMinuteSampleAt_;
    // Until the first process scan is in, a minute sample would carry no apps: the newest
    // reading due for one waits for it.
    bool firstScanPending_ = false;
    bool hasScanned_ = false;
    std::optional<SystemMetrics> readingAwaitingScan_;

    Processes* processes_ = nullptr;
    std::optional<double> lastPortScanMonotonic_;  // the interval between port scans runs on this

    hub::OlvaneBaselineState olvaneBaseline_ = hub::OlvaneBaselineState::learning();
    std::vector<hub::Insight> insights_;
    hub::InsightThresholds insightThresholds_;
    bool insightNotificationsEnabled_ = false;

    Selection* selection_ = nullptr;
    // What the last scan's options were chosen against: a change of either scans again.
    bool networkTabSelected_ = false;
    bool mainWindowShown_ = false;

    PowerStateMonitor* powerMonitor_ = nullptr;
    SleepWakeMonitor* sleepWake_ = nullptr;

    // Throttles: the baseline on the readings' own times, the shared file and the widgets on the
    // monotonic clock, so a wall clock set back cannot freeze them.
    Date lastOlvaneObservation_ = Date::distantPast();
    std::optional<double> lastMetricsWriteMonotonic_;
    std::optional<double> lastWidgetRefreshMonotonic_;

    uint64_t processLoopGeneration_ = 0;  // a new loop, or a stop, ends the one before
    bool isMonitoring_ = false;
    // The data folder as the last reading found it.
    bool keepsHistory_ = true;
    std::optional<LockObstacle> historyObstacle_;
    uint64_t dataFolderTaking_ = 0;

    // One worker per service, each running its calls in the order the hub made them. Declared
    // last, so they finish their queued work before anything else of the hub goes.
    std::unique_ptr<SerialExecutor> monitorQueue_;
    std::unique_ptr<SerialExecutor> processQueue_;
    std::unique_ptr<SerialExecutor> portQueue_;
    std::unique_ptr<SerialExecutor> historyQueue_;
    std::unique_ptr<SerialExecutor> baselineQueue_;
    std::unique_ptr<SerialExecutor> permissionQueue_;
};

}  // namespace heltor
