#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/DataFolderHold.h"
#include "Shared/Date.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// What the baseline reports for one reading.
struct OlvaneBaselineState {
    int64_t sampleCount = 0;
    int64_t minimumSamples = 30;
    std::optional<double> cpuMedianPercent;     // 0...100; absent while learning
    std::optional<double> memoryMedianPercent;  // 0...100; absent while learning
    bool cpuAboveBaseline = false;
    bool memoryAboveBaseline = false;
    std::optional<Date> lastSampleAt;

    bool isReady() const { return sampleCount >= minimumSamples; }
    // No samples yet: nothing learnt, nothing above.
    static OlvaneBaselineState learning() { return {}; }

    bool operator==(const OlvaneBaselineState&) const = default;
};

// What a reset leaves: the state it reports (learning), and 0 once the empty baseline is saved,
// else the errno of the save. The old file then stays and is read back at the next start; so it
// does, untouched, while the data folder is not this application's to write (`notKept`: another
// keeps it, or its lock cannot be made).
struct OlvaneBaselineReset {
    OlvaneBaselineState state;
    int error = 0;
    std::optional<NotKept> notKept = std::nullopt;
};

// One minute's values as the baseline keeps them.
struct OlvaneSample {
    Date timestamp;
    double cpuUsage = 0;     // fraction 0...1
    double memoryUsage = 0;  // fraction 0...1

    bool operator==(const OlvaneSample&) const = default;
};

// The text of "olvane-baseline.json": a compact array of {"timestamp","cpuUsage","memoryUsage"}
// objects, oldest first, dates as seconds since 2001-01-01 UTC. Nothing when a number is not finite.
std::optional<std::string> encodeOlvaneBaseline(const std::vector<OlvaneSample>& samples);
// The whole text or nothing: any object without one of the three numbers fails the file.
// Keys may come in any order; unknown keys are ignored; fractions are clamped to 0...1.
std::optional<std::vector<OlvaneSample>> decodeOlvaneBaseline(std::string_view text);

// Learns what is usual for this machine: one sample of CPU and memory use a minute for the
// latest 30 days in "olvane-baseline.json", the medians of both and an upper bound of the
// usual range (median plus three median absolute deviations, never less than a fixed margin).
//
// An actor: every call runs under the store's own lock. Calls read and write the file, so
// callers run them off the main thread.
//
// The file is rewritten whole, a few megabytes at 30 days (about 40 ms of encoding and writing),
// so taken samples reach it at most every saveInterval (the first one of a process at once, and
// after a failed save at the next sample), and at flush() or when the store goes. A process that
// ends without either loses at most the samples of the last saveInterval, a few of the 43,200 a
// window holds. The statistics are worked out again only when the window's samples change, once
// a minute, not at every call.
//
// Only the application keeping the data folder writes the file (DataFolderHold): every save asks
// the hold as it writes, one beside another application learns in memory only, and what was
// loaded under an earlier taking of the folder is loaded again before the next save, with the
// samples taken while keeping it and not yet saved (each unless the file holds that minute).
class OlvaneBaselineStore {
public:
    static constexpr double sampleInterval = 60;
    static constexpr double saveInterval = 600;
    static constexpr double retention = 2'592'000;  // 30 days
    static constexpr int64_t minimumSamples = 30;
    static constexpr double cpuMargin = 0.15;
    static constexpr double memoryMargin = 0.08;
    // Samples dated further ahead than this at load are left out of what is learnt and saved as
    // they are, until a load after the clock has reached them.
    static constexpr double futureTolerance = 300;
    static constexpr const char* fileName = "olvane-baseline.json";

    // `folder` holds the file; empty means no file (samples in memory only, no log lines).
    // `dataFolder`: the application's hold on the folder; holding it, the store removes what
    // earlier saves left before it first reads or saves under each taking. None: a store of its
    // own (tests), which writes and removes nothing left.
    explicit OlvaneBaselineStore(std::string folder = applicationSupportFolder(),
                                 std::shared_ptr<Clock> clock = SystemClock::shared(),
                                 std::shared_ptr<DataFolderHold> dataFolder = nullptr);

    // Writes the samples not yet written.
    ~OlvaneBaselineStore();
    OlvaneBaselineStore(const OlvaneBaselineStore&) = delete;
    OlvaneBaselineStore& operator=(const OlvaneBaselineStore&) = delete;

    // Forgets every sample (those dated ahead of the clock too), saves the empty baseline and
    // returns `learning`, with the errno of a save that failed (the store then tries again at its
    // next save, a flush at the latest).
    // While the data folder is not this application's to write, only memory is emptied, and the
    // hold says why.
    OlvaneBaselineReset reset();
    // Takes a sample when one is due and reports the state for this reading.
    OlvaneBaselineState observe(const SystemMetrics& metrics, Date at);
    std::optional<std::string> fileURL() const;
    // Reads the file once per process.
    void loadIfNeeded();
    // Saves every sample.
    void persist();
    // Saves every sample when some were taken since the last save (quit, sleep).
    void flush();
    // Removes the samples earlier than the date; one exactly at it stays.
    void prune(Date olderThan);

    // The median: the middle value, or the mean of the two middle values; 0 for no values.
    static double median(std::vector<double> values);
    // The median of the distances from `median`.
    static double medianAbsoluteDeviation(const std::vector<double>& values, double median);

    static std::string applicationSupportFolder();

private:
    // What the window of samples gives, kept until its samples change.
    struct WindowStatistics {
        uint64_t revision = 0;  // of the samples they were worked out from
        std::optional<Date> earliestIn;  // the oldest sample counted
        std::optional<Date> latestOut;   // the newest sample too old to count
        int64_t count = 0;
        double cpuMedian = 0;
        double memoryMedian = 0;
        double cpuThreshold = 0;
        double memoryThreshold = 0;
    };
    const WindowStatistics& statisticsLocked(Date windowStart);

    void loadIfNeededLocked();
    // What memory holds is loaded again when the folder was taken since it was loaded; the
    // samples owed to it stay.
    void followTakingLocked();
    bool mayWriteLocked() const;
    // Removes what earlier saves left, once a taking, before this store's first read or save.
    void removeLeftoversLocked();
    // 0 once the samples are written (or there is no file to write them to), else the errno;
    // kNotKept when the folder is not this application's to write.
    static constexpr int kNotKept = -1;
    // Memory that is not the file's of any taking: read again before the next save.
    static constexpr uint64_t kStale = ~uint64_t{0};
    int persistLocked();
    // The same statistics over values they may reorder and overwrite.
    static double medianInPlace(std::span<double> values);
    static double deviationInPlace(std::span<double> values, double median);

    mutable std::mutex actor_;
    std::string folder_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<DataFolderHold> dataFolder_;
    uint64_t loadedUnder_ = 0;                     // the folder's taking when memory was loaded
    std::optional<uint64_t> leftoversRemovedUnder_;  // the taking under which leftovers were removed
    std::vector<OlvaneSample> samples_;
    std::vector<OlvaneSample> ahead_;  // dated ahead of the clock at load: saved, not learnt
    uint64_t revision_ = 0;  // counts the changes of samples_
    std::optional<WindowStatistics> statistics_;
    bool hasLoaded_ = false;
    std::optional<Date> lastSampleAt_;
    bool unsaved_ = false;            // samples taken since the last save
    // The samples taken since the last save while this store kept the data folder, in time order:
    // kept through a new taking of the folder.
    std::vector<OlvaneSample> owed_;
    std::optional<Date> lastSaveAt_;  // the sample time of the last timed save
};

}  // namespace heltor
