#include "Heltor/Services/Stores/OlvaneBaselineStore.h"

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <utility>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/DataFolderHold.h"
#include "Heltor/Platform/HomeFolder.h"
#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Services/Stores/HistoricalMetricHistoryStore.h"
#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Shared/HeltorLog.h"

namespace heltor {

namespace {

// A 30-day baseline is a few megabytes; anything far larger is not ours to read whole.
constexpr std::size_t kMaximumFileSize = 64 << 20;

// Log lines name the machine as the screens do.
void logSaveFailure(int err) {
    static const std::string format = platformText("Mac Olvane baseline could not be saved: %{public}s");
    HeltorLog::app().error(format, std::system_category().message(err));
}

void logReadFailure(int err) {
    static const std::string format = platformText("Mac Olvane baseline could not be read: %{public}s");
    HeltorLog::app().error(format, describeReadError(err));
}

void logSamplesAhead(std::ptrdiff_t count) {
    static const std::string format = platformText(
        "Mac Olvane baseline: samples dated ahead of the clock left out until it reaches them: %{public}d");
    HeltorLog::app().error(format, count);
}

}  // namespace

std::optional<std::string> encodeOlvaneBaseline(const std::vector<OlvaneSample>& samples) {
    std::string out;
    out.reserve(2 + samples.size() * 72);
    out += '[';
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& s = samples[i];
        if (!std::isfinite(s.timestamp.secondsSinceReferenceDate) || !std::isfinite(s.cpuUsage) ||
            !std::isfinite(s.memoryUsage)) {
            return std::nullopt;
        }
        if (i) out += ',';
        out += "{\"timestamp\":";
        appendJSONNumber(out, s.timestamp.secondsSinceReferenceDate);
        out += ",\"cpuUsage\":";
        appendJSONNumber(out, s.cpuUsage);
        out += ",\"memoryUsage\":";
        appendJSONNumber(out, s.memoryUsage);
        out += '}';
    }
    out += ']';
    return out;
}

std::optional<std::vector<OlvaneSample>> decodeOlvaneBaseline(std::string_view text) {
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(text);
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS) return std::nullopt;
    simdjson::dom::array list;
    if (root.get_array().get(list) != simdjson::SUCCESS) return std::nullopt;
    std::vector<OlvaneSample> samples;
    samples.reserve(list.size());
    for (const simdjson::dom::element item : list) {
        simdjson::dom::object o;
        if (item.get_object().get(o) != simdjson::SUCCESS) return std::nullopt;
        OlvaneSample s;
        bool ts = false, cpu = false, mem = false;
        for (const auto field : o) {
            const std::string_view k = field.key;
            double v;
            if (k != "timestamp" && k != "cpuUsage" && k != "memoryUsage") continue;
            if (field.value.get_double().get(v) != simdjson::SUCCESS) return std::nullopt;
            // Fractions out of range (a damaged file) are clamped, so no median leaves 0...100 %.
            if (k == "timestamp") {
                s.timestamp = Date::fromReference(v);
                ts = true;
            } else if (k == "cpuUsage") {
                s.cpuUsage = std::clamp(v, 0.0, 1.0);
                cpu = true;
            } else {
                s.memoryUsage = std::clamp(v, 0.0, 1.0);
                mem = true;
            }
        }
        if (!(ts && cpu && mem)) return std::nullopt;
        samples.push_back(s);
    }
    return samples;
}

OlvaneBaselineStore::OlvaneBaselineStore(std::string folder, std::shared_ptr<Clock> clock,
                                         std::shared_ptr<DataFolderHold> dataFolder)
    : folder_(std::move(folder)),
      clock_(std::move(clock)),
      dataFolder_(std::move(dataFolder)),
      loadedUnder_(dataFolder_ ? dataFolder_->taking() : 0) {}

OlvaneBaselineStore::~OlvaneBaselineStore() { flush(); }

std::string OlvaneBaselineStore::applicationSupportFolder() { return applicationSupportDirectory(); }

std::optional<std::string> OlvaneBaselineStore::fileURL() const {
    if (folder_.empty()) return std::nullopt;
    return folder_ + "/" + fileName;
}

OlvaneBaselineReset OlvaneBaselineStore::reset() {
    std::lock_guard lock(actor_);
    samples_.clear();
    ahead_.clear();  // nothing left to come back once the clock reaches it
    owed_.clear();
    ++revision_;
    lastSampleAt_.reset();
    hasLoaded_ = true;
    // A lock file gone or replaced since the last check is checked first, so that the reset goes
    // in (under a new taking) or names the real reason; once more should it go again meanwhile.
    int error = kNotKept;
    std::optional<NotKept> notKept;
    for (int attempt = 0; attempt < 2 && error == kNotKept; ++attempt) {
        uint64_t taking = loadedUnder_;
        notKept = dataFolder_ && fileURL() ? dataFolder_->beforeErase(&taking) : std::nullopt;
        if (notKept) break;
        // Emptied, memory stands for the file of that taking, once that is written.
        loadedUnder_ = taking;
        error = persistLocked();
    }
    if (notKept || error == kNotKept) {
        // What another application keeps, or what nobody may write while the folder's lock
        // cannot be made, stays: this one forgets only what it learnt, and reads the file again
        // before its next save.
        unsaved_ = false;
        loadedUnder_ = kStale;
        return {OlvaneBaselineState::learning(), 0, notKept.value_or(NotKept{})};
    }
    unsaved_ = error != 0;
    return {OlvaneBaselineState::learning(), error};
}

OlvaneBaselineState OlvaneBaselineStore::observe(const SystemMetrics& metrics, Date at) {
    std::lock_guard lock(actor_);
    loadIfNeededLocked();
    followTakingLocked();

    const double cpuNow = metrics.cpu.totalUsage;
    const double memoryNow = metrics.memory.usageRatio();  // 0 without a total
    const Date last = lastSampleAt_.value_or(Date::distantPast());
    // A reading that is not a number is left out like an incomplete one: kept, it could never
    // be saved, and every later save of the next 30 days would fail with it.
    if (metrics.cpu.totalCores >= 1 && metrics.memory.total != 0 && !std::isnan(cpuNow) &&
        at.timeIntervalSince(last) >= sampleInterval) {
        samples_.push_back({at, std::clamp(cpuNow, 0.0, 1.0), std::clamp(memoryNow, 0.0, 1.0)});
        // Owed to the folder it keeps, until saved; learnt beside another, memory's alone.
        if (dataFolder_ && dataFolder_->keeps() && dataFolder_->taking() == loadedUnder_) owed_.push_back(samples_.back());
        ++revision_;
        lastSampleAt_ = at;
        HistoryMath::pruneOlderThan(samples_, at.addingSeconds(-retention));
        HistoryMath::pruneOlderThan(owed_, at.addingSeconds(-retention));
        unsaved_ = true;
        // A wall clock set back counts as due, so it cannot hold off every save for a while.
        const bool due = !lastSaveAt_ || at.timeIntervalSince(*lastSaveAt_) >= saveInterval || at < *lastSaveAt_;
        if (due && persistLocked() == 0) {
            unsaved_ = false;
            lastSaveAt_ = at;
        }
    }

    const WindowStatistics& window = statisticsLocked(at.addingSeconds(-retention));
    OlvaneBaselineState state;
    state.sampleCount = window.count;
    state.minimumSamples = minimumSamples;
    state.lastSampleAt = lastSampleAt_;
    if (state.sampleCount < minimumSamples) return state;
    state.cpuMedianPercent = window.cpuMedian * 100;
    state.memoryMedianPercent = window.memoryMedian * 100;
    state.cpuAboveBaseline = cpuNow >= window.cpuThreshold;
    state.memoryAboveBaseline = memoryNow >= window.memoryThreshold;
    return state;
}

const OlvaneBaselineStore::WindowStatistics& OlvaneBaselineStore::statisticsLocked(Date windowStart) {
    // The same samples, and a window start that moved past none of them: the same statistics.
    if (statistics_ && statistics_->revision == revision_ &&
        (!statistics_->latestOut || *statistics_->latestOut < windowStart) &&
        (!statistics_->earliestIn || windowStart <= *statistics_->earliestIn)) {
        return *statistics_;
    }
    WindowStatistics w;
    w.revision = revision_;
    std::vector<double> cpu, memory;
    cpu.reserve(samples_.size());
    memory.reserve(samples_.size());
    for (const auto& s : samples_) {
        if (s.timestamp >= windowStart) {
            cpu.push_back(s.cpuUsage);
            memory.push_back(s.memoryUsage);
            if (!w.earliestIn || s.timestamp < *w.earliestIn) w.earliestIn = s.timestamp;
        } else if (!w.latestOut || s.timestamp > *w.latestOut) {
            w.latestOut = s.timestamp;
        }
    }
    w.count = static_cast<int64_t>(cpu.size());
    if (w.count >= minimumSamples) {
        // The windows are only needed as sets of values, so the statistics reorder and overwrite them.
        auto threshold = [](std::vector<double>& values, double m, double margin) {
            const double spread = 3 * deviationInPlace(values, m);
            return m + (std::isnan(spread) ? margin : std::max(spread, margin));
        };
        w.cpuMedian = medianInPlace(cpu);
        w.memoryMedian = medianInPlace(memory);
        w.cpuThreshold = threshold(cpu, w.cpuMedian, cpuMargin);
        w.memoryThreshold = threshold(memory, w.memoryMedian, memoryMargin);
    }
    statistics_ = w;
    return *statistics_;
}

double OlvaneBaselineStore::median(std::vector<double> values) { return medianInPlace(values); }

double OlvaneBaselineStore::medianAbsoluteDeviation(const std::vector<double>& values, double m) {
    std::vector<double> deviations(values);
    return deviationInPlace(deviations, m);
}

double OlvaneBaselineStore::medianInPlace(std::span<double> values) {
    if (values.empty()) return 0;
    // Not-a-number values count, after every number; the numbers are then ordered by `<`.
    const auto numbers = std::partition(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
    const std::size_t half = values.size() / 2;
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(half);
    if (at < numbers) std::nth_element(values.begin(), at, numbers);
    const double upper = *at;
    if (values.size() % 2 == 1) return upper;
    // The largest value below the middle: a number when the numbers reach that far, else NaN.
    const double lower = at <= numbers ? *std::max_element(values.begin(), at) : *(at - 1);
    return (lower + upper) / 2;
}

double OlvaneBaselineStore::deviationInPlace(std::span<double> values, double m) {
    for (double& v : values) v = std::fabs(v - m);
    return medianInPlace(values);
}

void OlvaneBaselineStore::loadIfNeeded() {
    std::lock_guard lock(actor_);
    loadIfNeededLocked();
}

bool OlvaneBaselineStore::mayWriteLocked() const { return !dataFolder_ || dataFolder_->mayWrite(loadedUnder_); }

void OlvaneBaselineStore::followTakingLocked() {
    if (!dataFolder_ || !hasLoaded_ || !dataFolder_->keeps() || dataFolder_->taking() == loadedUnder_) return;
    // Taken again: another application may have saved the file meanwhile (or an erase it
    // refused): read again. The samples this one took while it kept the folder and had not yet
    // saved stay, each unless the file now holds one of that minute, and are saved at the next
    // sample; those it learnt beside another are not the folder's.
    const std::vector<OlvaneSample> owed = std::exchange(owed_, {});
    samples_.clear();
    ++revision_;
    lastSampleAt_.reset();
    unsaved_ = false;
    lastSaveAt_.reset();
    hasLoaded_ = false;
    loadIfNeededLocked();
    for (const std::size_t i : HistoryMath::mergeOnce(samples_, owed, sampleInterval)) owed_.push_back(owed[i]);
    if (owed_.empty()) return;
    ++revision_;
    lastSampleAt_ = samples_.back().timestamp;
    unsaved_ = true;
}

void OlvaneBaselineStore::removeLeftoversLocked() {
    // Only the application holding the folder removes them: another one's save may be under way.
    const auto path = fileURL();
    if (!dataFolder_ || !path || leftoversRemovedUnder_ == loadedUnder_ || !mayWriteLocked()) return;
    if (dataFolder_->state() == DataFolderHold::State::withoutFolder) return;
    leftoversRemovedUnder_ = loadedUnder_;
    if (const int removed = removeLeftoverTemporaryFiles(*path); removed > 0) {
        static const std::string format =
            platformText("Mac Olvane baseline: temporary files left by interrupted saves removed: %{public}d");
        HeltorLog::app().info(format, removed);
    }
}

void OlvaneBaselineStore::loadIfNeededLocked() {
    if (hasLoaded_) return;
    hasLoaded_ = true;
    ahead_.clear();
    if (dataFolder_) loadedUnder_ = dataFolder_->taking();
    removeLeftoversLocked();
    const auto path = fileURL();
    if (!path) return;
    int err = 0;
    const auto text = readRegularFile(*path, kMaximumFileSize, &err);
    if (!text) {
        // A missing or unreadable file is no news; something else in its place is.
        if (err == EINVAL || err == ELOOP || err == EFBIG) {
            logReadFailure(err);
        }
        return;
    }
    auto decoded = decodeOlvaneBaseline(*text);
    if (!decoded) return;
    std::stable_sort(decoded->begin(), decoded->end(),
                     [](const OlvaneSample& a, const OlvaneSample& b) { return a.timestamp < b.timestamp; });
    // A sample dated ahead would hold back every sample until its date: left out of what is
    // learnt, with a word, and saved as it is until a load after the clock has reached it.
    const Date latest = clock_->now().addingSeconds(futureTolerance);
    const auto future = std::find_if(decoded->begin(), decoded->end(), [latest](const OlvaneSample& s) {
        return s.timestamp > latest;
    });
    if (future != decoded->end()) {
        logSamplesAhead(decoded->end() - future);
        ahead_.assign(future, decoded->end());
        decoded->erase(future, decoded->end());
    }
    samples_ = std::move(*decoded);
    ++revision_;
    if (!samples_.empty()) lastSampleAt_ = samples_.back().timestamp;
    HistoryMath::pruneOlderThan(samples_, clock_->now().addingSeconds(-retention));
}

void OlvaneBaselineStore::persist() {
    std::lock_guard lock(actor_);
    if (persistLocked() == 0) unsaved_ = false;
}

void OlvaneBaselineStore::flush() {
    std::lock_guard lock(actor_);
    if (unsaved_ && persistLocked() == 0) unsaved_ = false;
}

int OlvaneBaselineStore::persistLocked() {
    const auto path = fileURL();
    if (!path) return 0;
    // Asked as it writes: the reading's check may be minutes old (the save at quit), and the
    // folder another application's since.
    if (!mayWriteLocked()) return kNotKept;
    removeLeftoversLocked();
    std::optional<std::string> text;
    if (ahead_.empty()) {
        text = encodeOlvaneBaseline(samples_);
    } else {
        std::vector<OlvaneSample> all(samples_);
        all.insert(all.end(), ahead_.begin(), ahead_.end());
        text = encodeOlvaneBaseline(all);
    }
    if (!text) return EINVAL;
    if (const int err = createDirectories(folder_, 0700); err != 0) {
        logSaveFailure(err);
        return err;
    }
    if (const int err = writeFileAtomically(*path, *text, 0600); err != 0) {
        logSaveFailure(err);
        return err;
    }
    owed_.clear();
    return 0;
}

void OlvaneBaselineStore::prune(Date olderThan) {
    std::lock_guard lock(actor_);
    HistoryMath::pruneOlderThan(samples_, olderThan);
    HistoryMath::pruneOlderThan(owed_, olderThan);
    ++revision_;
}

}  // namespace heltor
