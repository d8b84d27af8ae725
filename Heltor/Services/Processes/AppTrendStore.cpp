/*
 * Records CPU and memory samples per app group and works out how far memory has risen from its
 * lowest point in a recent window. record() appends to a track's TrendBuffer and moves the track's
 * head past old samples, while snapshot() publishes ranges over those same buffers. Each append
 * also links the sample to earlier ones, so TrendView::memoryGrowth can find the minimum by jumps;
 * the static memoryGrowth reaches the same result by a plain pass. Both take their window from
 * growthWindow, which needs samples in time order.
 */
#include "Heltor/Services/Processes/AppTrendStore.h"

#include <algorithm>
#include <limits>

namespace heltor {

// Subtracts unsigned in the direction that cannot wrap, then applies the sign. From 10 to 4 gives
// -6; from 0 to UINT64_MAX is clamped to INT64_MAX.
int64_t MemoryGrowth::delta() const {
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (to >= from) return static_cast<int64_t>(std::min(to - from, kMax));
    const uint64_t down = from - to;
    return down > kMax ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(down);
}

namespace {

// The samples within `window` of the latest, when there are enough of them spanning enough of it.
std::optional<std::span<const AppTrendSample>> growthWindow(std::span<const AppTrendSample> samples, double window,
                                                            double minimumCoverage) {
    if (samples.empty()) return std::nullopt;
    const AppTrendSample& last = samples.back();
    const Date cutoff = last.timestamp.addingSeconds(-window);
    // Binary search, so timestamps must ascend. A sample exactly at the cutoff stays in the
    // window.
    const auto start = std::partition_point(samples.begin(), samples.end(),
                                            [&](const AppTrendSample& s) { return s.timestamp < cutoff; });
    const auto in = samples.subspan(static_cast<std::size_t>(start - samples.begin()));
    // Callers divide by size() - 1, which this keeps at 3 or more.
    if (in.size() < 4) return std::nullopt;
    // With a window of 600 seconds and a coverage of 0.5, the samples must span at least 300
    // seconds.
    if (last.timestamp.timeIntervalSince(in.front().timestamp) < window * minimumCoverage) return std::nullopt;
    return in;
}

}  // namespace

// ---- Buffers and views ----------------------------------------------------------------------

namespace trends_detail {

TrendBuffer::TrendBuffer(uint32_t capacity)
    : capacity(capacity),
      samples(std::make_unique<AppTrendSample[]>(capacity)),
      links(std::make_unique<Link[]>(capacity)) {}

// Slots below `at` must already be written, since their links are read here. For memory 5, 3, 4, 6
// the `below` links are none, none, 1, 2. A further 3 passes over 6 and 4 and links to slot 1, the
// equal one.
void TrendBuffer::append(uint32_t at, const AppTrendSample& sample) {
    Link link;
    if (at > 0) {
        const bool roseOrHeld = sample.memoryBytes >= samples[at - 1].memoryBytes;
        link.rises = links[at - 1].rises + (roseOrHeld ? 1u : 0u);
        // Strictly higher ones are passed over: of equal minima the earliest stays on the chain.
        uint32_t below = at - 1;
        while (below != kNone && samples[below].memoryBytes > sample.memoryBytes) below = links[below].below;
        link.below = below;
    }
    if (link.below == kNone) {
        // The chain's end points to itself, so the code below can follow `skip` twice without
        // testing for an end.
        link.skip = at;
        link.depth = 0;
    } else {
        const Link& parent = links[link.below];
        const Link& jump = links[parent.skip];
        // With memory that rises at every sample, slots 1 to 7 get the skips 0, 1, 0, 3, 4, 3, 0:
        // slot 7 merges the jumps 6 to 3 and 3 to 0.
        link.depth = parent.depth + 1;
        // Two jumps of equal length merge into one twice as long.
        link.skip = parent.depth - jump.depth == jump.depth - links[jump.skip].depth ? jump.skip : link.below;
    }
    samples[at] = sample;
    links[at] = link;
}

std::span<const AppTrendSample> TrendView::samples() const {
    if (!buffer || end <= begin) return {};
    return {buffer->samples.get() + begin, static_cast<std::size_t>(end - begin)};
}

std::optional<MemoryGrowth> TrendView::memoryGrowth(double window, double minimumCoverage) const {
    const auto in = growthWindow(samples(), window, minimumCoverage);
    if (!in) return std::nullopt;
    const uint32_t last = end - 1;
    // The window is the tail of this view, so its size is enough to turn it into buffer slots,
    // which is what the links hold.
    const uint32_t first = end - static_cast<uint32_t>(in->size());
    // The earliest sample of the window not higher than any later one: the last chain member at
    // or after `first`. The latest sample is on the chain, so there is one.
    const TrendBuffer::Link* links = buffer->links.get();
    uint32_t lowest = last;
    // A link passes over strictly higher samples only, so once the next one falls before `first`,
    // nothing earlier in the window is as low. Take memory 9, 3, 8, 5, 6, 7 with `first` at 2.
    // From slot 5 the skip leads to slot 1, outside the window, so the step goes to slot 4, then
    // to slot 3, whose link to slot 1 ends the search with 5 as the minimum.
    for (;;) {
        const uint32_t below = links[lowest].below;
        if (below == TrendBuffer::kNone || below < first) break;
        const uint32_t skip = links[lowest].skip;
        lowest = skip >= first && skip < lowest ? skip : below;
    }
    const AppTrendSample& low = buffer->samples[lowest];
    const AppTrendSample& latest = buffer->samples[last];
    // The count at `first` includes the pair reaching back before the window, and subtracting
    // removes it. In the example above two of three pairs rose, a steadiness of 2/3.
    const uint32_t rises = links[last].rises - links[first].rises;
    return MemoryGrowth{low.memoryBytes, latest.memoryBytes, low.timestamp, latest.timestamp,
                        static_cast<double>(rises) / static_cast<double>(in->size() - 1)};
}

}  // namespace trends_detail

// ---- Snapshot ---------------------------------------------------------------------------------

std::span<const AppTrendSample> AppTrendSnapshot::trend(const std::string& id) const {
    const auto it = apps_.find(id);
    return it == apps_.end() ? std::span<const AppTrendSample>{} : it->second.view().samples();
}

std::optional<std::string> AppTrendSnapshot::name(const std::string& id) const {
    const auto it = apps_.find(id);
    if (it == apps_.end()) return std::nullopt;
    return it->second.name;
}

std::unordered_map<std::string, std::string> AppTrendSnapshot::names() const {
    std::unordered_map<std::string, std::string> out;
    out.reserve(apps_.size());
    for (const auto& [id, entry] : apps_) out.emplace(id, entry.name);
    return out;
}

std::optional<MemoryGrowth> AppTrendSnapshot::memoryGrowth(const std::string& id, double window,
                                                           double minimumCoverage) const {
    const auto it = apps_.find(id);
    if (it == apps_.end()) return std::nullopt;
    return it->second.view().memoryGrowth(window, minimumCoverage);
}

// ---- Store ------------------------------------------------------------------------------------

AppTrendStore::AppTrendStore(double window, double minimumSpacing)
    : window_(window), minimumSpacing_(minimumSpacing) {}

void AppTrendStore::Track::append(const AppTrendSample& sample) {
    if (!buffer || count == buffer->capacity) {
        // Full: the live samples move to a new buffer with room for half as many again, so each
        // sample is moved about twice in its life. Snapshots keep the old buffer.
        const uint32_t live = count - head;
        // The constant gives an empty track a first buffer of 32 slots; 100 live samples move to
        // one of 182.
        auto fresh = std::make_shared<trends_detail::TrendBuffer>(live + live / 2 + 32);
        // Samples are appended again rather than copied with their links, because links hold slot
        // numbers of the old buffer and may lead to dropped samples.
        for (uint32_t i = 0; i < live; ++i) fresh->append(i, buffer->samples[head + i]);
        buffer = std::move(fresh);
        head = 0;
        count = live;
    }
    // Views made so far end at or before `count`, so this write touches no slot they read.
    buffer->append(count, sample);
    ++count;
}

// Only the head moves; dropped slots keep their contents until the live samples change buffers. On
// a track without a buffer head equals count, so nothing is dereferenced.
void AppTrendStore::Track::dropBefore(Date cutoff) {
    while (head < count && buffer->samples[head].timestamp < cutoff) ++head;
}

void AppTrendStore::record(const std::vector<AppGroup>& groups, Date at) {
    // The cached snapshot would no longer match the store. Readers that already hold it keep it
    // alive.
    snapshot_.reset();
    const Date cutoff = at.addingSeconds(-window_);
    ++pass_;
    for (const AppGroup& group : groups) {
        Track& track = apps_[group.id];
        // Marked before the spacing test, so a group whose sample is skipped still counts as
        // listed in the sweep below.
        track.seenInPass = pass_;
        if (track.name != group.name) track.name = group.name;
        if (const AppTrendSample* last = track.last()) {
            // A scan too soon after the last sample, or before it (the clock was set back), adds
            // nothing and trims nothing.
            if (!(at.timeIntervalSince(last->timestamp) >= minimumSpacing_)) continue;
        }
        // Appending comes first so that, with a window of zero or more, trimming stops at the new
        // sample at the latest and the track cannot become empty.
        track.append(AppTrendSample{at, group.cpuPercent, group.memoryBytes});
        track.dropBefore(cutoff);
    }
    // Groups missing from this scan were not trimmed above. They keep their name and remaining
    // samples until the last one ages out, and only then is the track erased.
    for (auto it = apps_.begin(); it != apps_.end();) {
        Track& track = it->second;
        if (track.seenInPass != pass_) {
            track.dropBefore(cutoff);
            if (track.head == track.count) {
                it = apps_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

// Although const, this fills snapshot_, so it belongs on the thread that calls record().
std::shared_ptr<const AppTrendSnapshot> AppTrendStore::snapshot() const {
    if (snapshot_) return snapshot_;
    auto made = std::make_shared<AppTrendSnapshot>();
    made->window_ = window_;
    made->apps_.reserve(apps_.size());
    for (const auto& [id, track] : apps_) {
        // Copies the name, a shared pointer and the two bounds. Later appends write at or past
        // this end and later trims move only the track's own head, so the entry's range stays as
        // it is.
        made->apps_.emplace(id, AppTrendSnapshot::Entry{track.name, track.buffer, track.head, track.count});
    }
    snapshot_ = std::move(made);
    return snapshot_;
}

const AppTrendStore::Track* AppTrendStore::find(const std::string& id) const {
    const auto it = apps_.find(id);
    return it == apps_.end() ? nullptr : &it->second;
}

std::span<const AppTrendSample> AppTrendStore::trend(const std::string& id) const {
    const Track* track = find(id);
    return track ? track->view().samples() : std::span<const AppTrendSample>{};
}

std::optional<std::string> AppTrendStore::name(const std::string& id) const {
    const Track* track = find(id);
    if (!track) return std::nullopt;
    return track->name;
}

std::unordered_map<std::string, std::string> AppTrendStore::names() const {
    std::unordered_map<std::string, std::string> out;
    out.reserve(apps_.size());
    for (const auto& [id, track] : apps_) out.emplace(id, track.name);
    return out;
}

std::optional<MemoryGrowth> AppTrendStore::memoryGrowth(const std::string& id, double window,
                                                        double minimumCoverage) const {
    const Track* track = find(id);
    return track ? track->view().memoryGrowth(window, minimumCoverage) : std::nullopt;
}

// Works on any time-ordered span, without links, so its cost grows with the window's sample count.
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
