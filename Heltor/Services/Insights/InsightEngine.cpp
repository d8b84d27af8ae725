#include "Heltor/Services/Insights/InsightEngine.h"

#include <QDateTime>
#include <QLocale>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <unordered_set>
#include <utility>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/DataFolderHold.h"
#include "Heltor/Platform/HomeFolder.h"
#include "Heltor/Platform/DesktopNotifications.h"
#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Platform/SerialExecutor.h"
#include "Shared/Formatters.h"
#include "Shared/HeltorLog.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

constexpr double kBytesPerGiB = 1073741824.0;
constexpr double kBytesPerGB = 1e9;
constexpr double kSteadyGrowthShare = 0.6;
constexpr double kAppGrowthWindow = 3600;

std::size_t index(InsightKind kind) { return static_cast<std::size_t>(kind); }

// Cut toward zero, as the texts show thresholds and shares; NaN reads as 0.
int64_t wholePart(double v) { return truncateOrZero<int64_t>(v); }

bool sameSubject(const std::optional<std::string>& stored, std::optional<std::string_view> subject) {
    if (!stored || !subject) return !stored && !subject;
    return *stored == *subject;
}

// The two groups with the highest value, highest first; equal values keep the scan's order.
template <class Value>
std::vector<const AppGroup*> topTwo(const std::vector<AppGroup>& apps, Value value) {
    const AppGroup* first = nullptr;
    const AppGroup* second = nullptr;
    for (const AppGroup& group : apps) {
        if (!first || value(group) > value(*first)) {
            second = first;
            first = &group;
        } else if (!second || value(group) > value(*second)) {
            second = &group;
        }
    }
    std::vector<const AppGroup*> out;
    if (first) out.push_back(first);
    if (second) out.push_back(second);
    return out;
}

std::string shortTime(Date date) { return Formatters::timeWithoutSeconds(date); }

std::string lowercased(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// A hundred records take a few tens of kilobytes; the list is read on the main thread at start,
// so anything far larger is refused unread.
constexpr std::size_t kMaximumRecordsFileSize = 2 << 20;

std::string parentFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// errno of a failed write (EINVAL: the list could not be encoded), 0 once it is on disk.
int writeList(const std::string& path, const std::vector<Insight>& list) {
    std::string error;
    const auto encoded = encodeInsights(list, &error);
    int err = EINVAL;
    if (encoded) {
        err = createDirectories(parentFolder(path), 0700);
        if (err == 0) err = writeFileAtomically(path, *encoded, 0600);
        if (err != 0) error = std::strerror(err);
    }
    if (err != 0) HeltorLog::app().error("insights could not be saved: %{public}s", error);
    return err;
}

}  // namespace

std::optional<std::string> InsightEngine::defaultFilePath() {
    const std::string folder = applicationSupportDirectory();
    if (folder.empty()) return std::nullopt;
    return folder + "/insights.json";
}

namespace {

// What saves cut off by the end of their process left beside the list; only the application
// holding the data folder removes them, as another one's save may be under way.
void removeLeftovers(const std::string& path, const std::shared_ptr<DataFolderHold>& hold, uint64_t taking) {
    if (!hold || hold->state() == DataFolderHold::State::withoutFolder || !hold->mayWrite(taking)) return;
    if (const int removed = removeLeftoverTemporaryFiles(path); removed > 0) {
        HeltorLog::app().info("insights: temporary files left by interrupted saves removed: %{public}d", removed);
    }
}

}  // namespace

InsightEngine::InsightEngine(QObject* parent) : InsightEngine(Options{}, parent) {}

InsightEngine::InsightEngine(Options options, QObject* parent)
    : QObject(parent),
      filePath_(std::move(options.filePath)),
      clock_(options.clock ? std::move(options.clock) : SystemClock::shared()),
      notifications_(std::move(options.notifications)),
      dataFolder_(std::move(options.dataFolder)),
      loadedUnder_(dataFolder_ ? dataFolder_->taking() : 0),
      writer_(std::make_unique<SerialExecutor>("vexlor-insights")) {
    if (!notifications_) {
        desktop_ = new DesktopNotifications(options.sessionBusAddress, this);
        // The engine owns the object through Qt; the shared pointer must not delete it.
        notifications_ = std::shared_ptr<NotificationCenter>(desktop_, [](NotificationCenter*) {});
        connect(desktop_, &DesktopNotifications::activated, this, &InsightEngine::notificationActivated);
    }
    if (!filePath_) return;
    // Every record inactive until this launch's rules find it again.
    insights_ = readList(*filePath_);
    for (Insight& insight : insights_) insight.isActive = false;
    fileIDs_ = idsOf(insights_);
    if (dataFolder_) {
        writer_->post([path = *filePath_, hold = dataFolder_, taking = loadedUnder_] { removeLeftovers(path, hold, taking); });
    }
}

InsightEngine::~InsightEngine() {
    writer_.reset();  // runs the writes already started
    notifications_.reset();
}

std::vector<Insight> InsightEngine::readList(const std::string& path) {
    int err = 0;
    const auto text = readRegularFile(path, kMaximumRecordsFileSize, &err);
    if (!text) {
        // A missing or unreadable file is no news; something else in its place is.
        if (err == EINVAL || err == ELOOP || err == EFBIG) {
            HeltorLog::app().error("insights could not be read: %{public}s", describeReadError(err));
        }
        return {};
    }
    auto decoded = decodeInsights(*text);
    if (!decoded) return {};
    return std::move(*decoded);
}

void InsightEngine::followDataFolder(std::function<void()> loaded) {
    if (loaded) whenLoaded_.push_back(std::move(loaded));
    const auto tellLoaded = [this] {
        for (auto& f : std::exchange(whenLoaded_, {})) f();
    };
    if (!dataFolder_ || !filePath_ || !dataFolder_->keeps() || dataFolder_->taking() == loadedUnder_) {
        if (!reloading_) tellLoaded();
        return;
    }
    if (reloading_) return;
    reloading_ = true;
    const uint64_t taking = dataFolder_->taking();
    Background::run(
        this, *writer_,
        [path = *filePath_, hold = dataFolder_, taking] {
            removeLeftovers(path, hold, taking);
            return readList(path);
        },
        [this, taking, tellLoaded](std::vector<Insight> list) {
            reloading_ = false;
            loadedUnder_ = taking;
            takeStoredList(std::move(list));
            // Taken again meanwhile: read once more.
            if (dataFolder_->taking() != taking) return followDataFolder();
            tellLoaded();
        });
}

std::unordered_set<std::string> InsightEngine::idsOf(const std::vector<Insight>& list) {
    std::unordered_set<std::string> ids;
    ids.reserve(list.size());
    for (const Insight& insight : list) ids.insert(insight.id);
    return ids;
}

void InsightEngine::owe(const Insight* insight) {
    if (!dataFolder_ || !dataFolder_->keeps()) return;
    if (insight) {
        // Made to a list read under an earlier taking, before this one's file was read: this
        // engine's version of a record the file still holds, but no claim on one the keeper
        // removed meanwhile.
        if (const uint64_t taking = dataFolder_->taking(); taking != loadedUnder_) {
            if (const auto unread = unreadOwed_.find(insight->id); unread != unreadOwed_.end()) {
                unread->second = taking;
            } else if (!owed_.contains(insight->id)) {
                unreadOwed_.emplace(insight->id, taking);
            }
        }
        owed_[insight->id] = ++changes_;
    } else {
        owed_.clear();
        unreadOwed_.clear();
        eraseOwed_ = ++changes_;
    }
}

void InsightEngine::takeStoredList(std::vector<Insight> stored) {
    // An erase not saved yet leaves nothing of what was read; a record changed since the last
    // save is this engine's version; its new records follow the file's, and so does a finding
    // its rules hold now, though it was raised beside another application: the episode goes on.
    // A record the file held when this engine last read or wrote it, and holds no longer, was
    // removed by whoever kept the folder since (a Clear, the cut to the last 100), unless this
    // engine changed it while it kept the list of that file: it goes, and a finding its rules
    // still hold goes on in the file's record of that finding, as active as the keeper left it,
    // or is raised afresh at the next evaluation. Whether a finding is active is this engine's
    // rules' state, whatever list the record came from.
    const std::unordered_set<std::string> readIDs = idsOf(stored);
    std::vector<Insight> merged = eraseOwed_ ? std::vector<Insight>{} : std::move(stored);
    std::unordered_map<std::string, const Insight*> ours;
    for (const Insight& insight : insights_) ours.emplace(insight.id, &insight);
    std::unordered_set<std::string> removed;         // ids
    std::unordered_set<std::string> heldButRemoved;  // keys
    for (const Insight& insight : insights_) {
        const bool owes = owed_.contains(insight.id) && !unreadOwed_.contains(insight.id);
        if (!fileIDs_.contains(insight.id) || readIDs.contains(insight.id) || owes) continue;
        removed.insert(insight.id);
        owed_.erase(insight.id);
        if (insight.isActive) heldButRemoved.insert(insight.key());
    }
    // Read under loadedUnder_: what was changed before a later taking keeps its mark for that one's
    // read.
    std::erase_if(unreadOwed_, [this](const auto& entry) { return entry.second <= loadedUnder_; });
    std::unordered_set<std::string> inFile;
    for (Insight& record : merged) {
        const auto own = ours.find(record.id);
        if (own == ours.end()) {
            record.isActive = record.isActive && heldButRemoved.contains(record.key());
            continue;
        }
        inFile.insert(record.id);
        if (owed_.contains(record.id)) {
            record = *own->second;
        } else if (record.isActive != own->second->isActive) {
            record.isActive = own->second->isActive;
            owe(&record);
        }
    }
    for (const Insight& insight : insights_) {
        if (inFile.contains(insight.id) || removed.contains(insight.id)) continue;
        if (owed_.contains(insight.id)) {
            merged.push_back(insight);
        } else if (insight.isActive && !fileIDs_.contains(insight.id)) {
            merged.push_back(insight);
            owe(&merged.back());
        }
    }
    fileIDs_ = readIDs;
    joinEpisodes(merged, ours);
    if (merged.size() > kMaxKept) merged.erase(merged.begin(), merged.end() - static_cast<std::ptrdiff_t>(kMaxKept));
    insights_ = std::move(merged);
    activeCount_.fill(0);
    for (const Insight& insight : insights_) {
        if (insight.isActive) ++activeCount_[index(insight.kind)];
    }
    dirty_ = !owed_.empty() || eraseOwed_.has_value();
}

void InsightEngine::joinEpisodes(std::vector<Insight>& list,
                                 const std::unordered_map<std::string, const Insight*>& ours) {
    // Two applications that each found one episode, one keeping the folder and one beside it,
    // hold a record each; so may a file an earlier handover wrote. Records of one key that lie
    // within the repeat window of each other are the ones a renewal would have joined had they
    // been in one list: they become the earliest one, seen as late as the latest, in the place of
    // whichever of them came first in the list.
    std::unordered_map<std::string, std::vector<std::size_t>> byKey;
    for (std::size_t i = 0; i < list.size(); ++i) byKey[list[i].key()].push_back(i);
    std::vector<bool> joined(list.size(), false);
    for (auto& [key, records] : byKey) {
        if (records.size() < 2) continue;
        std::stable_sort(records.begin(), records.end(), [&](std::size_t a, std::size_t b) {
            return list[a].firstSeen < list[b].firstSeen;
        });
        std::size_t run = records.front();
        for (std::size_t n = 1; n < records.size(); ++n) {
            std::size_t next = records[n];
            Insight& earlier = list[run];
            Insight& later = list[next];
            // A record that began before the earlier one was last seen (a clock set back included)
            // is the same sighting; this engine's that began after it is the finding come back.
            if (later.firstSeen.timeIntervalSince(earlier.lastSeen) >= kRepeatWindow) {
                run = next;
                continue;
            }
            const bool cameBack = ours.contains(later.id) && later.firstSeen > earlier.lastSeen;
            int64_t occurrences = std::max(earlier.occurrences, later.occurrences);
            if (cameBack && occurrences < std::numeric_limits<int64_t>::max()) ++occurrences;
            if (later.lastSeen > earlier.lastSeen) {
                earlier.title = std::move(later.title);
                earlier.detail = std::move(later.detail);
                earlier.evidence = std::move(later.evidence);
                earlier.lastSeen = later.lastSeen;
            }
            earlier.occurrences = occurrences;
            earlier.isActive = earlier.isActive || later.isActive;
            owed_.erase(later.id);
            if (next < run) {
                later = std::move(earlier);
                std::swap(run, next);
            }
            joined[next] = true;
            owe(&list[run]);
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (joined[i]) continue;
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
}

bool InsightEngine::mayStartWrite() {
    if (!dataFolder_) return true;
    if (!dataFolder_->keeps()) return false;
    if (dataFolder_->taking() == loadedUnder_ && !reloading_) return true;
    followDataFolder();
    return false;
}

// --- Renewing and resolving ------------------------------------------------------------------

void InsightEngine::upsert(InsightKind kind, Subject subjectID, Subject subjectName, std::string title,
                           std::string detail, std::vector<std::string> evidence, Date at) {
    Insight* found = nullptr;
    for (Insight& insight : insights_) {
        if (insight.kind != kind || !sameSubject(insight.subjectID, subjectID)) continue;
        // A record seen later than `at` (the clock was set back) counts as recent.
        if (at.timeIntervalSince(insight.lastSeen) < kRepeatWindow) {
            found = &insight;
            break;
        }
    }
    if (found) {
        found->title = std::move(title);
        found->detail = std::move(detail);
        found->evidence = std::move(evidence);
        found->lastSeen = at;
        if (!found->isActive) {
            // A count read from the file may already be at the top.
            if (found->occurrences < std::numeric_limits<int64_t>::max()) ++found->occurrences;
            found->isActive = true;
            ++activeCount_[index(kind)];
        }
    } else {
        Insight insight;
        insight.id = newInsightID();
        insight.kind = kind;
        if (subjectID) insight.subjectID = std::string(*subjectID);
        if (subjectName) insight.subjectName = std::string(*subjectName);
        insight.title = std::move(title);
        insight.detail = std::move(detail);
        insight.evidence = std::move(evidence);
        insight.firstSeen = at;
        insight.lastSeen = at;
        insight.occurrences = 1;
        insight.isActive = true;
        insights_.push_back(std::move(insight));
        ++activeCount_[index(kind)];
        if (insights_.size() > kMaxKept) {
            const auto excess = static_cast<std::ptrdiff_t>(insights_.size() - kMaxKept);
            for (auto it = insights_.begin(); it != insights_.begin() + excess; ++it) {
                if (it->isActive) --activeCount_[index(it->kind)];
            }
            insights_.erase(insights_.begin(), insights_.begin() + excess);
        }
        found = &insights_.back();
    }
    dirty_ = true;
    owe(found);
    notify(found->key(), found->title, found->detail, at);
}

void InsightEngine::resolve(InsightKind kind, Subject subjectID) {
    if (activeCount_[index(kind)] == 0) return;
    for (Insight& insight : insights_) {
        if (insight.isActive && insight.kind == kind && sameSubject(insight.subjectID, subjectID)) deactivate(insight);
    }
}

void InsightEngine::deactivate(Insight& insight) {
    insight.isActive = false;
    --activeCount_[index(insight.kind)];
    dirty_ = true;
    owe(&insight);
}

// --- System rules ----------------------------------------------------------------------------

void InsightEngine::evaluateSystem(const SystemMetrics& reading, const InsightThresholds& thresholds,
                                   const std::vector<AppGroup>& apps, Date at) {
    systemCPURule(reading, thresholds, apps, at);
    memoryPressureRule(reading, apps, at);
    lowDiskRule(reading, thresholds, at);
    thermalRule(reading, at);
    persistIfNeeded();
}

void InsightEngine::systemCPURule(const SystemMetrics& reading, const InsightThresholds& t,
                                  const std::vector<AppGroup>& apps, Date at) {
    const double usage = reading.cpu.totalUsage * 100;
    if (!(reading.cpu.totalCores >= 1 && usage >= t.systemCPUPercent)) {
        systemCPUStart_.reset();
        resolve(InsightKind::systemCPU, std::nullopt);
        return;
    }
    if (!systemCPUStart_) systemCPUStart_ = at;
    const double busy = at.timeIntervalSince(*systemCPUStart_);
    if (busy < t.systemCPUMinutes * 60) return;

    std::vector<std::string> evidence{"Now " + Percent::textFromPercent(usage) + " of all cores"};
    if (!apps.empty()) {
        std::string line = "Busiest: ";
        const auto top = topTwo(apps, [](const AppGroup& g) { return g.cpuPercent; });
        for (std::size_t i = 0; i < top.size(); ++i) {
            if (i > 0) line += ", ";
            line += sanitizeForDisplay(top[i]->name) + " " + percent(top[i]->cpuPercent);
        }
        evidence.push_back(std::move(line));
    }
    upsert(InsightKind::systemCPU, std::nullopt, std::nullopt, platformText("The Mac has been busy for ") + duration(busy),
           "CPU use has stayed at or above " + Percent::textFromPercent(t.systemCPUPercent) + " of all cores.",
           std::move(evidence), at);
}

void InsightEngine::memoryPressureRule(const SystemMetrics& reading, const std::vector<AppGroup>& apps, Date at) {
    const MemoryPressureLevel level = reading.memory.pressure;
    if (level != MemoryPressureLevel::warning && level != MemoryPressureLevel::critical) {
        resolve(InsightKind::memoryPressure, std::nullopt);
        return;
    }
    const bool critical = level == MemoryPressureLevel::critical;
    std::vector<std::string> evidence{"Used " + Formatters::formatBytes(reading.memory.used) + " of " +
                                      Formatters::formatBytes(reading.memory.total)};
    if (!apps.empty()) {
        std::string line = "Largest: ";
        const auto top = topTwo(apps, [](const AppGroup& g) { return g.memoryBytes; });
        for (std::size_t i = 0; i < top.size(); ++i) {
            if (i > 0) line += ", ";
            line += sanitizeForDisplay(top[i]->name) + " " + Formatters::formatBytes(top[i]->memoryBytes);
        }
        evidence.push_back(std::move(line));
    }
    upsert(InsightKind::memoryPressure, std::nullopt, std::nullopt,
           critical ? "Memory pressure is critical" : "Memory pressure is elevated",
           platformText("macOS reports ") + (critical ? "critical" : "elevated") +
               " memory pressure. Swap in use: " + Formatters::formatBytes(reading.memory.swapUsed) + ".",
           std::move(evidence), at);
}

void InsightEngine::lowDiskRule(const SystemMetrics& reading, const InsightThresholds& t, Date at) {
    // Saturates: a threshold beyond the byte range means every disk is low, a negative or
    // undefined one that none is.
    const uint64_t limit = truncateOrZero<uint64_t>(t.lowDiskGB * kBytesPerGB);
    const DiskMetrics& disk = reading.disk;
    if (!(disk.totalSpace != 0 && disk.freeSpace < limit)) {
        resolve(InsightKind::lowDisk, std::nullopt);
        return;
    }
    upsert(InsightKind::lowDisk, std::nullopt, std::nullopt, "The startup disk is running low",
           Formatters::formatStorage(disk.freeSpace) + fmt::format(" available, below the {} GB threshold.",
                                                                   wholePart(t.lowDiskGB)),
           {Percent::text(disk.usageRatio()) + " of " + Formatters::formatStorage(disk.totalSpace) + " used"},
           at);
}

void InsightEngine::thermalRule(const SystemMetrics& reading, Date at) {
    const ThermalMetrics& thermal = reading.thermal;
    if (!(thermal.level >= 0.75)) {
        resolve(InsightKind::thermal, std::nullopt);
        return;
    }
    std::vector<std::string> evidence;
    if (thermal.cpuTemperature) evidence.push_back(fmt::format("CPU {} \u00B0C", wholePart(*thermal.cpuTemperature)));
    if (thermal.fanRPM) evidence.push_back(fmt::format("Fan {} rpm", *thermal.fanRPM));
    upsert(InsightKind::thermal, std::nullopt, std::nullopt,
           platformText("macOS reports a ") + lowercased(thermal.stateLabel) + " thermal state",
           platformText("macOS may be limiting performance to control temperature."), std::move(evidence), at);
}

// --- Per-app rules ---------------------------------------------------------------------------

void InsightEngine::evaluateApps(const std::vector<AppGroup>& groups, const AppTrendSnapshot& trends,
                                 const InsightThresholds& thresholds, Date at) {
    ++pass_;
    for (const AppGroup& group : groups) {
        if (group.isSystem()) continue;
        appCPURule(group, trends, thresholds, at);
        appMemoryRule(group, trends, thresholds, at);
    }
    // Start times of apps this scan did not list go; busy ones were stamped with this pass and
    // calm ones were already dropped.
    std::erase_if(cpuSustainStart_, [this](const auto& entry) { return entry.second.pass != pass_; });

    if (activeCount_[index(InsightKind::appCPU)] + activeCount_[index(InsightKind::appMemoryGrowth)] > 0) {
        std::unordered_set<std::string_view> seen;
        seen.reserve(groups.size());
        for (const AppGroup& group : groups) {
            if (!group.isSystem()) seen.insert(group.id);
        }
        for (Insight& insight : insights_) {
            if (!insight.isActive || !insight.subjectID) continue;
            if (insight.kind != InsightKind::appCPU && insight.kind != InsightKind::appMemoryGrowth) continue;
            if (!seen.contains(*insight.subjectID)) deactivate(insight);
        }
    }
    persistIfNeeded();
}

void InsightEngine::appCPURule(const AppGroup& group, const AppTrendSnapshot& trends, const InsightThresholds& t,
                               Date at) {
    if (!(group.cpuPercent >= t.appCPUPercent)) {
        cpuSustainStart_.erase(group.id);
        resolve(InsightKind::appCPU, group.id);
        return;
    }
    auto& entry = cpuSustainStart_.try_emplace(group.id, SustainStart{at, pass_}).first->second;
    entry.pass = pass_;
    const Date start = entry.start;
    const double busy = at.timeIntervalSince(start);
    if (busy < t.appCPUMinutes * 60) return;

    const auto samples = trends.trend(group.id);
    const auto since = std::partition_point(samples.begin(), samples.end(),
                                            [&](const AppTrendSample& s) { return s.timestamp < start; });
    double average = group.cpuPercent;
    if (since != samples.end()) {
        double sum = 0;
        for (auto it = since; it != samples.end(); ++it) sum += it->cpuPercent;
        average = sum / static_cast<double>(std::distance(since, samples.end()));
    }
    const int64_t count = group.processCount;
    upsert(InsightKind::appCPU, group.id, group.name, sanitizeForDisplay(group.name) + " is keeping the CPU busy",
           percent(average) + " of a core on average for " + duration(busy) + ".",
           {"Now " + percent(group.cpuPercent), fmt::format("{} process{}", count, count == 1 ? "" : "es")}, at);
}

void InsightEngine::appMemoryRule(const AppGroup& group, const AppTrendSnapshot& trends, const InsightThresholds& t,
                                  Date at) {
    const auto growth = trends.memoryGrowth(group.id, kAppGrowthWindow);
    // Cut to whole bytes, saturating: no threshold overflows or turns undefined.
    const auto limit = saturatingTruncate<int64_t>(t.appMemoryGrowthGB * kBytesPerGiB);
    if (!(growth && limit && growth->delta() >= *limit && growth->steadiness >= kSteadyGrowthShare)) {
        resolve(InsightKind::appMemoryGrowth, group.id);
        return;
    }
    const uint64_t up = static_cast<uint64_t>(std::max<int64_t>(0, growth->delta()));
    upsert(InsightKind::appMemoryGrowth, group.id, group.name,
           sanitizeForDisplay(group.name) + " is using more and more memory",
           "Up " + Formatters::formatBytes(up) + " in the last " + duration(growth->until.timeIntervalSince(growth->since)) +
               ", now " + Formatters::formatBytes(growth->to) +
               ". Growth alone does not show a leak; caches and open documents also grow.",
           {"From " + Formatters::formatBytes(growth->from) + " at " + shortTime(growth->since),
            Percent::text(growth->steadiness) + " of readings rose or held"},
           at);
}

// --- Notifications ---------------------------------------------------------------------------

void InsightEngine::notify(const std::string& key, const std::string& title, const std::string& body, Date at) {
    if (!notificationsEnabled_ || !notifications_) return;
    const auto last = lastNotified_.find(key);
    if (last != lastNotified_.end() && at.timeIntervalSince(last->second) < kNotificationSpacing) return;
    // Set before posting: a failed delivery still waits an hour.
    lastNotified_[key] = at;
    notifications_->add(NotificationRequest{key, title, body}, [](const std::optional<std::string>& error) {
        if (error) HeltorLog::app().error("insight notification failed: %{public}s", *error);
    });
}

// --- Saving ----------------------------------------------------------------------------------

void InsightEngine::persistIfNeeded() {
    if (!dirty_ || !mayStartWrite()) return;
    const double now = clock_->monotonicSeconds();
    if (lastSave_ && now - *lastSave_ < kSaveSpacing) return;
    if (!filePath_) return;
    dirty_ = false;
    lastSave_ = now;
    startWrite(insights_);
}

void InsightEngine::clear(std::function<void(StoredFileErase outcome)> done) {
    if (!filePath_) {
        insights_.clear();
        activeCount_.fill(0);
        dirty_ = false;
        // Told after the clear, as a write's outcome is.
        if (done) Background::later(this, [done = std::move(done)] { done({}); });
        return;
    }
    // Kept until the write is through: one that fails erases nothing.
    auto emptied = std::make_shared<Emptied>(Emptied{std::exchange(insights_, {}), owed_, unreadOwed_, eraseOwed_,
                                                     dirty_, loadedUnder_});
    activeCount_.fill(0);
    dirty_ = false;
    lastSave_ = clock_->monotonicSeconds();
    owe(nullptr);
    // The hold answers on the writer's thread, as it writes, after a check should its lock file
    // have gone or been replaced: the clear is told done once the empty list is on disk, or told
    // why what is stored stays (another application keeps it, or nobody can while the lock cannot
    // be made: this list alone is emptied, and read again once the folder is this one's; or the
    // write failed: nothing is erased, and the list is put back).
    Background::run(
        this, *writer_,
        [path = *filePath_, hold = dataFolder_]() -> std::pair<StoredFileErase, uint64_t> {
            uint64_t taking = 0;
            if (hold) {
                if (auto notKept = hold->beforeErase(&taking)) return {{0, std::move(notKept)}, 0};
            }
            return {{writeList(path, {})}, taking};
        },
        [this, upTo = changes_, emptied, done = std::move(done)](std::pair<StoredFileErase, uint64_t> outcome) {
            auto& [erase, taking] = outcome;
            if (erase.notKept) {
                // Told that nothing stored was erased: no later taking erases it either.
                if (eraseOwed_ && *eraseOwed_ <= upTo) eraseOwed_.reset();
            } else if (erase.error != 0) {
                putBack(std::move(*emptied));
            } else {
                settle(upTo, {});
                // Taken again by the hold's check: the list is the empty file's of that taking,
                // with what changed since the clear, unless a read of it is under way.
                if (dataFolder_ && !reloading_ && taking > loadedUnder_) loadedUnder_ = taking;
            }
            if (done) done(std::move(erase));
        });
}

void InsightEngine::putBack(Emptied emptied) {
    eraseOwed_ = emptied.eraseOwed;
    // A read of the file under way brings its records back.
    if (reloading_) return;
    if (loadedUnder_ != emptied.loadedUnder) {
        // The list is a file's read since, with the erase applied: read it again.
        loadedUnder_ = kUnread;
        followDataFolder();
        return;
    }
    for (const auto& [id, change] : emptied.owed) {
        if (change > settledUpTo_) owed_.try_emplace(id, change);
    }
    for (const auto& [id, taking] : emptied.unreadOwed) {
        if (owed_.contains(id)) unreadOwed_.try_emplace(id, taking);
    }
    dirty_ = dirty_ || emptied.dirty;
    // What was emptied comes first, what was found since after it; a finding raised again since
    // is a renewal of its record there, as it would have been without the clear.
    std::vector<Insight> list = std::move(emptied.list);
    const std::size_t kept = list.size();
    for (Insight& found : insights_) {
        const auto record = std::find_if(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(kept), [&](const Insight& r) {
            return r.key() == found.key() && found.firstSeen.timeIntervalSince(r.lastSeen) < kRepeatWindow;
        });
        if (record == list.begin() + static_cast<std::ptrdiff_t>(kept)) {
            list.push_back(std::move(found));
            continue;
        }
        if (found.isActive && !record->isActive && record->occurrences < std::numeric_limits<int64_t>::max()) {
            ++record->occurrences;
        }
        record->title = std::move(found.title);
        record->detail = std::move(found.detail);
        record->evidence = std::move(found.evidence);
        record->lastSeen = std::max(record->lastSeen, found.lastSeen);
        record->isActive = found.isActive;
        owed_.erase(found.id);
        unreadOwed_.erase(found.id);
        owe(&*record);
    }
    if (list.size() > kMaxKept) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kMaxKept));
    insights_ = std::move(list);
    activeCount_.fill(0);
    for (const Insight& insight : insights_) {
        if (insight.isActive) ++activeCount_[index(insight.kind)];
    }
}

void InsightEngine::settle(uint64_t upTo, std::unordered_set<std::string> written) {
    settledUpTo_ = std::max(settledUpTo_, upTo);
    std::erase_if(owed_, [upTo](const auto& entry) { return entry.second <= upTo; });
    std::erase_if(unreadOwed_, [this](const auto& entry) { return !owed_.contains(entry.first); });
    if (eraseOwed_ && *eraseOwed_ <= upTo) eraseOwed_.reset();
    fileIDs_ = std::move(written);
}

void InsightEngine::flush() {
    if (dirty_ && filePath_ && mayStartWrite()) {
        dirty_ = false;
        lastSave_ = clock_->monotonicSeconds();
        startWrite(insights_);
    }
    writer_->waitUntilIdle();
}

void InsightEngine::waitForWrites() { writer_->waitUntilIdle(); }

void InsightEngine::startWrite(std::vector<Insight> list) {
    auto ids = idsOf(list);
    // The hold is asked on the writer's thread as it writes: a write started under one taking
    // of the folder never lands after it was lost.
    Background::run(
        this, *writer_,
        [path = *filePath_, list = std::move(list), hold = dataFolder_, taking = loadedUnder_] {
            if (hold && !hold->mayWrite(taking)) return false;
            return writeList(path, list) == 0;
        },
        [this, upTo = changes_, ids = std::move(ids)](bool wrote) mutable {
            // Refused, or failed: the list waits as unsaved, for the folder (or its lock file made
            // again) or the next save.
            if (!wrote) dirty_ = true;
            if (wrote) settle(upTo, std::move(ids));
        });
}

// --- Texts -----------------------------------------------------------------------------------

std::string InsightEngine::duration(double seconds) {
    const int64_t minutes = wholePart(seconds / 60);
    if (minutes < 1) return "under a minute";
    if (minutes < 60) return fmt::format("{} minute{}", minutes, minutes == 1 ? "" : "s");
    const int64_t hours = minutes / 60;
    if (minutes % 60 != 0) return fmt::format("{} h {} min", hours, minutes % 60);
    return fmt::format("{} hour{}", hours, hours == 1 ? "" : "s");
}

std::string InsightEngine::percent(double value) {
    if (std::isnan(value)) value = 0;
    if (value >= 10) return fmt::format("{}%", roundOrZero<int64_t>(value));
    return fmt::format("{:.1f}%", value);
}

}  // namespace heltor
