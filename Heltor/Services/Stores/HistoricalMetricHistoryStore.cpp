#include "Heltor/Services/Stores/HistoricalMetricHistoryStore.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/DataFolderHold.h"
#include "Heltor/Platform/HomeFolder.h"
#include "Shared/HeltorLog.h"
#include "Shared/NameOrder.h"
#include "Shared/Numeric.h"

namespace heltor {

namespace {

std::string describe(int err) { return std::system_category().message(err); }

std::string describeLockFailure(int err) {
    return err == EWOULDBLOCK ? "held by another process" : describe(err);
}

void logAppendFailure(const std::string& why) {
    HeltorLog::app().error("system history could not be appended: %{public}s", why);
}
void logRewriteFailure(const std::string& why) {
    HeltorLog::app().error("system history could not be pruned: %{public}s", why);
}

constexpr double kLargest = std::numeric_limits<double>::max();

double clampFraction(double v) { return std::clamp(v, 0.0, 1.0); }

// NaN sorts below every number, so the busiest-first orders stay well defined.
double rank(double v) { return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v; }

// The mean of finite values, also when their sum would overflow.
template <class Range, class Value>
double mean(const Range& items, Value value, std::size_t count) {
    double sum = 0;
    for (const auto& item : items) {
        if (const auto v = value(item)) sum += *v;
    }
    double m = sum / static_cast<double>(count);
    if (!std::isfinite(m) && !std::isnan(sum)) {
        m = 0;
        for (const auto& item : items) {
            if (const auto v = value(item)) m += *v / static_cast<double>(count);
        }
    }
    return m;
}

// Hands each line of a history file to `take` (line feed removed, empty lines left out) while
// holding no more than a line and a chunk of it; HistoryLineDecoder::padding bytes after each
// line stay readable. A line over `maximumLine` bytes is skipped without being kept;
// `longLines` counts them. With `wholeLinesOnly`, bytes after the last line feed are left out:
// read without the file lock, they may be an append still being written. Returns 0, or errno
// when a read failed.
template <class Take>
int forEachLine(int fd, std::size_t maximumLine, bool wholeLinesOnly, std::size_t& longLines, Take take) {
    struct stat st {};
    const std::size_t fileSize = ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    const std::size_t chunk = std::clamp<std::size_t>(fileSize + 1, 4096, 4 << 20);
    constexpr std::size_t padding = HistoryLineDecoder::padding;  // allocated past `capacity`
    std::size_t capacity = 2 * chunk;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity + padding);
    std::size_t begin = 0, end = 0;  // bytes read but not yet handed out as lines
    bool skipping = false;           // inside a line that is too long, until its line feed
    auto hand = [&](std::size_t from, std::size_t to) {
        if (to - from > maximumLine) {
            ++longLines;
        } else if (to > from) {
            take(std::string_view(buffer.get() + from, to - from));
        }
    };
    while (true) {
        if (begin > 0) {
            std::memmove(buffer.get(), buffer.get() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        if (end > maximumLine) {
            ++longLines;
            skipping = true;
            end = 0;
        }
        if (capacity - end < chunk) {  // a line longer than a chunk
            auto bigger = std::make_unique_for_overwrite<char[]>(capacity * 2 + padding);
            std::memcpy(bigger.get(), buffer.get(), end);
            buffer = std::move(bigger);
            capacity *= 2;
        }
        ssize_t n;
        do {
            n = ::read(fd, buffer.get() + end, capacity - end);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return errno;
        if (n == 0) break;
        std::size_t scan = end;
        end += static_cast<std::size_t>(n);
        if (skipping) {
            const void* found = std::memchr(buffer.get() + scan, '\n', end - scan);
            if (!found) {
                end = 0;
                continue;
            }
            begin = scan = static_cast<std::size_t>(static_cast<const char*>(found) - buffer.get()) + 1;
            skipping = false;
        }
        while (const void* found = std::memchr(buffer.get() + scan, '\n', end - scan)) {
            const std::size_t nl = static_cast<std::size_t>(static_cast<const char*>(found) - buffer.get());
            hand(begin, nl);
            begin = scan = nl + 1;
        }
    }
    if (!skipping && !wholeLinesOnly) hand(begin, end);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Hourly averages

int64_t HistoryMath::hourKey(Date timestamp) {
    return truncateOrZero<int64_t>(timestamp.unixSeconds() / 3600.0);
}

namespace {

// Integers up to 2^53 survive the trip through a double unchanged.
bool exactAsDouble(uint64_t v) { return v <= (uint64_t{1} << 53); }

// An hour holding one sample that is already an average made by an earlier pass: rebuilding it
// would give the same values, so it is kept as it is (its app list shared, nothing allocated).
bool isFinishedHour(int64_t key, const std::vector<HistoricalMetricSample>& bucket, NameOrder& order) {
    if (bucket.size() != 1) return false;
    const HistoricalMetricSample& s = bucket.front();
    if (s.timestamp != Date::fromUnix(static_cast<double>(key) * 3600.0)) return false;
    if (!exactAsDouble(s.downloadBytesPerSecond) || !exactAsDouble(s.uploadBytesPerSecond)) return false;
    if (s.batteryPercent && (*s.batteryPercent > (int64_t{1} << 53) || *s.batteryPercent < -(int64_t{1} << 53))) {
        return false;
    }
    const auto& apps = s.apps;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const auto& a = apps[i];
        if (!exactAsDouble(a.diskReadBytesPerSecond) || !exactAsDouble(a.diskWriteBytesPerSecond)) return false;
        if (i > 0 && order.compareHeld(apps[i - 1].name, a.name) > 0) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (apps[j].id() == a.id()) return false;
        }
    }
    return true;
}

HistoricalMetricSample averageOfHour(int64_t key, const std::vector<HistoricalMetricSample>& bucket, NameOrder& order) {
    if (isFinishedHour(key, bucket, order)) return bucket.front();
    HistoricalMetricSample h;
    const std::size_t n = bucket.size();
    h.timestamp = Date::fromUnix(static_cast<double>(key) * 3600.0);
    h.cpuUsage = mean(bucket, [](const auto& s) { return std::optional(s.cpuUsage); }, n);
    h.memoryUsage = mean(bucket, [](const auto& s) { return std::optional(s.memoryUsage); }, n);
    h.diskUsage = mean(bucket, [](const auto& s) { return std::optional(s.diskUsage); }, n);
    h.downloadBytesPerSecond = truncateOrZero<uint64_t>(
        mean(bucket, [](const auto& s) { return std::optional(static_cast<double>(s.downloadBytesPerSecond)); }, n));
    h.uploadBytesPerSecond = truncateOrZero<uint64_t>(
        mean(bucket, [](const auto& s) { return std::optional(static_cast<double>(s.uploadBytesPerSecond)); }, n));

    std::size_t gpuCount = 0, powerCount = 0, batteryCount = 0;
    __int128 batterySum = 0;  // a damaged file may hold any 64-bit value
    for (const auto& s : bucket) {
        gpuCount += s.gpuUsage.has_value();
        powerCount += s.systemPowerWatts.has_value();
        if (s.batteryPercent) {
            ++batteryCount;
            batterySum += *s.batteryPercent;
        }
    }
    if (gpuCount) h.gpuUsage = mean(bucket, [](const auto& s) { return s.gpuUsage; }, gpuCount);
    if (powerCount) h.systemPowerWatts = mean(bucket, [](const auto& s) { return s.systemPowerWatts; }, powerCount);
    if (batteryCount) {
        h.batteryPercent = roundOrZero<int64_t>(static_cast<double>(batterySum) / static_cast<double>(batteryCount));
    }

    // Apps merged by id, each from its own entries in the order the hour listed them. Ids are
    // shared texts: a small open table keyed by their address finds each entry's group, and the
    // entries are laid out group by group in one array (an hour of minutes holds a thousand).
    std::size_t total = 0;
    for (const auto& s : bucket) total += s.apps.size();
    const int bits = std::max(4, static_cast<int>(std::bit_width(2 * total)));
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    std::vector<std::pair<const std::string*, uint32_t>> table(mask + 1, {nullptr, 0});
    std::vector<uint32_t> groupOf;
    groupOf.reserve(total);
    std::vector<uint32_t> firstEntry;  // per group, then one past the last group
    for (const auto& s : bucket) {
        for (const auto& a : s.apps) {
            const std::string* id = a.id().address();
            std::size_t slot = (reinterpret_cast<uintptr_t>(id) * 0x9E3779B97F4A7C15ull) >> (64 - bits);
            while (table[slot].first && table[slot].first != id) slot = (slot + 1) & mask;
            if (!table[slot].first) {
                table[slot] = {id, static_cast<uint32_t>(firstEntry.size())};
                firstEntry.push_back(0);
            }
            groupOf.push_back(table[slot].second);
            ++firstEntry[table[slot].second];  // counted first, made offsets below
        }
    }
    const std::size_t groupCount = firstEntry.size();
    uint32_t offset = 0;
    for (auto& f : firstEntry) offset += std::exchange(f, offset);
    firstEntry.push_back(offset);
    std::vector<const HistoricalAppMetric*> entries(total);
    {
        std::vector<uint32_t> next(firstEntry.begin(), firstEntry.end() - 1);
        std::size_t k = 0;
        for (const auto& s : bucket) {
            for (const auto& a : s.apps) entries[next[groupOf[k++]]++] = &a;
        }
    }
    std::vector<HistoricalAppMetric> apps;
    apps.reserve(groupCount);
    for (std::size_t g = 0; g < groupCount; ++g) {
        const std::span<const HistoricalAppMetric* const> e(entries.data() + firstEntry[g],
                                                            firstEntry[g + 1] - firstEntry[g]);
        const HistoricalAppMetric& last = *e.back();
        HistoricalAppMetric m;
        m.name = last.name;
        m.bundleIdentifier = last.bundleIdentifier;
        m.memoryBytes = last.memoryBytes;
        m.cpuPercent = mean(e, [](const auto* a) { return std::optional(a->cpuPercent); }, e.size());
        m.diskReadBytesPerSecond = truncateOrZero<uint64_t>(
            mean(e, [](const auto* a) { return std::optional(static_cast<double>(a->diskReadBytesPerSecond)); }, e.size()));
        m.diskWriteBytesPerSecond = truncateOrZero<uint64_t>(
            mean(e, [](const auto* a) { return std::optional(static_cast<double>(a->diskWriteBytesPerSecond)); }, e.size()));
        std::size_t withPower = 0, withEnergy = 0;
        double energy = 0;
        for (const auto* a : e) {
            withPower += a->powerMilliwatts.has_value();
            if (a->energyMilliwattHours) {
                ++withEnergy;
                energy += *a->energyMilliwattHours;
            }
        }
        if (withPower) m.powerMilliwatts = mean(e, [](const auto* a) { return a->powerMilliwatts; }, withPower);
        // A damaged file's huge values must not add up to infinity, which could never be written.
        if (withEnergy) m.energyMilliwattHours = std::clamp(energy, -kLargest, kLargest);
        apps.push_back(std::move(m));
    }
    sortByName(apps, order);
    h.apps = std::move(apps);
    return h;
}

}  // namespace

std::vector<HistoricalMetricSample> HistoryMath::hourlyAverages(std::vector<HistoricalMetricSample> samples) {
    // Buckets in ascending hour; inside one, the samples keep their order.
    std::vector<std::pair<int64_t, std::size_t>> keyed;
    keyed.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) keyed.emplace_back(hourKey(samples[i].timestamp), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    NameOrder order;
    std::vector<HistoricalMetricSample> hourly;
    std::vector<HistoricalMetricSample> bucket;
    for (std::size_t i = 0; i < keyed.size();) {
        const int64_t key = keyed[i].first;
        bucket.clear();
        for (; i < keyed.size() && keyed[i].first == key; ++i) bucket.push_back(std::move(samples[keyed[i].second]));
        hourly.push_back(averageOfHour(key, bucket, order));
    }
    return hourly;
}

namespace {

// The maintenance pass of a load, done while the file streams in: samples before the year line
// are dropped as they come, those dated ahead of the clock are set aside as the lines they were
// read from, and the minutes before the month line are condensed hour by hour, so memory holds
// about the condensed history even when the file holds a year of minutes. In a file in time
// order (what appends make) each hour is complete when the next one starts, and the result is
// the one condensing the whole file would give; hours split by out-of-order lines are merged by
// the pass that follows.
class StreamingLoad {
public:
    explicit StreamingLoad(Date now)
        : yearLine_(now.addingSeconds(-HistoricalMetricHistoryStore::retention)),
          monthLine_(now.addingSeconds(-HistoricalMetricHistoryStore::detailedRetention)),
          latest_(now.addingSeconds(HistoricalMetricHistoryStore::futureTolerance)) {}

    // `line`: the text the sample was decoded from, without its line feed.
    void add(HistoricalMetricSample&& s, std::string_view line) {
        ++decoded_;
        if (s.timestamp > latest_) {
            ++ahead_;
            aheadLines_.append(line);
            aheadLines_ += '\n';
            return;
        }
        if (s.timestamp < yearLine_) return;
        const bool old = s.timestamp < monthLine_;
        const int64_t key = old ? HistoryMath::hourKey(s.timestamp) : 0;
        if (!hour_.empty() && (!old || key != hourKey_)) closeHour();
        if (old) {
            hourKey_ = key;
            hour_.push_back(std::move(s));
        } else {
            kept_.push_back(std::move(s));
        }
    }

    // The samples in time order.
    std::vector<HistoricalMetricSample> finish() {
        if (!hour_.empty()) closeHour();
        const auto earlier = [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; };
        if (!std::is_sorted(kept_.begin(), kept_.end(), earlier)) std::stable_sort(kept_.begin(), kept_.end(), earlier);
        return std::move(kept_);
    }

    std::size_t decoded() const { return decoded_; }
    std::size_t ahead() const { return ahead_; }
    // The lines dated ahead of the clock, as read, each with its line feed.
    std::string takeAheadLines() { return std::move(aheadLines_); }

private:
    void closeHour() {
        kept_.push_back(averageOfHour(hourKey_, hour_, order_));
        hour_.clear();
    }

    Date yearLine_, monthLine_, latest_;
    std::vector<HistoricalMetricSample> kept_;
    std::vector<HistoricalMetricSample> hour_;  // the minutes of one hour before the month line
    int64_t hourKey_ = 0;
    NameOrder order_;
    std::string aheadLines_;
    std::size_t decoded_ = 0, ahead_ = 0;
};

}  // namespace

namespace {

// Decodes the lines of a large file on a few threads of its own while the caller reads the file
// and takes the samples, each with the line it came from: lines go out in batches and come back
// in file order, so the caller sees what one decoder would have given. At most a few batches are
// in flight, so memory stays bounded however long the file.
class ParallelDecode {
public:
    using Take = std::function<void(HistoricalMetricSample&&, std::string_view line)>;
    ParallelDecode(std::size_t workers, Take take)
        : take_(std::move(take)), maxInFlight_(2 * workers + 1) {
        for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }
    ~ParallelDecode() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (auto& t : threads_) t.join();
    }
    ParallelDecode(const ParallelDecode&) = delete;
    ParallelDecode& operator=(const ParallelDecode&) = delete;

    void add(std::string_view line) {
        if (!filling_) filling_ = newBatch();
        Batch& b = *filling_;
        b.text.append(line);
        b.lines.emplace_back(b.text.size() - line.size(), line.size());
        if (b.text.size() >= kBatchBytes) submit();
    }

    // Hands over what is left and waits until every sample was taken.
    void finish() {
        submit();
        std::unique_lock lock(mutex_);
        while (!inFlight_.empty()) takeFinished(lock, true);
    }

private:
    static constexpr std::size_t kBatchBytes = 2 << 20;

    // The lines of a batch, one after the other, in memory mapped for it alone and used again
    // by later batches: gigabytes pass through a few of these, and buffers from the heap would
    // leave it fragmented and large after the load.
    class Text {
    public:
        Text() = default;
        ~Text() { release(); }
        Text(const Text&) = delete;
        Text& operator=(const Text&) = delete;

        std::size_t size() const { return size_; }
        const char* data() const { return data_; }
        void clear() { size_ = 0; }
        // Appends the line; the decoder's padding stays free behind it.
        void append(std::string_view line) {
            const std::size_t needed = size_ + line.size() + HistoryLineDecoder::padding;
            if (needed > capacity_) grow(std::max(needed, kBatchBytes + (1 << 20)));
            std::memcpy(data_ + size_, line.data(), line.size());
            size_ += line.size();
        }

    private:
        void grow(std::size_t capacity) {
            void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            if (size_ > 0) std::memcpy(p, data_, size_);
            release();
            data_ = static_cast<char*>(p);
            capacity_ = capacity;
        }
        void release() {
            if (data_) ::munmap(data_, capacity_);
            data_ = nullptr;
        }

        char* data_ = nullptr;
        std::size_t size_ = 0;
        std::size_t capacity_ = 0;
    };

    struct Batch {
        Text text;
        std::vector<std::pair<std::size_t, std::size_t>> lines;  // offset and length of each
        std::vector<HistoricalMetricSample> samples;
        std::vector<std::size_t> sampleLines;  // the line of each sample
        bool done = false;
    };

    std::unique_ptr<Batch> newBatch() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) return std::make_unique<Batch>();
        std::unique_ptr<Batch> b = std::move(spare_.back());
        spare_.pop_back();
        return b;
    }

    void submit() {
        if (!filling_) return;
        std::unique_lock lock(mutex_);
        while (inFlight_.size() >= maxInFlight_) takeFinished(lock, true);
        queue_.push_back(filling_.get());
        inFlight_.push_back(std::move(filling_));
        changed_.notify_all();
        takeFinished(lock, false);
    }

    // Takes the samples of the batches at the front that are done, in order; with `wait`, waits
    // for the first one at least.
    void takeFinished(std::unique_lock<std::mutex>& lock, bool wait) {
        if (wait) changed_.wait(lock, [this] { return inFlight_.empty() || inFlight_.front()->done; });
        while (!inFlight_.empty() && inFlight_.front()->done) {
            std::unique_ptr<Batch> b = std::move(inFlight_.front());
            inFlight_.pop_front();
            lock.unlock();
            for (std::size_t i = 0; i < b->samples.size(); ++i) {
                const auto [offset, length] = b->lines[b->sampleLines[i]];
                take_(std::move(b->samples[i]), std::string_view(b->text.data() + offset, length));
            }
            b->text.clear();
            b->lines.clear();
            b->samples.clear();
            b->sampleLines.clear();
            b->done = false;
            lock.lock();
            spare_.push_back(std::move(b));
        }
    }

    void work() {
        ::pthread_setname_np(::pthread_self(), "history-load");
        HistoryLineDecoder decoder;
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Batch* b = queue_.front();
            queue_.pop_front();
            lock.unlock();
            b->samples.reserve(b->lines.size());
            b->sampleLines.reserve(b->lines.size());
            for (std::size_t i = 0; i < b->lines.size(); ++i) {
                const auto [offset, length] = b->lines[i];
                if (auto s = decoder.decodePadded(std::string_view(b->text.data() + offset, length))) {
                    b->samples.push_back(std::move(*s));
                    b->sampleLines.push_back(i);
                }
            }
            lock.lock();
            b->done = true;
            changed_.notify_all();
        }
    }

    Take take_;
    std::size_t maxInFlight_;
    std::unique_ptr<Batch> filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Batch>> inFlight_;  // in file order
    std::deque<Batch*> queue_;                     // not yet taken by a worker
    std::vector<std::unique_ptr<Batch>> spare_;    // taken, to be filled again
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Threads that decode a file of this size or more besides the reading one.
std::size_t decodeWorkersFor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < HistoricalMetricHistoryStore::parallelLoadBytes) return 0;
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4) - 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The store

HistoricalMetricHistoryStore::HistoricalMetricHistoryStore(std::string folder, std::shared_ptr<Clock> clock,
                                                           std::chrono::milliseconds lockPatience,
                                                           std::shared_ptr<DataFolderHold> dataFolder)
    : folder_(std::move(folder)),
      clock_(std::move(clock)),
      lockPatience_(lockPatience),
      dataFolder_(std::move(dataFolder)),
      loadedUnder_(dataFolder_ ? dataFolder_->taking() : 0) {}

HistoricalMetricHistoryStore::~HistoricalMetricHistoryStore() {
    std::lock_guard lock(actor_);
    const auto path = fileURL();
    if (pending_.empty() || !path || !mayWriteLocked()) return;
    // One last try, without waiting: the store goes as its process quits.
    const FileLock fileLock(lockPath(), FileLock::Wait::no);
    const int err = fileLock.held() || fileLock.error() != EWOULDBLOCK ? appendPendingLocked(*path) : EWOULDBLOCK;
    if (err != 0) {
        HeltorLog::app().error("system history: minutes not appended and lost: %{public}d (%{public}s)", pending_.size(),
                               describeLockFailure(err));
    }
}

std::shared_ptr<HistoricalMetricHistoryStore> HistoricalMetricHistoryStore::readOnly(std::string folder,
                                                                                  std::shared_ptr<Clock> clock) {
    auto store = std::make_shared<HistoricalMetricHistoryStore>(std::move(folder), std::move(clock));
    store->readOnly_ = true;
    return store;
}

std::string HistoricalMetricHistoryStore::applicationSupportFolder() { return applicationSupportDirectory(); }

std::optional<std::string> HistoricalMetricHistoryStore::fileURL() const {
    if (folder_.empty()) return std::nullopt;
    return folder_ + "/" + fileName;
}

std::string HistoricalMetricHistoryStore::lockPath() const { return folder_ + "/" + fileName + ".lock"; }

bool HistoricalMetricHistoryStore::mayWriteLocked() const {
    return !readOnly_ && (!dataFolder_ || dataFolder_->mayWrite(loadedUnder_));
}

void HistoricalMetricHistoryStore::followTakingLocked() {
    if (!dataFolder_ || !hasLoaded_ || !dataFolder_->keeps() || dataFolder_->taking() == loadedUnder_) return;
    // Taken again: another application may have written the file meanwhile. What memory holds is
    // read again. The minutes kept for the lock never reached the file: each stays, to be
    // appended, unless the file now holds a sample of that minute (the other's).
    std::vector<HistoricalMetricSample> kept;
    std::vector<Pending> lines;
    for (auto& p : pending_) {
        const auto s = std::lower_bound(samples_.begin(), samples_.end(), p.at,
                                        [](const HistoricalMetricSample& x, Date at) { return x.timestamp < at; });
        if (s == samples_.end() || s->timestamp != p.at) continue;
        kept.push_back(std::move(*s));
        lines.push_back(std::move(p));
    }
    samples_.clear();
    pending_.clear();
    hasLoaded_ = false;
    lastPruneAt_ = Date::distantPast();
    loadIfNeededLocked();
    for (const std::size_t i : HistoryMath::mergeOnce(samples_, kept, sampleInterval)) {
        pending_.push_back(std::move(lines[i]));
    }
}

std::optional<std::string> HistoricalMetricHistoryStore::readFailure() const {
    std::lock_guard lock(actor_);
    return readFailure_;
}

Date HistoricalMetricHistoryStore::lastPruneAt() const {
    std::lock_guard lock(actor_);
    return lastPruneAt_;
}

bool HistoricalMetricHistoryStore::mayRewrite(const FileLock& lock) {
    if (lock.held()) return true;
    if (!lockRefusalLogged_) {
        lockRefusalLogged_ = true;
        logRewriteFailure("its lock file could not be taken (" + describeLockFailure(lock.error()) + ")");
    }
    return false;
}

StoredFileErase HistoricalMetricHistoryStore::clear() {
    std::lock_guard lock(actor_);
    // Memory goes only with the file: after a failed erase the store still holds what is stored.
    // Emptied, it stands for the file of the folder's current taking; beside another
    // application's, for none, and the file is read again before anything is written.
    // The lines dated ahead of the clock go too: an erase leaves nothing to come back later.
    uint64_t taking = 0;
    const auto erased = [this, &taking](std::optional<NotKept> notKept = std::nullopt) {
        samples_.clear();
        pending_.clear();
        aheadLines_.clear();
        hasLoaded_ = true;
        if (dataFolder_) loadedUnder_ = notKept ? ~uint64_t{0} : taking;
        return StoredFileErase{0, std::move(notKept)};
    };
    const auto path = fileURL();
    if (!path) return erased();
    // The command line's store keeps nothing.
    if (readOnly_) return erased(NotKept{});
    // Not this one's to erase: another application keeps the folder, or nobody can while its lock
    // cannot be made. A lock file gone or replaced since the last check is checked first, so that
    // the erase goes in (under a new taking) or names the real reason.
    const auto refusal = [this, &taking] { return dataFolder_ ? dataFolder_->beforeErase(&taking) : std::nullopt; };
    if (auto notKept = refusal()) return erased(std::move(notKept));
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0 && errno == ENOENT) return erased();
    FileLock fileLock(lockPath(), lockPatience_);
    int err = 0;
    if (!mayRewrite(fileLock)) {
        err = fileLock.error() != 0 ? fileLock.error() : ENOLCK;
    } else if (auto notKept = refusal()) {
        // Lost while this one waited for the file lock.
        return erased(std::move(notKept));
    } else {
        // What an interrupted rewrite left holds readings too.
        removeLeftoversLocked(*path);
        if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
            err = errno;
            // A folder that refuses the deletion may still let the file be emptied.
            const int fd = ::open(path->c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd >= 0) {
                if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0) err = 0;
                ::close(fd);
            }
        }
    }
    if (err != 0) {
        HeltorLog::app().error("system history could not be erased: %{public}s", describe(err));
        return {err, std::nullopt};
    }
    return erased();
}

std::vector<HistoricalMetricSample> HistoricalMetricHistoryStore::load() {
    std::lock_guard lock(actor_);
    loadIfNeededLocked();
    followTakingLocked();
    return samples_;
}

void HistoricalMetricHistoryStore::loadIfNeeded() {
    std::lock_guard lock(actor_);
    loadIfNeededLocked();
}

void HistoricalMetricHistoryStore::loadIfNeededLocked() {
    if (hasLoaded_) return;
    hasLoaded_ = true;
    readFailure_.reset();
    aheadLines_.clear();
    if (dataFolder_) loadedUnder_ = dataFolder_->taking();
    const auto path = fileURL();
    if (!path) return;

    // Held from the read to the end of a rewrite, so nothing appended meanwhile is lost. A load
    // never waits for it: while another process holds it, the whole lines are read and the
    // rewrite is left for another time. Beside another application keeping the folder, the
    // lock is not even taken (its file not made): nothing is written there. A read-only store
    // takes it only to read while no append is under way, and only where its file is: it makes
    // nothing (a folder restored without its lock file is read whole lines only).
    std::optional<FileLock> fileLock;
    if (readOnly_) {
        fileLock.emplace(lockPath(), FileLock::Wait::no, FileLock::Opens::existingPlainFile);
    } else if (mayWriteLocked()) {
        fileLock.emplace(lockPath(), FileLock::Wait::no);
    }
    const bool locked = fileLock && fileLock->held();
    const bool wholeLinesOnly = !locked;
    if (locked && mayWriteLocked()) removeLeftoversLocked(*path);
    const int fd = openRegularFileForReading(*path);
    if (fd < 0) {
        const int err = errno;
        if (err != ENOENT) readFailure_ = describeReadError(err);
        // A missing or unreadable file is no news; something else in its place is.
        if (err == EINVAL || err == ELOOP) {
            HeltorLog::app().error("system history could not be read: %{public}s", describeReadError(err));
        }
        return;
    }
    const Date now = clock_->now();
    StreamingLoad streaming(now);
    std::size_t longLines = 0;
    int err = 0;
    if (const std::size_t workers = decodeWorkersFor(fd); workers > 0) {
        // A large file: the lines are decoded on other threads while this one reads and condenses.
        ParallelDecode parallel(workers, [&](HistoricalMetricSample&& s, std::string_view line) {
            streaming.add(std::move(s), line);
        });
        err = forEachLine(fd, maximumLineBytes, wholeLinesOnly, longLines,
                          [&](std::string_view line) { parallel.add(line); });
        parallel.finish();
    } else {
        HistoryLineDecoder decoder;
        err = forEachLine(fd, maximumLineBytes, wholeLinesOnly, longLines, [&](std::string_view line) {
            if (auto s = decoder.decodePadded(line)) streaming.add(std::move(*s), line);
        });
    }
    ::close(fd);
    if (err != 0) {
        readFailure_ = describeReadError(err);
        return;
    }
    if (longLines > 0) {
        HeltorLog::app().error("system history: lines over %{public}d bytes skipped: %{public}d", maximumLineBytes,
                               longLines);
    }
    // Left out, not dropped: a clock set back must not cost the minutes recorded after its "now".
    // A reader that keeps nothing only notes it, where no terminal shows it: the keeper's load
    // reports it.
    if (streaming.ahead() > 0) {
        constexpr const char* said = "system history: samples dated ahead of the clock left out until it reaches them: "
                                     "%{public}d";
        if (readOnly_) {
            HeltorLog::app().debug(said, streaming.ahead());
        } else {
            HeltorLog::app().error(said, streaming.ahead());
        }
    }
    aheadLines_ = streaming.takeAheadLines();
    samples_ = streaming.finish();
    compactLocked(now.addingSeconds(-detailedRetention));
    lastPruneAt_ = now;
    if (fileLock && !readOnly_ && samples_.size() + streaming.ahead() != streaming.decoded() &&
        mayRewrite(*fileLock) && mayWriteLocked()) {
        rewriteFile(*path);
    }
}

void HistoricalMetricHistoryStore::compactOlderSamples(Date than) {
    std::lock_guard lock(actor_);
    compactLocked(than);
}

void HistoricalMetricHistoryStore::compactLocked(Date than) {
    auto firstKept = std::stable_partition(samples_.begin(), samples_.end(),
                                           [than](const auto& s) { return s.timestamp < than; });
    if (firstKept == samples_.begin()) return;
    std::vector<HistoricalMetricSample> older(std::make_move_iterator(samples_.begin()),
                                              std::make_move_iterator(firstKept));
    samples_.erase(samples_.begin(), firstKept);
    auto hourly = HistoryMath::hourlyAverages(std::move(older));
    samples_.insert(samples_.end(), std::make_move_iterator(hourly.begin()), std::make_move_iterator(hourly.end()));
    std::stable_sort(samples_.begin(), samples_.end(),
                     [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
}

void HistoricalMetricHistoryStore::prune(Date olderThan) {
    std::lock_guard lock(actor_);
    HistoryMath::pruneOlderThan(samples_, olderThan);
}

void HistoricalMetricHistoryStore::removeLeftoversLocked(const std::string& path) {
    if (const int removed = removeLeftoverTemporaryFiles(path); removed > 0) {
        HeltorLog::app().info("system history: temporary files left by interrupted rewrites removed: %{public}d",
                              removed);
    }
}

bool HistoricalMetricHistoryStore::append(const HistoricalMetricSample& sample) {
    std::lock_guard lock(actor_);
    return appendLocked(sample) != Appended::no;
}

HistoricalMetricHistoryStore::Appended HistoricalMetricHistoryStore::appendLocked(const HistoricalMetricSample& sample) {
    const auto path = fileURL();
    if (!path || !mayWriteLocked()) return Appended::no;
    // Tried again at every reading while it fails: logged when it starts, changes or ends.
    const auto failed = [this](const std::string& why) {
        if (appendFailure_.failed(why)) logAppendFailure(why);
    };
    const auto fail = [&](const std::string& why) {
        failed(why);
        return Appended::no;
    };
    if (const int err = createDirectories(folder_, 0700); err != 0) return fail(describe(err));
    std::string error;
    auto line = encodeHistoryLine(sample, &error);
    if (!line) return fail(error);
    // A line goes in one write (a second only after a short one, for its reason), so it never
    // tears another writer's; the lock keeps a rewrite from dropping it and other appends from
    // coming between the two. A process that holds it past the patience may be rewriting the
    // file (or be stopped part way): a line appended now would go with the file it replaces, so
    // it waits for a later append, behind those kept before it. A lock file that cannot be opened
    // or locked at all keeps every process from rewriting: then the lines go in without it.
    const FileLock fileLock(lockPath(), lockPatience_);
    if (!fileLock.held() && fileLock.error() == EWOULDBLOCK) {
        keepPendingLocked(sample.timestamp, std::move(*line));
        failed("its lock is held by another process (the minutes are kept until it lets go)");
        return Appended::kept;
    }
    // Asked again as it writes: the folder may have gone to another application meanwhile.
    if (!mayWriteLocked()) return Appended::no;
    if (const int err = appendPendingLocked(*path); err != 0) return fail(describe(err));
    if (const int err = appendLineToFile(*path, *line, 0600); err != 0) return fail(describe(err));
    if (appendFailure_.succeeded()) HeltorLog::app().info("system history appended again");
    return Appended::yes;
}

int HistoricalMetricHistoryStore::appendPendingLocked(const std::string& path) {
    while (!pending_.empty()) {
        if (const int err = appendLineToFile(path, pending_.front().line, 0600); err != 0) return err;
        pending_.pop_front();
    }
    pendingDropLogged_ = false;
    return 0;
}

void HistoricalMetricHistoryStore::keepPendingLocked(Date at, std::string line) {
    if (pending_.size() >= maximumPendingLines) {
        pending_.pop_front();
        if (!pendingDropLogged_) {
            pendingDropLogged_ = true;
            HeltorLog::app().error("system history: its lock has been held elsewhere for %{public}d minutes; the oldest "
                                   "minutes kept for it are dropped",
                                   maximumPendingLines);
        }
    }
    pending_.push_back({at, std::move(line)});
}

void HistoricalMetricHistoryStore::persistAll() {
    std::lock_guard lock(actor_);
    persistAllLocked();
}

void HistoricalMetricHistoryStore::persistAllLocked() {
    const auto path = fileURL();
    if (!path || !mayWriteLocked()) return;
    if (const int err = createDirectories(folder_, 0700); err != 0) {
        logRewriteFailure(describe(err));
        return;
    }
    FileLock fileLock(lockPath(), lockPatience_);
    if (!mayRewrite(fileLock) || !mayWriteLocked()) return;
    removeLeftoversLocked(*path);
    rewriteFile(*path);
}

void HistoricalMetricHistoryStore::rewriteFile(const std::string& path) {
    // A sample that cannot be encoded stops the rewrite before the new file replaces the old.
    constexpr std::size_t flushAt = 1 << 20;
    std::string encodeError;
    const int err = writeFileAtomicallyInPieces(
        path,
        [&](const std::function<int(std::string_view)>& write) {
            std::string piece;
            piece.reserve(flushAt + (64 << 10));
            for (const auto& s : samples_) {
                if (!appendHistoryLine(piece, s, &encodeError)) return EINVAL;
                if (piece.size() >= flushAt) {
                    if (const int e = write(piece); e != 0) return e;
                    piece.clear();
                }
            }
            if (!piece.empty()) {
                if (const int e = write(piece); e != 0) return e;
            }
            // As they were read: a line carried through is never encoded again.
            return aheadLines_.empty() ? 0 : write(aheadLines_);
        },
        0600);
    if (!encodeError.empty()) {
        logRewriteFailure(encodeError);
    } else if (err != 0) {
        logRewriteFailure(describe(err));
    } else {
        pending_.clear();  // every sample is in the file now, the kept ones too
    }
}

std::optional<HistoricalMetricSample> HistoricalMetricHistoryStore::record(const SystemMetrics& metrics,
                                                                           const std::vector<AppGroup>& topApps,
                                                                           Date at) {
    std::lock_guard lock(actor_);
    loadIfNeededLocked();
    followTakingLocked();

    if (metrics.cpu.totalCores < 1 || metrics.memory.total == 0) return std::nullopt;
    const Date last = samples_.empty() ? Date::distantPast() : samples_.back().timestamp;
    if (at.timeIntervalSince(last) < sampleInterval) return std::nullopt;
    const double interval =
        std::clamp(samples_.empty() ? sampleInterval : at.timeIntervalSince(last), sampleInterval, 300.0);

    // The busiest apps by CPU, by memory and by power; the system group stays out.
    std::vector<const AppGroup*> candidates;
    for (const auto& g : topApps) {
        if (!g.isSystem()) candidates.push_back(&g);
    }
    auto byCpu = candidates;
    std::stable_sort(byCpu.begin(), byCpu.end(),
                     [](const AppGroup* a, const AppGroup* b) { return rank(a->cpuPercent) > rank(b->cpuPercent); });
    auto byMemory = candidates;
    std::stable_sort(byMemory.begin(), byMemory.end(),
                     [](const AppGroup* a, const AppGroup* b) { return a->memoryBytes > b->memoryBytes; });
    std::vector<const AppGroup*> byPower;
    for (const auto* g : candidates) {
        if (g->powerMilliwatts) byPower.push_back(g);
    }
    std::stable_sort(byPower.begin(), byPower.end(), [](const AppGroup* a, const AppGroup* b) {
        return rank(*a->powerMilliwatts) > rank(*b->powerMilliwatts);
    });

    std::vector<std::pair<const std::string*, const AppGroup*>> chosen;  // key, group
    auto take = [&](const std::vector<const AppGroup*>& list) {
        for (std::size_t i = 0; i < list.size() && i < appsPerList; ++i) {
            const AppGroup* g = list[i];
            const std::string* key = g->bundleId ? &*g->bundleId : &g->id;
            auto it = std::find_if(chosen.begin(), chosen.end(), [key](const auto& c) { return *c.first == *key; });
            if (it != chosen.end()) {
                it->second = g;
            } else {
                chosen.emplace_back(key, g);
            }
        }
    };
    take(byCpu);
    take(byMemory);
    take(byPower);

    std::vector<HistoricalAppMetric> apps;
    apps.reserve(chosen.size());
    for (const auto& [key, g] : chosen) {
        HistoricalAppMetric a;
        a.name = g->name;
        if (g->bundleId) a.bundleIdentifier = SharedText(*g->bundleId);
        a.cpuPercent = g->cpuPercent;
        a.memoryBytes = g->memoryBytes;
        a.diskReadBytesPerSecond = g->readBytesPerSec;
        a.diskWriteBytesPerSecond = g->writeBytesPerSec;
        if (g->powerMilliwatts) {
            a.powerMilliwatts = g->powerMilliwatts;
            a.energyMilliwattHours = *g->powerMilliwatts * interval / 3600.0;
        }
        apps.push_back(std::move(a));
    }
    NameOrder order;
    sortByName(apps, order);

    HistoricalMetricSample sample;
    sample.timestamp = at;
    sample.cpuUsage = clampFraction(metrics.cpu.totalUsage);
    sample.memoryUsage = clampFraction(metrics.memory.usageRatio());
    sample.diskUsage = clampFraction(metrics.disk.usageRatio());
    sample.downloadBytesPerSecond = metrics.network.downloadSpeed;
    sample.uploadBytesPerSecond = metrics.network.uploadSpeed;
    if (metrics.gpu.utilization) sample.gpuUsage = clampFraction(*metrics.gpu.utilization);
    if (metrics.battery) sample.batteryPercent = metrics.battery->percentage;
    sample.systemPowerWatts = metrics.thermal.systemPower;
    sample.apps = std::move(apps);

    const Appended appended = appendLocked(sample);
    if (appended == Appended::no) return std::nullopt;
    samples_.push_back(sample);

    // Not while another process holds the lock: it would wait as long again, and not rewrite.
    if (appended == Appended::yes && at.timeIntervalSince(lastPruneAt_) >= maintenanceInterval) {
        const std::size_t before = samples_.size();
        compactLocked(at.addingSeconds(-detailedRetention));
        HistoryMath::pruneOlderThan(samples_, at.addingSeconds(-retention));
        if (samples_.size() != before) persistAllLocked();
        lastPruneAt_ = at;
    }
    return sample;
}

}  // namespace heltor
