/*
 * Builds the whole content of the app inspector from one set of inputs. presentAppInspector fills
 * the header and the texts for a gone app first, and returns there when no group is running.
 * Otherwise it goes on to the figures, the trend, the process list with the selected process's
 * details, and the actions. The small text helpers give the same wording to figures wherever they
 * appear, with a dash for a CPU figure that is not finite.
 */
#include "Heltor/Views/Presenters/InspectorPresenter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Services/Collectors/SystemInfoMonitor.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {

// 52,428,800 bytes. Growth must exceed this to be mentioned; exactly this much is not enough.
constexpr uint64_t kGrowthThreshold = 50ull * 1'048'576;

// A start time that is not finite is treated like a missing one before the text is made.
QString uptimeText(std::optional<Date> since, Date now) {
    if (since && !std::isfinite(since->secondsSinceReferenceDate)) since.reset();
    return qtext(Display::uptime(since, now));
}

}  // namespace

QString inspectorCPUText(double percent) { return std::isfinite(percent) ? qtext(Display::cpu(percent)) : kDash; }

QString inspectorBytesText(uint64_t bytes) { return qtext(Formatters::formatBytes(bytes)); }

// The account is looked up on the first call and the name kept for the life of the program, so the
// returned reference stays valid and later calls cost no lookup.
const std::string& currentLoginName() {
    static const std::string name = [] {
        const auto account = SystemInfoSources::live().userAccount();
        return account ? account->loginName : std::string();
    }();
    return name;
}

InspectorContent presentAppInspector(const InspectorInputs& in) {
    InspectorContent c;
    const std::optional<AppGroup>& group = in.group;
    c.isRunning = group.has_value();

    // Header.
    if (group) {
        c.title = qtext(group->name);
        switch (group->kind) {
            case AppGroupKind::app: c.subtitle = group->bundleId ? qtext(*group->bundleId) : QStringLiteral("App"); break;
            case AppGroupKind::system: c.subtitle = QStringLiteral("System processes Vexlor can read"); break;
            case AppGroupKind::process: c.subtitle = QStringLiteral("Process without an owning app"); break;
        }
    } else {
        c.title = in.lastKnownName ? qtext(*in.lastKnownName) : QStringLiteral("App");
        c.subtitle = QStringLiteral("Not running");
    }
    // Filled for a running app as well, since this comes before the early return.
    c.goneTitle = (in.lastKnownName ? qtext(*in.lastKnownName) : QStringLiteral("This app")) +
                  QStringLiteral(" is no longer running");
    c.goneMessage = QStringLiteral(
        "It exited after it was selected. Its last readings stay in History for the minutes it was recorded.");
    // Everything below reads the group, so code that must also work for a gone app belongs above
    // this line. For such an app the figures, lists and actions keep their defaults.
    if (!group) return c;

    // Figures. Before the first reading both totals count as 1, so nothing divides by zero.
    const uint64_t memoryTotal = std::max<uint64_t>(in.memoryTotal, 1);
    const int64_t cores = std::max<int64_t>(in.totalCores, 1);
    const NumberAndUnit memory = Display::bytes(group->memoryBytes);
    const double memoryFraction = static_cast<double>(group->memoryBytes) / static_cast<double>(memoryTotal);
    c.memory = makeTile("Memory", "memorychip", Tints::tint(HeltorTab::memory), qtext(memory.number), qtext(memory.unit),
                        qtext(Percent::text(memoryFraction)) + QStringLiteral(" of ") + inspectorBytesText(memoryTotal), memoryFraction);
    // Starts as the tile for an unusable figure, a dash with the meter at 0; the block below
    // overwrites it when the figure is finite.
    c.cpu = makeTile("CPU", "cpu", Tints::tint(HeltorTab::cpu), kDash, std::nullopt,
                     kDash + QStringLiteral(" of %1 cores").arg(cores), 0.0);
    if (std::isfinite(group->cpuPercent)) {
        // The percent sign is removed here because the tile carries it separately as its unit.
        c.cpu.value = qtext(Display::cpu(group->cpuPercent)).remove(u'%');
        c.cpu.unit = QStringLiteral("%");
        // The figure is in percent of one core: 250 on 8 cores reads "2.5 of 8 cores" and sets the
        // meter to 250 / 800 = 0.3125.
        c.cpu.caption = QString::number(group->cpuPercent / 100, 'f', 1) + QStringLiteral(" of %1 cores").arg(cores);
        c.cpu.meter = group->cpuPercent / (static_cast<double>(cores) * 100);
    }
    // A missing figure and one that is not finite both end as the dash, so the formatters passed
    // in see finite numbers only.
    const auto optionalFigure = [](const std::optional<double>& v, auto format) {
        return v && std::isfinite(*v) ? format(*v) : kDash;
    };
    // Disk and network each add two rates with a saturating sum, so huge values cannot wrap round
    // to small ones. Network needs a download rate to show a figure; a missing upload rate then
    // counts as 0.
    c.minis = {{
        {QStringLiteral("Energy"), HeltorTab::battery,
         optionalFigure(group->powerMilliwatts, [](double mw) { return qtext(Display::power(mw)); })},
        {QStringLiteral("GPU"), HeltorTab::gpu, optionalFigure(group->gpuPercent, inspectorCPUText)},
        {QStringLiteral("Disk"), HeltorTab::disk,
         qtext(Formatters::formatBytesPerSec(saturatingAdd(group->readBytesPerSec, group->writeBytesPerSec)))},
        {QStringLiteral("Network"), HeltorTab::network,
         group->networkDownloadBytesPerSec
             ? qtext(Formatters::formatBytesPerSec(saturatingAdd(*group->networkDownloadBytesPerSec,
                                                             group->networkUploadBytesPerSec.value_or(0))))
             : kDash},
    }};

    // Trend: one pass for the extremes and the mean.
    uint64_t lowMemory = std::numeric_limits<uint64_t>::max();
    uint64_t highMemory = 0;
    double cpuSum = 0;
    // Starts below every finite figure so that the first one replaces it. It is shown only when
    // `cpuCount` is above 0, so the infinity never reaches the text.
    double cpuHigh = -std::numeric_limits<double>::infinity();
    size_t cpuCount = 0;
    c.memoryPoints.reserve(in.trend.size());
    c.cpuPoints.reserve(in.trend.size());
    for (const AppTrendSample& s : in.trend) {
        lowMemory = std::min(lowMemory, s.memoryBytes);
        highMemory = std::max(highMemory, s.memoryBytes);
        c.memoryPoints.push_back({s.timestamp, static_cast<double>(s.memoryBytes)});
        // A sample whose CPU figure is not finite still counts for memory, so the CPU chart can
        // have fewer points than the memory chart. Figures of 10, not a number and 30 average to
        // 40 / 2 = 20.
        if (std::isfinite(s.cpuPercent)) {
            cpuSum += s.cpuPercent;
            cpuHigh = std::max(cpuHigh, s.cpuPercent);
            ++cpuCount;
            c.cpuPoints.push_back({s.timestamp, s.cpuPercent});
        }
    }
    c.memoryCeiling = ChartMath::niceBytesCeiling(static_cast<double>(in.trend.empty() ? 0 : highMemory));
    // Two samples make a range, but neither may have a usable CPU figure, hence the separate check
    // of `cpuCount` before dividing.
    if (in.trend.size() >= 2) {
        c.memoryRange = QStringLiteral("Lowest ") + inspectorBytesText(lowMemory) + QStringLiteral(" · Peak ") + inspectorBytesText(highMemory);
        c.cpuRange = cpuCount == 0 ? QStringLiteral("Average — · Peak —")
                                   : QStringLiteral("Average ") + inspectorCPUText(cpuSum / static_cast<double>(cpuCount)) +
                                         QStringLiteral(" · Peak ") + inspectorCPUText(cpuHigh);
    }
    // The comparison is signed, so a shrinking app's negative delta fails it. The cast to unsigned
    // below relies on that.
    if (const auto growth = AppTrendStore::memoryGrowth(in.trend, 3600, 0.1);
        growth && growth->delta() > static_cast<int64_t>(kGrowthThreshold)) {
        c.growth = QStringLiteral("Up ") + inspectorBytesText(static_cast<uint64_t>(growth->delta())) + QStringLiteral(" since ") +
                   qtext(Formatters::timeWithoutSeconds(growth->since));
    }
    c.trendFooter = in.trend.empty() ? QStringLiteral("No samples yet.")
                                     : QStringLiteral("Sampled every few seconds since ") +
                                           qtext(Formatters::timeWithoutSeconds(in.trend.front().timestamp)) +
                                           QStringLiteral("; kept for two hours.");

    // Processes.
    c.processHeading = group->processCount == 1 ? QStringLiteral("1 Process")
                                                : QStringLiteral("%1 Processes").arg(static_cast<qlonglong>(group->processCount));
    // Rows follow the order of the group's own list, cut at the limit.
    const size_t shown = std::min<size_t>(group->processes.size(), kInspectorProcessRows);
    c.processRows.reserve(shown);
    for (size_t i = 0; i < shown; ++i) {
        const ProcessUsageItem& p = group->processes[i];
        InspectorProcessRow row;
        row.pid = p.id;
        row.name = qtext(p.name);
        row.pidText = QString::number(p.id);
        row.cpu = inspectorCPUText(p.cpuPercent);
        row.memory = inspectorBytesText(p.memoryBytes);
        // The name leads a sentence a screen reader speaks: isolated, so it cannot turn the figures.
        row.accessibleName = PlainText::isolated(p.name) + QStringLiteral(", process ID ") + row.pidText +
                             QStringLiteral(", CPU ") + row.cpu + QStringLiteral(", memory ") + row.memory;
        // With nothing selected the optional is empty and equals no process ID, so no row is
        // marked.
        row.selected = in.selectedPID == p.id;
        c.processRows.push_back(std::move(row));
    }
    // The remainder comes from the group's count, not from the rows built: a count of 45 gives
    // "and 5 more".
    if (group->processCount > kInspectorProcessRows) {
        c.moreProcesses = QStringLiteral("and %1 more, shown in the table")
                              .arg(static_cast<qlonglong>(group->processCount - kInspectorProcessRows));
    }
    if (in.selectedPID) {
        // The whole list, not only the rows shown: the card follows its process wherever it ranks.
        const auto it = std::find_if(group->processes.begin(), group->processes.end(),
                                     [&](const ProcessUsageItem& p) { return p.id == *in.selectedPID; });
        // A selected process that is no longer in the group leaves the detail empty.
        if (it != group->processes.end()) {
            InspectorProcessDetail d;
            // Copied, so the detail does not depend on the inputs after the return.
            d.process = *it;
            d.name = qtext(it->name);
            // Ownership decides two things: whether the user row shows the login name or the
            // numeric uid, and whether a stop is offered.
            const bool mine = it->isOwnedByCurrentUser();
            d.rows = {
                {QStringLiteral("PID"), QString::number(it->id)},
                {QStringLiteral("Parent PID"), QString::number(it->ppid)},
                {QStringLiteral("User"), mine ? qtext(in.loginName) : QStringLiteral("uid %1").arg(it->uid)},
                {QStringLiteral("Running for"), uptimeText(it->startTime, in.now)},
                {QStringLiteral("Architecture"), qtext(badgeLabel(*it))},
            };
            if (it->path) d.path = qtext(*it->path);
            d.offersStop = mine;
            c.detail = std::move(d);
        }
    }

    // Actions.
    if (group->bundlePath) c.bundlePath = qtext(*group->bundlePath);
    // Being able to quit takes precedence over the kind of group. A group that is neither
    // quittable nor of the system kind keeps the default of no offer.
    if (in.canQuit) {
        c.quitOffer = InspectorQuitOffer::quit;
        c.quitLabel = QStringLiteral("Quit ") + PlainText::isolated(group->name) + QStringLiteral("…");
    } else if (group->kind == AppGroupKind::system) {
        c.quitOffer = InspectorQuitOffer::systemNote;
        c.systemNote = platformText(QStringLiteral("macOS processes are shown for context. Vexlor does not offer to stop them."));
    }
    // Without a finite start time the line is left out altogether, unlike the "Running for" row of
    // a process, which is present either way.
    if (const auto started = group->startedAt(); started && std::isfinite(started->secondsSinceReferenceDate)) {
        c.runningFor = QStringLiteral("Running for ") + uptimeText(started, in.now);
    }
    return c;
}

}  // namespace heltor
