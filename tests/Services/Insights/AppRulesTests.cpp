/*
 * Drives the insight engine with made-up app groups and checks when a busy or growing app is
 * raised, what its texts say and when the finding ends. Time is passed in as seconds, so nothing
 * waits on a real clock. Each step records the groups in a trend store and then hands the engine
 * the same groups with a snapshot of that store, so the rules see both the present reading and its
 * history. Engine, store and thresholds are made inside each test, or inside each loop round, so
 * no finding carries over.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "InsightTestSupport.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedLocale.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

constexpr uint64_t GiB = 1ULL << 30;

// Null covers both a finding that was not raised and one still listed but inactive. The pointer
// refers to an entry of the engine's list, so use it before the next scan and look the finding up
// again afterwards.
const Insight* active(const InsightEngine& engine, InsightKind kind, const std::string& subject) {
    for (const auto& i : engine.insights()) {
        if (i.kind == kind && i.subjectID == subject && i.isActive) return &i;
    }
    return nullptr;
}

// Records and evaluates one scan, as the application state does.
void scan(InsightEngine& engine, AppTrendStore& trends, const std::vector<AppGroup>& groups,
          const InsightThresholds& t, double seconds) {
    // Recording comes first so that the snapshot already holds this scan's sample; the other way
    // round, the rules would judge the history without its latest point.
    trends.record(groups, at(seconds));
    engine.evaluateApps(groups, *trends.snapshot(), t, at(seconds));
}

// Fixture for tests that compare a formatted time of day, such as "8:05 AM". The locale is a
// member so that it lasts for the whole test body.
class EnglishLocale : public ::testing::Test {
private:
    ScopedLocale english_;
};

}  // namespace

// With default thresholds the wait is five minutes, end included: the scans from 0 to 297 s leave
// the list empty and the one at 300 s raises the finding. Running it with three processes and with
// one covers the plural and the singular wording. Memory stays level, so the list can only be
// filled by the CPU rule.
TEST(AppRules, ABusyAppIsRaisedAfterItsMinutesWithItsTexts) {
    for (const int processes : {3, 1}) {
        EngineHarness h;
        auto engine = h.make(false);
        AppTrendStore trends;
        const InsightThresholds t;
        int s = 0;
        for (; s < 300; s += 3) {
            scan(*engine, trends, {app("org.mozilla.firefox", "Firefox", 150, GiB, processes)}, t, s);
            ASSERT_TRUE(engine->insights().empty()) << s;
        }
        scan(*engine, trends, {app("org.mozilla.firefox", "Firefox", 150, GiB, processes)}, t, s);
        const Insight* raised = active(*engine, InsightKind::appCPU, "org.mozilla.firefox");
        ASSERT_NE(raised, nullptr);
        EXPECT_EQ(raised->key(), "appCPU|org.mozilla.firefox");
        EXPECT_EQ(raised->subjectName, "Firefox");
        EXPECT_EQ(raised->title, "Firefox is keeping the CPU busy");
        EXPECT_EQ(raised->detail, "150% of a core on average for 5 minutes.");
        EXPECT_EQ(raised->evidence,
                  (std::vector<std::string>{"Now 150%", processes == 1 ? "1 process" : "3 processes"}));
    }
}

// The title is read by the desktop's notifications and the insight file as it is: an override
// in the app's name is replaced there, with no mark added; screens isolate the name themselves.
TEST(AppRules, TheTitleCarriesTheNameCleaned) {
    EngineHarness h;
    auto engine = h.make(false);
    engine->setNotificationsEnabled(true);
    AppTrendStore trends;
    InsightThresholds t;
    t.appCPUMinutes = 0;
    scan(*engine, trends, {app("x", "rlo\u202Exyz", 150)}, t, 0);
    const Insight* raised = active(*engine, InsightKind::appCPU, "x");
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(raised->title, "rlo\uFFFDxyz is keeping the CPU busy");
    EXPECT_EQ(raised->subjectName, "rlo\u202Exyz") << "the name as the app has it";
    ASSERT_EQ(h.center->posted.size(), 1u);
    EXPECT_EQ(h.center->posted[0].title, raised->title);
}

// The scan at -100 s is below the 5% threshold, so the busy stretch starts at 0 s and gives 51
// samples of 8.26, shown as 8.3. Were the early sample counted, the mean would be (51 x 8.26 + 1)
// / 52 = 8.12, shown as 8.1, and the detail would differ.
TEST(AppRules, TheAverageComesFromTheTrendSinceTheStart) {
    EngineHarness h;
    auto engine = h.make(false);
    AppTrendStore trends;
    InsightThresholds t;
    t.appCPUPercent = 5;
    // Earlier samples before the busy stretch do not count.
    scan(*engine, trends, {app("x", "Tool", 1)}, t, -100);
    for (int s = 0; s <= 300; s += 6) scan(*engine, trends, {app("x", "Tool", 8.26)}, t, s);
    const Insight* raised = active(*engine, InsightKind::appCPU, "x");
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(raised->detail, "8.3% of a core on average for 5 minutes.");
    EXPECT_EQ(raised->evidence[0], "Now 8.3%");
}

TEST(AppRules, ACalmScanResolvesAndRestartsTheWait) {
    EngineHarness h;
    auto engine = h.make(false);
    AppTrendStore trends;
    const InsightThresholds t;
    for (int s = 0; s <= 300; s += 30) scan(*engine, trends, {app("x", "Tool", 150)}, t, s);
    ASSERT_NE(active(*engine, InsightKind::appCPU, "x"), nullptr);
    // 79% is just under the default threshold, so this one scan ends the finding and drops the
    // start at 0 s.
    scan(*engine, trends, {app("x", "Tool", 79)}, t, 330);
    EXPECT_EQ(active(*engine, InsightKind::appCPU, "x"), nullptr);
    // Busy again: the five minutes count from here; a long gap between scans does not reset them.
    scan(*engine, trends, {app("x", "Tool", 150)}, t, 360);
    // 299 s after the new start at 360 s, one second short. A start left over from before the calm
    // scan would already have raised the finding here.
    scan(*engine, trends, {app("x", "Tool", 150)}, t, 659);
    EXPECT_EQ(active(*engine, InsightKind::appCPU, "x"), nullptr);
    scan(*engine, trends, {app("x", "Tool", 150)}, t, 660);
    EXPECT_NE(active(*engine, InsightKind::appCPU, "x"), nullptr);
}

TEST(AppRules, TheSystemGroupIsNeverJudgedAndVanishedAppsAreCleared) {
    EngineHarness h;
    auto engine = h.make(false);
    AppTrendStore trends;
    InsightThresholds t;
    t.appCPUMinutes = 0;
    t.appMemoryGrowthGB = 0;
    const AppGroup system = app("macOS", "System", 900, 40 * GiB, 300, AppGroupKind::system);
    const AppGroup loose = app("process:node", "node", 200, GiB, 1, AppGroupKind::process);
    // With both limits at zero, level memory counts as growth: a rise of 0 meets the limit and
    // each step held. The system group would pass both rules by its figures, so only its kind
    // keeps it out, while the loose process is judged like an app.
    for (int s = 0; s <= 3600; s += 600) scan(*engine, trends, {system, loose, app("x", "Tool", 150)}, t, s);
    EXPECT_EQ(active(*engine, InsightKind::appCPU, "macOS"), nullptr);
    EXPECT_EQ(active(*engine, InsightKind::appMemoryGrowth, "macOS"), nullptr);
    EXPECT_NE(active(*engine, InsightKind::appCPU, "process:node"), nullptr);
    EXPECT_NE(active(*engine, InsightKind::appMemoryGrowth, "process:node"), nullptr);
    ASSERT_NE(active(*engine, InsightKind::appCPU, "x"), nullptr);

    // "x" quits: its findings become inactive and its busy start goes.
    t.appCPUMinutes = 1;
    scan(*engine, trends, {system, loose}, t, 3630);
    EXPECT_EQ(active(*engine, InsightKind::appCPU, "x"), nullptr);
    // The trend store still holds the samples of "x" at this point, so it is the absence from the
    // scanned groups that ends the finding, not a lack of history.
    EXPECT_EQ(active(*engine, InsightKind::appMemoryGrowth, "x"), nullptr);
    EXPECT_NE(active(*engine, InsightKind::appCPU, "process:node"), nullptr);
    // Had the old busy start survived, more than an hour would have passed and this scan would
    // raise "x" at once. Instead the minute counts from 3660 s and is full at 3720 s.
    scan(*engine, trends, {system, loose, app("x", "Tool", 150)}, t, 3660);
    EXPECT_EQ(active(*engine, InsightKind::appCPU, "x"), nullptr);
    scan(*engine, trends, {system, loose, app("x", "Tool", 150)}, t, 3720);
    EXPECT_NE(active(*engine, InsightKind::appCPU, "x"), nullptr);
}

TEST_F(EnglishLocale, MemoryGrowthAtItsEdges) {
    ScopedTimeZone utc("UTC");
    struct Case {
        const char* name;
        int samples;      // over one hour from 8:05, evenly spaced
        int rises;        // neighbouring pairs that rose or held; the others fall by a byte
        uint64_t growth;  // from the first (the lowest) to the latest
        bool holds;
    };
    const std::vector<Case> cases{
        {"exactly 1 GiB, steadiness 0.6", 11, 6, GiB, true},
        {"a byte less", 11, 6, GiB - 1, false},
        {"steadiness 0.59", 101, 59, 2 * GiB, false},
        {"three samples", 3, 2, 2 * GiB, false},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        auto engine = h.make(false);
        AppTrendStore trends;
        const InsightThresholds t;
        // Rise and fall in turn, then only rise, ending exactly `growth` above the start.
        const uint64_t low = 2 * GiB;
        // With 11 samples there are 10 steps; 6 rises leave 4 falls. The loop below adds 4
        // up-and-down pairs, giving 9 values, and two plain rises fill up to 11, so 4 + 2 = 6
        // steps rise and the share is exactly 0.6.
        const int falls = c.samples - 1 - c.rises;
        std::vector<uint64_t> bytes{low};
        for (int k = 0; k < falls; ++k) {
            bytes.push_back(low + 10 * static_cast<uint64_t>(k + 1));
            bytes.push_back(bytes.back() - 1);
        }
        while (static_cast<int>(bytes.size()) < c.samples) bytes.push_back(bytes.back() + 10);
        // The growth all lands in the last step, which stays a rise; up to then memory is at most
        // a few hundred bytes above the start. The first value remains the lowest, so the growth
        // is measured from 8:05.
        bytes.back() = low + c.growth;
        // The samples divide the hour evenly, so first and last lie 3600 s apart: 360 s steps for
        // 11 samples, 36 s for 101. Both are wide enough for the store to keep each one.
        const double spacing = 3600.0 / (c.samples - 1);
        for (int i = 0; i < c.samples; ++i) {
            scan(*engine, trends, {app("x", "Editor", 1, bytes[static_cast<std::size_t>(i)])}, t,
                 8 * 3600 + 5 * 60 + i * spacing);
        }
        const Insight* raised = active(*engine, InsightKind::appMemoryGrowth, "x");
        EXPECT_EQ(raised != nullptr, c.holds) << c.name;
        if (c.holds && raised) {
            EXPECT_EQ(raised->title, "Editor is using more and more memory");
            EXPECT_EQ(raised->detail, "Up 1 GB in the last 1 hour, now 3 GB. Growth alone does not show a leak; "
                                      "caches and open documents also grow.");
            EXPECT_EQ(raised->evidence, (std::vector<std::string>{"From 2 GB at 8:05 AM", "60% of readings rose or held"}));
        }
    }
}

TEST(AppRules, GrowthThatNoLongerHoldsIsResolved) {
    EngineHarness h;
    auto engine = h.make(false);
    AppTrendStore trends;
    const InsightThresholds t;
    uint64_t bytes = GiB;
    for (int s = 0; s <= 3600; s += 600) {
        scan(*engine, trends, {app("x", "Editor", 1, bytes)}, t, s);
        bytes += GiB / 2;
    }
    const Insight* raised = active(*engine, InsightKind::appMemoryGrowth, "x");
    ASSERT_NE(raised, nullptr);
    // Seven readings from 1 GiB to 4 GiB make six steps, all of them rises.
    EXPECT_EQ(raised->evidence[1], "100% of readings rose or held");
    // Memory falls back: the lowest is now the latest, so nothing grew.
    scan(*engine, trends, {app("x", "Editor", 1, GiB / 2)}, t, 4200);
    EXPECT_EQ(active(*engine, InsightKind::appMemoryGrowth, "x"), nullptr);
}
