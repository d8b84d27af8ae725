#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Services/Stores/HistoricalMetricHistoryStore.h"
#include "StoreTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/HeldDataFolder.h"
#include "support/LogCapture.h"
#include "support/ReadOnlyFolder.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

constexpr double kDay = 86'400;

struct StoreFixture {
    StoreFixture() = default;
    explicit StoreFixture(const QString& templatePath) : tmp(templatePath) {}

    QTemporaryDir tmp;
    std::string folder = tmp.path().toStdString() + "/data/Vexlor";
    std::string file = folder + "/system-history.jsonl";
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kNow);

    std::unique_ptr<HistoricalMetricHistoryStore> store() const {
        return std::make_unique<HistoricalMetricHistoryStore>(folder, clock);
    }
    void writeLines(const std::vector<HistoricalMetricSample>& samples) const {
        createDirectories(folder);
        spit(file, linesOf(samples));
    }
};

}  // namespace

TEST(HistoryStoreRecord, SpacingEnergyIntervalAndIncompleteReadings) {
    StoreFixture f;
    auto store = f.store();
    const std::vector<AppGroup> apps{group("Editor", 10, 100, {}, 360.0)};
    const Date t0 = kNow;

    // The first complete reading is stored at once; its energy covers 60 s.
    const auto first = store->record(completeReading(), apps, t0);
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(*first->apps[0].energyMilliwattHours, 6);

    struct Step {
        double offset;  // from t0
        bool stored;
        double energy;  // for 360 mW
    } steps[] = {
        {59.9, false, 0}, {60, true, 6},    // exactly a minute is enough
        {30, false, 0},   {110, false, 0},  // clock set back: waits for newest + 60 s
        {120, true, 6},   {1320, true, 30},  // a 20-minute gap counts as 300 s
    };
    for (const auto& s : steps) {
        const auto r = store->record(completeReading(), apps, t0.addingSeconds(s.offset));
        ASSERT_EQ(r.has_value(), s.stored) << s.offset;
        if (r) {
            EXPECT_DOUBLE_EQ(*r->apps[0].energyMilliwattHours, s.energy) << s.offset;
        }
    }

    // Incomplete readings are never stored, however long ago the last sample was.
    SystemMetrics noCores = completeReading();
    noCores.cpu.totalCores = 0;
    SystemMetrics noMemory = completeReading();
    noMemory.memory.total = 0;
    EXPECT_FALSE(store->record(noCores, apps, t0.addingSeconds(10 * kDay)));
    EXPECT_FALSE(store->record(noMemory, apps, t0.addingSeconds(10 * kDay)));

    EXPECT_EQ(store->load().size(), 4u);
    EXPECT_EQ(slurp(f.file), linesOf(store->load()));
    EXPECT_EQ(modeOf(f.file), 0600u);
    EXPECT_EQ(modeOf(f.folder), 0700u);
}

TEST(HistoryStoreRecord, SampleValuesAreClampedFractionsOfTheReading) {
    StoreFixture f;
    SystemMetrics m = completeReading(1.7);
    m.gpu.utilization = -0.2;
    m.battery = BatteryMetrics{};
    m.battery->percentage = 64;
    m.thermal.systemPower = 9.5;
    m.disk.totalSpace = 0;
    const auto s = f.store()->record(m, {}, kNow);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cpuUsage, 1);
    EXPECT_EQ(s->memoryUsage, 0.5);
    EXPECT_EQ(s->diskUsage, 0);
    EXPECT_EQ(s->gpuUsage, 0.0);
    EXPECT_EQ(s->batteryPercent, 64);
    EXPECT_EQ(s->systemPowerWatts, 9.5);
    EXPECT_EQ(s->downloadBytesPerSecond, 2000u);
    EXPECT_EQ(s->uploadBytesPerSecond, 100u);
    EXPECT_TRUE(s->apps.empty());
}

TEST(HistoryStoreRecord, TopAppsByCpuMemoryAndPowerOnceEachOrderedByName) {
    StoreFixture f;
    std::vector<AppGroup> groups;
    AppGroup system = group("macOS", 900, 900'000);
    system.kind = AppGroupKind::system;
    groups.push_back(system);
    // 12 apps busy on CPU with little memory, 12 large ones idle, 3 with power readings.
    for (int i = 0; i < 12; ++i) groups.push_back(group("cpu" + std::to_string(i), 100 - i, 1 + i));
    for (int i = 0; i < 12; ++i) groups.push_back(group("Mem" + std::to_string(i), 0, 10'000 - i));
    groups.push_back(group("idle", 0, 0, std::string("org.example.idle"), 0.0));
    groups.push_back(group("lamp", 0, 0, std::string("org.example.lamp"), 500.0));
    groups.push_back(group("Both", 200, 20'000, std::string("org.example.both"), 100.0));

    const auto s = f.store()->record(completeReading(), groups, kNow);
    ASSERT_TRUE(s);
    std::vector<std::string> names;
    for (const auto& a : s->apps) names.push_back(a.name);
    // 10 by CPU ("Both" and cpu0-8), 10 by memory ("Both" and Mem0-8), 3 by power: "Both" once.
    std::vector<std::string> expected{"Both"};
    for (int i = 0; i < 9; ++i) expected.push_back("cpu" + std::to_string(i));
    expected.push_back("idle");
    expected.push_back("lamp");
    for (int i = 0; i < 9; ++i) expected.push_back("Mem" + std::to_string(i));
    EXPECT_EQ(names, expected);  // case-insensitive: "cpu8" < "idle" < "lamp" < "Mem0"

    // Power of 0 is a reading (energy 0); no reading gives neither key.
    const std::string line = slurp(f.file);
    EXPECT_NE(line.find(R"("energyMilliwattHours":0,"memoryBytes":0,"name":"idle","powerMilliwatts":0})"),
              std::string::npos);
    EXPECT_NE(line.find(R"({"cpuPercent":100,"diskReadBytesPerSecond":0,"diskWriteBytesPerSecond":0,"memoryBytes":1,"name":"cpu0"})"),
              std::string::npos);

    // Only the system group: an empty list.
    const auto onlySystem = f.store()->record(completeReading(), {system}, kNow.addingSeconds(60));
    ASSERT_TRUE(onlySystem);
    EXPECT_TRUE(onlySystem->apps.empty());
    EXPECT_NE(slurp(f.file).rfind(R"({"apps":[],)"), std::string::npos);
}

TEST(HistoryStoreRecord, FailuresAreLoggedAndRetriedWithoutStoring) {
    LogCapture logs;
    StoreFixture f;
    {
        // No folder at all: nothing stored, nothing logged.
        HistoricalMetricHistoryStore store("", f.clock);
        EXPECT_FALSE(store.fileURL());
        EXPECT_FALSE(store.record(completeReading(), {}, kNow));
        EXPECT_TRUE(store.load().empty());
        EXPECT_TRUE(logs.messages().empty());
    }
    // A reading that cannot be encoded is refused with the reason and tried again next time.
    auto store = f.store();
    EXPECT_FALSE(store->record(completeReading(std::nan("")), {}, kNow));
    EXPECT_TRUE(store->record(completeReading(), {}, kNow.addingSeconds(2)));
    // The folder is taken by a plain file.
    StoreFixture blocked;
    spit(blocked.tmp.path().toStdString() + "/data", "not a folder");
    EXPECT_FALSE(blocked.store()->record(completeReading(), {}, kNow));
    EXPECT_EQ(logs.errors("app"), (std::vector<std::string>{
                                      "system history could not be appended: cpuUsage is not a finite number",
                                      "system history could not be appended: Not a directory",
                                  }));
}

TEST(HistoryStoreRecord, AFullDiskLeavesNoTornRecord) {
    // The data folder on a full disk: a minute's line went in part way, and the minutes after it
    // followed once there was room again, leaving a broken record in the middle of the file.
    LogCapture logs;
    StoreFixture f;
    auto store = f.store();
    ASSERT_TRUE(store->record(completeReading(), {}, kNow));
    const std::string whole = slurp(f.file);
    {
        FileSizeLimit full(whole.size() + 40);
        ASSERT_TRUE(full.ok());
        for (int i = 1; i <= 3; ++i) EXPECT_FALSE(store->record(completeReading(), {}, kNow.addingSeconds(60.0 * i)));
        EXPECT_EQ(slurp(f.file), whole);
    }
    ASSERT_TRUE(store->record(completeReading(), {}, kNow.addingSeconds(240)));
    const auto reloaded = f.store()->load();
    ASSERT_EQ(reloaded.size(), 2u);
    EXPECT_EQ(reloaded.back().timestamp, kNow.addingSeconds(240));
    EXPECT_EQ(slurp(f.file), whole + *encodeHistoryLine(reloaded.back()));
    // Each minute's line went in part way; the write of the rest named the limit, where the log
    // once blamed the disk ("Input/output error").
    EXPECT_EQ(logs.errors("app"), std::vector<std::string>{"system history could not be appended: File too large"});
}

TEST(HistoryStoreDataFolder, BesideItsKeeperItWritesNothingThereByAnyPathAndTakesTheHistoryOnceTheFolderIsFree) {
    // A Vexlor beside the one holding the data folder deleted the holder's history when its user
    // erased it (the erase ignored that it was not the keeper), and never kept the history once
    // the holder had quit.
    StoreFixture f;
    HeldDataFolder held(f.folder);
    // The holder's: an hour 40 days ago, due to be condensed at a load, and its last minutes.
    std::vector<HistoricalMetricSample> stored;
    for (double after : {0, 60, 120}) stored.push_back(minute(kNow.addingSeconds(-40 * kDay + after)));
    for (double before : {90, 30}) stored.push_back(minute(kNow.addingSeconds(-before)));
    f.writeLines(stored);
    const auto hold = held.besideHolder();
    HistoricalMetricHistoryStore store(f.folder, f.clock, std::chrono::milliseconds(20), hold);
    const auto before = filesIn(f.folder);
    // Read (condensed in memory, whole lines only), sampled, erased: nothing of it on disk, not
    // even the history's lock file.
    EXPECT_EQ(store.load().size(), 3u);
    EXPECT_FALSE(store.record(completeReading(), {}, kNow.addingSeconds(60)));
    store.persistAll();
    EXPECT_EQ(store.clear(), (StoredFileErase{0, NotKept{}}));
    EXPECT_TRUE(store.load().empty()) << "what it showed is emptied";
    EXPECT_EQ(filesIn(f.folder), before);

    // The holder samples on, then quits: the folder is this one's at its next check, and the
    // history is read again (condensed on disk now) and sampled from the next minute on.
    const HistoricalMetricSample holders = minute(kNow.addingSeconds(30));
    spit(f.file, slurp(f.file) + linesOf({holders}));
    held.anotherLetsGo();
    hold->check();
    ASSERT_EQ(hold->state(), DataFolderHold::State::holding);
    EXPECT_FALSE(store.record(completeReading(), {}, kNow.addingSeconds(60))) << "within the holder's last minute";
    const auto taken = store.record(completeReading(), {}, kNow.addingSeconds(90));
    ASSERT_TRUE(taken);
    const auto loaded = store.load();
    ASSERT_EQ(loaded.size(), 5u);
    EXPECT_EQ(loaded[0].timestamp, Date::fromUnix(std::floor(stored[0].timestamp.unixSeconds() / 3600) * 3600));
    EXPECT_EQ(std::vector(loaded.begin() + 1, loaded.end()),
              (std::vector<HistoricalMetricSample>{stored[3], stored[4], holders, *taken}));
    EXPECT_EQ(slurp(f.file), linesOf(loaded));
}

TEST(HistoryStoreDataFolder, AnEraseItsHoldRefusesSaysWhyAsTheHoldSaidItAndLeavesTheFolderAsItIs) {
    // With a symbolic link in the lock file's place, nobody kept the folder, but the erase said
    // only that it was held elsewhere, and its user was sent looking for another Vexlor.
    for (const auto& r : HeldDataFolder::refusals()) {
        SCOPED_TRACE(r.what);
        StoreFixture f;
        HeldDataFolder held(f.folder);
        const std::vector<HistoricalMetricSample> stored = {minute(kNow.addingSeconds(-90)),
                                                            minute(kNow.addingSeconds(-30))};
        f.writeLines(stored);
        std::shared_ptr<void> guard;
        const auto hold = held.refusing(r, guard);
        ASSERT_TRUE(hold);
        HistoricalMetricHistoryStore store(f.folder, f.clock, std::chrono::milliseconds(20), hold);
        EXPECT_EQ(store.load().size(), 2u);
        const auto before = held.entries();
        EXPECT_EQ(store.clear(), (StoredFileErase{0, held.notKept(r)}));
        EXPECT_TRUE(store.load().empty()) << "what it showed is emptied";
        EXPECT_EQ(held.entries(), before);
        EXPECT_EQ(slurp(f.file), linesOf(stored));
    }
}

TEST(HistoryStoreDataFolder, AFolderLostAfterTheLastCheckGetsNoWriteOfItsHistory) {
    // The hold was checked on the reading thread; the append, the rewrite and the lines left for
    // the store's end came later on another thread, and went in after another application had
    // taken the folder.
    StoreFixture f;
    HeldDataFolder held(f.folder);
    const auto hold = held.holding();
    ASSERT_TRUE(hold);
    const std::string lock = f.file + ".lock";
    std::optional<HistoricalMetricSample> first;
    {
        HistoricalMetricHistoryStore store(f.folder, f.clock, std::chrono::milliseconds(20), hold);
        first = store.record(completeReading(), {}, kNow);
        ASSERT_TRUE(first);
        // A minute kept while another process holds the history's lock, for the store's end.
        {
            const FileLock historyHeld(lock);
            ASSERT_TRUE(store.record(completeReading(), {}, kNow.addingSeconds(60)));
        }
        ASSERT_TRUE(held.anotherTakesIt());
        const auto before = filesIn(f.folder);
        EXPECT_FALSE(store.record(completeReading(), {}, kNow.addingSeconds(120)));
        store.persistAll();
        EXPECT_EQ(filesIn(f.folder), before);
    }
    // Nor as the store went: the minute kept for the history's lock stays out.
    EXPECT_EQ(slurp(f.file), linesOf({*first}));
}

TEST(HistoryStoreDataFolder, TakenAgainItKeepsTheMinutesWaitingForTheHistorysLockUnlessTheFileHoldsThatMinute) {
    // The minutes kept while another process held the history's lock were dropped at the next
    // taking of the folder, though they had never reached the file.
    StoreFixture f;
    HeldDataFolder held(f.folder);
    const auto hold = held.holding();
    ASSERT_TRUE(hold);
    HistoricalMetricHistoryStore store(f.folder, f.clock, std::chrono::milliseconds(20), hold);
    const auto first = store.record(completeReading(), {}, kNow);
    ASSERT_TRUE(first);
    std::optional<HistoricalMetricSample> kept, doubled;
    {
        const FileLock historyHeld(f.file + ".lock");
        kept = store.record(completeReading(), {}, kNow.addingSeconds(60));
        doubled = store.record(completeReading(), {}, kNow.addingSeconds(120));
        ASSERT_TRUE(kept && doubled);
    }
    // Another application keeps the folder a while and stores its minute, 10 s after the second
    // one waiting here; then it quits, and this one takes the folder again.
    ASSERT_TRUE(held.anotherTakesIt());
    hold->check();
    const HistoricalMetricSample others = minute(kNow.addingSeconds(130));
    spit(f.file, slurp(f.file) + linesOf({others}));
    held.anotherLetsGo();
    hold->check();
    ASSERT_EQ(hold->taking(), 2u);
    EXPECT_EQ(store.load(), (std::vector<HistoricalMetricSample>{*first, *kept, others}));
    const auto next = store.record(completeReading(), {}, kNow.addingSeconds(190));
    ASSERT_TRUE(next);
    EXPECT_EQ(slurp(f.file), linesOf({*first, others, *kept, *next})) << "the waiting minute first, then the new one";
    EXPECT_EQ(f.store()->load(), (std::vector<HistoricalMetricSample>{*first, *kept, others, *next}));
}

TEST(HistoryStoreRecord, ARepeatedFailureIsLoggedOnceAndAgainWhenItChangesOrEnds) {
    // The store tries again at every reading while it cannot write; the log gets a line when the
    // failure starts, changes or ends, not one per reading.
    LogCapture logs;
    StoreFixture f;
    const std::string data = f.tmp.path().toStdString() + "/data";
    spit(data, "a file where the folder should be");
    auto store = f.store();
    Date at = kNow;
    const auto record = [&](double after) {
        at = at.addingSeconds(after);
        return store->record(completeReading(), {}, at).has_value();
    };
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(record(2));
    ASSERT_EQ(::unlink(data.c_str()), 0);
    createDirectories(f.file);  // a folder where the file should be
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(record(2));
    ASSERT_EQ(::rmdir(f.file.c_str()), 0);
    EXPECT_TRUE(record(2));
    EXPECT_TRUE(record(60));
    ASSERT_EQ(::unlink(f.file.c_str()), 0);
    createDirectories(f.file);
    EXPECT_FALSE(record(60));
    EXPECT_FALSE(record(2));
    EXPECT_EQ(logs.messages("app"), (std::vector<std::string>{
                                        "system history could not be appended: Not a directory",
                                        "system history could not be appended: Is a directory",
                                        "system history appended again",
                                        "system history could not be appended: Is a directory",
                                    }));
}

TEST(HistoryStoreLoad, BrokenLinesAreSkippedAndATornLastLineDoesNotSwallowTheNext) {
    StoreFixture f;
    const auto a = minute(kNow.addingSeconds(-300), 0.1);
    const auto b = minute(kNow.addingSeconds(-240), 0.2);
    const auto c = minute(kNow.addingSeconds(-180), 0.3);
    const std::string lineB = *encodeHistoryLine(b);
    // A cut middle line, an empty line, then a last line torn by a crash (no line feed).
    const std::string text = *encodeHistoryLine(a) + lineB.substr(0, 50) + "\n\n" + *encodeHistoryLine(c) +
                             lineB.substr(0, 30);
    createDirectories(f.folder);
    spit(f.file, text);

    auto store = f.store();
    EXPECT_EQ(store->load(), (std::vector{a, c}));
    EXPECT_EQ(slurp(f.file), text);  // the count did not change: no rewrite, broken lines stay

    const auto d = store->record(completeReading(), {}, kNow);
    ASSERT_TRUE(d);
    EXPECT_EQ(slurp(f.file), text + "\n" + *encodeHistoryLine(*d));
    EXPECT_EQ(f.store()->load(), (std::vector{a, c, *d}));
}

TEST(HistoryStoreLoad, ClearDeletesTheFileAndTheNextSampleStartsANewOne) {
    StoreFixture f;
    f.writeLines({minute(kNow.addingSeconds(-120))});
    auto store = f.store();
    ASSERT_EQ(store->load().size(), 1u);
    store->clear();
    EXPECT_TRUE(store->load().empty());
    EXPECT_EQ(modeOf(f.file), 0u);  // gone
    ::umask(022);
    ASSERT_TRUE(store->record(completeReading(), {}, kNow));
    EXPECT_EQ(modeOf(f.file), 0600u);
    EXPECT_EQ(f.store()->load().size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Hourly averages and the maintenance pass

TEST(HistoryCompaction, AnHourBecomesOneAverageAtItsStart) {
    const Date hour = Date::fromUnix(1'699'999'200);  // 22:00:00 UTC
    auto withBattery = [&](double offset, std::optional<int64_t> battery, uint64_t down) {
        auto s = minute(hour.addingSeconds(offset), 0.2);
        s.batteryPercent = battery;
        s.downloadBytesPerSecond = down;
        s.uploadBytesPerSecond = std::numeric_limits<uint64_t>::max();
        return s;
    };
    struct Case {
        std::vector<HistoricalMetricSample> bucket;
        std::optional<int64_t> battery;
        uint64_t download;
    } cases[] = {
        {{withBattery(60, 80, 1), withBattery(120, 81, 2)}, 81, 1},                     // 80.5 rounds away
        {{withBattery(60, 80, 1), withBattery(120, 80, 1), withBattery(180, 81, 1)}, 80, 1},
        {{withBattery(60, {}, 7), withBattery(3599, 90, 8)}, 90, 7},                    // absent values skip
        {{withBattery(1800, {}, 5)}, std::nullopt, 5},
    };
    for (const auto& c : cases) {
        const auto hourly = HistoryMath::hourlyAverages(c.bucket);
        ASSERT_EQ(hourly.size(), 1u);
        EXPECT_EQ(hourly[0].timestamp, hour);
        EXPECT_EQ(hourly[0].batteryPercent, c.battery);
        EXPECT_EQ(hourly[0].downloadBytesPerSecond, c.download);
        EXPECT_EQ(hourly[0].uploadBytesPerSecond, std::numeric_limits<uint64_t>::max());  // saturates
        EXPECT_DOUBLE_EQ(hourly[0].cpuUsage, 0.2);
    }

    // A single sample keeps its values; only its time moves to the start of the hour.
    auto single = minute(hour.addingSeconds(754), 0.37, {appMetric("A", 1, 9, "id.a"), appMetric("b", 2)});
    single.gpuUsage = 0.5;
    single.systemPowerWatts = 3;
    auto expected = single;
    expected.timestamp = hour;
    EXPECT_EQ(HistoryMath::hourlyAverages({single}), std::vector{expected});
}

TEST(HistoryCompaction, AppsMergeByIdWithMeansOverTheirOwnEntries) {
    const Date hour = Date::fromUnix(1'699'999'200);
    std::vector<HistoricalMetricSample> samples;
    for (int i = 0; i < 60; ++i) {
        std::vector<HistoricalAppMetric> apps;
        if (i == 5 || i == 20 || i == 40) {
            auto a = appMetric(i == 40 ? "Mail 2" : "Mail", i, 1000 + i, "com.example.mail");
            a.diskReadBytesPerSecond = i == 5 ? 1 : 2;  // mean 5/3 truncates to 1
            a.powerMilliwatts = i == 20 ? std::nullopt : std::optional(10.0 * i);
            a.energyMilliwattHours = i == 20 ? std::nullopt : std::optional(1.0 * i);
            apps.push_back(a);
        }
        if (i < 2) apps.push_back(appMetric("term", 4.0 * (i + 1)));  // same name, no bundle id
        samples.push_back(minute(hour.addingSeconds(60 * i), 0.1, apps));
    }
    const auto hourly = HistoryMath::hourlyAverages(samples);
    ASSERT_EQ(hourly.size(), 1u);
    ASSERT_EQ(hourly[0].apps.size(), 2u);
    const auto& mail = hourly[0].apps[0];
    EXPECT_EQ(mail.name, "Mail 2");  // the latest entry's
    EXPECT_EQ(mail.memoryBytes, 1040u);
    EXPECT_DOUBLE_EQ(mail.cpuPercent, 65.0 / 3);
    EXPECT_EQ(mail.diskReadBytesPerSecond, 1u);
    EXPECT_DOUBLE_EQ(*mail.powerMilliwatts, 225);  // over the 2 entries that have power
    EXPECT_DOUBLE_EQ(*mail.energyMilliwattHours, 45);
    EXPECT_EQ(hourly[0].apps[1].name, "term");
    EXPECT_DOUBLE_EQ(hourly[0].apps[1].cpuPercent, 6);
    EXPECT_FALSE(hourly[0].apps[1].powerMilliwatts);

    // Condensing again changes nothing.
    EXPECT_EQ(HistoryMath::hourlyAverages(hourly), hourly);

    // Absurd values from a damaged file still average and add up to numbers that can be written.
    auto huge = appMetric("huge", 1e308);
    huge.energyMilliwattHours = 1e308;
    const auto absurd = HistoryMath::hourlyAverages(
        {minute(hour, 1e308, {huge}), minute(hour.addingSeconds(60), 1e308, {huge})});
    EXPECT_EQ(absurd[0].cpuUsage, 1e308);
    EXPECT_EQ(absurd[0].apps[0].cpuPercent, 1e308);
    EXPECT_EQ(absurd[0].apps[0].energyMilliwattHours, std::numeric_limits<double>::max());
    EXPECT_TRUE(encodeHistoryLine(absurd[0]));
}

TEST(HistoryMaintenance, LoadDropsByTheYearCondensesByTheMonthAndRewritesOnlyOnChange) {
    StoreFixture f;
    const Date now = Date::fromUnix(1'699'999'200);  // on the hour, so the cutoffs are too
    f.clock->setNow(now);
    const Date monthAgo = now.addingSeconds(-30 * kDay);
    const Date yearAgo = now.addingSeconds(-365 * kDay);
    const std::vector<HistoricalMetricSample> samples{
        minute(yearAgo.addingSeconds(-1)),     // dropped
        minute(yearAgo),                      // kept: exactly a year old
        minute(monthAgo.addingSeconds(-61)),  // condensed with the next into one hour
        minute(monthAgo.addingSeconds(-1)),
        minute(monthAgo),                     // exactly 30 days old: stays a minute sample
        minute(now.addingSeconds(-60)),
    };
    f.writeLines(samples);
    auto store = f.store();
    const auto loaded = store->load();
    ASSERT_EQ(loaded.size(), 4u);
    EXPECT_EQ(loaded[0], samples[1]);
    EXPECT_EQ(loaded[1].timestamp, monthAgo.addingSeconds(-3600));
    EXPECT_EQ(loaded[2], samples[4]);
    EXPECT_EQ(loaded[3], samples[5]);
    EXPECT_EQ(slurp(f.file), linesOf(loaded));
    EXPECT_EQ(store->lastPruneAt(), now);

    // Already condensed: a second process finds nothing to change and leaves the file alone.
    struct stat before {}, after {};
    ::stat(f.file.c_str(), &before);
    EXPECT_EQ(f.store()->load(), loaded);
    ::stat(f.file.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A pass that drops everything leaves an empty file.
    f.clock->advance(400 * kDay);
    EXPECT_TRUE(f.store()->load().empty());
    EXPECT_EQ(slurp(f.file), "");
    EXPECT_EQ(modeOf(f.file), 0600u);
}

TEST(HistoryMaintenance, RecordRunsThePassOncePerDay) {
    StoreFixture f;
    auto store = f.store();
    ASSERT_TRUE(store->load().empty());  // no file: the first stored sample runs a pass at once
    ASSERT_TRUE(store->record(completeReading(), {}, kNow));
    EXPECT_EQ(store->lastPruneAt(), kNow);
    ASSERT_TRUE(store->record(completeReading(), {}, kNow.addingSeconds(60)));
    EXPECT_EQ(store->lastPruneAt(), kNow);  // less than a day since the last pass

    // 31 days on, both old minutes fall into one hour and the file is rewritten.
    const Date later = kNow.addingSeconds(31 * kDay);
    ASSERT_TRUE(store->record(completeReading(), {}, later));
    EXPECT_EQ(store->lastPruneAt(), later);
    const auto samples = store->load();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].timestamp, Date::fromUnix(1'699'999'200));
    EXPECT_EQ(slurp(f.file), linesOf(samples));
}

TEST(HistoryMaintenance, RecordCondensesBeforeDroppingWhileLoadDropsFirst) {
    // A minute inside an hour that straddles the year line: its hour starts before the line.
    StoreFixture f;
    const Date hour = Date::fromUnix(1'699'999'200);
    const auto straddler = minute(hour.addingSeconds(1800));
    f.writeLines({straddler});
    const Date at = hour.addingSeconds(365 * kDay + 600);  // the year line falls at hour + 600 s

    {
        StoreFixture g;
        g.clock->setNow(at);
        g.writeLines({straddler});
        const auto kept = g.store()->load();  // dropped first (it is younger), then condensed
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].timestamp, hour);
    }

    f.clock->setNow(straddler.timestamp.addingSeconds(60));
    auto store = f.store();
    ASSERT_EQ(store->load().size(), 1u);
    const auto fresh = store->record(completeReading(), {}, at);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(store->load(), std::vector{*fresh});  // condensed first, then dropped whole
    EXPECT_EQ(slurp(f.file), linesOf({*fresh}));
}

TEST(HistoryStoreProcesses, AppendsSurviveAnotherProcessRewritingTheFile) {
    // One process records a minute at a time, the other keeps loading the same file, and every
    // load condenses the minutes older than 30 days and rewrites it. Each minute names its own
    // app, and hourly averages keep every app of their hour: none may go missing.
    // In memory when the machine has a tmpfs there: each rewrite syncs to disk, and the
    // appending process waits for every one of them.
    StoreFixture f((QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) + "/vexlor-XXXXXX");
    ASSERT_TRUE(f.tmp.isValid());
    createDirectories(f.folder);
    const std::string done = f.folder + "/done";
    constexpr int kMinutes = 300;
    const Date start = kNow.addingSeconds(-40 * kDay);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    auto waitForGo = [&] {
        ::close(go[1]);
        char c;
        while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
        }
    };

    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        waitForGo();
        HistoricalMetricHistoryStore store(f.folder, std::make_shared<FakeClock>(start));
        int stored = 0;
        for (int i = 0; i < kMinutes; ++i) {
            const std::vector<AppGroup> apps{group("app-" + std::to_string(i), 1, 1)};
            stored += store.record(completeReading(), apps, start.addingSeconds(60.0 * i)).has_value();
            ::usleep(200);
        }
        spit(done, "1");
        ::_exit(stored == kMinutes ? 0 : 1);
    }
    const pid_t rewriter = ::fork();
    ASSERT_GE(rewriter, 0);
    if (rewriter == 0) {
        waitForGo();
        int loads = 0;
        for (; loads < 100'000 && modeOf(done) == 0; ++loads) {
            HistoricalMetricHistoryStore(f.folder, f.clock).load();
            ::usleep(300);  // the lock is not fair: leave the writer a moment
        }
        ::_exit(loads > 0 ? 0 : 1);
    }
    ::close(go[0]);
    ::close(go[1]);  // both start now
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(::waitpid(rewriter, &status, 0), rewriter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::set<std::string> names;
    for (const auto& s : f.store()->load()) {
        for (const auto& a : s.apps) names.insert(a.name);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kMinutes));
}

TEST(HistoryStoreProcesses, ALockHeldElsewhereHoldsNoReaderAndWritersOnlyForTheirPatience) {
    // A process holding the lock without end (stuck, or stopped in a debugger) once kept the
    // History tab at "0 readings", the command line's history waiting and quitting waiting too.
    LogCapture logs;
    StoreFixture f;
    std::vector<HistoricalMetricSample> stored;
    for (int i = 300; i > 0; --i) stored.push_back(minute(kNow.addingSeconds(-60.0 * i - 30)));
    f.writeLines(stored);
    // The holder's append under way: the line is there, its line feed not yet.
    std::string partial = *encodeHistoryLine(minute(kNow.addingSeconds(-10)));
    partial.pop_back();
    spit(f.file, linesOf(stored) + partial);
    auto store = std::make_unique<HistoricalMetricHistoryStore>(f.folder, f.clock, std::chrono::milliseconds(20));
    std::optional<HistoricalMetricSample> appended;
    {
        const FileLock holder(f.file + ".lock");
        ASSERT_TRUE(holder.held());
        EXPECT_EQ(store->load(), stored);  // whole lines only
        appended = store->record(completeReading(), {}, kNow.addingSeconds(60));
        ASSERT_TRUE(appended);
        store->persistAll();
        // A failed erase leaves what is stored, in the file and in memory (the History screen).
        EXPECT_EQ(store->clear().error, EWOULDBLOCK);
        auto kept = stored;
        kept.push_back(*appended);
        EXPECT_EQ(store->load(), kept);
        // The holder may be rewriting the file: nothing goes in meanwhile.
        EXPECT_EQ(slurp(f.file), linesOf(stored) + partial);
    }
    // The kept minute goes in once the holder has let go, after the holder's line (here as the
    // store goes); nothing else changed.
    store.reset();
    EXPECT_EQ(slurp(f.file), linesOf(stored) + partial + "\n" + *encodeHistoryLine(*appended));
    EXPECT_EQ(f.store()->load().size(), stored.size() + 2);
    EXPECT_EQ(logs.errors("app"),
              (std::vector<std::string>{
                  "system history could not be appended: its lock is held by another process (the minutes are kept "
                  "until it lets go)",
                  "system history could not be pruned: its lock file could not be taken (held by another process)",
                  "system history could not be erased: Resource temporarily unavailable"}));
}

TEST(HistoryStoreProcesses, MinutesTakenWhileAnotherProcessHoldsTheLockGoInOnceItIsFreeNoneLost) {
    // A history command stopped part way through its rewrite (Ctrl+Z, SIGSTOP) held the lock; the
    // application's next minute went in after its wait anyway, without the lock, and the
    // command's rename then dropped it with the old file: a two-minute hole, nothing logged.
    LogCapture logs;
    StoreFixture f;
    std::vector<HistoricalMetricSample> stored;
    for (int i = 5; i > 0; --i) stored.push_back(minute(kNow.addingSeconds(-60.0 * i)));
    f.writeLines(stored);
    HistoricalMetricHistoryStore store(f.folder, f.clock, std::chrono::milliseconds(20));
    ASSERT_EQ(store.load(), stored);
    std::vector<HistoricalMetricSample> taken;
    const auto record = [&](int minutes) {
        const auto s = store.record(completeReading(0.1 * minutes), {}, kNow.addingSeconds(60.0 * minutes));
        ASSERT_TRUE(s);  // taken, for the screens and the next minute's spacing
        taken.push_back(*s);
    };
    {
        const FileLock rewriter(f.file + ".lock");
        ASSERT_TRUE(rewriter.held());
        for (int i = 0; i < 3; ++i) record(i);
        // The rewrite it had under way replaces the file now, as it read it.
        ASSERT_EQ(writeFileAtomically(f.file, linesOf(stored)), 0);
        auto inMemory = stored;
        inMemory.insert(inMemory.end(), taken.begin(), taken.end());
        EXPECT_EQ(store.load(), inMemory);
    }
    EXPECT_EQ(slurp(f.file), linesOf(stored));
    // The next minute finds the lock free: the kept minutes first, in order, then its own.
    record(3);
    auto all = stored;
    all.insert(all.end(), taken.begin(), taken.end());
    EXPECT_EQ(slurp(f.file), linesOf(all));
    EXPECT_EQ(f.store()->load(), all);
    EXPECT_EQ(logs.messages("app"),
              (std::vector<std::string>{"system history could not be appended: its lock is held by another process (the "
                                        "minutes are kept until it lets go)",
                                        "system history appended again"}));
}

TEST(HistoryStoreProcesses, MinutesKeptForTheLockAreADayAtMostAndGoInAsTheStoreGoesOrAreNamedLost) {
    LogCapture logs;
    StoreFixture f;
    createDirectories(f.folder);
    constexpr std::size_t kDayOfMinutes = HistoricalMetricHistoryStore::maximumPendingLines;
    Date at = kNow.addingSeconds(-2 * kDay);
    std::vector<HistoricalMetricSample> taken;
    {
        // Still held as the store goes: its kept minutes cannot go in, and the log says so.
        const FileLock holder(f.file + ".lock");
        ASSERT_TRUE(holder.held());
        HistoricalMetricHistoryStore store(f.folder, f.clock, std::chrono::milliseconds(0));
        for (std::size_t i = 0; i < kDayOfMinutes + 2; ++i, at = at.addingSeconds(60)) {
            const auto s = store.record(completeReading(), {}, at);
            ASSERT_TRUE(s);
            taken.push_back(*s);
        }
        EXPECT_FALSE(std::filesystem::exists(f.file));
    }
    EXPECT_FALSE(std::filesystem::exists(f.file));
    {
        // Free as the store goes: they go in then.
        HistoricalMetricHistoryStore store(f.folder, f.clock, std::chrono::milliseconds(0));
        ASSERT_TRUE(store.load().empty());
        const FileLock holder(f.file + ".lock");
        for (int i = 0; i < 2; ++i, at = at.addingSeconds(60)) ASSERT_TRUE(store.record(completeReading(), {}, at));
    }
    EXPECT_EQ(f.store()->load().size(), 2u);
    const std::string held =
        "system history could not be appended: its lock is held by another process (the minutes are kept until it "
        "lets go)";
    EXPECT_EQ(logs.errors("app"),
              (std::vector<std::string>{
                  held,
                  "system history: its lock has been held elsewhere for 1440 minutes; the oldest minutes kept for it "
                  "are dropped",
                  "system history: minutes not appended and lost: 1440 (held by another process)", held}));

    // A day is kept: the first two of a day and two minutes went.
    StoreFixture g;
    createDirectories(g.folder);
    HistoricalMetricHistoryStore store(g.folder, g.clock, std::chrono::milliseconds(0));
    {
        const FileLock holder(g.file + ".lock");
        for (const auto& s : taken) ASSERT_TRUE(store.record(completeReading(), {}, s.timestamp));
    }
    const auto last = store.record(completeReading(), {}, at);
    ASSERT_TRUE(last);
    std::vector<HistoricalMetricSample> expected(taken.begin() + 2, taken.end());
    expected.push_back(*last);
    EXPECT_EQ(HistoricalMetricHistoryStore(g.folder, g.clock).load(), expected);
}

// ---------------------------------------------------------------------------------------------
// Damaged and hostile files

TEST(HistoryStoreFiles, OnlyARegularFileIsReadAndOverlongLinesAreSkipped) {
    // A FIFO in the file's place would hang the load, a link to /dev/zero feed it without end.
    struct Case {
        const char* what;
        std::function<void(const StoreFixture&)> make;
        std::string logged;
    } cases[] = {
        {"fifo", [](const StoreFixture& f) { ASSERT_EQ(::mkfifo(f.file.c_str(), 0600), 0); },
         "system history could not be read: not a regular file"},
        {"link", [](const StoreFixture& f) { ASSERT_EQ(::symlink("/dev/zero", f.file.c_str()), 0); },
         "system history could not be read: a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture logs;
        StoreFixture f;
        createDirectories(f.folder);
        c.make(f);
        auto store = f.store();
        EXPECT_TRUE(store->load().empty());
        EXPECT_EQ(logs.errors("app"), std::vector<std::string>{c.logged});
        // Nothing is appended to it either, and it is left alone.
        EXPECT_FALSE(store->record(completeReading(), {}, kNow));
        struct stat st {};
        ASSERT_EQ(::lstat(f.file.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }

    // A line longer than any sample is skipped without being held; the lines around it load.
    LogCapture logs;
    StoreFixture f;
    const auto a = minute(kNow.addingSeconds(-120), 0.1);
    const auto b = minute(kNow.addingSeconds(-60), 0.2);
    createDirectories(f.folder);
    spit(f.file, *encodeHistoryLine(a) + std::string(HistoricalMetricHistoryStore::maximumLineBytes + 10, '{') + "\n" +
                     *encodeHistoryLine(b) + std::string(HistoricalMetricHistoryStore::maximumLineBytes + 1, ' '));
    EXPECT_EQ(f.store()->load(), (std::vector{a, b}));
    EXPECT_EQ(logs.errors("app"), std::vector<std::string>{"system history: lines over 8388608 bytes skipped: 2"});
}

TEST(HistoryStoreFiles, NothingIsRewrittenWithoutTheLock) {
    // Without the lock another process's appends could be lost in a rewrite: the store keeps its
    // history condensed in memory, leaves the file as it is and says so once; erasing fails.
    LogCapture logs;
    StoreFixture f;
    const std::vector<HistoricalMetricSample> old{minute(kNow.addingSeconds(-40 * kDay)),
                                                  minute(kNow.addingSeconds(-40 * kDay + 60))};
    f.writeLines(old);
    ASSERT_EQ(::mkdir((f.file + ".lock").c_str(), 0700), 0);
    auto store = f.store();
    EXPECT_EQ(store->load().size(), 1u);  // condensed into one hour
    store->persistAll();
    // Appends still go in; the daily pass that condenses the first two does not rewrite.
    std::vector<HistoricalMetricSample> appended;
    for (const Date at : {kNow, kNow.addingSeconds(60), kNow.addingSeconds(31 * kDay)}) {
        const auto s = store->record(completeReading(), {}, at);
        ASSERT_TRUE(s);
        appended.push_back(*s);
    }
    EXPECT_EQ(store->load().size(), 3u);
    EXPECT_EQ(slurp(f.file), linesOf(old) + linesOf(appended));
    EXPECT_EQ(store->clear().error, EISDIR);
    EXPECT_EQ(store->load().size(), 3u);
    EXPECT_EQ(slurp(f.file).empty(), false);
    EXPECT_EQ(logs.errors("app"),
              (std::vector<std::string>{"system history could not be pruned: its lock file could not be taken (Is a directory)",
                                        "system history could not be erased: Is a directory"}));
}

TEST(HistoryStoreFiles, WhoeverTakesTheLockFirstRemovesWhatInterruptedRewritesLeft) {
    // A history command ended part way through its rewrite (Ctrl+C, SIGTERM, kill -9) left its
    // new file, tens of megabytes, beside the history for good. Every rewrite holds the lock: what
    // is found while holding it is left over, and what is found while another process holds it
    // may be that process's rewrite under way.
    const std::vector<std::string> leftovers{".system-history.jsonl.stale0000000.tmp",
                                             ".system-history.jsonl.0123456789ab.tmp"};
    const std::vector<std::string> others{".olvane-baseline.json.0123456789ab.tmp", ".system-history.jsonl.tmp",
                                          "system-history.jsonl.0123456789ab.tmp", "notes.txt"};
    using Store = HistoricalMetricHistoryStore;
    struct Case {
        const char* what;
        std::function<void(const StoreFixture&, Store&)> takeTheLock;
    } cases[] = {
        {"load", [](const StoreFixture& f, Store&) { Store(f.folder, f.clock, std::chrono::milliseconds(20)).load(); }},
        {"rewrite", [](const StoreFixture&, Store& s) { s.persistAll(); }},
        {"erase", [](const StoreFixture&, Store& s) { s.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture logs;
        StoreFixture f;
        f.writeLines({minute(kNow.addingSeconds(-60))});
        for (const auto& name : leftovers) spit(f.folder + "/" + name, "{\"apps\":[");
        for (const auto& name : others) spit(f.folder + "/" + name, "kept");
        const auto names = [&f] {
            std::set<std::string> found;
            for (const auto& e : std::filesystem::directory_iterator(f.folder)) found.insert(e.path().filename());
            return found;
        };
        auto expected = names();
        expected.insert("system-history.jsonl.lock");
        Store store(f.folder, f.clock, std::chrono::milliseconds(20));
        {
            const FileLock writer(f.file + ".lock");
            ASSERT_TRUE(writer.held());
            ASSERT_EQ(store.load().size(), 1u);
            c.takeTheLock(f, store);
            EXPECT_EQ(names(), expected);
        }
        c.takeTheLock(f, store);
        for (const auto& name : leftovers) expected.erase(name);
        if (std::string_view(c.what) == "erase") expected.erase("system-history.jsonl");
        EXPECT_EQ(names(), expected);
        for (const auto& name : others) EXPECT_EQ(slurp(f.folder + "/" + name), "kept");
        const auto logged = logs.messages("app");
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back(), "system history: temporary files left by interrupted rewrites removed: 2");
    }
}

TEST(HistoryStoreFiles, ClearSucceedsOnlyWhenTheFileIsGoneOrEmpty) {
    {
        StoreFixture f;  // no folder, no file: nothing to erase
        EXPECT_EQ(f.store()->clear().error, 0);
    }
    {
        // A folder in the file's place can be neither deleted nor emptied.
        LogCapture logs;
        StoreFixture f;
        createDirectories(f.file);
        EXPECT_EQ(f.store()->clear().error, EISDIR);
        EXPECT_EQ(logs.errors("app"), std::vector<std::string>{"system history could not be erased: Is a directory"});
    }
    // Permissions decide the rest; they do not bind the superuser, so then it runs as nobody.
    StoreFixture f;
    f.writeLines({minute(kNow.addingSeconds(-60))});
    ASSERT_EQ(f.store()->load().size(), 1u);  // the lock file is there from then on
    auto permissions = [&f]() -> std::string {
        ::chmod(f.folder.c_str(), 0500);  // the file cannot be deleted, but it can be emptied
        if (const int r = f.store()->clear().error; r != 0) return "emptying gave " + std::to_string(r);
        if (!slurp(f.file).empty()) return "not emptied";
        ::chmod(f.folder.c_str(), 0700);
        f.writeLines({minute(kNow.addingSeconds(-60))});
        ::chmod(f.file.c_str(), 0400);
        ::chmod(f.folder.c_str(), 0500);  // neither
        if (const int r = f.store()->clear().error; r != EACCES) return "a failure gave " + std::to_string(r);
        ::chmod(f.folder.c_str(), 0700);
        if (f.store()->load().size() != 1) return "the file did not stay";  // it would come back
        return {};
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(permissions(), "");
        return;
    }
    const std::string top = f.tmp.path().toStdString();
    for (const auto& p : {top, top + "/data", f.folder, f.file, f.file + ".lock"}) {
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const std::string failure = permissions();
        if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
        ::_exit(failure.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

namespace {

// A line as another version or a hand may have written it: a key this one does not know and
// spaces its encoder never writes, so only the line as it was read gives these bytes back.
std::string writtenElsewhere(const HistoricalMetricSample& s) {
    return "{\"note\": \"as written\", " + encodeHistoryLine(s)->substr(1);
}

}  // namespace

TEST(HistoryStoreFiles, LinesDatedAheadOfTheClockStayOutOfMemoryAndEveryRewriteCarriesThemUntilTheClockReachesThem) {
    // A load dropped the samples dated ahead of the clock and rewrote the file without them: a
    // machine started with its clock set back lost every minute recorded after that "now".
    // Each path the keeper rewrites by, on the file with those lines and on the same file
    // without them: memory and the rest of the file come out the same.
    using Store = HistoricalMetricHistoryStore;
    const auto aheadA = minute(kNow.addingSeconds(7200), 0.9);
    const auto aheadB = minute(kNow.addingSeconds(20 * kDay), 0.8);
    const std::string aheadLines = writtenElsewhere(aheadA) + writtenElsewhere(aheadB);
    const auto soon = minute(kNow.addingSeconds(Store::futureTolerance));  // near enough: read
    std::vector<HistoricalMetricSample> head;  // an hour just inside the month line
    for (double after : {600, 660, 720}) head.push_back(minute(kNow.addingSeconds(-30 * kDay + after)));
    const std::vector<HistoricalMetricSample> tail{minute(kNow.addingSeconds(-120)), soon};
    std::vector<HistoricalMetricSample> condensable;  // an hour 40 days ago
    for (double after : {0, 60}) condensable.push_back(minute(kNow.addingSeconds(-40 * kDay + after)));

    enum class File { untouched, rewritten, erased };
    struct Case {
        const char* what;
        bool condensingDue;
        std::function<void(Store&)> act;
        File file;
        Date next;  // a minute it then records
    } cases[] = {
        {"a load with nothing to condense", false, [](Store& s) { s.load(); }, File::untouched,
         soon.timestamp.addingSeconds(60)},
        {"a load that condenses", true, [](Store& s) { s.load(); }, File::rewritten, soon.timestamp.addingSeconds(60)},
        {"the daily pass of a record",
         false,
         [](Store& s) {
             s.load();
             ASSERT_TRUE(s.record(completeReading(), {}, kNow.addingSeconds(kDay)));  // condenses the head
         },
         File::rewritten, kNow.addingSeconds(kDay + 60)},
        {"a rewrite",
         false,
         [](Store& s) {
             s.load();
             s.persistAll();
         },
         File::rewritten, soon.timestamp.addingSeconds(60)},
        // The user's erase: nothing is left to come back once the clock gets there.
        {"an erase",
         false,
         [](Store& s) {
             s.load();
             s.clear();
         },
         File::erased, kNow.addingSeconds(60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture logs;
        StoreFixture with, without;
        HeldDataFolder heldWith(with.folder), heldWithout(without.folder);
        const std::string before = linesOf(c.condensingDue ? condensable : std::vector<HistoricalMetricSample>{}) +
                                   linesOf(head);
        spit(with.file, before + writtenElsewhere(aheadA) + linesOf(tail) + writtenElsewhere(aheadB));
        spit(without.file, before + linesOf(tail));
        const std::string stored = slurp(with.file);
        struct stat was {};
        ASSERT_EQ(::stat(with.file.c_str(), &was), 0);
        Store store(with.folder, with.clock, std::chrono::milliseconds(20), heldWith.holding());
        Store control(without.folder, without.clock, std::chrono::milliseconds(20), heldWithout.holding());
        c.act(store);
        c.act(control);

        EXPECT_EQ(store.load(), control.load()) << "nothing of them in memory";
        switch (c.file) {
            case File::untouched: {
                EXPECT_EQ(slurp(with.file), stored);
                struct stat is {};
                ASSERT_EQ(::stat(with.file.c_str(), &is), 0);
                EXPECT_EQ(is.st_ino, was.st_ino);
                EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);
                EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
                break;
            }
            case File::rewritten:
                EXPECT_EQ(slurp(with.file), slurp(without.file) + aheadLines);
                break;
            case File::erased:
                EXPECT_FALSE(std::filesystem::exists(with.file));
                break;
        }
        EXPECT_EQ(logs.errors("app"),
                  std::vector<std::string>{"system history: samples dated ahead of the clock left out until it "
                                           "reaches them: 2"});
        // The next minute follows the last one in memory, not a line ahead of the clock.
        EXPECT_TRUE(store.record(completeReading(), {}, c.next));

        // Once the clock has reached them, the next load reads them as any other line.
        with.clock->setNow(aheadB.timestamp.addingSeconds(60));
        std::vector<Date> read;
        for (const auto& s : Store::readOnly(with.folder, with.clock)->load()) read.push_back(s.timestamp);
        for (const auto& s : {aheadA, aheadB}) {
            EXPECT_EQ(std::count(read.begin(), read.end(), s.timestamp), c.file == File::erased ? 0 : 1);
        }
    }
}

TEST(HistoryStoreFiles, TheCommandLinesStoreReadsTheFileAndWritesNothingInTheFolderByAnyPath) {
    // The history command condensed the file at its load, dropped the minutes dated ahead of the
    // clock and removed what interrupted rewrites had left, though it keeps nothing there.
    using Store = HistoricalMetricHistoryStore;
    StoreFixture f;
    const auto ahead = minute(kNow.addingSeconds(10 * 365 * kDay), 0.9);
    const std::vector<HistoricalMetricSample> stored{minute(kNow.addingSeconds(-40 * kDay)),
                                                     minute(kNow.addingSeconds(-40 * kDay + 60)),
                                                     minute(kNow.addingSeconds(-60))};
    f.writeLines(stored);
    spit(f.file, slurp(f.file) + writtenElsewhere(ahead));
    spit(f.folder + "/.system-history.jsonl.0123456789ab.tmp", "{\"apps\":[");
    spit(f.file + ".lock", "");  // made by the keeper's appends
    const auto before = filesIn(f.folder);
    struct stat was {};
    ASSERT_EQ(::stat(f.file.c_str(), &was), 0);

    const auto store = Store::readOnly(f.folder, f.clock);
    const auto loaded = store->load();
    ASSERT_EQ(loaded.size(), 2u);  // condensed in memory, the line ahead left out
    EXPECT_EQ(loaded.back(), stored.back());
    EXPECT_FALSE(store->record(completeReading(), {}, kNow));
    store->persistAll();
    EXPECT_EQ(store->clear(), (StoredFileErase{0, NotKept{}}));
    EXPECT_TRUE(store->load().empty());
    EXPECT_EQ(filesIn(f.folder), before);
    struct stat is {};
    ASSERT_EQ(::stat(f.file.c_str(), &is), 0);
    EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);
    EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);

    // Once the clock has reached it, the line is read.
    f.clock->setNow(ahead.timestamp);
    EXPECT_EQ(Store::readOnly(f.folder, f.clock)->load(), std::vector{ahead});
    EXPECT_EQ(filesIn(f.folder), before);
}

TEST(HistoryStoreFiles, TheCommandLinesStoreReadsAReadOnlyFolderUnderItsLockAndKeepsLinesAheadOffTheTerminal) {
    // In a folder it may not write to (a mounted backup) it opened the lock file for writing, was
    // refused, and read without the lock: a last line without its line feed was left out as an
    // append perhaps under way. The lines dated ahead of the clock were noted on the command
    // line's standard error at every run.
    using Store = HistoricalMetricHistoryStore;
    StoreFixture f;
    const std::vector<HistoricalMetricSample> stored{minute(kNow.addingSeconds(-180)), minute(kNow.addingSeconds(-60))};
    std::string last = *encodeHistoryLine(stored.back());
    last.pop_back();  // its line feed cut off by a crash: under the lock no append is under way
    createDirectories(f.folder);
    spit(f.file, linesOf({stored.front()}) + writtenElsewhere(minute(kNow.addingSeconds(kDay))) + last);
    spit(f.file + ".lock", "");  // made by the keeper's appends
    LogCapture logs;
    {
        const ReadOnlyFolder readOnly(f.folder, {f.file, f.file + ".lock"});
        ASSERT_TRUE(readOnly.ok());
        EXPECT_EQ(Store::readOnly(f.folder, f.clock)->load(), stored);
    }
    ASSERT_EQ(logs.messages("app"),
              std::vector<std::string>{"system history: samples dated ahead of the clock left out until it reaches "
                                       "them: 1"});
    EXPECT_EQ(HeltorLog::standardErrorLine(logs.records().front(), false), "");
}

TEST(HistoryStoreFiles, AYearOfMinutesIsCondensedWhileItStreamsIn) {
    // Minutes before the month line become the same hours condensing the whole list would give;
    // an hour whose lines came apart in the file is still one hour.
    StoreFixture f;
    const Date hour = Date::fromUnix(1'699'999'200).addingSeconds(-40 * kDay);
    std::vector<HistoricalMetricSample> minutes;
    for (int i = 0; i < 180; ++i) {
        auto s = minute(hour.addingSeconds(60.0 * i + 7), 0.001 * i,
                        {appMetric("app" + std::to_string(i % 7), i, 10 + i), appMetric("Editor", 1.5 * i, 99, "ed")});
        s.batteryPercent = 100 - i / 3;
        minutes.push_back(s);
    }
    const auto recent = minute(kNow.addingSeconds(-60));
    auto lines = minutes;
    lines.push_back(recent);
    f.writeLines(lines);
    auto expected = HistoryMath::hourlyAverages(minutes);
    ASSERT_EQ(expected.size(), 3u);
    expected.push_back(recent);
    EXPECT_EQ(f.store()->load(), expected);
    EXPECT_EQ(slurp(f.file), linesOf(expected));

    // A file large enough to be decoded on several threads comes out the same, in order; the
    // lines dated ahead of the clock among them come back as they were written.
    StoreFixture big;
    std::vector<HistoricalMetricSample> many;
    const std::string padding(400, 'x');
    std::string text, ahead;
    for (int i = 0; text.size() < HistoricalMetricHistoryStore::parallelLoadBytes + (1 << 20); ++i) {
        std::vector<HistoricalAppMetric> apps;
        for (int k = 0; k < 20; ++k) apps.push_back(appMetric("app " + std::to_string((i + k) % 31) + padding, k + i % 5));
        many.push_back(minute(hour.addingSeconds(60.0 * i + 1), 0.0001 * (i % 1000), std::move(apps)));
        text += *encodeHistoryLine(many.back());
        if (i % 1500 == 1000) {
            const std::string line =
                writtenElsewhere(minute(kNow.addingSeconds(kDay + i), 0.5, {appMetric(padding, i)}));
            ahead += line;
            text += line;
        }
    }
    createDirectories(big.folder);
    spit(big.file, text + *encodeHistoryLine(recent));
    auto condensed = HistoryMath::hourlyAverages(many);
    condensed.push_back(recent);
    EXPECT_EQ(big.store()->load(), condensed);
    EXPECT_EQ(slurp(big.file), linesOf(condensed) + ahead);

    StoreFixture g;
    auto shuffled = lines;
    std::swap(shuffled[10], shuffled[100]);  // the first hour in two runs
    g.writeLines(shuffled);
    const auto loaded = g.store()->load();
    ASSERT_EQ(loaded.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(loaded[i].timestamp, expected[i].timestamp);
}
