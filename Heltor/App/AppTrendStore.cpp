/*
 * Keeps a time-ordered series of CPU and memory samples for each app and works out memory growth
 * from it. A scan enters through record(), which appends to an app's Track and trims its old
 * front. Track keeps buffer, rises and minima in step, so the id-based memoryGrowth() needs only
 * binary searches and a subtraction. The span-based overload reaches the same figures by a full
 * pass, and both take their stretch of samples from growthWindow().
 */
#include "Heltor/App/AppTrendStore.h"

#include <algorithm>
#include <limits>

namespace heltor {

int64_t MemoryGrowth::delta() const {
    // The subtraction is done unsigned, larger minus smaller, so it cannot wrap; only then is it
    // clamped and given its sign. From 100 to 40 gives -60.
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (to >= from) return static_cast<int64_t>(std::min(to - from, kMax));
    const uint64_t down = from - to;
    // kMax is 2^63 - 1, so a fall of exactly 2^63 cannot be converted and negated; it is the
    // minimum itself, and larger falls stop there too.
    return down > kMax ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(down);
}

AppTrendStore::AppTrendStore(double window, double minimumSpacing)
    : window_(window), minimumSpacing_(minimumSpacing) {}

void AppTrendStore::Track::append(const AppTrendSample& sample) {
    const bool roseOrHeld = !buffer.empty() && sample.memoryBytes >= buffer.back().memoryBytes;
    // A running total, with 0 for a first sample that has no neighbour: memory of 5, 7, 7, 6 gives
    // 0, 1, 2, 2.
    rises.push_back((rises.empty() ? 0 : rises.back()) + (roseOrHeld ? 1 : 0));
    // Strictly higher ones only: of equal minima the earliest stays first.
    while (!minima.empty() && buffer[minima.back() - compacted].memoryBytes > sample.memoryBytes) minima.pop_back();
    // Taken before the push, while buffer.size() is still the index the new sample will get.
    // Adding compacted keeps the position valid after later erasures.
    minima.push_back(compacted + buffer.size());
    buffer.push_back(sample);
}

void AppTrendStore::Track::dropBefore(Date cutoff) {
    while (head < buffer.size() && buffer[head].timestamp < cutoff) ++head;
    // Compact once the dropped front outweighs the live part.
    if (head > 64 && head * 2 > buffer.size()) {
        const auto n = static_cast<std::ptrdiff_t>(head);
        buffer.erase(buffer.begin(), buffer.begin() + n);
        // The remaining totals are not rebased, since only differences between them are read.
        rises.erase(rises.begin(), rises.begin() + n);
        compacted += head;
        head = 0;
        // Positions below compacted now refer to erased samples. The list is ascending, so they
        // form its front.
        minima.erase(minima.begin(), std::lower_bound(minima.begin(), minima.end(), compacted));
    }
}

void AppTrendStore::record(const std::vector<AppGroup>& groups, Date at) {
    const Date cutoff = at.addingSeconds(-window_);
    ++pass_;
    for (const AppGroup& group : groups) {
        Track& track = apps_[group.id];
        // Marked before the spacing check, so an app whose sample is skipped is not taken for one
        // missing from the scan.
        track.seenInPass = pass_;
        if (track.name != group.name) track.name = group.name;
        if (track.head < track.buffer.size()) {
            // A scan too soon after the last sample, or before it (the clock was set back), adds
            // nothing and trims nothing.
            if (!(at.timeIntervalSince(track.buffer.back().timestamp) >= minimumSpacing_)) continue;
        }
        track.append(AppTrendSample{at, group.cpuPercent, group.memoryBytes});
        // The append has just added a live sample, so head is a valid index here.
        if (track.buffer[track.head].timestamp < cutoff) track.dropBefore(cutoff);
    }
    for (auto it = apps_.begin(); it != apps_.end();) {
        Track& track = it->second;
        // Apps missing from this scan still age. Their trend stays readable until its last sample
        // leaves the window, and then the track goes.
        if (track.seenInPass != pass_) {
            track.dropBefore(cutoff);
            if (track.head == track.buffer.size()) {
                it = apps_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

std::span<const AppTrendSample> AppTrendStore::trend(const std::string& id) const {
    const auto it = apps_.find(id);
    if (it == apps_.end()) return {};
    return it->second.samples();
}

std::optional<std::string> AppTrendStore::name(const std::string& id) const {
    const auto it = apps_.find(id);
    if (it == apps_.end()) return std::nullopt;
    return it->second.name;
}

std::unordered_map<std::string, std::string> AppTrendStore::names() const {
    std::unordered_map<std::string, std::string> out;
    out.reserve(apps_.size());
    for (const auto& [id, track] : apps_) out.emplace(id, track.name);
    return out;
}

namespace {

// The samples within `window` of the latest, when there are enough of them spanning enough of it.
std::optional<std::span<const AppTrendSample>> growthWindow(std::span<const AppTrendSample> samples, double window,
                                                            double minimumCoverage) {
    if (samples.empty()) return std::nullopt;
    const AppTrendSample& last = samples.back();
    const Date cutoff = last.timestamp.addingSeconds(-window);
    // The binary search relies on samples being oldest first.
    const auto start = std::partition_point(samples.begin(), samples.end(),
                                            [&](const AppTrendSample& s) { return s.timestamp < cutoff; });
    const auto in = samples.subspan(static_cast<std::size_t>(start - samples.begin()));
    // Four samples also keep the callers' division by size() - 1 away from zero.
    if (in.size() < 4) return std::nullopt;
    // With a window of 600 seconds and a coverage of 0.5, the samples must span at least 300.
    if (last.timestamp.timeIntervalSince(in.front().timestamp) < window * minimumCoverage) return std::nullopt;
    return in;
}

}  // namespace

std::optional<MemoryGrowth> AppTrendStore::memoryGrowth(const std::string& id, double window,
                                                        double minimumCoverage) const {
    const auto it = apps_.find(id);
    if (it == apps_.end()) return std::nullopt;
    const Track& track = it->second;
    const auto in = growthWindow(track.samples(), window, minimumCoverage);
    if (!in) return std::nullopt;
    // The window is a suffix of buffer, so its length gives its start: 4 samples out of 10 begin
    // at index 6.
    const std::size_t first = track.buffer.size() - in->size();
    const std::size_t last = track.buffer.size() - 1;
    // The latest sample is always among the minima, so one lies inside the window.
    const auto lowest = std::lower_bound(track.minima.begin(), track.minima.end(), track.compacted + first);
    const AppTrendSample& low = track.buffer[*lowest - track.compacted];
    const AppTrendSample& latest = track.buffer[last];
    // rises[first] already counts the pair that ends at first, whose earlier sample is outside the
    // window; subtracting it leaves just the in->size() - 1 pairs inside.
    return MemoryGrowth{low.memoryBytes, latest.memoryBytes, low.timestamp, latest.timestamp,
                        static_cast<double>(track.rises[last] - track.rises[first]) / static_cast<double>(in->size() - 1)};
}

std::optional<MemoryGrowth> AppTrendStore::memoryGrowth(std::span<const AppTrendSample> samples, double window,
                                                        double minimumCoverage) {
    const auto found = growthWindow(samples, window, minimumCoverage);
    if (!found) return std::nullopt;
    const auto in = *found;
    const AppTrendSample& last = in.back();

    // Strictly lower only, so the earliest of equal minima wins.
    std::size_t lowest = 0;
    uint64_t lowestBytes = in[0].memoryBytes;
    std::size_t roseOrHeld = 0;
    // Starts at 1 because each step compares a sample with the one before it.
    for (std::size_t i = 1; i < in.size(); ++i) {
        const uint64_t bytes = in[i].memoryBytes;
        if (bytes >= in[i - 1].memoryBytes) ++roseOrHeld;
        if (bytes < lowestBytes) {
            lowestBytes = bytes;
            lowest = i;
        }
    }
    return MemoryGrowth{lowestBytes, last.memoryBytes, in[lowest].timestamp, last.timestamp,
                        static_cast<double>(roseOrHeld) / static_cast<double>(in.size() - 1)};
}

}  // namespace heltor
