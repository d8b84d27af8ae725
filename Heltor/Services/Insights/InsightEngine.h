#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QObject>
#include <QString>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/DataFolderHold.h"
#include "Heltor/Services/Insights/Insight.h"
#include "Heltor/Services/Processes/AppTrendStore.h"
#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

class DesktopNotifications;
class NotificationCenter;
class SerialExecutor;

// Turns readings and process scans into insights: raises, renews and resolves findings, keeps
// the latest 100 records in "insights.json" and may post a notification when a finding is
// raised or renewed. Lives on the main thread; only the file writes run elsewhere, one at a
// time, so the write started last is the one that stays on disk. In the application the file is
// the data folder's: it is written only while the application keeps the folder (each write asks
// its hold as it writes), and read again, on the writer's thread, at each taking of the folder,
// keeping what the engine changed while it kept the folder and had not yet saved.
class InsightEngine final : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kMaxKept = 100;
    // A finding that returns within this time of its record's last sighting renews that record.
    static constexpr double kRepeatWindow = 3600;
    // Least time between two saves, on the monotonic clock: a wall clock set back must not stop
    // saving.
    static constexpr double kSaveSpacing = 30;
    // Least time between two notifications for one key, in reading and scan time.
    static constexpr double kNotificationSpacing = 3600;

    struct Options {
        // Where the list is kept; nothing keeps it in memory only.
        std::optional<std::string> filePath = defaultFilePath();
        std::shared_ptr<Clock> clock = SystemClock::shared();
        // Where notifications go; nothing: the desktop's notification service.
        std::shared_ptr<NotificationCenter> notifications;
        // The session bus of that service (tests); nothing: the user's session bus.
        std::optional<std::string> sessionBusAddress;
        // The application's hold on the data folder; none: the list is always written. Holding
        // it, the engine removes what earlier saves left, before its first save under each
        // taking of the folder.
        std::shared_ptr<DataFolderHold> dataFolder;
    };

    // "insights.json" in the application-support folder; nothing when there is none.
    static std::optional<std::string> defaultFilePath();

    // Reads the stored list (every record inactive); an unreadable file gives an empty list.
    explicit InsightEngine(QObject* parent = nullptr);
    explicit InsightEngine(Options options, QObject* parent = nullptr);
    // Waits for the writes already started.
    ~InsightEngine() override;
    InsightEngine(const InsightEngine&) = delete;
    InsightEngine& operator=(const InsightEngine&) = delete;

    // Every kept record, oldest first.
    const std::vector<Insight>& insights() const { return insights_; }

    // Off at start; the application state sets it from the user's setting.
    bool notificationsEnabled() const { return notificationsEnabled_; }
    void setNotificationsEnabled(bool enabled) { notificationsEnabled_ = enabled; }

    // The system rules, on every reading. `apps` are the latest scan's groups (every kind), used
    // only to name the busiest and largest; `at` is the reading's time.
    void evaluateSystem(const SystemMetrics& reading, const InsightThresholds& thresholds,
                        const std::vector<AppGroup>& apps, Date at);
    // The per-app rules, after each scan; `trends` already holds that scan.
    void evaluateApps(const std::vector<AppGroup>& groups, const AppTrendSnapshot& trends,
                      const InsightThresholds& thresholds, Date at);
    // Empties the list and writes the empty list at once. `done`, on the main thread once the
    // write is through (at once without a file), is told why the stored list stays: the data
    // folder is not this application's to write (another keeps it, or its lock cannot be made), as
    // the hold answers on the writer's thread after checking a lock file gone or replaced since its
    // last check; or the write failed (its errno: nothing is erased, and the list comes back).
    // Nothing of either once the empty list is written, or without a file.
    void clear(std::function<void(StoredFileErase outcome)> done = {});
    // When the application took the data folder since the list was read, reads it again on the
    // writer's thread and makes it the list (another application may have kept it meanwhile);
    // nothing is written before. What this engine changed while it kept the folder and had not
    // yet saved stays (its version of a record, its new records after the file's, an erase), and
    // a finding stays as active as the rules left it. `loaded` runs on the main thread once the
    // list is the file's: at once when it already is, or without a folder.
    void followDataFolder(std::function<void()> loaded = {});
    // For quit: hands a changed list to the writer whatever the spacing, and waits until every
    // write started has finished.
    void flush();
    // Waits until every write started so far has finished, without starting one.
    void waitForWrites();

    // The desktop notification service the engine posts to, when it made it itself; null when a
    // centre was given.
    DesktopNotifications* desktopNotifications() const { return desktop_; }

    // "under a minute", "1 minute", "59 minutes", "1 h 5 min", "2 hours".
    static std::string duration(double seconds);
    // A CPU figure already in percent: "42%" from 10 up (rounded), "8.3%" below.
    static std::string percent(double value);

signals:
    // The user clicked the notification of this insight key.
    void notificationActivated(const QString& insightKey);

private:
    using Subject = std::optional<std::string_view>;

    struct SustainStart {
        Date start;
        uint64_t pass = 0;
    };

    // The list stored at `path`, each record as active as its writer left it; empty when it
    // cannot be read.
    static std::vector<Insight> readList(const std::string& path);
    static std::unordered_set<std::string> idsOf(const std::vector<Insight>& list);
    // Whether the list may be saved now: the folder is kept, under the taking the list was read
    // under (else it is read again first).
    bool mayStartWrite();
    // A change to the record (or, for none, an erase of the list) that the file does not hold yet,
    // while the folder is this engine's to keep.
    void owe(const Insight* insight);
    // A write that went in, of the list as it stood at change `upTo`, holding the records `written`.
    void settle(uint64_t upTo, std::unordered_set<std::string> written);
    // What a clear emptied, until its write is through.
    struct Emptied {
        std::vector<Insight> list;
        std::unordered_map<std::string, uint64_t> owed;
        std::unordered_map<std::string, uint64_t> unreadOwed;
        std::optional<uint64_t> eraseOwed;
        bool dirty = false;
        uint64_t loadedUnder = 0;
    };
    // A clear whose write failed: what it emptied comes back.
    void putBack(Emptied emptied);
    // The list read at a new taking, with what is owed to it, as the engine's list.
    void takeStoredList(std::vector<Insight> stored);
    // Joins the records of one finding that lie within the repeat window of each other into one.
    // `ours`: this engine's records by id; the rest were read from the file.
    void joinEpisodes(std::vector<Insight>& list, const std::unordered_map<std::string, const Insight*>& ours);
    void upsert(InsightKind kind, Subject subjectID, Subject subjectName, std::string title, std::string detail,
                std::vector<std::string> evidence, Date at);
    void resolve(InsightKind kind, Subject subjectID);
    void deactivate(Insight& insight);
    void notify(const std::string& key, const std::string& title, const std::string& body, Date at);
    void persistIfNeeded();
    void startWrite(std::vector<Insight> list);

    void systemCPURule(const SystemMetrics& reading, const InsightThresholds& t, const std::vector<AppGroup>& apps,
                       Date at);
    void memoryPressureRule(const SystemMetrics& reading, const std::vector<AppGroup>& apps, Date at);
    void lowDiskRule(const SystemMetrics& reading, const InsightThresholds& t, Date at);
    void thermalRule(const SystemMetrics& reading, Date at);
    void appCPURule(const AppGroup& group, const AppTrendSnapshot& trends, const InsightThresholds& t, Date at);
    void appMemoryRule(const AppGroup& group, const AppTrendSnapshot& trends, const InsightThresholds& t, Date at);

    std::optional<std::string> filePath_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<NotificationCenter> notifications_;
    DesktopNotifications* desktop_ = nullptr;

    std::vector<Insight> insights_;
    std::array<int, allInsightKinds.size()> activeCount_{};  // active records per kind
    std::unordered_map<std::string, SustainStart> cpuSustainStart_;
    uint64_t pass_ = 0;
    std::optional<Date> systemCPUStart_;
    std::unordered_map<std::string, Date> lastNotified_;
    bool dirty_ = false;
    std::shared_ptr<DataFolderHold> dataFolder_;
    // A taking no folder has: the list is to be read again.
    static constexpr uint64_t kUnread = ~uint64_t{0};
    uint64_t loadedUnder_ = 0;  // the folder's taking when the list was read
    bool reloading_ = false;
    std::vector<std::function<void()>> whenLoaded_;
    // What was changed while keeping the folder and is not saved yet: each record's id with the
    // number of its latest change, and an erase's; a save of the list as it stood at change n
    // settles every change up to n.
    uint64_t changes_ = 0;
    std::unordered_map<std::string, uint64_t> owed_;
    // Those changed while the list was one read under an earlier taking than the folder's, each
    // with the taking then: no claim on a record the file of that taking (or an earlier one) no
    // longer holds.
    std::unordered_map<std::string, uint64_t> unreadOwed_;
    std::optional<uint64_t> eraseOwed_;
    uint64_t settledUpTo_ = 0;  // the latest change a write that went in held
    // The records the folder's file held when this engine last read it (at launch or a taking) or
    // wrote it: one of them the file no longer holds at a taking, and not owed, was removed there.
    std::unordered_set<std::string> fileIDs_;
    std::optional<double> lastSave_;  // monotonic seconds; nothing: never saved
    bool notificationsEnabled_ = false;
    std::unique_ptr<SerialExecutor> writer_;
};

}  // namespace heltor
