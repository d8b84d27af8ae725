/*
 * Turns one snapshot of system data into the texts handed to a language model, one method per
 * topic. The constructor fills the members and the renderers only read them, so they need no order
 * among themselves. Most renderers gather lines in a vector and close with joinLines; app, project
 * and insight texts pass through shown first. insightsText and historyText also ask the clock for
 * the current time, so the same context can answer differently later.
 */
#include "Heltor/Services/Assistant/TelemetryContext.h"

#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "Heltor/Platform/PlatformTexts.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"
#include "Shared/ReadingFields.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

// Typed int64_t like the limit argument, because the std::min over a list in topAppsText needs one
// common type.
constexpr int64_t kMaximumApps = 15;
// 720 hours are 30 days; longer requests are cut to this before the cutoff is worked out.
constexpr int64_t kMaximumHours = 720;
// In seconds, one day. The "last 24 hours" wording in insightsText repeats this value, so change
// both together.
constexpr double kInsightWindow = 86'400;
// In seconds. The sentence in appTrendText says "in the last hour", so it has to change with this
// value.
constexpr double kGrowthWindow = 3600;
constexpr double kGrowthCoverage = 0.1;

std::string shown(std::string_view outsideText) { return sanitizeForDisplay(outsideText); }

// The separator goes only between items: "a" and "b" with "; " give "a; b", a single item stays as
// it is, and an empty list gives an empty string.
std::string joinLines(const std::vector<std::string>& lines, std::string_view separator = "\n") {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += separator;
        out += lines[i];
    }
    return out;
}

// The platform's localized case-insensitive search: Qt's case folding, which ignores the locale
// (Turkish dotted and dotless i fold like the English ones). An empty needle is found nowhere.
bool containsText(const QString& haystack, const QString& needle) {
    return !needle.isEmpty() && haystack.contains(needle, Qt::CaseInsensitive);
}

// The first of the highest values wins; a value that is not a number never beats a number.
template <class Get>
std::size_t firstPeak(const std::vector<const HistoricalMetricSample*>& samples, Get get) {
    // Index 0 is the starting answer, so the result is a valid index only for a list that isn't
    // empty; historyText returns before this call when nothing was kept.
    std::size_t best = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double value = get(*samples[i]);
        const double top = get(*samples[best]);
        // Comparisons with NaN are false, so a NaN in first place would stay the best without the
        // second test. For NaN, 3, 5, 5 the best index moves from 0 to 1 to 2 and stays there,
        // since 5 > 5 is false.
        if (value > top || (std::isnan(top) && !std::isnan(value))) best = i;
    }
    return best;
}

// Needs at least one sample, as the sum is divided by the count. A single NaN among the values
// makes the whole mean NaN, unlike in firstPeak.
template <class Get>
double mean(const std::vector<const HistoricalMetricSample*>& samples, Get get) {
    double sum = 0;
    for (const auto* s : samples) sum += get(*s);
    return sum / static_cast<double>(samples.size());
}

}  // namespace

// Takes its arguments by value and moves them into place. A null trends pointer becomes an empty
// snapshot and a null clock the shared system clock, which is why the methods dereference both
// without a check.
TelemetryContext::TelemetryContext(SystemMetrics metrics, std::vector<AppGroup> apps,
                                   std::shared_ptr<const AppTrendSnapshot> trends,
                                   std::vector<Insight> insights, std::vector<HistoricalMetricSample> history,
                                   std::vector<DevProject> projects, std::vector<ListeningPortInfo> ports,
                                   int64_t unreadableProcesses, std::shared_ptr<const Clock> clock)
    : metrics_(std::move(metrics)),
      apps_(std::move(apps)),
      trends_(trends ? std::move(trends) : std::make_shared<const AppTrendSnapshot>()),
      insights_(std::move(insights)),
      history_(std::move(history)),
      projects_(std::move(projects)),
      ports_(std::move(ports)),
      unreadableProcesses_(unreadableProcesses),
      clock_(clock ? std::move(clock) : SystemClock::shared()) {}

// Looks each figure up by its field name and lets ReadingFields choose the wording, so units
// aren't handled here. Seven lines are fixed; the battery line and the note on unreadable
// processes are added only when they apply.
std::string TelemetryContext::statusText() const {
    using ReadingFields::figure;
    const SystemMetrics& m = metrics_;
    // Each figure in the form of its unit; what an absent one reads as is said where it is used.
    const auto said = [&m](ReadingFields::FigureName f) { return ReadingFields::text(m, f).value_or(""); };
    // For figures a machine may lack, such as a fan: the given words take the place of the missing
    // value, so the model reads "not available" and not a blank.
    const auto saidOr = [&m](ReadingFields::FigureName f, const char* absent) {
        return ReadingFields::text(m, f).value_or(absent);
    };
    std::vector<std::string> lines;
    lines.push_back(fmt::format("Measured at {}.", Formatters::timeWithSeconds(m.timestamp)));
    lines.push_back(fmt::format("CPU: {} of all {} cores (user {}, system {}), load average {}.",
                                said(figure("cpu.totalUsage")), said(figure("cpu.totalCores")),
                                said(figure("cpu.userUsage")), said(figure("cpu.systemUsage")),
                                said(figure("cpu.loadAverage1Min"))));
    lines.push_back(fmt::format("Memory: {} used of {}; app {}, wired {}, compressed {}; swap {}; kernel pressure {}.",
                                said(figure("memory.used")), said(figure("memory.total")),
                                said(figure("memory.appMemory")), said(figure("memory.wired")),
                                said(figure("memory.compressed")), said(figure("memory.swapUsed")),
                                said(figure("memory.pressure"))));
    lines.push_back(fmt::format("Disk: {} free of {}; reading {}, writing {}.", said(figure("disk.freeSpace")),
                                said(figure("disk.totalSpace")), said(figure("disk.readSpeed")),
                                said(figure("disk.writeSpeed"))));
    lines.push_back(fmt::format("Network: down {}, up {}.", said(figure("network.downloadSpeed")),
                                said(figure("network.uploadSpeed"))));
    lines.push_back(fmt::format("GPU: {}.", saidOr(figure("gpu.utilization"), "not reported")));
    lines.push_back(fmt::format("Thermal state: {}; CPU temperature {}; fan {}.", said(figure("thermal.stateLabel")),
                                saidOr(figure("thermal.cpuTemperature"), "not available"),
                                saidOr(figure("thermal.fanRPM"), "not available")));
    if (m.battery) {
        const BatteryMetrics& b = *m.battery;
        // Charging is tested first because a charging battery is normally plugged in too; "on
        // adapter" is left for one that is plugged in but not charging.
        const char* source = b.isCharging ? "charging" : b.isPluggedIn ? "on adapter" : "on battery";
        // The test is whether a cycle count exists, not whether it is above zero, so a count of 0
        // reads "0 cycles" and only an absent one "cycles unknown".
        lines.push_back(fmt::format("Battery: {}%, {}, health {}, {}.", b.percentage, source,
                                    saidOr(figure("battery.healthPercent"), "unknown"),
                                    b.cycleCount ? fmt::format("{} cycles", *b.cycleCount) : "cycles unknown"));
    }
    if (unreadableProcesses_ > 0) {
        lines.push_back(fmt::format(
            "Note: {} system processes owned by other users cannot be measured without admin rights.",
            unreadableProcesses_));
    }
    return joinLines(lines);
}

// Sorts pointers to the apps and leaves apps_ itself alone, which keeps the method const and lets
// other renderers read the list at the same time.
std::string TelemetryContext::topAppsText(std::string_view metric, int64_t limit) const {
    // Leaving here guarantees at least one ranked app below, so the lower bound of one line can't
    // run past the end.
    if (apps_.empty()) return {};
    const QString key = QString::fromUtf8(metric.data(), static_cast<qsizetype>(metric.size())).toLower();

    // Values that are not numbers rank as 0, so the order stays a strict weak order.
    const auto number = [](double v) { return std::isnan(v) ? 0.0 : v; };
    std::vector<const AppGroup*> ranked;
    ranked.reserve(apps_.size());
    for (const auto& app : apps_) ranked.push_back(&app);
    // Sorts from highest to lowest; being stable, it leaves apps with equal keys in the order of
    // apps_. The key keeps its own type, so byte counts are compared as integers and not rounded
    // through double.
    const auto rankBy = [&ranked](auto keyOf) {
        std::stable_sort(ranked.begin(), ranked.end(),
                         [&keyOf](const AppGroup* a, const AppGroup* b) { return keyOf(*a) > keyOf(*b); });
    };
    if (key == u"memory") {
        rankBy([](const AppGroup& a) { return a.memoryBytes; });
    } else if (key == u"energy" || key == u"power") {
        // An app without a power reading ranks as 0, beside apps that really use none, but its
        // line says "n/a".
        rankBy([&number](const AppGroup& a) { return number(a.powerMilliwatts.value_or(0)); });
    } else if (key == u"disk") {
        // Reads and writes count together. The sum saturates, so two huge rates can't wrap round
        // to a small number and sink in the ranking; the line printed below uses the same sum.
        rankBy([](const AppGroup& a) { return saturatingAdd(a.readBytesPerSec, a.writeBytesPerSec); });
    } else {
        // Also the fallback for an empty or unknown metric, so a word the model made up still gets
        // a useful list.
        rankBy([&number](const AppGroup& a) { return number(a.cpuPercent); });
    }

    // The smallest of the three bounds wins: with 20 apps a limit of 50 gives 15 and a limit of 0
    // or -5 gives 1; with 4 apps a limit of 10 gives 4.
    const int64_t count = std::min({std::max<int64_t>(limit, 1), static_cast<int64_t>(ranked.size()), kMaximumApps});
    // Looked up once and kept. The language makes the initialization of a local static
    // thread-safe, which matters as renderers may run at the same time.
    static const std::string systemNote = platformText(" (macOS system processes)");
    std::vector<std::string> lines;
    for (int64_t i = 0; i < count; ++i) {
        const AppGroup& app = *ranked[static_cast<std::size_t>(i)];
        lines.push_back(fmt::format(
            "{}{}: CPU {} of one core, memory {}, energy {}, disk {}, {} processes", shown(app.name),
            app.kind == AppGroupKind::system ? systemNote : "", Display::cpu(app.cpuPercent),
            Formatters::formatBytes(app.memoryBytes),
            app.powerMilliwatts ? Display::power(*app.powerMilliwatts) : "n/a",
            Formatters::formatBytesPerSec(saturatingAdd(app.readBytesPerSec, app.writeBytesPerSec)),
            app.processCount));
    }
    return joinLines(lines);
}

// Looks for the app in two steps, first among the current names and then among the names in the
// trend snapshot, and sums up the samples stored under its id. Each way of finding nothing gets
// its own sentence, so the model can tell an unknown app from one without samples.
std::string TelemetryContext::appTrendText(std::string_view name) const {
    const QString needle = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const AppGroup* found = nullptr;
    for (const auto& app : apps_) {
        // Part of a name is enough, and the first match in the order of apps_ wins even if a later
        // name fits exactly. An empty name matches nothing in either step and ends in the "No
        // running app" answer.
        if (containsText(QString::fromStdString(app.name), needle)) {
            found = &app;
            break;
        }
    }
    if (found == nullptr) {
        // An app known by another name earlier. The store keeps no order of its own; its ids are
        // searched in ascending order so the answer does not change from run to run. The first
        // entry whose name matches decides, even when no running app has its id.
        const auto names = trends_->names();
        const std::map<std::string, std::string> ordered(names.begin(), names.end());
        for (const auto& entry : ordered) {
            if (!containsText(QString::fromStdString(entry.second), needle)) continue;
            const std::string& id = entry.first;
            const auto app = std::find_if(apps_.begin(), apps_.end(), [&id](const AppGroup& a) { return a.id == id; });
            if (app != apps_.end()) found = &*app;
            break;
        }
    }
    if (found == nullptr) return fmt::format("No running app matches \u201C{}\u201D.", name);

    const std::string appName = shown(found->name);
    const auto samples = trends_->trend(found->id);
    // Besides answering for an app without samples, this guards the front() and back() calls and
    // the division by the count below.
    if (samples.empty()) return fmt::format("{}: no samples recorded yet.", appName);

    uint64_t lowest = samples.front().memoryBytes;
    uint64_t peak = lowest;
    double cpuSum = 0;
    double cpuPeak = samples.front().cpuPercent;
    for (const auto& s : samples) {
        lowest = std::min(lowest, s.memoryBytes);
        peak = std::max(peak, s.memoryBytes);
        cpuSum += s.cpuPercent;
        // The second test replaces a NaN taken from the first sample: NaN, 4, 2 gives a peak of 4.
        // A later NaN can't displace a real number, because the comparison is false.
        if (s.cpuPercent > cpuPeak || std::isnan(cpuPeak)) cpuPeak = s.cpuPercent;
    }
    // The first sample is read as the start and the last as "now", so this relies on the trend
    // being ordered from oldest to newest.
    std::string text = fmt::format(
        "{} from {} to {} ({} samples): memory now {}, lowest {}, peak {}; CPU average {}, peak {}.", appName,
        Formatters::timeWithoutSeconds(samples.front().timestamp),
        Formatters::timeWithoutSeconds(samples.back().timestamp), samples.size(),
        Formatters::formatBytes(samples.back().memoryBytes), Formatters::formatBytes(lowest),
        Formatters::formatBytes(peak), Display::cpu(cpuSum / static_cast<double>(samples.size())),
        Display::cpu(cpuPeak));

    // memoryGrowth may return nothing for these samples; the sentence on change is then left out
    // and the summary above stands alone.
    if (const auto growth = AppTrendStore::memoryGrowth(samples, kGrowthWindow, kGrowthCoverage)) {
        // The sign is printed apart from the size, as formatBytes gets an unsigned number. For a
        // delta of -5 the steps are -(-5 + 1) = 4, then 4 + 1 = 5, shown with "-"; a delta of 0 is
        // shown with "+".
        const int64_t delta = growth->delta();
        // The magnitude without negating the lowest int64_t.
        const uint64_t magnitude = delta < 0 ? static_cast<uint64_t>(-(delta + 1)) + 1 : static_cast<uint64_t>(delta);
        text += fmt::format(" Change since its lowest point in the last hour: {}{}; {} of readings rose or held.",
                            delta < 0 ? "-" : "+", Formatters::formatBytes(magnitude),
                            Percent::text(growth->steadiness));
    }
    return text;
}

std::string TelemetryContext::insightsText() const {
    // Read once before the loop, so that every insight is measured against the same moment.
    const Date now = clock_->now();
    std::vector<std::string> lines;
    for (const auto& insight : insights_) {
        // An active insight stays however old its last sighting is. A resolved one stays while its
        // age is below 86,400 seconds; at exactly that age it is dropped.
        if (!insight.isActive && !(now.timeIntervalSince(insight.lastSeen) < kInsightWindow)) continue;
        std::vector<std::string> evidence;
        evidence.reserve(insight.evidence.size());
        for (const auto& item : insight.evidence) evidence.push_back(shown(item));
        lines.push_back(fmt::format("{} {}. {} Evidence: {}. First seen {}, last seen {}.",
                                    insight.isActive ? "[ongoing]" : "[resolved]", shown(insight.title),
                                    shown(insight.detail), joinLines(evidence, "; "),
                                    Formatters::timeWithoutSeconds(insight.firstSeen),
                                    Formatters::timeWithoutSeconds(insight.lastSeen)));
    }
    if (lines.empty()) return "No insights in the last 24 hours.";
    return joinLines(lines);
}

std::string TelemetryContext::historyText(int64_t hours) const {
    // Brings any request into range: 0 or a negative number becomes 1, and 1000 becomes 720. This
    // also keeps the multiplication below small.
    const int64_t window = std::clamp<int64_t>(hours, 1, kMaximumHours);
    const Date cutoff = clock_->now().addingSeconds(-static_cast<double>(window) * 3600);
    std::vector<const HistoricalMetricSample*> kept;
    for (const auto& sample : history_) {
        // A sample exactly at the cutoff still counts. Pointers are kept instead of copies, which
        // is sound because history_ doesn't change while they are in use.
        if (sample.timestamp >= cutoff) kept.push_back(&sample);
    }
    // firstPeak and mean both need at least one sample, so this return has to stay ahead of them.
    if (kept.empty()) return fmt::format("No stored readings for the last {} hours.", hours);

    const auto cpu = [](const HistoricalMetricSample& s) { return s.cpuUsage; };
    const auto memory = [](const HistoricalMetricSample& s) { return s.memoryUsage; };
    // firstPeak gives a position and not a value, so the peak and the time printed with it come
    // from the same sample. CPU and memory are searched separately and may peak at different
    // times.
    const auto& cpuPeak = *kept[firstPeak(kept, cpu)];
    const auto& memoryPeak = *kept[firstPeak(kept, memory)];
    return fmt::format(
        "{} minute readings over the last {} h. CPU average {}, peak {} at {}. Memory used average {}, peak {} "
        "at {}.",
        kept.size(), hours, Percent::text(mean(kept, cpu)), Percent::text(cpuPeak.cpuUsage),
        Formatters::timeWithoutSeconds(cpuPeak.timestamp), Percent::text(mean(kept, memory)),
        Percent::text(memoryPeak.memoryUsage), Formatters::timeWithoutSeconds(memoryPeak.timestamp));
}

// Links two separate lists, projects and listening ports, by process id, and closes with totals
// over the ports.
std::string TelemetryContext::developerText() const {
    std::vector<std::string> lines;
    for (const auto& project : projects_) {
        std::vector<std::string> runtimes;
        runtimes.reserve(project.runtimes.size());
        for (const auto& runtime : project.runtimes) runtimes.push_back(shown(runtime));
        std::string listening;
        for (const auto& port : ports_) {
            // A port belongs to a project when the process that holds it is one of the project's
            // processes. Ports that match no project appear only in the totals at the end.
            const bool ours = std::any_of(project.processes.begin(), project.processes.end(),
                                          [&port](const ProcessUsageItem& p) { return p.id == port.pid; });
            if (!ours) continue;
            // The first port brings the introduction and later ones just a space: 3000 and 5173
            // give ", listening on :3000 :5173". Without ports the string stays empty and the
            // sentence ends after the CPU figure.
            listening += listening.empty() ? ", listening on " : " ";
            listening += fmt::format(":{}", port.port);
        }
        lines.push_back(fmt::format("Project {} at {}: {}, {} processes, {}, CPU {}{}.", shown(project.name),
                                    shown(project.displayPath()), joinLines(runtimes, ", "), project.processCount,
                                    Formatters::formatBytes(project.memoryBytes), Display::cpu(project.cpuPercent),
                                    listening));
    }
    // Counts over all ports, whether or not a project claimed them. The line is added even without
    // projects, so this text is never empty.
    const auto servers = std::count_if(ports_.begin(), ports_.end(), [](const auto& p) { return p.isDevServer; });
    lines.push_back(fmt::format("{} listening TCP ports, {} from development runtimes.", ports_.size(), servers));
    return joinLines(lines);
}

}  // namespace heltor
