/*
 * Tests the History tab's calculations on small hand-made lists of readings, without a window. It
 * covers episodes at a limit and their panel rows, the highest reading of each metric, and the
 * apps with the highest average CPU and peak memory. Helpers build the readings: at() places one
 * by seconds after 10:00, reading() by seconds before now, and withApps() makes a run of them a
 * minute apart with apps attached. The suites that compare formatted panel rows and peak cells
 * derive from HistoryTest.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Heltor/Views/Presenters/History/HistoryPeaks.h"
#include "Heltor/Views/Presenters/History/HistoryScreenModel.h"
#include "Heltor/Views/Presenters/History/HistoryTopApps.h"
#include "Heltor/Views/Presenters/History/LimitEpisode.h"
#include "Views/Presenters/HistorySamples.h"

using namespace heltor;
using heltor::testing::app;
using heltor::testing::HistoryTest;
using heltor::testing::kHistoryNow;
using heltor::testing::reading;
using heltor::testing::SampleList;

namespace {

// These two texts spell out the 0.9 limits that episodes() passes, so they have to change with
// them.
const std::string kCPU = "CPU at 90% or more";
const std::string kMemory = "memory 90% used or more";

// A reading at minute `minute` of the test's day (10:00 is minute 0), counted back from now.
HistoricalMetricSample at(double secondsAfterTen, double cpu, double memory = 0.2) {
    // 3 h 56 min, or 14'160 s. The argument is in seconds: at(60, ...) is 10:01, which is
    // reading(14'100). Beyond 14'160 the difference turns negative and the reading lies after now,
    // as the 4:00 PM one below does.
    const double tenOClockAgo = 4 * 3'600 - 4 * 60;  // kHistoryNow is 13:56
    return reading(tenOClockAgo - secondsAfterTen, cpu, memory);
}

// Goes through at() so that an expected date comes from the same arithmetic as the reading's and
// compares exactly equal.
Date ten(double secondsAfter) { return at(secondsAfter, 0).timestamp; }

std::vector<LimitEpisode> episodes(const std::vector<HistoricalMetricSample>& readings) {
    // The CPU limit, the memory limit, and the longest gap in seconds between two readings at a
    // limit that still joins them.
    return LimitEpisode::find(readings, 0.9, 0.9, 300);
}

TEST(LimitEpisodeTest, FindsStretchesAtALimit) {
    struct Row {
        const char* name;
        std::vector<HistoricalMetricSample> readings;
        std::vector<LimitEpisode> expected;  // newest first
    };
    // An episode runs from its first to its last reading at a limit, and the gap is measured
    // between those alone: 0 and 300 join across the calm readings, 0 and 301 do not. Newest first
    // means last in the list, not latest by the clock: with readings at 1'000 and then 0, the
    // episode at 0 comes first.
    const std::vector<Row> rows{
        {"one reading", {at(0, 0.95)}, {{ten(0), ten(0), {kCPU}}}},
        {"limits are inclusive",
         {at(0, 0.9), at(1'000, 0.8999, 0.8999), at(2'000, 0.1, 0.9)},
         {{ten(2'000), ten(2'000), {kMemory}}, {ten(0), ten(0), {kCPU}}}},
        {"calm readings between do not split",
         {at(0, 0.95), at(60, 0.1), at(240, 0.2), at(300, 0.95)},
         {{ten(0), ten(300), {kCPU}}}},
        {"301 s apart split", {at(0, 0.95), at(60, 0.1), at(301, 0.95)},
         {{ten(301), ten(301), {kCPU}}, {ten(0), ten(0), {kCPU}}}},
        {"both reasons, CPU first", {at(0, 0.95), at(60, 0.5, 0.95)}, {{ten(0), ten(60), {kCPU, kMemory}}}},
        {"hourly averages stand alone",
         {at(0, 0.95), at(3'600, 0.95), at(7'200, 0.1, 0.92)},
         {{ten(7'200), ten(7'200), {kMemory}}, {ten(3'600), ten(3'600), {kCPU}}, {ten(0), ten(0), {kCPU}}}},
        // A clock set back 100 s: the reading belongs to the stretch, which never ends before it starts.
        {"clock set back", {at(0, 0.95), at(200, 0.95), at(100, 0.5, 0.95)}, {{ten(0), ten(200), {kCPU, kMemory}}}},
        {"clock set back further than the gap", {at(1'000, 0.95), at(0, 0.95)},
         {{ten(0), ten(0), {kCPU}}, {ten(1'000), ten(1'000), {kCPU}}}},
        {"none", {at(0, 0.5), at(60, 0.89999)}, {}},
    };
    for (const Row& r : rows) EXPECT_EQ(episodes(r.readings), r.expected) << r.name;
}

TEST(LimitEpisodeTest, ReasonsNameTheLimitsAsWholePercents) {
    const auto found = LimitEpisode::find(SampleList{at(0, 0.9, 0.6)}, 0.855, 0.5, 300);
    ASSERT_EQ(found.size(), 1u);
    // 0.855 is named as 85%, not 86%. One reading at both limits gives both reasons, CPU first.
    EXPECT_EQ(found[0].reasons, (std::vector<std::string>{"CPU at 85% or more", "memory 50% used or more"}));
}

class HistoryEpisodesPanelTest : public HistoryTest {};

TEST_F(HistoryEpisodesPanelTest, RowsOfTheSixNewest) {
    std::vector<HistoricalMetricSample> readings;
    // Seven readings an hour apart, 10:00 to 4:00 PM. Each gap is far over 300 s, so each is an
    // episode of its own.
    for (int i = 0; i < 7; ++i) readings.push_back(at(i * 3'600.0, 0.95));
    readings.push_back(at(6 * 3'600.0 + 300, 0.2, 0.95));  // the newest lasts 10:00 to 10:05 past six hours
    const HistoryEpisodesPanel panel = historyEpisodesPanel(readings);
    // The list and its count keep all seven episodes; the rows alone stop at six.
    EXPECT_EQ(panel.episodes.size(), 7u);
    EXPECT_EQ(panel.count.toStdString(), "7 episodes");
    ASSERT_EQ(panel.rows.size(), 6u);
    EXPECT_EQ(panel.rows[0], (HistoryEpisodeRow{ten(6 * 3'600), "4:00 PM \u2013 4:05 PM", "6 min",
                                                "CPU at 90% or more, memory 90% used or more"}));
    EXPECT_EQ(panel.rows[5].times.toStdString(), "11:00 AM \u2013 11:00 AM");  // 10:00 is not shown
    EXPECT_EQ(panel.rows[5].length.toStdString(), "1 min");

    EXPECT_EQ(historyEpisodesPanel(SampleList{at(0, 0.95)}).count.toStdString(), "1 episode");
    const HistoryEpisodesPanel none = historyEpisodesPanel(SampleList{at(0, 0.5)});
    // With no episodes the count is left empty and does not read "0 episodes".
    EXPECT_TRUE(none.count.isEmpty());
    EXPECT_TRUE(none.rows.empty());
}

TEST_F(HistoryEpisodesPanelTest, LengthCountsStartedMinutes) {
    const struct {
        // The length is the whole minutes between the ends plus one: 59 s gives 0 + 1, 60 s gives
        // 1 + 1, and a day gives 1440 + 1. It stays in minutes however long it is.
        double seconds;
        const char* expected;
    } rows[] = {{0, "1 min"}, {59, "1 min"}, {60, "2 min"}, {300, "6 min"}, {86'400, "1441 min"}};
    for (const auto& r : rows) {
        EXPECT_EQ(historyEpisodeRow({ten(0), ten(r.seconds), {kCPU}}).length.toStdString(), r.expected) << r.seconds;
    }
}

class HistoryPeaksTest : public HistoryTest {};

TEST_F(HistoryPeaksTest, HighestReadingOfEachAndWhen) {
    // The first argument is seconds before now, 13:56, so a is at 11:56, b at 12:56 and c at
    // 13:55. Power is left unset on a.
    HistoricalMetricSample a = reading(7'200, 0.874, 0.5);
    a.downloadBytesPerSecond = 1'500;
    HistoricalMetricSample b = reading(3'600, 0.874, 0.61);  // the same CPU, later: a stays
    b.downloadBytesPerSecond = 900;
    b.systemPowerWatts = 12.34;
    HistoricalMetricSample c = reading(60, 0.2, 0.3);
    c.downloadBytesPerSecond = 1'500;  // the same rate, later: a stays
    c.systemPowerWatts = 3;
    const std::vector<HistoricalMetricSample> readings{a, b, c};

    const HistoryPeaks peaks = HistoryPeaks::find(readings);
    // The peaks point into the vector, so it has to outlive them. Comparing addresses shows which
    // of two equal readings was picked: the earlier one.
    EXPECT_EQ(peaks.cpu, &readings[0]);
    EXPECT_EQ(peaks.memory, &readings[1]);
    EXPECT_EQ(peaks.download, &readings[0]);
    EXPECT_EQ(peaks.power, &readings[1]);

    const auto day = historyPeakCells(readings, HistoryRange::day);
    EXPECT_EQ(day[0], (HistoryPeakCell{"CPU", "87%", "11:56 AM", a.timestamp}));
    EXPECT_EQ(day[1], (HistoryPeakCell{"Memory", "61%", "12:56 PM", b.timestamp}));
    EXPECT_EQ(day[2], (HistoryPeakCell{"Download", "1.5 kB/s", "11:56 AM", a.timestamp}));
    EXPECT_EQ(day[3], (HistoryPeakCell{"Power", "12.3 W", "12:56 PM", b.timestamp}));
    // Hour and day show the time alone; from a week up the date is added, as the time alone would
    // not say which day.
    EXPECT_EQ(historyPeakCells(readings, HistoryRange::hour)[0].time.toStdString(), "11:56 AM");
    for (const HistoryRange range : {HistoryRange::week, HistoryRange::month, HistoryRange::year}) {
        EXPECT_EQ(historyPeakCells(readings, range)[0].time.toStdString(), "Dec 14, 2026, 11:56 AM");
    }
}

TEST_F(HistoryPeaksTest, AbsentPeaksShowADash) {
    const auto none = historyPeakCells({}, HistoryRange::day);
    const char* titles[] = {"CPU", "Memory", "Download", "Power"};
    // Goes by the number of cells, so titles needs an entry for each of them, in the same order.
    for (std::size_t i = 0; i < none.size(); ++i) {
        EXPECT_EQ(none[i], (HistoryPeakCell{titles[i], "\u2014", "", std::nullopt}));
    }
    // No reading with power: only Power is absent.
    const auto noPower = historyPeakCells(SampleList{reading(0, 0.5)}, HistoryRange::day);
    EXPECT_EQ(noPower[0].value.toStdString(), "50%");
    // A download rate of zero is still a reading and is shown; power that no reading has becomes a
    // dash.
    EXPECT_EQ(noPower[2].value.toStdString(), "0 B/s");
    EXPECT_EQ(noPower[3], (HistoryPeakCell{"Power", "\u2014", "", std::nullopt}));
}

// `count` readings; the apps of reading i come from `apps(i)`.
SampleList withApps(int count, const std::function<std::vector<HistoricalAppMetric>(int)>& apps) {
    std::vector<HistoricalMetricSample> out;
    for (int i = 0; i < count; ++i) {
        // Reading 0 is the oldest, and the last one is 60 s before now.
        HistoricalMetricSample s = reading((count - i) * 60.0);
        s.apps = apps(i);
        out.push_back(s);
    }
    return out;
}

// Keeps just the texts a row shows, so a failed comparison prints readable pairs. The raw figure
// is checked separately where it matters.
std::vector<std::pair<std::string, std::string>> shown(const std::vector<HistoryAppRow>& rows) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : rows) out.emplace_back(r.name.toStdString(), r.value.toStdString());
    return out;
}

using Shown = std::vector<std::pair<std::string, std::string>>;

TEST(HistoryTopAppsTest, AveragesCountOnlyTheMinutesAnAppWasListed) {
    const auto readings = withApps(60, [](int i) {
        std::vector<HistoricalAppMetric> apps{app("Compiler", 150, 2 << 20, "org.example.cc")};
        // Listed in 10 of the 60 readings. Averaged over those it is 60%; spread over all 60 it
        // would be 10%.
        if (i % 6 == 0) apps.push_back(app("Browser", 60, 1'536ull << 20, "org.example.browser"));
        apps.push_back(app("Idle", 0, 0));  // listed at 0%: counted, never largest
        return apps;
    });
    const HistoryTopApps top = HistoryTopApps::find(readings);
    EXPECT_TRUE(top.hasApps);
    EXPECT_EQ(shown(top.averageCPU), (Shown{{"Compiler", "150%"}, {"Browser", "60.0%"}, {"Idle", "0.0%"}}));
    // Idle is missing here because its memory is zero, although its 0% CPU still earns it a row
    // above. Sizes count in 1024s: 1536 MiB reads as 1.5 GB.
    EXPECT_EQ(shown(top.peakMemory), (Shown{{"Browser", "1.5 GB"}, {"Compiler", "2 MB"}}));
    EXPECT_DOUBLE_EQ(top.averageCPU[1].figure, 60);
}

TEST(HistoryTopAppsTest, GroupsByIdAndKeepsTheNamesRecorded) {
    const auto readings = withApps(3, [](int i) {
        switch (i) {
            // Editor averages (10 + 20 + 30) / 3 = 20. The helper averages (30 + 0) / 2 = 15, as
            // the third reading does not list it. Editor's memory reaches 300 first under the name
            // Editor Beta, and the equal 300 afterwards does not take the name back.
            case 0: return std::vector{app("Editor", 10, 100, "org.example.editor"), app("helper", 30, 50)};
            case 1: return std::vector{app("Editor Beta", 20, 300, "org.example.editor"), app("helper", 0, 50)};
            default: return std::vector{app("Editor", 30, 300, "org.example.editor")};
        }
    });
    const HistoryTopApps top = HistoryTopApps::find(readings);
    // CPU keeps the name of the first reading; memory the name recorded with the first peak.
    EXPECT_EQ(shown(top.averageCPU), (Shown{{"Editor", "20.0%"}, {"helper", "15.0%"}}));
    EXPECT_EQ(shown(top.peakMemory), (Shown{{"Editor Beta", "300 bytes"}, {"helper", "50 bytes"}}));
}

TEST(HistoryTopAppsTest, SixOfEachHighestFirstAndNamesAsPlainText) {
    const auto readings = withApps(1, [](int) {
        std::vector<HistoricalAppMetric> apps;
        // CPU rises with i while memory falls, so the two lists come out in opposite orders and
        // show that each is sorted by its own figure.
        for (int i = 0; i < 8; ++i) apps.push_back(app("app" + std::to_string(i), i, 1'000 * (8 - i)));
        // The escape byte and the byte that is not valid UTF-8 each become U+FFFD, while the [2J
        // between them stays as ordinary text.
        apps.push_back(app("evil\x1b[2J\xff", 100, 1));
        return apps;
    });
    const HistoryTopApps top = HistoryTopApps::find(readings);
    EXPECT_EQ(shown(top.averageCPU), (Shown{{"evil\uFFFD[2J\uFFFD", "100%"},
                                            {"app7", "7.0%"},
                                            {"app6", "6.0%"},
                                            {"app5", "5.0%"},
                                            {"app4", "4.0%"},
                                            {"app3", "3.0%"}}));
    ASSERT_EQ(top.peakMemory.size(), 6u);
    EXPECT_EQ(top.peakMemory.front().name.toStdString(), "app0");
    // The six run from app0 with 8'000 bytes to app5 with 3'000; app6, app7 and the 1-byte app are
    // cut.
    EXPECT_EQ(top.peakMemory.back().name.toStdString(), "app5");

    const HistoryTopApps none =
        HistoryTopApps::find(withApps(3, [](int) { return std::vector<HistoricalAppMetric>{}; }));
    // There are three readings here but none lists an app, so hasApps depends on the apps and not
    // on whether readings exist.
    EXPECT_FALSE(none.hasApps);
    EXPECT_TRUE(none.averageCPU.empty());
    EXPECT_TRUE(none.peakMemory.empty());
}

}  // namespace
