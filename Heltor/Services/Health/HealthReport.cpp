/*
 * Turns one system reading, together with app, trend, port and baseline data, into a sorted list
 * of findings and one headline. The builder wraps its arguments in a shared read-only input
 * object, lets each rule append to one list, sorts that list and then derives the headline from
 * the severities in it. Rules do not see each other's findings, so their order matters only for
 * ties in the sort. Names from outside pass through the input object's quoting function before
 * they enter a text.
 */
#include "Heltor/Services/Health/HealthReport.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "Heltor/Platform/PlatformTexts.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;
// The rule asks for more than this, so exactly 2 GiB of swap gives no finding.
constexpr uint64_t kSwapNotice = 2 * kGiB;
// One byte above 100 MiB (104,857,600), so that the rule's "at least" test means strictly more
// than 100 MiB.
constexpr int64_t kPressureGrowthMore = 104'857'601;  // more than 100 MiB
constexpr int64_t kAppGrowth = 536'870'912;           // 512 MiB
// The smallest steadiness, as a fraction, at which growth counts as steady.
constexpr double kSteadyShare = 0.6;
// Windows are in seconds: one hour here, five minutes for the CPU average below.
constexpr double kMemoryGrowthWindow = 3600;
constexpr double kCPUWindow = 300;
// An app needs both: at least 80 percent now and an average of at least 50 over the window, so a
// short spike alone is not reported.
constexpr double kBusyApp = 80;
constexpr double kBusyAverage = 50;
constexpr uint64_t kDiskLow = 20 * kGiB;
constexpr uint64_t kDiskCritical = 5 * kGiB;

// A whole number cut toward zero, saturating; a value that is not a number reads as 0.
std::string whole(double v) { return std::to_string(truncateOrZero<int64_t>(v)); }

std::string timeOfDay(Date date) { return Formatters::timeWithoutSeconds(date); }

std::string growthText(const MemoryGrowth& g) {
    // A shrinking app has a negative delta, which would become a huge number in the unsigned cast;
    // it is raised to 0 first.
    return "Up " + Formatters::formatBytes(static_cast<uint64_t>(std::max<int64_t>(g.delta(), 0))) + " since " +
           timeOfDay(g.since);
}

std::string processes(int64_t count) { return fmt::format("{} process{}", count, count == 1 ? "" : "es"); }

// The comparison is strict, so the first of several equal groups wins and the choice does not jump
// between ties. An empty list gives null, which callers must test. The pointer leads into the
// caller's groups, not to a copy.
const AppGroup* largestBy(const std::vector<const AppGroup*>& list, auto key) {
    const AppGroup* best = nullptr;
    for (const AppGroup* g : list)
        if (!best || key(*g) > key(*best)) best = g;
    return best;
}

const AppGroup* busiest(const HealthRuleInputs& in) {
    return largestBy(in.apps, [](const AppGroup& g) { return g.cpuPercent; });
}
const AppGroup* largest(const HealthRuleInputs& in) {
    return largestBy(in.apps, [](const AppGroup& g) { return g.memoryBytes; });
}
// Looks through all groups, the system group included, while the two helpers above see only the
// filtered apps. The holder named under memory pressure can therefore be the system itself.
const AppGroup* topMemoryHolder(const HealthRuleInputs& in) {
    const AppGroup* best = nullptr;
    for (const AppGroup& g : in.groups)
        if (!best || g.memoryBytes > best->memoryBytes) best = &g;
    return best;
}

// Both values are percentages, not fractions, so callers multiply a 0–1 ratio by 100 first. A
// missing median is printed as 0.
std::string baselineSubtitle(double nowPercent, std::optional<double> median) {
    return fmt::format("Now {} · usual median {}", Percent::textFromPercent(nowPercent, Percent::Rule::rounded),
                       Percent::textFromPercent(median.value_or(0), Percent::Rule::rounded));
}

}  // namespace

const char* rawValue(QeshIssueSeverity severity) {
    switch (severity) {
        case QeshIssueSeverity::critical: return "Critical";
        case QeshIssueSeverity::warning: return "Warning";
        case QeshIssueSeverity::notice: return "Notice";
        case QeshIssueSeverity::optimal: return "Optimal";
    }
    // Reached only by a value outside the enumeration, for example one made by a cast.
    return "Notice";
}

// Compares against rawValue's own strings, so the two directions cannot drift apart when a text
// changes. A new severity must be added to this list as well, or its text will not be recognized.
std::optional<QeshIssueSeverity> issueSeverityFromRawValue(std::string_view raw) {
    for (auto s : {QeshIssueSeverity::critical, QeshIssueSeverity::warning, QeshIssueSeverity::notice,
                   QeshIssueSeverity::optimal})
        if (raw == rawValue(s)) return s;
    return std::nullopt;
}

// The distant date makes this placeholder older than a report built from a real reading.
QeshHealthReport QeshHealthReport::empty() {
    return {"Collecting readings…", "Waiting for the first complete system reading.", QeshIssueSeverity::notice, {},
            Date::distantPast()};
}

// Keeps references and pointers to the arguments and owns none of that data. The arguments must
// outlive this object, and the groups vector must not be resized meanwhile, or the pointers in
// apps would dangle.
HealthRuleInputs::HealthRuleInputs(const SystemMetrics& m, const std::vector<AppGroup>& g, const AppTrendSnapshot& t,
                                   const std::vector<ListeningPortInfo>& p, const OlvaneBaselineState& b, Date n,
                                   ReportNames form)
    : metrics(m), groups(g), trends(t), ports(p), baseline(b), now(n), names(form) {
    apps.reserve(groups.size());
    for (const AppGroup& group : groups)
        if (!group.isSystem()) apps.push_back(&group);
}

std::string HealthRuleInputs::name(std::string_view outside) const {
    return names == ReportNames::isolated ? isolatedForDisplay(outside) : sanitizeForDisplay(outside);
}

namespace HealthRules {

// Adds at most one finding. Elevated pressure returns before the swap test, because its text
// already states the swap in use.
void memoryPressureOrSwap(const HealthRuleInputs& in, std::vector<QeshIssue>& out) {
    const MemoryMetrics& m = in.metrics.memory;
    if (m.pressure == MemoryPressureLevel::warning || m.pressure == MemoryPressureLevel::critical) {
        const bool critical = m.pressure == MemoryPressureLevel::critical;
        QeshIssue issue;
        issue.id = "memory-pressure";
        issue.title = critical ? "Memory pressure is critical" : "Memory pressure is elevated";
        issue.subtitle = Formatters::formatBytes(m.used) + " used of " + Formatters::formatBytes(m.total) + ", " +
                         Formatters::formatBytes(m.swapUsed) + " in swap";
        issue.detail = platformText(
            "macOS is compressing memory and swapping to disk to make room. Apps may pause while memory is moved.");
        issue.severity = critical ? QeshIssueSeverity::critical : QeshIssueSeverity::warning;
        // Without groups the finding is still reported, just with no app named.
        if (const AppGroup* top = topMemoryHolder(in)) {
            issue.involved = in.name(top->name) + " holds the most memory: " + Formatters::formatBytes(top->memoryBytes);
            issue.appID = top->id;
            // Here the third argument is given as 0.1, while the memory growth rule leaves it at
            // its default.
            const auto growth = in.trends.memoryGrowth(top->id, kMemoryGrowthWindow, 0.1);
            // Growth is mentioned only when a trend exists and is large enough; the finding itself
            // does not depend on it.
            if (growth && growth->delta() >= kPressureGrowthMore) issue.change = growthText(*growth);
        }
        issue.evidence = {std::string("Kernel pressure level: ") + rawValue(m.pressure),
                          "Compressed: " + Formatters::formatBytes(m.compressed),
                          "Pressure " + std::to_string(m.pressurePercent) + "%"};
        issue.inspectTab = HeltorTab::memory;
        out.push_back(std::move(issue));
        return;
    }
    // Uses the absolute amount, not the share of total swap: 3 GiB qualifies whether the swap area
    // holds 4 or 64.
    if (m.swapUsed > kSwapNotice) {
        QeshIssue issue;
        issue.id = "memory-swap";
        issue.title = "Swap is in use while pressure is normal";
        issue.subtitle = Formatters::formatBytes(m.swapUsed) + " on disk";
        issue.detail =
            "Swap left over from an earlier memory peak is common and not a problem by itself while pressure stays "
            "normal.";
        issue.severity = QeshIssueSeverity::notice;
        issue.evidence = {"Pressure: normal", "Swap: " + Formatters::formatBytes(m.swapUsed) + " of " +
                                                  Formatters::formatBytes(m.swapTotal)};
        issue.inspectTab = HeltorTab::memory;
        out.push_back(std::move(issue));
    }
}

void thermalState(const HealthRuleInputs& in, std::vector<QeshIssue>& out) {
    const ThermalMetrics& t = in.metrics.thermal;
    if (!(t.level >= 0.75)) return;  // NaN never qualifies
    // A temperature that is not a number is written nowhere, as if absent.
    auto present = [](const std::optional<double>& v) { return v && !std::isnan(*v); };
    QeshIssue issue;
    issue.id = "thermal-state";
    // Lowercased through QString, which handles letters beyond ASCII, because the label now stands
    // in the middle of a sentence.
    issue.title =
        platformText("macOS reports a ") + QString::fromStdString(t.stateLabel).toLower().toStdString() + " thermal state";
    // The figure is cut, not rounded, so 71.9 appears as 71. Without a usable CPU temperature the
    // state label takes its place.
    issue.subtitle = present(t.cpuTemperature) ? "CPU " + whole(*t.cpuTemperature) + " °C" : t.stateLabel;
    issue.detail = platformText("macOS may be reducing performance to control heat.");
    // A level from 0.75 up to but not including 1.0 is a warning; 1.0 and above is critical.
    issue.severity = t.level >= 1.0 ? QeshIssueSeverity::critical : QeshIssueSeverity::warning;
    if (const AppGroup* app = busiest(in)) {
        issue.involved = in.name(app->name) + " is the busiest app at " + Display::cpu(app->cpuPercent);
        issue.appID = app->id;
    }
    // Sensors are optional, so the evidence list may stay empty.
    if (t.fanRPM) issue.evidence.push_back("Fan " + std::to_string(*t.fanRPM) + " rpm");
    if (present(t.hottestTemperature))
        issue.evidence.push_back("Hottest sensor " + whole(*t.hottestTemperature) + " °C");
    issue.inspectTab = HeltorTab::cpu;
    out.push_back(std::move(issue));
}

void sustainedCPU(const HealthRuleInputs& in, std::vector<QeshIssue>& out) {
    const Date from = in.now.addingSeconds(-kCPUWindow);
    for (const AppGroup* app : in.apps) {
        // Written as a negated "at least", so a CPU value that is not a number is skipped too.
        if (!(app->cpuPercent >= kBusyApp)) continue;
        // Samples are oldest first: the recent ones are a tail.
        const auto samples = in.trends.trend(app->id);
        // Binary search for the first sample inside the window. It relies on the samples being
        // ordered by time; a sample exactly at the window's start is included.
        const auto first = std::partition_point(samples.begin(), samples.end(),
                                                [&](const AppTrendSample& s) { return s.timestamp < from; });
        double sum = 0;
        std::size_t recent = 0;
        for (auto it = first; it != samples.end(); ++it, ++recent) sum += it->cpuPercent;
        // With no recent samples the current value stands in for the average, which also avoids a
        // division by zero.
        const double average = recent == 0 ? app->cpuPercent : sum / static_cast<double>(recent);
        // Recent samples of 20, 30 and 85 average 45, so an app at 85 percent now is skipped; with
        // 60 and 85 the average is 72.5 and it is reported.
        if (average < kBusyAverage) continue;
        QeshIssue issue;
        issue.id = "cpu-" + app->id;
        issue.title = in.name(app->name) + " is using a lot of CPU";
        // One sample or none is no period of time, so the wording claims "the last few minutes"
        // only from two samples on.
        issue.subtitle = Display::cpu(app->cpuPercent) + " now, " + Display::cpu(average) + " average over " +
                         (recent >= 2 ? "the last few minutes" : "this sample");
        issue.detail =
            "Sustained CPU use is expected during builds, exports and video calls. If nothing should be running, "
            "inspect its processes.";
        issue.severity = QeshIssueSeverity::notice;
        issue.involved = in.name(app->name) + ", " + processes(app->processCount);
        issue.appID = app->id;
        // Takes the first three processes in the order the group holds them; nothing is sorted
        // here.
        for (std::size_t i = 0; i < app->processes.size() && i < 3; ++i) {
            const ProcessUsageItem& p = app->processes[i];
            issue.evidence.push_back(in.name(p.name) + " (" + std::to_string(p.id) + ") " + Display::cpu(p.cpuPercent));
        }
        issue.inspectTab = HeltorTab::cpu;
        out.push_back(std::move(issue));
    }
}

void memoryGrowth(const HealthRuleInputs& in, std::vector<QeshIssue>& out) {
    for (const AppGroup* app : in.apps) {
        const auto g = in.trends.memoryGrowth(app->id, kMemoryGrowthWindow);
        // Growth from 1 GiB to 1.5 GiB is exactly the required 536,870,912 bytes and passes when
        // at least 60 percent of it is steady. The negated test also turns away a steadiness that
        // is not a number.
        if (!g || g->delta() < kAppGrowth || !(g->steadiness >= kSteadyShare)) continue;
        QeshIssue issue;
        issue.id = "growth-" + app->id;
        issue.title = in.name(app->name) + " keeps growing in memory";
        issue.subtitle = Formatters::formatBytes(g->from) + " → " + Formatters::formatBytes(g->to);
        issue.detail =
            "Steady growth can come from caches, open documents or tabs, as well as from leaks. Vexlor cannot tell "
            "these apart from outside the app.";
        issue.severity = QeshIssueSeverity::notice;
        issue.involved = in.name(app->name);
        issue.appID = app->id;
        issue.change = growthText(*g);
        // The share is a fraction here, so it goes through Percent::text rather than the
        // percent-valued variant used for baselines.
        issue.evidence = {Percent::text(g->steadiness) + " of readings rose or held", processes(app->processCount)};
        issue.inspectTab = HeltorTab::memory;
        out.push_back(std::move(issue));
    }
}

void lowDiskSpace(const HealthRuleInputs& in, std::vector<QeshIssue>& out) {
    const DiskMetrics& d = in.metrics.disk;
    // A total of 0 means there is no disk reading; without this test its free space of 0 would
    // look like a full disk.
    if (d.totalSpace == 0 || d.freeSpace >= kDiskLow) return;
    QeshIssue issue;
    issue.id = "disk-low";
    issue.title = "The startup disk is nearly full";
    issue.subtitle = Formatters::formatStorage(d.freeSpace) + " available";
    issue.detail = platformText("macOS needs free space for swap, updates and caches.");
    // With 12 GiB free this is a warning, with 4 GiB critical; exactly 5 GiB is still a warning.
    issue.severity = d.freeSpace < kDiskCritical ? QeshIssueSeverity::critical : QeshIssueSeverity::warning;
    issue.evidence = {Percent::text(d.usageRatio()) + " of " + Formatters::formatStorage(d.totalSpace) + " used"};
    issue.inspectTab = HeltorTab::disk;
    out.push_back(std::move(issue));
}

void translatedApps(const HealthRuleInputs& in, std::vector<QeshIssue>& out) {
    // The process scan marks x86_64 only for code a translator runs on an aarch64 host.
    for (const AppGroup* app : in.apps) {
        if (app->architecture != ProcessArchitecture::x86_64) continue;
        QeshIssue issue;
        issue.id = "rosetta-" + app->id;
        // Only the fixed words go through platformText; the app's name is joined on outside it and
        // stays as quoted.
        issue.title = in.name(app->name) + platformText(" runs through Rosetta");
        issue.subtitle = platformText("Intel code translated for Apple silicon");
        issue.detail = platformText("A native Apple silicon version, if one exists, avoids translation overhead.");
        issue.severity = QeshIssueSeverity::notice;
        issue.involved = in.name(app->name);
        issue.appID = app->id;
        issue.inspectTab = HeltorTab::cpu;
        out.push_back(std::move(issue));
    }
}

void sharedDevPorts(const HealthRuleInputs& in, std::vector<QeshIssue>& out) {
    // Grouping by port gives one finding per port number instead of one per listener, in ascending
    // port order. The pointers lead into the input's port list, which stays unchanged during the
    // rule.
    std::map<int64_t, std::vector<const ListeningPortInfo*>> byPort;
    for (const ListeningPortInfo& p : in.ports)
        if (p.status == ListeningPortInfo::PortStatus::conflict && p.isDevServer) byPort[p.port].push_back(&p);
    for (const auto& [port, listeners] : byPort) {
        QeshIssue issue;
        issue.id = "port-" + std::to_string(port);
        issue.title = "Port " + std::to_string(port) + " has more than one listener";
        for (const ListeningPortInfo* l : listeners) {
            if (!issue.subtitle.empty()) issue.subtitle += ", ";
            issue.subtitle += in.name(l->command) + " (" + std::to_string(l->pid) + ") on " + l->address;
            // The first listener with a project name decides; later ones do not replace it.
            if (!issue.involved && l->projectName) issue.involved = in.name(*l->projectName);
            issue.evidence.push_back("PID " + std::to_string(l->pid) + " · " + in.name(l->command) + " · " + l->address);
        }
        issue.detail =
            "Two servers on one port number usually means an old dev server is still running. Requests may reach "
            "either one depending on the address used.";
        issue.severity = QeshIssueSeverity::warning;
        issue.inspectTab = HeltorTab::developer;
        issue.port = port;
        out.push_back(std::move(issue));
    }
}

void cpuAboveBaseline(const HealthRuleInputs& in, std::vector<QeshIssue>& out) {
    // The comparison itself was made when the baseline state was produced. This rule only reports
    // its flag, and only once the baseline says it is ready.
    if (!in.baseline.isReady() || !in.baseline.cpuAboveBaseline) return;
    QeshIssue issue;
    issue.id = "baseline-cpu";
    issue.title = platformText("CPU is above this Mac’s usual range");
    // The total is a fraction and the median a percentage: 0.42 times 100 gives 42, on the same
    // scale as the median.
    issue.subtitle = baselineSubtitle(in.metrics.cpu.totalUsage * 100, in.baseline.cpuMedianPercent);
    issue.detail = "Compared with " + std::to_string(in.baseline.sampleCount) +
                   platformText(" readings Vexlor has learned on this Mac.");
    issue.severity = QeshIssueSeverity::notice;
    // Names the app busiest in this reading, which may not be what raised the CPU; the text says
    // so.
    if (const AppGroup* app = busiest(in)) {
        issue.involved = in.name(app->name) + " was busiest at the same time. That is timing, not proof of cause.";
        issue.appID = app->id;
    }
    issue.inspectTab = HeltorTab::cpu;
    out.push_back(std::move(issue));
}

void memoryAboveBaseline(const HealthRuleInputs& in, std::vector<QeshIssue>& out) {
    if (!in.baseline.isReady() || !in.baseline.memoryAboveBaseline) return;
    QeshIssue issue;
    issue.id = "baseline-memory";
    issue.title = platformText("Memory use is above this Mac’s usual range");
    // As with CPU, the ratio is scaled to a percentage before it is set beside the median.
    issue.subtitle = baselineSubtitle(in.metrics.memory.usageRatio() * 100, in.baseline.memoryMedianPercent);
    issue.detail = "Compared with " + std::to_string(in.baseline.sampleCount) +
                   platformText(" readings Vexlor has learned on this Mac.");
    issue.severity = QeshIssueSeverity::notice;
    // Chosen from the apps without the system group, so it can differ from the holder the pressure
    // rule names.
    if (const AppGroup* app = largest(in)) {
        issue.involved = in.name(app->name) + " has the largest footprint. That is context, not proof of cause.";
        issue.appID = app->id;
    }
    issue.inspectTab = HeltorTab::memory;
    out.push_back(std::move(issue));
}

}  // namespace HealthRules

void sortHealthIssues(std::vector<QeshIssue>& issues) {
    // Keys once per finding: canonical composition, then the scalar values.
    std::vector<std::pair<std::u32string, std::size_t>> keys;
    // Keys are built before sorting because normalizing inside the comparison would repeat the
    // work for each pair compared.
    keys.reserve(issues.size());
    for (std::size_t i = 0; i < issues.size(); ++i) {
        // Composition makes an "é" typed as one character equal to an "e" followed by a combining
        // accent. UCS-4 is needed for scalar order: in UTF-16, U+1F600 starts with the unit D83D
        // and would sort before U+FF21, although its value is higher.
        const QList<uint> scalars =
            QString::fromStdString(issues[i].title).normalized(QString::NormalizationForm_C).toUcs4();
        std::u32string key;
        key.reserve(static_cast<std::size_t>(scalars.size()));
        // A cleaned name holds no isolate of its own: every one in a title is a mark around a name.
        for (const uint c : scalars)
            if (c != kFirstStrongIsolate && c != kPopDirectionalIsolate) key.push_back(c);
        keys.emplace_back(std::move(key), i);
    }
    std::vector<std::size_t> order(issues.size());
    // Positions are sorted instead of the findings, so keys and findings keep matching indexes
    // during the sort.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Relies on the enumeration's declaration order; reordering its values would reorder the
        // report.
        if (issues[a].severity != issues[b].severity) return issues[a].severity < issues[b].severity;
        return keys[a].first < keys[b].first;
    });
    std::vector<QeshIssue> sorted;
    sorted.reserve(issues.size());
    // Each index occurs exactly once in the order, so no finding is read after it was moved out.
    for (std::size_t i : order) sorted.push_back(std::move(issues[i]));
    issues = std::move(sorted);
}

QeshHealthReport buildHealthReport(const SystemMetrics& metrics, const std::vector<AppGroup>& groups,
                                   const AppTrendSnapshot& trends, const std::vector<ListeningPortInfo>& ports,
                                   const OlvaneBaselineState& baseline, Date now, ReportNames names) {
    const HealthRuleInputs in(metrics, groups, trends, ports, baseline, now, names);
    // Zero cores or zero memory marks a reading that is not filled in yet. The rules still run,
    // and what they find stays in the report; only the headline changes.
    const bool complete = metrics.cpu.totalCores > 0 && metrics.memory.total != 0;

    std::vector<QeshIssue> issues;
    // Three rules can add one finding per app, and the 8 covers the single findings plus a few
    // ports. This is only a capacity, so more ports are no problem.
    issues.reserve(8 + 3 * in.apps.size());
    HealthRules::memoryPressureOrSwap(in, issues);
    HealthRules::thermalState(in, issues);
    HealthRules::sustainedCPU(in, issues);
    HealthRules::memoryGrowth(in, issues);
    HealthRules::lowDiskSpace(in, issues);
    HealthRules::translatedApps(in, issues);
    HealthRules::sharedDevPorts(in, issues);
    HealthRules::cpuAboveBaseline(in, issues);
    HealthRules::memoryAboveBaseline(in, issues);
    // Findings with equal severity and title keep the order in which the rules above added them.
    sortHealthIssues(issues);

    QeshHealthReport report;
    // Reads the list by reference, so it must be used before the list is moved into the report.
    auto any = [&](QeshIssueSeverity s) {
        return std::any_of(issues.begin(), issues.end(), [&](const QeshIssue& i) { return i.severity == s; });
    };
    // The tests run in order of precedence. An incomplete reading comes first, so missing data
    // cannot produce "No findings"; after that the most severe finding decides.
    if (!complete) {
        report.statusTitle = "Collecting readings…";
        report.statusDescription = platformText("Vexlor needs a complete reading before it can summarize this Mac.");
        report.statusSeverity = QeshIssueSeverity::notice;
    } else if (issues.empty()) {
        report.statusTitle = "No findings";
        report.statusDescription =
            "Nothing in the current readings is outside normal limits. This is a snapshot, not a hardware test.";
        report.statusSeverity = QeshIssueSeverity::optimal;
    } else if (any(QeshIssueSeverity::critical)) {
        report.statusTitle = "Something needs attention now";
        report.statusDescription = "A critical condition was measured. The evidence is below.";
        report.statusSeverity = QeshIssueSeverity::critical;
    } else if (any(QeshIssueSeverity::warning)) {
        report.statusTitle = "Worth reviewing";
        report.statusDescription = "One or more readings are outside normal limits.";
        report.statusSeverity = QeshIssueSeverity::warning;
    } else {
        // Only notices are left at this point, since no rule creates a finding marked optimal.
        report.statusTitle = "Nothing urgent";
        report.statusDescription =
            platformText("There are observations below, none of which means the Mac is unhealthy by itself.");
        report.statusSeverity = QeshIssueSeverity::notice;
    }
    // Moved last, because the headline tests above still need the list.
    report.issues = std::move(issues);
    report.generatedAt = now;
    return report;
}

}  // namespace heltor
