#pragma once
#include <cstdint>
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

// A short in-memory history of every app group's CPU and memory: one sample per app per scan,
// at most one per `minimumSpacing`, for the last `window` seconds. A plain value, changed on the
// main thread only; readers work on their own copy or under the owner's thread.
class AppTrendStore {
public:
    static constexpr double kDefaultWindow = 7200;
    static constexpr double kDefaultSpacing = 5;

    explicit AppTrendStore(double window = kDefaultWindow, double minimumSpacing = kDefaultSpacing);

    double window() const { return window_; }
    double minimumSpacing() const { return minimumSpacing_; }

    // Adds one scan's groups (every kind) taken at `at`, and drops samples older than the window.
    void record(const std::vector<AppGroup>& groups, Date at);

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
        // Live samples are buffer[head…]; the dropped front is compacted away now and then, so a
        // trimmed sample costs no copy of the rest.
        std::vector<AppTrendSample> buffer;
        std::size_t head = 0;
        // Beside each sample in buffer: how many neighbouring pairs up to it rose or held, counted
        // since the track began, so any stretch's count is one subtraction.
        std::vector<uint64_t> rises;
        // Positions (compacted + buffer index) of the samples lower than every later one or equal
        // to it, in order: the earliest lowest sample of any stretch is the first of them inside it.
        std::vector<uint64_t> minima;
        uint64_t compacted = 0;  // samples erased from the front of buffer so far
        uint64_t seenInPass = 0;

        std::span<const AppTrendSample> samples() const {
            return std::span<const AppTrendSample>(buffer).subspan(head);
        }
        void append(const AppTrendSample& sample);
        void dropBefore(Date cutoff);
    };

    double window_;
    double minimumSpacing_;
    uint64_t pass_ = 0;
    std::unordered_map<std::string, Track> apps_;
};

}  // namespace heltor
