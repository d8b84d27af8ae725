/*
 * Checks the per-app history behind the trend rules: which samples are kept, when they and the
 * app's name go, and how memory growth is worked out from them. Small tables fix the exact edges.
 * Two long random runs then hold the store and its snapshots against a plain pass over the same
 * samples, so a faster way of answering cannot drift from the simple one. The random generators
 * have fixed seeds, which makes a failing scan repeatable.
 */
#include <gtest/gtest.h>

#include <random>

#include "InsightTestSupport.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

constexpr uint64_t MB = 1'000'000;

// CPU is left at 0 because the expected growth depends only on times and bytes.
std::vector<AppTrendSample> samples(const std::vector<std::pair<double, uint64_t>>& points) {
    std::vector<AppTrendSample> out;
    for (const auto& [s, bytes] : points) out.push_back({at(s), 0, bytes});
    return out;
}

// Takes off the offset that at() adds, so that expectations read in the same seconds the tests
// record with.
std::vector<double> times(std::span<const AppTrendSample> list) {
    std::vector<double> out;
    for (const auto& s : list) out.push_back(s.timestamp.secondsSinceReferenceDate - 699'926'400);
    return out;
}

}  // namespace

// The scan at 3 s comes too soon after the one at 0 s to add a sample, yet its name replaces the
// old one; the scan at 6 s is far enough away to be kept.
TEST(AppTrendStore, KeepsOneSamplePerSpacingAndTheLatestName) {
    AppTrendStore store;
    store.record({app("a", "Alpha", 10, 100)}, at(0));
    store.record({app("a", "Alpha Beta", 20, 200)}, at(3));
    EXPECT_EQ(times(store.trend("a")), std::vector<double>{0});
    EXPECT_EQ(store.name("a"), "Alpha Beta");
    store.record({app("a", "Alpha", 30, 300), app("macOS", "System", 5, 1, 9, AppGroupKind::system)}, at(6));
    EXPECT_EQ(times(store.trend("a")), (std::vector<double>{0, 6}));
    EXPECT_EQ(store.trend("a")[1], (AppTrendSample{at(6), 30, 300}));
    EXPECT_EQ(store.trend("macOS").size(), 1u);  // every kind is kept
    EXPECT_TRUE(store.trend("unknown").empty());

    // A scan before the last sample (the clock was set back) adds and trims nothing.
    store.record({app("a", "Alpha", 40, 400)}, at(-9000));
    EXPECT_EQ(times(store.trend("a")), (std::vector<double>{0, 6}));
}

TEST(AppTrendStore, DropsSamplesOlderThanTheWindowAndForgetsVanishedApps) {
    AppTrendStore store;
    for (int s = 0; s <= 7800; s += 30) store.record({app("a", "Alpha", 1, 1), app("b", "Beta", 1, 1)}, at(s));
    // 2 h 10 min of samples: on each scan those older than two hours go.
    EXPECT_EQ(times(store.trend("a")).front(), 7800 - 7200);
    // A sample exactly two hours old stays, so 600 s to 7800 s in steps of 30 s makes 240 + 1
    // samples.
    EXPECT_EQ(store.trend("a").size(), 7200u / 30 + 1);

    // "b" vanishes: it keeps its samples until each passes the window, then its name goes too.
    store.record({app("a", "Alpha", 1, 1)}, at(9000));
    // "b" is trimmed although this scan does not contain it: 9000 - 7200 = 1800.
    EXPECT_EQ(times(store.trend("b")).front(), 1800);
    EXPECT_EQ(store.name("b"), "Beta");
    store.record({app("a", "Alpha", 1, 1)}, at(7800 + 7200));
    EXPECT_EQ(store.trend("b").size(), 1u);
    // The last sample of "b" is from 7800 s. At 15000 s it is exactly 7200 s old and stays; one
    // second later it goes, and the name with it.
    store.record({app("a", "Alpha", 1, 1)}, at(7801 + 7200));
    EXPECT_TRUE(store.trend("b").empty());
    EXPECT_EQ(store.name("b"), std::nullopt);
    EXPECT_EQ(store.names().size(), 1u);
    EXPECT_EQ(store.appCount(), 1u);
}

// Growth runs from the lowest sample in the window to the latest, with the share of steps that
// rose or held. That share covers all steps in the window, also those before the lowest: 7, 3, 9,
// 3, 8 gives 2 of 4, not the 2 of 3 after the first 3. The span needed is the window times the
// coverage asked for, end included, so 360 s is enough for 0.1 of an hour.
TEST(AppTrendStore, MemoryGrowthNeedsFourSamplesSpanningHalfTheWindow) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, uint64_t>> points;
        std::optional<MemoryGrowth> expected;
    };
    const std::vector<Case> cases{
        {"three samples spanning an hour", {{0, 1}, {1800, 2}, {3600, 3}}, std::nullopt},
        {"four spanning 1,799 s", {{0, 1}, {600, 2}, {1200, 3}, {1799, 4}}, std::nullopt},
        {"four spanning 1,800 s", {{0, 1}, {600, 2}, {1200, 3}, {1800, 4}}, MemoryGrowth{1, 4, at(0), at(1800), 1.0}},
        {"rising in three of four steps",
         {{0, 100 * MB}, {900, 120 * MB}, {1800, 110 * MB}, {2700, 130 * MB}, {3600, 140 * MB}},
         MemoryGrowth{100 * MB, 140 * MB, at(0), at(3600), 0.75}},
        {"latest lowest", {{0, 5}, {900, 4}, {1800, 3}, {2700, 2}}, MemoryGrowth{2, 2, at(2700), at(2700), 0.0}},
        {"equal minima: the earlier", {{0, 7}, {600, 3}, {1200, 9}, {1800, 3}, {2400, 8}},
         MemoryGrowth{3, 8, at(600), at(2400), 0.5}},
        // The window counts back from the latest sample, however old it is.
        {"older samples ignored", {{-5000, 0}, {0, 10}, {600, 10}, {1200, 11}, {1800, 12}},
         MemoryGrowth{10, 12, at(0), at(1800), 1.0}},
    };
    for (const auto& c : cases) {
        const auto list = samples(c.points);
        EXPECT_EQ(AppTrendStore::memoryGrowth(list, 3600), c.expected) << c.name;
    }
    // The cases are picked by position here and below, so a case added before them shifts these
    // checks.
    const auto rising = AppTrendStore::memoryGrowth(samples(cases[3].points), 3600);
    EXPECT_EQ(rising->delta(), static_cast<int64_t>(40 * MB));
    EXPECT_EQ(AppTrendStore::memoryGrowth(samples(cases[4].points), 3600)->delta(), 0);
    // Other callers ask for less coverage.
    EXPECT_TRUE(AppTrendStore::memoryGrowth(samples({{0, 1}, {100, 2}, {200, 3}, {360, 4}}), 3600, 0.1));
    EXPECT_FALSE(AppTrendStore::memoryGrowth(std::span<const AppTrendSample>{}, 3600));
    EXPECT_FALSE(AppTrendStore{}.memoryGrowth("unknown", 3600));
}

TEST(AppTrendStore, AnAppsGrowthAgreesWithAPassOverItsSamples) {
    // Random memory with many ties, uneven gaps, a clock set back now and then, apps that come
    // and go: the store's own answer must match the plain pass over trend() every time.
    std::mt19937 rng(7);
    AppTrendStore store(1800, 5);
    double t = 0;
    int compared = 0;
    for (int scan = 0; scan < 3000; ++scan) {
        t += std::uniform_int_distribution<int>(0, 12)(rng);
        // Only this one timestamp is set back; t itself goes on, so the next scan is ahead again.
        const double when = rng() % 50 == 0 ? t - 100 : t;
        std::vector<AppGroup> groups;
        for (int a = 0; a < 4; ++a) {
            // The app is away for 200 scans, about 1200 s on average against a window of 1800 s,
            // so old samples can still be there when it returns and leave a long gap in the trend.
            if (a == 3 && (scan / 200) % 2 == 1) continue;  // comes and goes
            groups.push_back(app("app" + std::to_string(a), "App", 0, std::uniform_int_distribution<uint64_t>(0, 6)(rng)));
        }
        store.record(groups, at(when));
        for (int a = 0; a < 4; ++a) {
            const std::string id = "app" + std::to_string(a);
            // Three pairs of window and coverage: a part of the stored time, all of it with little
            // coverage, and a short window with no span required.
            for (const auto& [window, share] : {std::pair{600.0, 0.5}, std::pair{1800.0, 0.1}, std::pair{60.0, 0.0}}) {
                const auto expected = AppTrendStore::memoryGrowth(store.trend(id), window, share);
                ASSERT_EQ(store.memoryGrowth(id, window, share), expected) << "scan " << scan << " " << id;
                compared += expected.has_value();
            }
        }
    }
    // Two empty answers also count as equal, so this makes sure that enough of the comparisons had
    // a real growth to compare.
    EXPECT_GT(compared, 1000);
}

TEST(AppTrendStore, ASnapshotStaysAsTakenWhileTheStoreGoesOn) {
    // Snapshots taken along a long random run keep their samples and answers while the store
    // appends behind them, trims them and moves its samples to new buffers.
    std::mt19937 rng(11);
    // An absence of app2 lasts 150 scans, about 900 s on average, which is longer than this 600 s
    // window, so snapshots can also catch an app that is gone altogether.
    AppTrendStore store(600, 5);
    struct Taken {
        std::shared_ptr<const AppTrendSnapshot> snapshot;
        std::vector<std::vector<AppTrendSample>> trends;  // copies made when it was taken
    };
    std::vector<Taken> taken;
    const auto ids = [] { return std::vector<std::string>{"app0", "app1", "app2"}; };
    double t = 0;
    for (int scan = 0; scan < 2000; ++scan) {
        t += std::uniform_int_distribution<int>(3, 9)(rng);
        std::vector<AppGroup> groups;
        for (const auto& id : ids()) {
            if (id == "app2" && (scan / 150) % 2 == 1) continue;  // comes and goes
            groups.push_back(app(id, "App", 0, std::uniform_int_distribution<uint64_t>(0, 5)(rng)));
        }
        store.record(groups, at(t));
        const auto snapshot = store.snapshot();
        // Compares the pointers, not the contents: without a record in between, the same snapshot
        // object is handed out again.
        EXPECT_EQ(store.snapshot(), snapshot) << "made once per change";
        if (scan % 97 == 0) {
            Taken keep{snapshot, {}};
            for (const auto& id : ids()) {
                const auto trend = snapshot->trend(id);
                // The samples are copied out because the trend is only a view; keeping the view
                // would later compare the snapshot with itself.
                keep.trends.emplace_back(trend.begin(), trend.end());
            }
            taken.push_back(std::move(keep));
        }
    }
    // Scans 0, 97 and so on up to 1940 give 21 snapshots. They are checked only after the run,
    // when the store has long trimmed the samples of the early ones.
    ASSERT_GT(taken.size(), 15u);
    for (const Taken& k : taken) {
        for (std::size_t i = 0; i < ids().size(); ++i) {
            // Must be a copy: ids() returns a temporary list, and a reference to its element would
            // dangle after this line.
            const std::string id = ids()[i];
            const auto trend = k.snapshot->trend(id);
            ASSERT_EQ(std::vector<AppTrendSample>(trend.begin(), trend.end()), k.trends[i]);
            // Name and samples go together: an app has a name in the snapshot exactly when it has
            // samples there.
            EXPECT_EQ(k.snapshot->name(id).has_value(), !trend.empty());
            for (const auto& [window, share] : {std::pair{300.0, 0.5}, std::pair{600.0, 0.1}}) {
                ASSERT_EQ(k.snapshot->memoryGrowth(id, window, share), AppTrendStore::memoryGrowth(trend, window, share));
            }
        }
    }
    // The latest agrees with the store itself.
    const auto latest = store.snapshot();
    EXPECT_EQ(latest->names(), store.names());
    EXPECT_EQ(latest->appCount(), store.appCount());
    EXPECT_EQ(latest->window(), 600);
    EXPECT_TRUE(AppTrendSnapshot().trend("app0").empty());
    EXPECT_FALSE(AppTrendSnapshot().memoryGrowth("app0", 60));
}
