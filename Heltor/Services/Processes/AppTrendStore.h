#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Shared/Date.h"

namespace heltor {

// One point of an app's trend: a process scan's time and the group's figures at that scan.
struct AppTrendSample {
    Date timestamp;
    double cpuPercent = 0;  // percent of one core
    uint64_t memoryBytes = 0;
    bool operator==(const AppTrendSample&) const = default;
};

// How far an app's memory grew within a window, and how steadily.
struct MemoryGrowth {
    uint64_t from = 0;  // the lowest memory in the window
    uint64_t to = 0;    // the latest sample's memory
    Date since;         // when the lowest was seen
    Date until;         // the latest sample's time
    double steadiness = 0;  // share of neighbouring pairs in which memory rose or held, 0…1

    // Never negative for a value made by memoryGrowth; saturates instead of wrapping otherwise.
    int64_t delta() const;
    bool operator==(const MemoryGrowth&) const = default;
};

namespace trends_detail {

// One app's samples in slots that are written once and never move. The store appends behind
// the part a snapshot reads, so snapshots share the slots instead of copying them; when the
// slots run out the store moves the live samples into a new buffer and the old one lives on for
// as long as a snapshot holds it.
struct TrendBuffer {
    static constexpr uint32_t kNone = UINT32_MAX;
    // Beside each sample: what answers a growth question without a pass over the window.
    struct Link {
        // Neighbouring pairs up to this sample that rose or held, counted since the buffer
        // began; only differences are read, so wrapping does no harm.
        uint32_t rises = 0;
        // The nearest earlier sample whose memory is not higher, or kNone. Followed from the
        // latest sample, these are the window minima, latest first.
        uint32_t below = kNone;
        // A sample further down the same chain (skew-binary jumps), so the chain is searched in
        // logarithmic steps; the sample itself at the chain's end.
        uint32_t skip = 0;
        uint32_t depth = 0;  // steps to the chain's end
    };

    explicit TrendBuffer(uint32_t capacity);
    uint32_t capacity;
    std::unique_ptr<AppTrendSample[]> samples;
    std::unique_ptr<Link[]> links;

    // Writes slot `at`, which must be the next unwritten one.
    void append(uint32_t at, const AppTrendSample& sample);
};

// A stretch [begin, end) of one buffer: an app's samples as one reader sees them.
struct TrendView {
    const TrendBuffer* buffer = nullptr;
    uint32_t begin = 0;
    uint32_t end = 0;

    std::span<const AppTrendSample> samples() const;
    std::optional<MemoryGrowth> memoryGrowth(double window, double minimumCoverage) const;
};

}  // namespace trends_detail

// Every app's trend as of one process scan. It never changes, so it is shared by pointer
// between the main thread and workers (screens, the health report, the assistant) without a
// copy of the samples.
class AppTrendSnapshot {
public:
    AppTrendSnapshot() = default;  // no app

    double window() const { return window_; }
    // An app's samples, oldest first; empty for an id the snapshot does not know. Valid while
    // the snapshot lives.
    std::span<const AppTrendSample> trend(const std::string& id) const;
    // The name the app had at the latest scan that listed it.
    std::optional<std::string> name(const std::string& id) const;
    // Every tracked app's id and name.
    std::unordered_map<std::string, std::string> names() const;
    std::size_t appCount() const { return apps_.size(); }
    // AppTrendStore::memoryGrowth of the app's trend, without a pass over its samples.
    std::optional<MemoryGrowth> memoryGrowth(const std::string& id, double window, double minimumCoverage = 0.5) const;

private:
    friend class AppTrendStore;
    struct Entry {
        std::string name;
        std::shared_ptr<const trends_detail::TrendBuffer> buffer;
        uint32_t begin = 0;
        uint32_t end = 0;
        trends_detail::TrendView view() const { return {buffer.get(), begin, end}; }
    };
    double window_ = 7200;
    std::unordered_map<std::string, Entry> apps_;
};

// A short in-memory history of every app group's CPU and memory: one sample per app per scan,
// at most one per `minimumSpacing`, for the last `window` seconds. Changed and read on the main
// thread; other threads read a snapshot().
class AppTrendStore {
public:
    static constexpr double kDefaultWindow = 7200;
    static constexpr double kDefaultSpacing = 5;

    explicit AppTrendStore(double window = kDefaultWindow, double minimumSpacing = kDefaultSpacing);

    double window() const { return window_; }
    double minimumSpacing() const { return minimumSpacing_; }

    // Adds one scan's groups (every kind) taken at `at`, and drops samples older than the window.
    void record(const std::vector<AppGroup>& groups, Date at);

    // The trends as they are now. Made once after each change and then handed out again: every
    // reader of one scan shares it.
    std::shared_ptr<const AppTrendSnapshot> snapshot() const;

    // An app's samples, oldest first; empty for an id the store does not know. Valid until the
    // store next changes.
    std::span<const AppTrendSample> trend(const std::string& id) const;
    // The name the app had at the latest scan that listed it.
    std::optional<std::string> name(const std::string& id) const;
    // Every tracked app's id and name.
    std::unordered_map<std::string, std::string> names() const;
    std::size_t appCount() const { return apps_.size(); }

    // The growth within `window` seconds counted back from the latest sample, when at least four
    // samples fall in it and they span at least `minimumCoverage` of it. `samples` oldest first,
    // as trend() gives them.
    static std::optional<MemoryGrowth> memoryGrowth(std::span<const AppTrendSample> samples, double window,
                                                    double minimumCoverage = 0.5);
    // The same for one tracked app's trend, without a pass over its samples: the per-app rules
    // ask it for every app after every scan.
    std::optional<MemoryGrowth> memoryGrowth(const std::string& id, double window, double minimumCoverage = 0.5) const;

private:
    struct Track {
        std::string name;
        std::shared_ptr<trends_detail::TrendBuffer> buffer;
        uint32_t head = 0;   // live samples are [head, count)
        uint32_t count = 0;  // slots written
        uint64_t seenInPass = 0;

        trends_detail::TrendView view() const { return {buffer.get(), head, count}; }
        const AppTrendSample* last() const { return count > head ? &buffer->samples[count - 1] : nullptr; }
        void append(const AppTrendSample& sample);
        void dropBefore(Date cutoff);
    };
    const Track* find(const std::string& id) const;

    double window_;
    double minimumSpacing_;
    uint64_t pass_ = 0;
    std::unordered_map<std::string, Track> apps_;
    mutable std::shared_ptr<const AppTrendSnapshot> snapshot_;  // dropped at every change
};

}  // namespace heltor
