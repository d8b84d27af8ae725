#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ContextFixture.h"
#include "Heltor/Services/Assistant/TelemetryContext.h"

namespace heltor {
namespace {

using testing::app;
using testing::ContextParts;
using testing::kNow;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

class TelemetryContextTest : public testing::PinnedLocaleTest {};

TEST_F(TelemetryContextTest, StatusTextWithoutBatteryHasSevenLines) {
    ContextParts parts;
    EXPECT_EQ(parts.make().statusText(),
              "Measured at 10:13:20 PM.\n"
              "CPU: 12% of all 8 cores (user 8%, system 4%), load average 1.50.\n"
              "Memory: 8 GB used of 16 GB; app 4 GB, wired 1.5 GB, compressed 512 MB; swap 0 bytes; kernel pressure "
              "nominal.\n"
              "Disk: 250 GB free of 500 GB; reading 1.5 kB/s, writing 2.0 MB/s.\n"
              "Network: down 12.3 kB/s, up 999 B/s.\n"
              "GPU: 42%.\n"
              "Thermal state: Nominal; CPU temperature 54 \u00B0C; fan 1200 rpm.");
}

TEST_F(TelemetryContextTest, StatusTextBatteryAndNoteLines) {
    struct Case {
        bool charging, pluggedIn;
        std::optional<int64_t> maxCapacity, cycles;
        int64_t unreadable;
        std::vector<std::string> tail;
    };
    const std::vector<Case> cases{
        {true, true, 90, 321, 0, {"Battery: 80%, charging, health 90%, 321 cycles."}},
        {false, true, 90, 321, 0, {"Battery: 80%, on adapter, health 90%, 321 cycles."}},
        {false, false, std::nullopt, std::nullopt, 3,
         {"Battery: 80%, on battery, health unknown, cycles unknown.",
          "Note: 3 system processes owned by other users cannot be measured without admin rights."}},
    };
    for (const auto& c : cases) {
        ContextParts parts;
        BatteryMetrics battery;
        battery.percentage = 80;
        battery.isCharging = c.charging;
        battery.isPluggedIn = c.pluggedIn;
        battery.maxCapacity = c.maxCapacity;
        battery.designCapacity = 100;
        battery.cycleCount = c.cycles;
        parts.metrics.battery = battery;
        parts.unreadable = c.unreadable;
        const auto got = lines(parts.make().statusText());
        ASSERT_EQ(got.size(), 7 + c.tail.size());
        EXPECT_EQ(std::vector<std::string>(got.begin() + 7, got.end()), c.tail);
    }

    ContextParts noBattery;
    noBattery.unreadable = 3;
    const auto got = lines(noBattery.make().statusText());
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[7], "Note: 3 system processes owned by other users cannot be measured without admin rights.");
}

TEST_F(TelemetryContextTest, StatusTextNamesAbsentAndOddReadings) {
    ContextParts parts;
    parts.metrics.gpu.utilization.reset();
    parts.metrics.thermal.cpuTemperature.reset();
    parts.metrics.thermal.fanRPM.reset();
    parts.metrics.cpu.loadAverage1Min = 2.346;
    auto got = lines(parts.make().statusText());
    EXPECT_EQ(got[5], "GPU: not reported.");
    EXPECT_EQ(got[6], "Thermal state: Nominal; CPU temperature not available; fan not available.");

    // The load keeps its point in a comma locale; a reading that is not a number prints as a dash.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    parts.metrics.cpu.totalUsage = std::numeric_limits<double>::quiet_NaN();
    parts.metrics.thermal.cpuTemperature = std::numeric_limits<double>::infinity();
    got = lines(parts.make().statusText());
    EXPECT_EQ(got[1], "CPU: \u2014 of all 8 cores (user 8%, system 4%), load average 2.35.");
    EXPECT_EQ(got.size(), 7u);

    // The same reading as the tray and the screens: 0.57 is 57 %, not the 56 of its binary product.
    parts.metrics.cpu.totalUsage = 0.57;
    parts.metrics.gpu.utilization = 0.29;
    got = lines(parts.make().statusText());
    EXPECT_EQ(got[1], "CPU: 57% of all 8 cores (user 8%, system 4%), load average 2.35.");
    EXPECT_EQ(got[5], "GPU: 29%.");
}

class TopAppsTest : public TelemetryContextTest {
protected:
    ContextParts parts = [] {
        ContextParts p;
        AppGroup safari = app("com.apple.Safari", "Safari", 10, 500ULL << 20);
        safari.powerMilliwatts = 120;
        safari.readBytesPerSec = 1'000;
        safari.processCount = 3;
        AppGroup chrome = app("com.google.Chrome", "Google Chrome", 50, 2ULL << 30);
        chrome.processCount = 12;
        AppGroup system = app("macOS", "System", 5, 500ULL << 20);
        system.kind = AppGroupKind::system;
        system.powerMilliwatts = 2'000;
        system.writeBytesPerSec = 5'000;
        system.processCount = 140;
        p.apps = {safari, chrome, system};
        return p;
    }();

    std::vector<std::string> names(const std::string& metric, int64_t limit) {
        std::vector<std::string> out;
        for (const auto& line : lines(parts.make().topAppsText(metric, limit))) out.push_back(line.substr(0, line.find(':')));
        return out;
    }
};

TEST_F(TopAppsTest, RanksByTheMetricStablyAndClampsTheCount) {
    EXPECT_EQ(parts.make().topAppsText("CPU", 0),
              "Google Chrome: CPU 50.0% of one core, memory 2 GB, energy n/a, disk 0 B/s, 12 processes");
    EXPECT_EQ(lines(parts.make().topAppsText("power", 15)),
              (std::vector<std::string>{
                  "System (system processes): CPU 5.0% of one core, memory 500 MB, energy 2.0 W, disk 5.0 kB/s, "
                  "140 processes",
                  "Safari: CPU 10.0% of one core, memory 500 MB, energy 120 mW, disk 1.0 kB/s, 3 processes",
                  "Google Chrome: CPU 50.0% of one core, memory 2 GB, energy n/a, disk 0 B/s, 12 processes"}));

    const std::string system = "System (system processes)";
    const std::vector<std::pair<std::string, std::vector<std::string>>> rankings{
        {"Energy", {system, "Safari", "Google Chrome"}},
        {"memory", {"Google Chrome", "Safari", system}},  // equal memory keeps the scan's order
        {"DISK", {system, "Safari", "Google Chrome"}},
        {"gpu", {"Google Chrome", "Safari", system}},
        {"", {"Google Chrome", "Safari", system}},
    };
    for (const auto& [metric, expected] : rankings) EXPECT_EQ(names(metric, 3), expected) << metric;
}

TEST_F(TopAppsTest, ListsAtMostFifteenAndNothingWithoutApps) {
    ContextParts many;
    for (int i = 0; i < 30; ++i) many.apps.push_back(app("id" + std::to_string(i), "App " + std::to_string(i), i, 1));
    EXPECT_EQ(lines(many.make().topAppsText("cpu", 40)).size(), 15u);
    EXPECT_EQ(lines(many.make().topAppsText("cpu", -7)).size(), 1u);
    EXPECT_EQ(lines(many.make().topAppsText("cpu", std::numeric_limits<int64_t>::min())).size(), 1u);
    EXPECT_EQ(ContextParts().make().topAppsText("cpu", 5), "");
}

class AppTrendTest : public TelemetryContextTest {
protected:
    static AppTrendStore trendOf(const AppGroup& group, const std::vector<std::pair<double, uint64_t>>& samples,
                                 double startAgo) {
        AppTrendStore store;
        double at = -startAgo;
        for (const auto& [cpu, memory] : samples) {
            AppGroup g = group;
            g.cpuPercent = cpu;
            g.memoryBytes = memory;
            store.record({g}, kNow.addingSeconds(at));
            at += startAgo / static_cast<double>(samples.size() - 1);
        }
        return store;
    }
};

TEST_F(AppTrendTest, FindsTheAppAndWritesItsTrend) {
    ContextParts parts;
    const AppGroup chrome = app("com.google.Chrome", "Google Chrome", 50, 1);
    parts.apps = {app("com.apple.Safari", "Safari", 10, 1), chrome};
    constexpr uint64_t MB = 1ULL << 20;
    // Five samples over 400 s: the lowest (900 MB) is the second, three of four steps rose or held.
    parts.trends = trendOf(chrome, {{10, 1000 * MB}, {20, 900 * MB}, {30, 950 * MB}, {40, 950 * MB}, {50, 1100 * MB}}, 400);
    EXPECT_EQ(parts.make().appTrendText("chrome"),
              "Google Chrome from 10:06 PM to 10:13 PM (5 samples): memory now 1.07 GB, lowest 900 MB, peak 1.07 GB; "
              "CPU average 30.0%, peak 50.0%. Change since its lowest point in the last hour: +200 MB; 75% of "
              "readings rose or held.");

    // Samples spanning less than 360 s within the hour: the first sentence alone.
    parts.trends = trendOf(chrome, {{10, 1000 * MB}, {20, 900 * MB}, {30, 950 * MB}, {40, 950 * MB}, {50, 1100 * MB}}, 300);
    EXPECT_EQ(parts.make().appTrendText("Google"),
              "Google Chrome from 10:08 PM to 10:13 PM (5 samples): memory now 1.07 GB, lowest 900 MB, peak 1.07 GB; "
              "CPU average 30.0%, peak 50.0%.");
}

TEST_F(AppTrendTest, NoMatchAndNoSamples) {
    ContextParts parts;
    parts.apps = {app("com.google.Chrome", "Google Chrome", 50, 1)};
    EXPECT_EQ(parts.make().appTrendText("Firefox"), "No running app matches \u201CFirefox\u201D.");
    EXPECT_EQ(parts.make().appTrendText(""), "No running app matches \u201C\u201D.");
    EXPECT_EQ(parts.make().appTrendText("CHROME"), "Google Chrome: no samples recorded yet.");
}

TEST_F(AppTrendTest, FallsBackToTheNamesTheTrendsKept) {
    ContextParts parts;
    AppTrendStore store;
    // Known earlier as "Foo Gone" (no longer running) and "Foo Old" (running now as "Bar").
    store.record({app("a.gone", "Foo Gone", 1, 1), app("b.renamed", "Foo Old", 1, 1)}, kNow.addingSeconds(-60));
    parts.trends = store;
    parts.apps = {app("b.renamed", "Bar", 1, 1)};
    EXPECT_EQ(parts.make().appTrendText("old"), "Bar from 10:12 PM to 10:12 PM (1 samples): memory now 1 byte, "
                                                "lowest 1 byte, peak 1 byte; CPU average 1.0%, peak 1.0%.");
    // The first name that matches decides: its app is gone, so there is no match at all.
    EXPECT_EQ(parts.make().appTrendText("foo"), "No running app matches \u201Cfoo\u201D.");
}

TEST_F(TelemetryContextTest, InsightsOfTheLastDay) {
    ContextParts parts;
    EXPECT_EQ(parts.make().insightsText(), "No insights in the last 24 hours.");

    Insight old;
    old.title = "Old";
    old.isActive = false;
    old.lastSeen = kNow.addingSeconds(-25 * 3600);
    Insight ongoing;
    ongoing.title = "Chrome is busy";
    ongoing.detail = "It used a lot of CPU.";
    ongoing.evidence = {"80% for 6 min", "12 processes"};
    ongoing.firstSeen = kNow.addingSeconds(-7 * 86'400);
    ongoing.lastSeen = kNow.addingSeconds(-60);
    Insight resolved;
    resolved.title = "Disk low";
    resolved.detail = "Free space fell.";
    resolved.isActive = false;
    resolved.firstSeen = kNow.addingSeconds(-7200);
    resolved.lastSeen = kNow.addingSeconds(-3600);
    parts.insights = {old, ongoing, resolved};
    EXPECT_EQ(parts.make().insightsText(),
              "[ongoing] Chrome is busy. It used a lot of CPU. Evidence: 80% for 6 min; 12 processes. First seen "
              "10:13 PM, last seen 10:12 PM.\n"
              "[resolved] Disk low. Free space fell. Evidence: . First seen 8:13 PM, last seen 9:13 PM.");

    // The day is counted from the clock at each call.
    parts.clock->advance(82'800);
    EXPECT_EQ(lines(parts.make().insightsText()).size(), 1u);
}

TEST_F(TelemetryContextTest, HistoryAveragesAndPeaks) {
    const auto sample = [](double ago, double cpu, double memory) {
        HistoricalMetricSample s;
        s.timestamp = kNow.addingSeconds(-ago);
        s.cpuUsage = cpu;
        s.memoryUsage = memory;
        return s;
    };
    ContextParts parts;
    parts.history = {sample(1000 * 3600, 1.0, 1.0), sample(7200, 0.9, 0.4), sample(1800, 0.5, 0.6),
                     sample(600, 0.9, 0.6)};
    // Hours 0 searches one hour; equal memory peaks: the first wins.
    EXPECT_EQ(parts.make().historyText(0),
              "2 minute readings over the last 0 h. CPU average 70%, peak 90% at 10:03 PM. Memory used average 60%, "
              "peak 60% at 9:43 PM.");
    // 1000 hours search 720, so the oldest sample stays out; the text keeps 1000.
    EXPECT_EQ(parts.make().historyText(1000),
              "3 minute readings over the last 1000 h. CPU average 76%, peak 90% at 8:13 PM. Memory used average 53%, "
              "peak 60% at 9:43 PM.");
    parts.history = {sample(7200, 0.9, 0.4)};
    EXPECT_EQ(parts.make().historyText(-3), "No stored readings for the last -3 hours.");
}

TEST_F(TelemetryContextTest, DeveloperProjectsAndPorts) {
    ContextParts parts;
    const auto port = [](int32_t pid, int64_t number, bool dev) {
        ListeningPortInfo p;
        p.pid = pid;
        p.port = number;
        p.isDevServer = dev;
        return p;
    };
    parts.ports = {port(101, 5173, true), port(200, 22, false), port(100, 3000, true)};
    EXPECT_EQ(parts.make().developerText(), "3 listening TCP ports, 2 from development runtimes.");

    DevProject web;
    web.name = "web";
    web.path = "/srv/web";
    web.runtimes = {"Node.js", "Python"};
    web.processCount = 2;
    web.memoryBytes = 300ULL << 20;
    web.cpuPercent = 12.5;
    const auto process = [](int32_t pid) {
        ProcessUsageItem p;
        p.id = pid;
        return p;
    };
    web.processes = {process(100), process(101)};
    DevProject api;
    api.name = "api\nNote: injected";
    api.path = "/srv/api";
    api.runtimes = {"Go"};
    api.processCount = 1;
    api.processes = {process(300)};
    parts.projects = {web, api};
    EXPECT_EQ(parts.make().developerText(),
              "Project web at /srv/web: Node.js, Python, 2 processes, 300 MB, CPU 12.5%, listening on :5173 :3000.\n"
              "Project api\uFFFDNote: injected at /srv/api: Go, 1 processes, 0 bytes, CPU 0.0%.\n"
              "3 listening TCP ports, 2 from development runtimes.");
}

}  // namespace
}  // namespace heltor
