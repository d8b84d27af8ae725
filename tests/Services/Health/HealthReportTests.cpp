/*
 * Exercises the rules that turn system readings into health findings, and the report that sorts
 * them and picks a headline. A fixture starts from a complete reading that yields no findings;
 * each test then changes the metrics, app groups, memory and CPU trends, ports or baseline it
 * needs. Rule tests run one rule alone, while report tests build the whole report from the same
 * inputs. Everything is reckoned from one fixed instant, so time windows and ages give the same
 * result on each run. Many cases sit one unit either side of a limit.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <algorithm>
#include <tuple>

#include "Heltor/Services/Health/HealthReport.h"
#include "Shared/Formatters.h"
#include "Shared/TextSanitizer.h"
#include "support/AppGroups.h"

namespace heltor {
namespace {

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;
const Date kNow = Date::fromUnix(1'700'000'000);

// Each value stays clear of the limits: CPU 25%, memory and disk half used, pressure nominal. The
// core count and memory total must be non-zero, or the report counts the reading as incomplete.
SystemMetrics completeReading() {
    SystemMetrics m;
    m.cpu.totalUsage = 0.25;
    m.cpu.totalCores = 8;
    m.memory.total = 16 * kGiB;
    m.memory.used = 8 * kGiB;
    m.memory.pressure = MemoryPressureLevel::nominal;
    m.disk.totalSpace = 1000 * kGiB;
    m.disk.usedSpace = 500 * kGiB;
    m.disk.freeSpace = 500 * kGiB;
    m.thermal.level = 0;
    return m;
}

// The id doubles as the display name, so expected titles can be written from the id. Tests that
// need the two to differ call testing::app directly.
AppGroup app(const std::string& id, double cpu = 0, uint64_t memory = 0, int64_t processCount = 1,
             AppGroupKind kind = AppGroupKind::app) {
    return testing::app(id, id, cpu, memory, processCount, kind);
}

// Inputs for the rules, kept as public fields so a test can change one between two runs. Trend
// samples add up in the store, so a case that needs a clean history builds a new Fixture.
struct Fixture {
    SystemMetrics metrics = completeReading();
    std::vector<AppGroup> groups;
    AppTrendStore trends;
    std::vector<ListeningPortInfo> ports;
    OlvaneBaselineState baseline;

    std::vector<QeshIssue> run(void (*rule)(const HealthRuleInputs&, std::vector<QeshIssue>&)) const {
        std::vector<QeshIssue> out;
        // Building the inputs inside the call keeps whatever snapshot() returns alive until the
        // rule has finished.
        rule(HealthRuleInputs(metrics, groups, *trends.snapshot(), ports, baseline, kNow), out);
        return out;
    }
    QeshHealthReport report() const { return buildHealthReport(metrics, groups, *trends.snapshot(), ports, baseline, kNow); }
    // One trend sample per entry, `step` seconds apart, the last at `last`.
    void recordMemory(const std::string& id, const std::vector<uint64_t>& memory, double step, Date last = kNow) {
        for (std::size_t i = 0; i < memory.size(); ++i) {
            AppGroup g = app(id, 0, memory[i]);
            // Samples go in oldest first. Four values with a step of 200 land 600, 400, 200 and 0
            // seconds before the last.
            trends.record({g}, last.addingSeconds(-step * static_cast<double>(memory.size() - 1 - i)));
        }
    }
};

std::vector<std::string> ids(const std::vector<QeshIssue>& issues) {
    std::vector<std::string> out;
    for (const auto& i : issues) out.push_back(i.id);
    return out;
}

TEST(HealthSeverity, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(issueSeverityFromRawValue("Critical"), QeshIssueSeverity::critical);
    EXPECT_EQ(issueSeverityFromRawValue("Optimal"), QeshIssueSeverity::optimal);
    EXPECT_EQ(issueSeverityFromRawValue("critical"), std::nullopt);
    EXPECT_EQ(issueSeverityFromRawValue(""), std::nullopt);
    EXPECT_STREQ(rawValue(QeshIssueSeverity::warning), "Warning");
}

TEST(HealthReport, PlaceholderAndStatusHeadlines) {
    const auto placeholder = QeshHealthReport::empty();
    EXPECT_EQ(placeholder.statusTitle, "Collecting readings…");
    EXPECT_EQ(placeholder.statusSeverity, QeshIssueSeverity::notice);
    EXPECT_EQ(placeholder.generatedAt, Date::distantPast());

    Fixture f;
    auto r = f.report();
    EXPECT_EQ(r.statusTitle, "No findings");
    EXPECT_EQ(r.statusSeverity, QeshIssueSeverity::optimal);
    EXPECT_TRUE(r.issues.empty());
    EXPECT_EQ(r.generatedAt, kNow);

    // An incomplete reading still lists what the rules found.
    f.metrics.cpu.totalCores = 0;
    f.metrics.memory.swapUsed = 3 * kGiB;
    r = f.report();
    EXPECT_EQ(r.statusTitle, "Collecting readings…");
    EXPECT_EQ(r.statusDescription, "Vexlor needs a complete reading before it can summarize this computer.");
    EXPECT_EQ(r.statusSeverity, QeshIssueSeverity::notice);
    EXPECT_EQ(ids(r.issues), std::vector<std::string>{"memory-swap"});
    f.metrics.cpu.totalCores = 8;
    // The other half of the check: with the cores restored, a zero memory total is enough to hold
    // the summary back.
    f.metrics.memory.total = 0;
    EXPECT_EQ(f.report().statusTitle, "Collecting readings…");
}

TEST(HealthReport, SortsBySeverityThenTitleAndPicksStatus) {
    Fixture f;
    f.metrics.memory.swapUsed = 3 * kGiB;                       // notice "Swap is in use…"
    f.groups = {app("zed", 0, 0), app("Alpha", 0, 0)};
    f.groups[0].architecture = ProcessArchitecture::x86_64;     // notice "zed runs through an emulator"
    f.groups[1].architecture = ProcessArchitecture::x86_64;     // notice "Alpha runs through an emulator"
    f.metrics.disk.freeSpace = 10 * kGiB;                       // warning
    auto r = f.report();
    EXPECT_EQ(r.statusTitle, "Worth reviewing");
    EXPECT_EQ(r.statusSeverity, QeshIssueSeverity::warning);
    // Upper case sorts before lower case.
    EXPECT_EQ(ids(r.issues), (std::vector<std::string>{"disk-low", "rosetta-Alpha", "memory-swap", "rosetta-zed"}));

    // Two critical findings now tie on severity, so their titles decide: "Memory…" before "The
    // startup…". The headline follows the most severe finding.
    f.metrics.disk.freeSpace = 1 * kGiB;
    f.metrics.memory.pressure = MemoryPressureLevel::critical;
    r = f.report();
    EXPECT_EQ(r.statusTitle, "Something needs attention now");
    EXPECT_EQ(r.issues[0].title, "Memory pressure is critical");
    EXPECT_EQ(r.issues[1].title, "The startup disk is nearly full");

    f.metrics.disk.freeSpace = 500 * kGiB;
    f.metrics.memory.pressure = MemoryPressureLevel::nominal;
    r = f.report();
    EXPECT_EQ(r.statusTitle, "Nothing urgent");
    EXPECT_EQ(r.statusDescription, "There are observations below, none of which means the computer is unhealthy by itself.");
    EXPECT_EQ(r.statusSeverity, QeshIssueSeverity::notice);
    // Swap is still above its limit, so this is first by title and not because it is the only
    // finding left.
    const QeshIssue& translated = r.issues[0];
    EXPECT_EQ(translated.title, "Alpha runs through an emulator");
    EXPECT_EQ(translated.subtitle, "x86_64 code translated for this processor");
    EXPECT_EQ(translated.detail, "A native version, if one exists, avoids translation overhead.");
}

// The two titles are the same word, once with a single é and once with e plus a combining accent.
// They must compare as equal and keep their input order. Both orders are tried because a byte
// comparison would put the e-plus-accent form first each time and fail the first check.
TEST(HealthSort, CanonicalFormsTieAndKeepRuleOrder) {
    QeshIssue composed, decomposed;
    composed.id = "a";
    composed.title = "Caf\u00e9";
    decomposed.id = "b";
    decomposed.title = "Cafe\u0301";
    std::vector<QeshIssue> issues{composed, decomposed};
    sortHealthIssues(issues);
    EXPECT_EQ(ids(issues), (std::vector<std::string>{"a", "b"}));
    issues = {decomposed, composed};
    sortHealthIssues(issues);
    EXPECT_EQ(ids(issues), (std::vector<std::string>{"b", "a"}));
}

TEST(HealthRules, MemoryPressureOrSwap) {
    Fixture f;
    f.metrics.memory.pressure = MemoryPressureLevel::warning;
    f.metrics.memory.swapUsed = 6 * kGiB;
    f.metrics.memory.compressed = kGiB;
    f.metrics.memory.pressurePercent = 40;
    // The system group holds 3 GiB against Editor's 2 GiB, which shows that this rule, unlike the
    // thermal one, may name the system.
    f.groups = {app("Editor", 0, 2 * kGiB), testing::app("macOS", "System", 0, 3 * kGiB, 40, AppGroupKind::system)};
    auto out = f.run(HealthRules::memoryPressureOrSwap);
    // 6 GiB of swap would be a finding by itself, but elevated pressure replaces it: the rule
    // gives one finding, with the swap figure in its subtitle.
    ASSERT_EQ(ids(out), std::vector<std::string>{"memory-pressure"});
    EXPECT_EQ(out[0].title, "Memory pressure is elevated");
    EXPECT_EQ(out[0].severity, QeshIssueSeverity::warning);
    EXPECT_EQ(out[0].subtitle, "8 GB used of 16 GB, 6 GB in swap");
    EXPECT_EQ(out[0].detail,
              "The system is compressing memory and swapping to disk to make room. Apps may pause while memory is moved.");
    EXPECT_EQ(out[0].involved, "System holds the most memory: 3 GB");  // the system group counts here
    EXPECT_EQ(out[0].appID, "macOS");
    // No trend was recorded for the group, so there is no earlier reading to compare with.
    EXPECT_EQ(out[0].change, std::nullopt);
    EXPECT_EQ(out[0].evidence,
              (std::vector<std::string>{std::string("Kernel pressure level: ") + rawValue(MemoryPressureLevel::warning),
                                        "Compressed: 1 GB", "Pressure 40%"}));
    EXPECT_EQ(out[0].inspectTab, HeltorTab::memory);

    // Swap counts only above 2 GiB: exactly 2 GiB gives nothing, one byte more gives a finding. An
    // unavailable pressure level does not hold the swap finding back.
    struct Case {
        MemoryPressureLevel pressure;
        uint64_t swap;
        bool swapFinding;
    } cases[] = {
        {MemoryPressureLevel::nominal, 2 * kGiB, false},
        {MemoryPressureLevel::nominal, 2 * kGiB + 1, true},
        {MemoryPressureLevel::unavailable, 3 * kGiB, true},
    };
    for (const auto& c : cases) {
        f.metrics.memory.pressure = c.pressure;
        f.metrics.memory.swapUsed = c.swap;
        f.metrics.memory.swapTotal = 4 * kGiB;
        out = f.run(HealthRules::memoryPressureOrSwap);
        ASSERT_EQ(out.size(), c.swapFinding ? 1u : 0u) << c.swap;
        if (c.swapFinding) {
            EXPECT_EQ(out[0].id, "memory-swap");
            EXPECT_EQ(out[0].evidence[0], "Pressure: normal");
            EXPECT_EQ(out[0].evidence[1], "Swap: " + Formatters::formatBytes(c.swap) + " of 4 GB");
        }
    }
}

TEST(HealthRules, PressureChangeNeedsMoreThan100MiB) {
    // 104,857,600 is 100 × 1024 × 1024. Growth of exactly that much is left out, and one byte more
    // is reported.
    for (const auto& [grew, hasChange] : {std::pair{uint64_t{104'857'600}, false}, std::pair{uint64_t{104'857'601}, true}}) {
        Fixture f;
        f.metrics.memory.pressure = MemoryPressureLevel::critical;
        f.groups = {app("Editor", 0, 2 * kGiB)};
        f.recordMemory("Editor", {kGiB, kGiB, kGiB, kGiB + grew}, 200);
        const auto out = f.run(HealthRules::memoryPressureOrSwap);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].change.has_value(), hasChange) << grew;
        if (hasChange) {
            // Only the start is compared; the text after "since" is left open.
            EXPECT_TRUE(out[0].change->starts_with("Up " + Formatters::formatBytes(grew) + " since "));
        }
    }
}

TEST(HealthRules, ThermalState) {
    Fixture f;
    // The severity comes from the level and not from the label: "Hot" is a warning at 0.75 but
    // gives nothing when the level is NaN, which fails every ordered comparison.
    struct Case {
        double level;
        std::string label;
        std::optional<QeshIssueSeverity> severity;
    } cases[] = {{0.4, "Fair", std::nullopt},
                 {0.75, "Hot", QeshIssueSeverity::warning},
                 {1.0, "Critical", QeshIssueSeverity::critical},
                 {std::nan(""), "Hot", std::nullopt}};
    for (const auto& c : cases) {
        f.metrics.thermal.level = c.level;
        f.metrics.thermal.stateLabel = c.label;
        const auto out = f.run(HealthRules::thermalState);
        ASSERT_EQ(out.size(), c.severity ? 1u : 0u) << c.level;
        if (!c.severity) continue;
        EXPECT_EQ(out[0].severity, *c.severity);
        EXPECT_EQ(out[0].subtitle, c.label);  // no CPU temperature: the label itself
        EXPECT_TRUE(out[0].evidence.empty());
        EXPECT_EQ(out[0].involved, std::nullopt);  // no apps
    }
    f.metrics.thermal.level = 1.0;
    f.metrics.thermal.stateLabel = "Critical";
    EXPECT_EQ(f.run(HealthRules::thermalState).at(0).title, "The system reports a critical thermal state");
    EXPECT_EQ(f.run(HealthRules::thermalState).at(0).detail, "The system may be reducing performance to control heat.");

    f.metrics.thermal.level = 0.75;
    // Temperatures are cut, not rounded: 85.9 shows as 85 and 91.99 as 91. Once a CPU temperature
    // is present it replaces the label in the subtitle.
    f.metrics.thermal.cpuTemperature = 85.9;
    f.metrics.thermal.fanRPM = 3200;
    f.metrics.thermal.hottestTemperature = 91.99;
    f.groups = {testing::app("macOS", "System", 300, 0, 1, AppGroupKind::system), app("Build", 150), app("Late", 150)};
    const auto out = f.run(HealthRules::thermalState);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].subtitle, "CPU 85 °C");
    EXPECT_EQ(out[0].evidence, (std::vector<std::string>{"Fan 3200 rpm", "Hottest sensor 91 °C"}));
    EXPECT_EQ(out[0].involved, "Build is the busiest app at 150%");  // first on a tie; system left out
    EXPECT_EQ(out[0].appID, "Build");
}

TEST(HealthRules, SustainedCPU) {
    // Both the present value and the recent average must be high. 95 now with two samples at 49.9
    // gives nothing, and neither does 79.9 now. Samples of 60 and 80 average 70. With fewer than
    // two recent samples the text says "over this sample", and with none the present value serves
    // as the average.
    struct Case {
        double now;
        std::vector<double> recent;  // samples within the last 300 s
        std::optional<std::string> subtitle;
    } cases[] = {
        {95, {}, "95.0% now, 95.0% average over this sample"},
        {95, {60}, "95.0% now, 60.0% average over this sample"},
        {95, {60, 80}, "95.0% now, 70.0% average over the last few minutes"},
        {95, {49.9, 49.9}, std::nullopt},
        {79.9, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        Fixture f;
        AppGroup busy = app("Build", c.now, 0, 3);
        // Four processes are listed while processCount is 3. The "3 processes" text comes from
        // that count, and the evidence stops after three of the four.
        for (int pid : {11, 12, 13, 14}) {
            ProcessUsageItem p;
            p.id = pid;
            p.name = "cc";
            p.cpuPercent = 20;
            busy.processes.push_back(p);
        }
        f.groups = {busy};
        // An old busy sample outside the window never counts.
        AppGroup old = busy;
        old.cpuPercent = 400;
        // One second past the 300-second window. If it were let in, the first case would average
        // 400% instead of falling back to the present 95%.
        f.trends.record({old}, kNow.addingSeconds(-301));
        for (std::size_t i = 0; i < c.recent.size(); ++i) {
            AppGroup s = busy;
            s.cpuPercent = c.recent[i];
            // Two samples land 200 and 140 seconds back, both well inside the window.
            f.trends.record({s}, kNow.addingSeconds(-200 + 60 * static_cast<double>(i)));
        }
        const auto out = f.run(HealthRules::sustainedCPU);
        ASSERT_EQ(out.size(), c.subtitle ? 1u : 0u) << c.now;
        if (!c.subtitle) continue;
        EXPECT_EQ(out[0].subtitle, *c.subtitle);
        EXPECT_EQ(out[0].id, "cpu-Build");
        EXPECT_EQ(out[0].involved, "Build, 3 processes");
        EXPECT_EQ(out[0].evidence, (std::vector<std::string>{"cc (11) 20.0%", "cc (12) 20.0%", "cc (13) 20.0%"}));
    }
    Fixture f;
    // A count of one takes the singular form.
    f.groups = {app("One", 90, 0, 1)};
    EXPECT_EQ(f.run(HealthRules::sustainedCPU)[0].involved, "One, 1 process");
}

TEST(HealthRules, MemoryGrowth) {
    Fixture f;
    // The groups themselves hold 0 bytes now, so the sizes in the finding can come only from the
    // recorded trend.
    f.groups = {app("Leaky", 0, 0, 1), app("Flat", 0, 0, 3)};
    // 536,870,912 bytes is 512 MiB, just enough to report; Flat gains one byte less and is left
    // out. The four samples span 45 minutes.
    f.recordMemory("Leaky", {kGiB, kGiB + 200'000'000, kGiB + 400'000'000, kGiB + 536'870'912}, 900);
    f.recordMemory("Flat", {kGiB, kGiB, kGiB, kGiB + 536'870'911}, 900);
    const auto out = f.run(HealthRules::memoryGrowth);
    ASSERT_EQ(ids(out), std::vector<std::string>{"growth-Leaky"});
    EXPECT_EQ(out[0].subtitle, "1 GB → 1.5 GB");
    EXPECT_TRUE(out[0].change->starts_with("Up 512 MB since "));
    EXPECT_EQ(out[0].evidence, (std::vector<std::string>{"100% of readings rose or held", "1 process"}));

    Fixture unsteady;  // rises in two of six pairs
    unsteady.groups = {app("Saw", 0, 0, 3)};
    // Ends 1 GiB above its start, twice Leaky's gain, yet gives no finding: the readings go up,
    // down, up, down, down, up, which is no steady climb.
    unsteady.recordMemory("Saw", {kGiB, 2 * kGiB, kGiB, 3 * kGiB, kGiB / 2, kGiB / 2 - 1, 2 * kGiB}, 500);
    const auto sawOut = unsteady.run(HealthRules::memoryGrowth);
    EXPECT_TRUE(sawOut.empty());
}

TEST(HealthRules, LowDiskSpace) {
    // Both limits are strict. On a 500 GiB disk, exactly 20 GiB free gives nothing and one byte
    // less is a warning; exactly 5 GiB is still a warning and one byte less is critical. A total
    // of zero gives no finding, so a missing disk reading is not taken for a full disk.
    struct Case {
        uint64_t total, free;
        std::optional<QeshIssueSeverity> severity;
    } cases[] = {
        {500 * kGiB, 20 * kGiB, std::nullopt},
        {500 * kGiB, 20 * kGiB - 1, QeshIssueSeverity::warning},
        {500 * kGiB, 5 * kGiB, QeshIssueSeverity::warning},
        {500 * kGiB, 5 * kGiB - 1, QeshIssueSeverity::critical},
        {0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.metrics.disk.totalSpace = c.total;
        f.metrics.disk.freeSpace = c.free;
        f.metrics.disk.usedSpace = c.total - c.free;
        const auto out = f.run(HealthRules::lowDiskSpace);
        ASSERT_EQ(out.size(), c.severity ? 1u : 0u) << c.free;
        if (c.severity) {
            EXPECT_EQ(out[0].severity, *c.severity);
        }
    }
    Fixture f;
    // Disk sizes are shown in powers of 1000, so 500,000,000,000 bytes read as "500 GB". Memory
    // sizes use powers of 1024, where 16 GiB reads as "16 GB".
    f.metrics.disk.totalSpace = 500'000'000'000;
    f.metrics.disk.usedSpace = 494'999'000'000;  // 98.9998 % cuts to 98
    f.metrics.disk.freeSpace = 5'001'000'000;
    const auto out = f.run(HealthRules::lowDiskSpace);
    EXPECT_EQ(out[0].subtitle, "5 GB available");
    EXPECT_EQ(out[0].detail, "The system needs free space for swap, updates and caches.");
    EXPECT_EQ(out[0].evidence, std::vector<std::string>{"98% of 500 GB used"});
}

TEST(HealthRules, SharedDevPortsGroupedByPortAscending) {
    // Each listener is marked as a conflict, so the cases differ only in port, dev server flag and
    // project. The non-dev ones run nginx, which makes them easy to spot in a subtitle.
    auto listener = [](int32_t pid, int64_t port, bool dev, std::optional<std::string> project = {}) {
        ListeningPortInfo p;
        p.pid = pid;
        p.command = dev ? "node" : "nginx";
        p.port = port;
        p.address = "*";
        p.isDevServer = dev;
        p.projectName = std::move(project);
        p.status = ListeningPortInfo::PortStatus::conflict;
        return p;
    };
    Fixture f;
    // Port 5000 has two listeners but no dev server, so it gives nothing. Port 4000 has one of
    // each kind and is reported. The input is not in port order, so the ascending result comes
    // from the rule.
    f.ports = {listener(1, 8080, true), listener(2, 3000, true), listener(3, 8080, true, "shop"),
               listener(4, 3000, true, "blog"), listener(5, 5000, false), listener(6, 5000, false),
               listener(7, 4000, true), listener(8, 4000, false)};
    ListeningPortInfo active = listener(9, 3000, true);
    // Shares port 3000 and is a dev server, but its status is active and not conflict, so PID 9
    // must not appear in the finding.
    active.status = ListeningPortInfo::PortStatus::active;
    f.ports.push_back(active);
    const auto out = f.run(HealthRules::sharedDevPorts);
    ASSERT_EQ(ids(out), (std::vector<std::string>{"port-3000", "port-4000", "port-8080"}));
    EXPECT_EQ(out[0].title, "Port 3000 has more than one listener");
    EXPECT_EQ(out[0].subtitle, "node (2) on *, node (4) on *");
    EXPECT_EQ(out[0].evidence, (std::vector<std::string>{"PID 2 · node · *", "PID 4 · node · *"}));
    // The project comes from the first listener that has one: PID 2 has none, so PID 4's is used.
    EXPECT_EQ(out[0].involved, "blog");
    EXPECT_EQ(out[0].port, 3000);
    EXPECT_EQ(out[1].subtitle, "node (7) on *");  // only the dev server is named
    EXPECT_EQ(out[1].involved, std::nullopt);
    EXPECT_EQ(out[2].involved, "shop");
}

// Every text of a finding, in field order.
std::vector<std::string> texts(const QeshIssue& i) {
    // The id and appID are left out, as they are keys and not shown text. A new text field on the
    // finding must be added here, or the comparison of plain and screen reports will not cover it.
    std::vector<std::string> out{i.title, i.subtitle, i.detail};
    if (i.involved) out.push_back(*i.involved);
    if (i.change) out.push_back(*i.change);
    out.insert(out.end(), i.evidence.begin(), i.evidence.end());
    return out;
}

// Removes U+2068, which opens an isolate, and U+2069, which closes it. Each takes three bytes in
// UTF-8, so the whole mark is erased at once. The search starts over after each removal until none
// is left.
std::string withoutIsolates(std::string text) {
    for (const std::string mark : {"\u2068", "\u2069"}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.erase(at, mark.size());
    }
    return text;
}

// Names of apps, processes and projects are anyone's: a right-to-left override or mark in them
// would turn the finding's words and figures around ("vxspin99.6% (3935)"). Every rule quotes them
// cleaned; the screen's report also isolates them, and sorts as the plain one does.
TEST(HealthReport, OutsideNamesAreCleanedAndIsolatedOnlyForTheScreen) {
    Fixture f;
    f.metrics.memory.pressure = MemoryPressureLevel::warning;
    f.metrics.thermal.level = 0.8;
    f.metrics.thermal.stateLabel = "Serious";
    // The outside names carry four different direction controls between them: U+202E and U+200F
    // here, U+200E and U+061C in the ports below. Each must come out as one U+FFFD.
    AppGroup busy = testing::appOf("busy", "Busy\u202Eevil", {testing::process(3935, "vxspin\u200F", 99.6, 4 * kGiB)});
    busy.architecture = ProcessArchitecture::x86_64;
    f.groups = {busy, app("Alpha", 1, kGiB)};
    f.groups[1].architecture = ProcessArchitecture::x86_64;
    for (int step = 0; step < 4; ++step) {  // busy all along, growing by 1 GB every 15 minutes
        AppGroup sample = busy;
        sample.memoryBytes = static_cast<uint64_t>(step + 1) * kGiB;
        // Samples of 1, 2, 3 and 4 GiB land 45, 30, 15 and 0 minutes back, which gives the growth
        // rule a steady rise and the CPU rule a busy recent average.
        f.trends.record({sample}, kNow.addingSeconds(-900.0 * (3 - step)));
    }
    for (const auto& [pid, command, project] :
         {std::tuple{1, "node\u200E", "shop\u061Cweb"}, std::tuple{2, "node", "shop"}}) {
        ListeningPortInfo p;
        p.pid = pid;
        p.command = command;
        p.port = 3000;
        p.address = "*";
        p.isDevServer = true;
        p.projectName = project;
        p.status = ListeningPortInfo::PortStatus::conflict;
        f.ports.push_back(p);
    }
    f.baseline.sampleCount = 30;
    f.baseline.cpuAboveBaseline = true;
    f.baseline.memoryAboveBaseline = true;

    const QeshHealthReport plain = f.report();
    const QeshHealthReport screen =
        buildHealthReport(f.metrics, f.groups, *f.trends.snapshot(), f.ports, f.baseline, kNow, ReportNames::isolated);
    // An isolate mark begins with byte 0xE2 in UTF-8, above every ASCII letter. Sorting the marked
    // titles as they stand would move "Busy…" behind "CPU…" and "Memory use…".
    ASSERT_EQ(ids(screen.issues), ids(plain.issues));
    // The marks would sort the named findings after every other one of their severity.
    ASSERT_EQ(ids(plain.issues), (std::vector<std::string>{"memory-pressure", "port-3000", "thermal-state",
                                                           "rosetta-Alpha", "cpu-busy", "growth-busy", "rosetta-busy",
                                                           "baseline-cpu", "baseline-memory"}));
    const auto find = [](const QeshHealthReport& r, const std::string& id) {
        // The result is dereferenced without a check, so ask only for ids that the assertions
        // above have proved present.
        return *std::find_if(r.issues.begin(), r.issues.end(), [&](const QeshIssue& i) { return i.id == id; });
    };
    const std::string R = "\uFFFD";
    const QeshIssue cpu = find(plain, "cpu-busy");
    EXPECT_EQ(cpu.title, "Busy" + R + "evil is using a lot of CPU");
    EXPECT_EQ(cpu.evidence, std::vector<std::string>{"vxspin" + R + " (3935) 99.6%"});
    const QeshIssue screenCPU = find(screen, "cpu-busy");
    EXPECT_EQ(screenCPU.title, "\u2068Busy" + R + "evil\u2069 is using a lot of CPU");
    EXPECT_EQ(screenCPU.involved, "\u2068Busy" + R + "evil\u2069, 1 process");
    EXPECT_EQ(screenCPU.evidence, std::vector<std::string>{"\u2068vxspin" + R + "\u2069 (3935) 99.6%"});
    const QeshIssue screenPort = find(screen, "port-3000");
    // Only the command name is wrapped. The PID, the address and the rule's own words stay outside
    // the marks, so a name cannot reorder them.
    EXPECT_EQ(screenPort.subtitle, "\u2068node" + R + "\u2069 (1) on *, \u2068node\u2069 (2) on *");
    EXPECT_EQ(screenPort.involved, "\u2068shop" + R + "web\u2069");
    EXPECT_EQ(screenPort.evidence[0], "PID 1 · \u2068node" + R + "\u2069 · *");

    // No control is left anywhere; the plain report carries no marks, and the screen's differs
    // from it only by them.
    for (std::size_t i = 0; i < plain.issues.size(); ++i) {
        const auto plainTexts = texts(plain.issues[i]);
        const auto screenTexts = texts(screen.issues[i]);
        ASSERT_EQ(plainTexts.size(), screenTexts.size());
        for (std::size_t k = 0; k < plainTexts.size(); ++k) {
            SCOPED_TRACE(plain.issues[i].id + ": " + plainTexts[k]);
            // Cleaning text that is already clean changes nothing, so equality here means no
            // control was left in.
            EXPECT_EQ(sanitizeForDisplay(plainTexts[k]), plainTexts[k]);
            EXPECT_EQ(withoutIsolates(screenTexts[k]), plainTexts[k]);
        }
        const bool namesAnApp = plain.issues[i].involved.has_value();
        // Each involved text in this report quotes a name, so the two versions must differ
        // wherever it is set. Where it is absent, both are empty and compare as equal.
        EXPECT_EQ(screen.issues[i].involved != plain.issues[i].involved, namesAnApp) << plain.issues[i].id;
    }
}

TEST(HealthRules, BaselineFindingsOnlyWhenReady) {
    Fixture f;
    // The largest app and the busiest app are different ones, so a rule that ranked by the wrong
    // figure would name the wrong app.
    f.groups = {app("Big", 10, 4 * kGiB), app("Busy", 90, kGiB)};
    f.baseline.cpuAboveBaseline = true;
    f.baseline.memoryAboveBaseline = true;
    // Both flags are already set, so only the sample count holds the findings back: 29 readings
    // are too few and 30 are enough.
    f.baseline.sampleCount = 29;
    EXPECT_TRUE(f.run(HealthRules::cpuAboveBaseline).empty());
    EXPECT_TRUE(f.run(HealthRules::memoryAboveBaseline).empty());

    f.baseline.sampleCount = 30;
    // Baseline percentages are rounded, not cut: 31.6 shows as 32. The present values come from
    // the fixture's reading, 0.25 CPU usage as 25% and 8 of 16 GiB as 50%.
    f.baseline.memoryMedianPercent = 31.6;
    auto cpu = f.run(HealthRules::cpuAboveBaseline);
    ASSERT_EQ(cpu.size(), 1u);
    EXPECT_EQ(cpu[0].subtitle, "Now 25% · usual median 0%");
    EXPECT_EQ(cpu[0].title, "CPU is above this computer’s usual range");
    EXPECT_EQ(cpu[0].detail, "Compared with 30 readings Vexlor has learned on this computer.");
    EXPECT_EQ(cpu[0].appID, "Busy");
    auto memory = f.run(HealthRules::memoryAboveBaseline);
    ASSERT_EQ(memory.size(), 1u);
    EXPECT_EQ(memory[0].title, "Memory use is above this computer’s usual range");
    EXPECT_EQ(memory[0].subtitle, "Now 50% · usual median 32%");
    EXPECT_EQ(memory[0].involved, "Big has the largest footprint. That is context, not proof of cause.");
}

}  // namespace
}  // namespace heltor
