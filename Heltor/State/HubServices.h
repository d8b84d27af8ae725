#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/SettingsStore.h"
#include "Heltor/Services/Insights/Insight.h"
#include "Heltor/Services/Processes/AppTrendStore.h"
#include "Heltor/Services/Processes/DevProject.h"
#include "Heltor/Services/Processes/PortManager.h"
#include "Heltor/Services/Processes/ProcessMonitor.h"
#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Heltor/Services/Stores/OlvaneBaselineStore.h"
#include "Heltor/State/SettingsModel.h"
#include "Shared/Date.h"
#include "Shared/SystemMetrics.h"

// What the state hub asks of the services around it, each as a small interface, so that the hub
// can be driven by fakes and each real service plugs in through a thin adapter.
//
// The records below carry the fields the hub and its readers use, under the names the services
// give them. They live in their own namespace, apart from the services' own records: where a
// service brings its record, the stand-in here becomes an alias of it.

namespace heltor::hub {

// ---- Records ----------------------------------------------------------------------------------

// A development project, a coding-agent session, one process scan and what a scan also
// measures: the process scan's own records.
using DevProject = heltor::DevProject;
using CodingAgentSession = heltor::CodingAgentSession;
using FullSnapshot = ProcessMonitor::FullSnapshot;
using ProcessScanOptions = ProcessMonitor::Options;

// One listening TCP socket.
using ListeningPortInfo = heltor::ListeningPortInfo;

// One stored minute of the history, and what an erase of its file came to.
using HistoricalMetricSample = heltor::HistoricalMetricSample;
using StoredFileErase = heltor::StoredFileErase;

// Why a store left the data folder untouched: another application keeps it, or its lock cannot
// be made.
using NotKept = heltor::NotKept;

// What the baseline has learnt of this machine, and what a reset of it leaves.
using OlvaneBaselineState = heltor::OlvaneBaselineState;
using OlvaneBaselineReset = heltor::OlvaneBaselineReset;

// A finding of the insight engine, and the user's limits for its rules (stored as one JSON
// object under "insightThresholds").
using Insight = heltor::Insight;
using InsightThresholds = heltor::InsightThresholds;

// The user's permission for notifications.
enum class NotificationAuthorization { notDetermined, denied, authorized, provisional, ephemeral };

// ---- Services that run off the main thread ----------------------------------------------------
// The hub calls these from worker threads of its own, one call at a time per service and in the
// order it made them; results come back to the main thread. They may block.

// The system readings (SystemMonitor).
class ReadingSource {
public:
    virtual ~ReadingSource() = default;
    virtual void setBatterySaving(bool on) = 0;
    virtual void setIncludePublicIP(bool on) = 0;
    // Stops a running loop, then reads at once and every `interval` seconds after each delivery;
    // `onUpdate` runs on the main thread. `beforeDelivery`, when given, runs on the loop's thread
    // after each reading is taken and before it is handed over. Returns at once.
    virtual void startPolling(double interval, std::function<void(SystemMetrics)> onUpdate,
                              std::function<void()> beforeDelivery) = 0;
    virtual void stopPolling() = 0;
};

// The process scan (ProcessMonitor.scan).
class ProcessScanner {
public:
    virtual ~ProcessScanner() = default;
    virtual FullSnapshot scan(const ProcessScanOptions& options) = 0;
};

// The listening ports (PortManager.scanPorts).
class PortScanner {
public:
    virtual ~PortScanner() = default;
    virtual std::vector<ListeningPortInfo> scanPorts(bool force) = 0;
};

// The minute history on disk.
class MinuteHistoryStore {
public:
    // A store takes a sample at most this long (seconds of reading time) after its last one.
    static constexpr double sampleSpacing = 60;

    virtual ~MinuteHistoryStore() = default;
    // The new sample when the store took one (a complete reading, 60 s after the last), else none.
    virtual std::optional<HistoricalMetricSample> record(const SystemMetrics& metrics,
                                                         const std::vector<AppGroup>& topApps, Date at) = 0;
    // Every stored sample, oldest first; after the application took the data folder, read
    // again from the file.
    virtual std::vector<HistoricalMetricSample> load() = 0;
    // Empties the store: its error is 0 once the file is gone, else the errno of a file that
    // stays (and the store keeps its samples). While the data folder is not this application's to
    // write, only memory is emptied (`notKept`: another keeps it, or its lock cannot be made).
    virtual StoredFileErase clear() = 0;
};

// The learned baseline.
class BaselineStore {
public:
    virtual ~BaselineStore() = default;
    virtual OlvaneBaselineState observe(const SystemMetrics& metrics, Date at) = 0;
    // Forgets every sample and saves the empty baseline: `learning`, with 0 or the errno of a
    // save that failed (the stored baseline then stays), or why the folder is not this
    // application's to write (`notKept`; memory alone is emptied).
    virtual OlvaneBaselineReset reset() = 0;
    // Writes the samples it holds unwritten (the loop stopping before sleep, the application quitting).
    virtual void flush() {}
};

// The desktop's notification permission.
class NotificationPermission {
public:
    virtual ~NotificationPermission() = default;
    virtual NotificationAuthorization status() = 0;
    // Asks the user (or the desktop) once; whether notifications may now be posted.
    virtual bool requestAuthorization() = 0;
};

// ---- Services on the main thread --------------------------------------------------------------

// Per-app CPU and memory samples over two hours (AppTrendStore).
class AppTrends {
public:
    virtual ~AppTrends() = default;
    // Records one scan's groups and gives the trends as they now are: one snapshot per scan,
    // which every reader of that scan shares. Never null.
    virtual std::shared_ptr<const AppTrendSnapshot> record(const std::vector<AppGroup>& groups, Date at) = 0;
};

// The insight engine.
class InsightEvaluator {
public:
    virtual ~InsightEvaluator() = default;
    // The current list, active and inactive entries.
    virtual std::vector<Insight> insights() const = 0;
    virtual void setNotificationsEnabled(bool on) = 0;
    virtual void evaluateSystem(const SystemMetrics& metrics, const InsightThresholds& thresholds,
                                const std::vector<AppGroup>& apps, Date at) = 0;
    virtual void evaluateApps(const std::vector<AppGroup>& apps, const AppTrendSnapshot& trends,
                              const InsightThresholds& thresholds, Date at) = 0;
    // Empties the list and saves the empty list; `done` is told why the stored list stays when
    // the data folder is not this application's to write (another keeps it, or its lock cannot be
    // made: only the list in memory is emptied), or when its write failed (the list comes back).
    virtual void clear(std::function<void(StoredFileErase outcome)> done) = 0;
    // After the application took the data folder: reads the stored list again, off the main
    // thread; `loaded` runs on the main thread once the list is the file's.
    virtual void followDataFolder(std::function<void()> loaded) {
        if (loaded) loaded();
    }
};

// What the desktop does for two settings; installed by the GUI. Without it they are only saved.
class DesktopHooks {
public:
    virtual ~DesktopHooks() = default;
    // A window-list (taskbar) entry and Dock icon, or the tray alone.
    virtual void setShowsDockIcon(bool shown) = 0;
    virtual void applyAppearance(AppAppearance appearance) = 0;
};

// Runs a function on the main thread after a number of seconds on a monotonic clock.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual void after(double seconds, std::function<void()> fn) = 0;
};

}  // namespace heltor::hub
