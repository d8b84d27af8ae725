#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Shared/RepeatedFailure.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

class FileLock;

// The long-term record of the machine's readings: at most one sample a minute, each with the
// busiest apps of that moment, one JSON line each in "system-history.jsonl" in the
// application-support folder. Samples older than 30 days are condensed into hourly averages,
// samples older than 365 days dropped.
//
// A line dated further ahead of the clock than futureTolerance at load (a clock set back) is
// left out of memory, and so of everything shown or worked out from it, and every rewrite writes
// it back as it was read; the first load after the clock has reached it reads it as any other.
//
// An actor: every call runs under the store's own lock, one at a time. Calls read and write
// files, so callers run them off the main thread. Several processes (the application, the
// command line's history command, which only reads it: readOnly) may use the same file: appends
// and every read-and-rewrite hold an advisory lock on "system-history.jsonl.lock" beside it, so
// no process's rewrite drops another's appended lines. Nothing waits on that lock for long: a
// load reads without it (whole lines only, since an append may be under way) and then leaves
// the rewrite out; a rewrite or an erase waits at most its patience and is then skipped and
// logged; an append waits as long, and its line is then kept, with those kept before it, until
// a later append finds the lock free (at most maximumPendingLines; the oldest go first). Only a
// lock file that cannot be opened or locked at all (a folder in its place, a file system without
// locks) lets an append go in without it, so the history does not stop for good. Whoever takes
// the lock to load, rewrite or erase (a read-only store aside) first removes the temporary files
// that earlier rewrites left behind (ended by a signal or killed): every rewrite holds it.
//
// In the application the file is also the data folder's (DataFolderHold): every append, rewrite
// and erase asks the hold as it writes, and a store beside another application's reads whole
// lines without the file lock and writes nothing. What it loaded under an earlier taking of the
// folder is loaded again before it writes (another application may have written the file
// meanwhile), keeping the minutes it had not yet appended, each unless the file now holds a sample
// less than a minute from it.
class HistoricalMetricHistoryStore {
public:
    static constexpr double sampleInterval = 60;
    static constexpr double detailedRetention = 2'592'000;  // 30 days
    static constexpr double retention = 31'536'000;         // 365 days
    static constexpr double maintenanceInterval = 86'400;
    static constexpr std::size_t appsPerList = 10;
    // A sample dated further ahead than this at load stays out of memory (there, every later
    // minute would count as older than the newest one and nothing would be stored until that
    // date) and in the file.
    static constexpr double futureTolerance = 300;
    // A longer line is skipped unread; an hourly average of many apps stays far below it.
    static constexpr std::size_t maximumLineBytes = 8 << 20;
    // A file of this size or more is decoded on a few threads at load (a condensed year is
    // about 240 MB, a year that was never condensed 2 GB).
    static constexpr long parallelLoadBytes = 32 << 20;
    static constexpr const char* fileName = "system-history.jsonl";
    // How long a write waits for the file lock while another process holds it.
    static constexpr std::chrono::milliseconds defaultLockPatience{3000};
    // Lines kept while another process holds the lock: a day of minutes.
    static constexpr std::size_t maximumPendingLines = 1440;

    // `folder` holds the file; empty means no file at all (data in memory only, no log lines).
    // `dataFolder`: the application's hold on the folder; none (a store of its own) writes as the
    // file lock lets it.
    explicit HistoricalMetricHistoryStore(std::string folder = applicationSupportFolder(),
                                          std::shared_ptr<Clock> clock = SystemClock::shared(),
                                          std::chrono::milliseconds lockPatience = defaultLockPatience,
                                          std::shared_ptr<DataFolderHold> dataFolder = nullptr);

    // A store that reads the file and never writes or deletes anything in its folder (no append,
    // rewrite, erase, nor removal of what interrupted rewrites left): the command line's, which
    // holds no hold on the data folder. It takes the file lock only to read while no append is
    // under way; what is due to be condensed is condensed in memory alone.
    static std::shared_ptr<HistoricalMetricHistoryStore> readOnly(std::string folder = applicationSupportFolder(),
                                                                  std::shared_ptr<Clock> clock = SystemClock::shared());

    // Appends the lines still kept for the lock when it is free now; logs those lost when not.
    ~HistoricalMetricHistoryStore();
    HistoricalMetricHistoryStore(const HistoricalMetricHistoryStore&) = delete;
    HistoricalMetricHistoryStore& operator=(const HistoricalMetricHistoryStore&) = delete;

    // Empties the history in memory and deletes the file, with the lines dated ahead of the clock;
    // the file is not read back later.
    // Its error is 0 once the file is gone or empty, else the errno of the failure (the lock that
    // could not be taken, or the deletion and then the truncation): memory then keeps what the
    // file still holds. While another application keeps the data folder only memory is emptied.
    StoredFileErase clear();
    // Loads the file on first use, then returns every sample, oldest first.
    std::vector<HistoricalMetricSample> load();
    // Why the file could not be read at the last load: not a regular file, a link, a read that
    // failed. Nothing when it was read, or does not exist yet.
    std::optional<std::string> readFailure() const;
    // Stores a sample of a complete reading when at least a minute has passed since the newest
    // one, and returns it; nothing when nothing was stored. A sample whose line waits for the
    // lock counts as stored. `topApps` are the groups of the latest process scan; `at` is the
    // reading's own time.
    std::optional<HistoricalMetricSample> record(const SystemMetrics& metrics, const std::vector<AppGroup>& topApps,
                                                 Date at);
    std::optional<std::string> fileURL() const;
    // Reads the file once per process (a failed read is not tried again) and runs the
    // maintenance pass with the current time.
    void loadIfNeeded();
    // Replaces the samples older than the cutoff by one average per UTC hour.
    void compactOlderSamples(Date than);
    // Adds one line to the file, after the lines kept for the lock; false (and a log line,
    // except without a file location) when the folder, the encoding or the write fails. True
    // too when the line is kept because another process holds the lock.
    bool append(const HistoricalMetricSample& sample);
    // Rewrites the whole file from memory and the lines dated ahead of the clock, atomically;
    // never without the file lock.
    void persistAll();
    // Removes the samples earlier than the date; one exactly at it stays.
    void prune(Date olderThan);
    // When the last maintenance pass ran (the distant past before the first).
    Date lastPruneAt() const;

    // The folder "Vexlor" of the user's application-support directory, or empty.
    static std::string applicationSupportFolder();

private:
    enum class Appended { no, yes, kept };
    void loadIfNeededLocked();
    // What memory holds is loaded again when the folder was taken since it was loaded; the
    // minutes still kept for the lock stay, unless the file now holds that minute.
    void followTakingLocked();
    // Whether the file may be written now, for what memory holds.
    bool mayWriteLocked() const;
    void compactLocked(Date than);
    Appended appendLocked(const HistoricalMetricSample& sample);
    // Appends the kept lines, oldest first, until one fails; its errno, 0 when all went in. The
    // caller holds the lock (or no process can take it).
    int appendPendingLocked(const std::string& path);
    void keepPendingLocked(Date at, std::string line);
    // Removes what earlier rewrites left; the caller holds the lock.
    void removeLeftoversLocked(const std::string& path);
    // Writes every sample, then the lines dated ahead, over the file; the caller holds the file lock.
    void rewriteFile(const std::string& path);
    // Whether the lock is held; the first refusal is logged. Without it a rewrite could drop
    // lines another process appends meanwhile.
    bool mayRewrite(const FileLock& lock);
    void persistAllLocked();
    std::string lockPath() const;

    mutable std::mutex actor_;
    std::string folder_;
    std::shared_ptr<Clock> clock_;
    std::chrono::milliseconds lockPatience_;
    std::shared_ptr<DataFolderHold> dataFolder_;
    uint64_t loadedUnder_ = 0;  // the folder's taking when memory was loaded
    std::optional<std::string> readFailure_;
    std::vector<HistoricalMetricSample> samples_;
    struct Pending {
        Date at;  // the sample's time
        std::string line;
    };
    std::deque<Pending> pending_;  // lines waiting for the lock, oldest first
    // The lines the last load found dated ahead of the clock, as read, each with its line feed.
    std::string aheadLines_;
    bool readOnly_ = false;
    bool pendingDropLogged_ = false;
    bool hasLoaded_ = false;
    bool lockRefusalLogged_ = false;
    RepeatedFailure appendFailure_;
    Date lastPruneAt_ = Date::distantPast();
};

// The list operations the history and the baseline share.
namespace HistoryMath {
// Removes the items whose timestamp is earlier than the cutoff, keeping the order of the rest.
template <class T>
void pruneOlderThan(std::vector<T>& items, Date cutoff) {
    std::erase_if(items, [cutoff](const T& s) { return s.timestamp < cutoff; });
}
// Adds to `items`, in time order, each of `unsaved` (in time order) that no item already there lies
// less than `spacing` seconds from: what one application had not yet saved, merged into what
// another saved meanwhile, each minute once. Returns the indices in `unsaved` of those added.
template <class T>
std::vector<std::size_t> mergeOnce(std::vector<T>& items, const std::vector<T>& unsaved, double spacing) {
    const auto earlier = [](const T& a, const T& b) { return a.timestamp < b.timestamp; };
    std::vector<std::size_t> added;
    for (std::size_t i = 0; i < unsaved.size(); ++i) {
        const Date at = unsaved[i].timestamp;
        const auto next = std::lower_bound(items.begin(), items.end(), unsaved[i], earlier);
        const bool near = (next != items.end() && next->timestamp.timeIntervalSince(at) < spacing) ||
                          (next != items.begin() && at.timeIntervalSince(std::prev(next)->timestamp) < spacing);
        if (!near) added.push_back(i);
    }
    for (const std::size_t i : added) {
        items.insert(std::upper_bound(items.begin(), items.end(), unsaved[i], earlier), unsaved[i]);
    }
    return added;
}
// The UTC hour of a time stamp: seconds since 1970 divided by 3600, cut toward zero.
int64_t hourKey(Date timestamp);
// Hourly averages of the samples (see compactOlderSamples), one per hour key, ascending.
std::vector<HistoricalMetricSample> hourlyAverages(std::vector<HistoricalMetricSample> samples);
}  // namespace HistoryMath

}  // namespace heltor
