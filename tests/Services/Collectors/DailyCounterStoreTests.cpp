#include <gtest/gtest.h>

#include <ctime>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/SettingsStore.h"
#include "Heltor/Services/Collectors/DailyCounterStore.h"
#include "support/HeldDataFolder.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;
using heltor::testing::ScopedTimeZone;

namespace {

constexpr const char* kKey = "dailyDiskCounter";
// Three hours east of UTC, written as a POSIX rule so no time-zone database is needed.
constexpr const char* kZone = "XST-3";

// A local wall-clock time in the pinned zone.
Date localDate(int year, int month, int day, int hour, int minute, int second) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return Date::fromUnix(static_cast<double>(::mktime(&t)));
}

struct Fixture {
    ScopedTimeZone zone{kZone};
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(localDate(2025, 3, 26, 12, 0, 0));
    DailyCounterStore make() { return DailyCounterStore(kKey, settings, clock); }
};

}  // namespace

TEST(DailyCounterStore, StoredFormRoundTrips) {
    DailyCounter c{"2025-03-26", 512, 256, 900, 800};
    EXPECT_EQ(encodeDailyCounter(c),
              R"({"day":"2025-03-26","first":512,"second":256,"lastRawFirst":900,"lastRawSecond":800})");
    EXPECT_EQ(decodeDailyCounter(encodeDailyCounter(c)), c);
    EXPECT_EQ(encodeDailyCounter(DailyCounter{"2025-03-26", 1, 2, {}, {}}), R"({"day":"2025-03-26","first":1,"second":2})");
    // Any order, other keys ignored, null raw values absent.
    EXPECT_EQ(decodeDailyCounter(R"({"second":2,"extra":[1],"first":1,"lastRawFirst":null,"day":"2025-03-26"})"),
              (DailyCounter{"2025-03-26", 1, 2, {}, {}}));
}

TEST(DailyCounterStore, CountsGrowthAndSavesAtMostEveryFiveMinutes) {
    Fixture f;
    auto store = f.make();
    const Date t0 = f.clock->now();
    ASSERT_EQ(DailyCounterStore::kSaveInterval, 300);

    auto c = store.observe(1000, 2000, t0);
    EXPECT_EQ(c.first, 0u);
    EXPECT_EQ(c.second, 0u);
    EXPECT_EQ(f.settings->value(kKey),
              R"({"day":"2025-03-26","first":0,"second":0,"lastRawFirst":1000,"lastRawSecond":2000})");

    c = store.observe(1500, 2100, t0.addingSeconds(5));
    EXPECT_EQ(c.first, 500u);
    EXPECT_EQ(c.second, 100u);
    EXPECT_EQ(decodeDailyCounter(*f.settings->value(kKey))->first, 0u) << "saved again within five minutes";

    // A raw value that went down (counter restarted) adds nothing and becomes the new baseline.
    c = store.observe(400, 2600, t0.addingSeconds(10));
    EXPECT_EQ(c.first, 500u);
    EXPECT_EQ(c.second, 600u);
    c = store.observe(700, 2600, t0.addingSeconds(15));
    EXPECT_EQ(c.first, 800u);

    store.observe(700, 2600, t0.addingSeconds(299));
    EXPECT_EQ(decodeDailyCounter(*f.settings->value(kKey))->first, 0u) << "saved again within five minutes";
    store.observe(700, 2600, t0.addingSeconds(300));
    EXPECT_EQ(decodeDailyCounter(*f.settings->value(kKey)),
              (DailyCounter{"2025-03-26", 800, 600, 700, 2600}));
    EXPECT_EQ(store.lastSave(), t0.addingSeconds(300));
}

// Counts every write of the wrapped store.
class CountingStore final : public SettingsStore {
public:
    std::optional<std::string> value(const std::string& key) const override { return inner_.value(key); }
    void setValue(const std::string& key, const std::string& value) override {
        ++writes;
        inner_.setValue(key, value);
    }
    void remove(const std::string& key) override { inner_.remove(key); }
    int writes = 0;

private:
    InMemorySettingsStore inner_;
};

TEST(DailyCounterStore, WritesOnlyChangedTotalsAndWhateverIsLeftWhenFlushedOrDestroyed) {
    ScopedTimeZone zone{kZone};
    auto settings = std::make_shared<CountingStore>();
    auto clock = std::make_shared<FakeClock>(localDate(2025, 3, 26, 12, 0, 0));
    const Date t0 = clock->now();
    {
        DailyCounterStore store(kKey, settings, clock);
        store.observe(1000, 1000, t0);
        ASSERT_EQ(settings->writes, 1);
        // Bytes counted, not yet due: a flush writes them at once, a second one has nothing to write.
        store.observe(1500, 1200, t0.addingSeconds(10));
        EXPECT_EQ(settings->writes, 1);
        store.flush();
        EXPECT_EQ(settings->writes, 2);
        EXPECT_EQ(decodeDailyCounter(*settings->value(kKey))->first, 500u);
        store.flush();
        EXPECT_EQ(settings->writes, 2);
        // Due, but nothing counted since the flush: nothing to write.
        store.observe(1500, 1200, t0.addingSeconds(300));
        EXPECT_EQ(settings->writes, 2);
        store.observe(1600, 1200, t0.addingSeconds(310));
        EXPECT_EQ(settings->writes, 3);
        store.observe(1700, 1200, t0.addingSeconds(320));
        EXPECT_EQ(settings->writes, 3);
    }
    // Destroyed with bytes not yet written: written then.
    EXPECT_EQ(settings->writes, 4);
    EXPECT_EQ(decodeDailyCounter(*settings->value(kKey)), (DailyCounter{"2025-03-26", 700, 200, 1700, 1200}));
    // A later launch with nothing counted writes nothing when it goes.
    { DailyCounterStore again(kKey, settings, clock); }
    EXPECT_EQ(settings->writes, 4);
}

TEST(DailyCounterStore, BesideTheDataFoldersKeeperItCountsOnWritesNothingAndWritesOnceItTakesTheFolder) {
    // Another application holds the data folder and writes today's totals: written over by one
    // that runs beside it, they would lose that one's bytes or count the same bytes twice. Once
    // that one quit, the one beside never wrote them again.
    ScopedTimeZone zone{kZone};
    auto settings = std::make_shared<CountingStore>();
    auto clock = std::make_shared<FakeClock>(localDate(2025, 3, 26, 12, 0, 0));
    const Date t0 = clock->now();
    settings->setValue(kKey, encodeDailyCounter(DailyCounter{"2025-03-26", 100, 50, {}, {}}));
    const int stored = settings->writes;
    heltor::testing::HeldDataFolder held;
    const auto hold = held.besideHolder();
    {
        DailyCounterStore store(kKey, settings, clock, hold);
        store.observe(1000, 1000, t0);
        store.observe(1500, 1200, t0.addingSeconds(10));
        // Due, at midnight too, flushed: the totals go on in memory only.
        store.observe(1600, 1300, t0.addingSeconds(400));
        EXPECT_EQ(store.counter().first, 700u);
        EXPECT_EQ(store.counter().second, 350u);
        store.observe(1700, 1300, localDate(2025, 3, 27, 0, 0, 5));
        EXPECT_EQ(store.counter().day, "2025-03-27");
        EXPECT_EQ(store.counter().first, 100u);
        store.flush();
        EXPECT_EQ(settings->writes, stored);
    }
    // Nor as it goes.
    EXPECT_EQ(settings->writes, stored);
    EXPECT_EQ(decodeDailyCounter(*settings->value(kKey)), (DailyCounter{"2025-03-26", 100, 50, {}, {}}));

    // The holder quits: the folder taken, the totals counted on are written.
    DailyCounterStore store(kKey, settings, clock, hold);
    store.observe(1000, 1000, t0);
    store.observe(1500, 1200, t0.addingSeconds(10));
    store.flush();
    EXPECT_EQ(settings->writes, stored);
    held.anotherLetsGo();
    hold->check();
    store.flush();
    EXPECT_EQ(settings->writes, stored + 1);
    EXPECT_EQ(decodeDailyCounter(*settings->value(kKey)), (DailyCounter{"2025-03-26", 600, 250, 1500, 1200}));
}

TEST(DailyCounterStore, DayTurnsAtLocalMidnight) {
    Fixture f;
    auto store = f.make();
    store.observe(1000, 1000, localDate(2025, 3, 26, 23, 59, 50));
    const auto c = store.observe(1300, 1050, localDate(2025, 3, 27, 0, 0, 10));
    EXPECT_EQ(c, (DailyCounter{"2025-03-27", 300, 50, 1300, 1050}));

    // The same instant is still the 26th in UTC: the day follows the process's time zone.
    const Date lateUTC = Date::fromUnix(1743026400);  // 2025-03-26 22:00:00 UTC
    EXPECT_EQ(DailyCounter::dayKey(lateUTC), "2025-03-27");
    ScopedTimeZone utc("UTC0");
    EXPECT_EQ(DailyCounter::dayKey(lateUTC), "2025-03-26");
}

TEST(DailyCounterStore, AReadingWithoutCountersAfterMidnightIsOfTheNewDay) {
    Fixture f;
    auto store = f.make();
    store.observe(1000, 1000, localDate(2025, 3, 26, 23, 59, 40));
    store.observe(1200, 1000, localDate(2025, 3, 26, 23, 59, 50));
    EXPECT_EQ(store.current(localDate(2025, 3, 26, 23, 59, 55)), (DailyCounter{"2025-03-26", 200, 0, 1200, 1000}));
    // The raw counters could not be read just after midnight: today's totals, not yesterday's.
    EXPECT_EQ(store.current(localDate(2025, 3, 27, 0, 0, 5)), (DailyCounter{"2025-03-27", 0, 0, 1200, 1000}));
    // The next good reading counts from the last raw values, to the new day.
    EXPECT_EQ(store.observe(1500, 1000, localDate(2025, 3, 27, 0, 0, 10)),
              (DailyCounter{"2025-03-27", 300, 0, 1500, 1000}));
}

TEST(DailyCounterStore, RestartKeepsTodaysTotalsAndAddsNothingAtFirst) {
    Fixture f;
    {
        auto store = f.make();
        store.observe(1000, 1000, f.clock->now());
        store.observe(5000, 3000, f.clock->now().addingSeconds(60));
    }
    auto restarted = f.make();
    EXPECT_EQ(restarted.counter(), (DailyCounter{"2025-03-26", 4000, 2000, {}, {}}));
    // Bytes moved while the process was not running are not counted.
    auto c = restarted.observe(90000, 90000, f.clock->now().addingSeconds(600));
    EXPECT_EQ(c.first, 4000u);
    EXPECT_EQ(c.second, 2000u);
    c = restarted.observe(90100, 90000, f.clock->now().addingSeconds(602));
    EXPECT_EQ(c.first, 4100u);
}

TEST(DailyCounterStore, UnreadableStoredRecordStartsFresh) {
    const std::vector<std::string> broken = {
        "not json",
        "[]",
        R"({"day":"2025-03-25","second":5})",                             // no "first"
        R"({"day":"2025-03-25","first":-5,"second":5})",                  // negative
        R"({"day":"2025-03-25","first":1.5,"second":5})",                 // fraction
        R"({"day":"2025-03-25","first":"7","second":5})",                 // text
        R"({"day":20250325,"first":7,"second":5})",                       // day not text
        R"({"day":"2025-03-25","first":7,"second":5,"lastRawFirst":-1})", // optional value mistyped
        R"({"day":"2025-03-25","first":18446744073709551616,"second":5})", // beyond 64 bits
    };
    for (const auto& text : broken) {
        SCOPED_TRACE(text);
        Fixture f;
        f.settings->setValue(kKey, text);
        auto store = f.make();
        EXPECT_EQ(store.counter(), (DailyCounter{"2025-03-26", 0, 0, {}, {}}));
        EXPECT_EQ(f.settings->value(kKey), text) << "left in place until the first save";
    }
}

TEST(DailyCounterStore, RecordOfAnEarlierDayMovesToTodayOnFirstObservation) {
    Fixture f;
    f.settings->setValue(kKey, R"({"day":"2025-03-25","first":7,"second":9,"lastRawFirst":1,"lastRawSecond":1})");
    auto store = f.make();
    EXPECT_EQ(store.counter(), (DailyCounter{"2025-03-25", 7, 9, {}, {}}));
    EXPECT_EQ(store.observe(50, 60, f.clock->now()), (DailyCounter{"2025-03-26", 0, 0, 50, 60}));
}

TEST(DailyCounterStore, WallClockSteppedBackStillSaves) {
    Fixture f;
    auto store = f.make();
    const Date t0 = f.clock->now();
    store.observe(0, 0, t0);
    store.observe(100, 0, t0.addingSeconds(10));
    const Date back = t0.addingSeconds(-3600);
    store.observe(200, 0, back);
    EXPECT_EQ(store.lastSave(), back);
    EXPECT_EQ(decodeDailyCounter(*f.settings->value(kKey))->first, 200u);
    // From there on the interval is counted from the new save time.
    store.observe(300, 0, back.addingSeconds(30));
    EXPECT_EQ(decodeDailyCounter(*f.settings->value(kKey))->first, 200u);
    store.observe(400, 0, back.addingSeconds(DailyCounterStore::kSaveInterval));
    EXPECT_EQ(decodeDailyCounter(*f.settings->value(kKey))->first, 400u);
}
