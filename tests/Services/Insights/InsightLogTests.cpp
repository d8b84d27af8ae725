#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "InsightTestSupport.h"
#include "support/FakeNotificationServer.h"
#include "support/HeldDataFolder.h"
#include "support/LogCapture.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"
#include "support/ReadOnlyFolder.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

SystemMetrics lowDisk(uint64_t free = 10'000'000'000) {
    SystemMetrics m = calmReading();
    m.disk.freeSpace = free;
    return m;
}

SystemMetrics hot() {
    SystemMetrics m = calmReading();
    m.thermal = thermalState("Hot", 0.75);
    return m;
}

// This application keeping its data folder alone, its log holding a low-disk finding raised
// and saved at 0 s.
struct KeptLog {
    EngineHarness h;
    HeldDataFolder held{h.folder()};
    std::shared_ptr<DataFolderHold> hold = held.holding();
    std::unique_ptr<InsightEngine> engine = hold ? h.make(true, hold) : nullptr;

    KeptLog() {
        if (!engine) return;
        engine->evaluateSystem(lowDisk(), InsightThresholds{}, {}, at(0));
        engine->waitForWrites();
    }
};

}  // namespace

TEST(InsightLog, SavesTheFirstChangeAtOnceThenEveryThirtySecondsOfMonotonicTime) {
    EngineHarness h;
    auto engine = h.make();
    const InsightThresholds t;
    engine->evaluateSystem(calmReading(), t, {}, at(0));
    engine->waitForWrites();
    EXPECT_FALSE(h.file()) << "nothing changed, nothing written";

    // The monotonic clock starts at 0 here, as one that starts at boot would: still written.
    engine->evaluateSystem(lowDisk(), t, {}, at(2));
    engine->waitForWrites();
    EXPECT_EQ(h.storedCount(), 1);
    struct stat st {};
    ASSERT_EQ(::stat(h.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((h.dir.path().toStdString() + "/Vexlor").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    h.clock->advance(10);
    engine->evaluateSystem(hot(), t, {}, at(12));  // a second finding 10 s later waits
    h.clock->advance(19);
    engine->evaluateSystem(hot(), t, {}, at(31));
    engine->waitForWrites();
    EXPECT_EQ(h.storedCount(), 1);
    // The wall clock is set back two hours: the spacing still counts on the monotonic clock.
    h.clock->setNow(h.clock->now().addingSeconds(-7200));
    h.clock->advance(1);
    engine->evaluateSystem(hot(), t, {}, at(32 - 7200));
    engine->waitForWrites();
    EXPECT_EQ(h.storedCount(), 2);
}

TEST(InsightLog, ClearAndFlushWriteAtOnce) {
    EngineHarness h;
    auto engine = h.make();
    const InsightThresholds t;
    engine->evaluateSystem(lowDisk(), t, {}, at(0));
    h.clock->advance(1);
    engine->clear();
    EXPECT_TRUE(engine->insights().empty());
    engine->waitForWrites();
    EXPECT_EQ(h.file(), "[]");

    // A change within the spacing is written by the flush at quit, and only by it.
    h.clock->advance(1);
    engine->evaluateSystem(lowDisk(), t, {}, at(2));
    engine->waitForWrites();
    EXPECT_EQ(h.file(), "[]");
    engine->flush();
    EXPECT_EQ(h.storedCount(), 1);

    // The finding still holds after the clear: raised again as a new record, not notified
    // again within the hour.
    engine->setNotificationsEnabled(true);
    engine->evaluateSystem(lowDisk(), t, {}, at(4));
    engine->clear();
    engine->evaluateSystem(lowDisk(), t, {}, at(6));
    ASSERT_EQ(engine->insights().size(), 1u);
    EXPECT_EQ(engine->insights()[0].firstSeen, at(6));
    EXPECT_EQ(h.center->posted.size(), 1u);
}

namespace {

// Runs the main thread's events until `done` has been told, and gives what it was told: why the
// stored log stays, or nothing.
StoredFileErase cleared(InsightEngine& engine) {
    std::optional<StoredFileErase> told;
    engine.clear([&told](StoredFileErase outcome) { told = std::move(outcome); });
    engine.waitForWrites();
    EXPECT_TRUE(pumpMainThreadUntil([&] { return told.has_value(); }));
    return told.value_or(StoredFileErase{-1});
}

// A clear that went in.
const StoredFileErase erased{};
// One the hold refused, and why.
StoredFileErase refused(NotKept why) { return {0, std::move(why)}; }

}  // namespace

TEST(InsightLog, BesideItsKeeperChangesStayInMemoryAClearEmptiesOnlyThemAndTheLogIsReadAgainOnceTaken) {
    // A Vexlor beside the one holding the data folder emptied the holder's insight log, one its
    // user never saw; and once the holder had quit it kept its own list apart for good.
    EngineHarness h;
    HeldDataFolder held(h.folder());
    const InsightThresholds t;
    {
        auto holders = h.make();
        holders->evaluateSystem(lowDisk(), t, {}, at(0));
        holders->flush();
    }
    const auto stored = h.file();
    ASSERT_EQ(h.storedCount(), 1);
    const auto hold = held.besideHolder();
    auto engine = h.make(true, hold);
    EXPECT_EQ(engine->insights().size(), 1u) << "the holder's log is read";
    h.clock->advance(60);
    engine->evaluateSystem(hot(), t, {}, at(60));
    EXPECT_EQ(engine->insights().size(), 2u);
    engine->flush();
    EXPECT_EQ(h.file(), stored);
    EXPECT_EQ(cleared(*engine), refused(NotKept{}));
    EXPECT_TRUE(engine->insights().empty());
    EXPECT_EQ(h.file(), stored);

    // The holder quits: the folder is this one's at its next check, and the log it kept is read
    // again, off the main thread, before anything is written.
    held.anotherLetsGo();
    hold->check();
    bool loaded = false;
    engine->followDataFolder([&] { loaded = true; });
    EXPECT_FALSE(loaded) << "read on the writer's thread";
    ASSERT_TRUE(pumpMainThreadUntil([&] { return loaded; }));
    ASSERT_EQ(engine->insights().size(), 1u);
    EXPECT_EQ(engine->insights()[0].kind, InsightKind::lowDisk);
    h.clock->advance(60);
    engine->evaluateSystem(hot(), t, {}, at(120));
    engine->waitForWrites();
    EXPECT_EQ(h.storedCount(), 2);
    EXPECT_EQ(cleared(*engine), erased);
    EXPECT_EQ(h.file(), "[]");
}

TEST(InsightLog, AClearItsHoldRefusesSaysWhyAsTheHoldSaidItAndLeavesTheFolderAsItIs) {
    // With a symbolic link in the lock file's place, nobody kept the folder, but the clear said
    // only that another Vexlor kept the log, and its user was sent looking for one.
    const InsightThresholds t;
    for (const auto& r : HeldDataFolder::refusals()) {
        SCOPED_TRACE(r.what);
        EngineHarness h;
        HeldDataFolder held(h.folder());
        {
            auto holders = h.make();
            holders->evaluateSystem(lowDisk(), t, {}, at(0));
            holders->flush();
        }
        const auto stored = h.file();
        ASSERT_EQ(h.storedCount(), 1);
        std::shared_ptr<void> guard;
        const auto hold = held.refusing(r, guard);
        ASSERT_TRUE(hold);
        auto engine = h.make(true, hold);
        h.clock->advance(60);
        engine->evaluateSystem(hot(), t, {}, at(60));
        ASSERT_FALSE(engine->insights().empty());
        const auto before = held.entries();
        EXPECT_EQ(cleared(*engine), refused(held.notKept(r)));
        EXPECT_TRUE(engine->insights().empty());
        engine->flush();
        EXPECT_EQ(held.entries(), before);
        EXPECT_EQ(h.file(), stored);
    }
}

TEST(InsightLog, AFolderLostAfterTheLastCheckGetsNoWriteOfTheLog) {
    // The hold was checked on the reading thread; the log's write, and the one at quit, came
    // later on another thread and went in after another application had taken the folder.
    const InsightThresholds t;
    KeptLog kept;
    ASSERT_TRUE(kept.engine);
    auto& h = kept.h;
    auto& held = kept.held;
    const auto& hold = kept.hold;
    auto& engine = kept.engine;
    const auto stored = h.file();
    ASSERT_EQ(h.storedCount(), 1);
    ASSERT_TRUE(held.anotherTakesIt());
    h.clock->advance(60);
    engine->evaluateSystem(hot(), t, {}, at(60));  // due: started, and refused as it writes
    engine->waitForWrites();
    ASSERT_TRUE(drainMainThread());  // refused, the list waits as unsaved: the quit's flush tries it
    engine->flush();
    EXPECT_EQ(h.file(), stored);
    // The clear checks the lock file first: the folder is found lost, and said so.
    EXPECT_EQ(cleared(*engine), refused(NotKept{}));
    EXPECT_EQ(hold->state(), DataFolderHold::State::lostToAnother);
    EXPECT_EQ(h.file(), stored);
    hold->check();
    EXPECT_EQ(cleared(*engine), refused(NotKept{}));
    engine.reset();
    EXPECT_EQ(h.file(), stored);
}

TEST(InsightLog, AClearOrASaveWhoseWriteFailsLosesNothingAndAClearSaysWhy) {
    // On a full disk a clear was told done while the file kept its records, which came back at
    // the next start; a failed save counted as written, so at the next taking of the folder its
    // record looked removed by another Vexlor and was raised afresh.
    const InsightThresholds t;
    enum class Then { takenAgain, keptByAnotherMeanwhile };
    for (const Then then : {Then::takenAgain, Then::keptByAnotherMeanwhile}) {
        SCOPED_TRACE(then == Then::takenAgain ? "taken again" : "kept by another meanwhile");
        KeptLog kept;
        ASSERT_TRUE(kept.engine);
        auto& h = kept.h;
        auto& held = kept.held;
        const auto& hold = kept.hold;
        auto& engine = kept.engine;
        const auto stored = h.file();
        ASSERT_EQ(h.storedCount(), 1);
        const Insight found = engine->insights().front();
        {
            ReadOnlyFolder readOnly(h.folder());
            ASSERT_TRUE(readOnly.ok());
            // Nothing erased, and said; the log is back as it was.
            EXPECT_EQ(cleared(*engine), (StoredFileErase{EACCES}));
            EXPECT_EQ(engine->insights(), std::vector<Insight>{found});
            // Found again while the clear's write was on its way: a renewal of its record.
            std::optional<StoredFileErase> told;
            engine->clear([&](StoredFileErase outcome) { told = outcome; });
            engine->evaluateSystem(lowDisk(), t, {}, at(10));
            ASSERT_TRUE(pumpMainThreadUntil([&] { return told.has_value(); }));
            EXPECT_EQ(*told, (StoredFileErase{EACCES}));
            ASSERT_EQ(engine->insights().size(), 1u);
            EXPECT_EQ(engine->insights().front().id, found.id);
            EXPECT_EQ(engine->insights().front().firstSeen, found.firstSeen);
            EXPECT_EQ(engine->insights().front().lastSeen, at(10));
            EXPECT_EQ(engine->insights().front().occurrences, 1);
            EXPECT_TRUE(engine->insights().front().isActive);
            // Raised, and its save fails.
            h.clock->advance(30);
            engine->evaluateSystem(hot(), t, {}, at(30));
            engine->waitForWrites();
            ASSERT_TRUE(drainMainThread());
            EXPECT_EQ(h.file(), stored);
        }
        ASSERT_EQ(engine->insights().size(), 2u);
        const Insight raised = engine->insights().back();
        ASSERT_EQ(raised.kind, InsightKind::thermal);

        // The folder taken again (its lock file made anew), or kept by another Vexlor that found
        // more before it quit: what was not saved stays this engine's, and the failed clear
        // erases nothing later.
        std::string othersID;
        if (then == Then::takenAgain) {
            ::unlink(held.lockFile.c_str());
        } else {
            ASSERT_TRUE(held.anotherTakesIt());
            hold->check();
            ASSERT_EQ(hold->state(), DataFolderHold::State::lostToAnother);
            auto other = h.make();
            other->evaluateSystem(lowDisk(1), t, {}, at(60));
            SystemMetrics full = lowDisk(1);
            full.memory.pressure = MemoryPressureLevel::critical;
            other->evaluateSystem(full, t, {}, at(90));
            other->flush();
            othersID = other->insights().back().id;
            held.anotherLetsGo();
        }
        hold->check();
        ASSERT_TRUE(hold->keeps());
        bool loaded = false;
        engine->followDataFolder([&] { loaded = true; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return loaded; }));
        engine->flush();
        const auto list = decodeInsights(h.file().value_or(""));
        ASSERT_TRUE(list);
        std::vector<std::string> ids;
        for (const Insight& insight : *list) ids.push_back(insight.id);
        std::vector<std::string> expected{found.id};
        if (!othersID.empty()) expected.push_back(othersID);
        expected.push_back(raised.id);
        EXPECT_EQ(ids, expected);
        const auto again = std::find_if(list->begin(), list->end(), [&](const Insight& i) { return i.id == raised.id; });
        ASSERT_NE(again, list->end());
        EXPECT_EQ(again->firstSeen, at(30));
    }
}

TEST(InsightLog, AChangeMadeBeforeALaterTakingsReadClaimsNoRecordTheKeeperRemovedMeanwhile) {
    // The folder taken twice before the first taking's read reached the engine: that read wiped
    // the mark of a change made for the second, and the record another Vexlor's Clear had removed
    // in between came back with its old id.
    const InsightThresholds t;
    for (const bool firstReadInFirst : {false, true}) {
        SCOPED_TRACE(firstReadInFirst ? "the first read in before the change" : "the first read still on its way");
        KeptLog kept;
        ASSERT_TRUE(kept.engine);
        auto& h = kept.h;
        auto& held = kept.held;
        const auto& hold = kept.hold;
        auto& engine = kept.engine;
        engine->evaluateSystem(calmReading(), t, {}, at(1));
        engine->flush();
        ASSERT_TRUE(drainMainThread());
        const std::string id = engine->insights().front().id;
        ::unlink(held.lockFile.c_str());
        hold->check();
        ASSERT_EQ(hold->taking(), 2u);
        bool loaded = false;
        engine->followDataFolder([&] { loaded = true; });
        engine->waitForWrites();
        if (firstReadInFirst) {
            ASSERT_TRUE(pumpMainThreadUntil([&] { return loaded; }));
        }
        // Lost to another Vexlor, whose user clears the log; taken back once it quits.
        ASSERT_TRUE(held.anotherTakesIt());
        hold->check();
        {
            auto other = h.make();
            other->clear();
            other->waitForWrites();
        }
        ASSERT_EQ(h.file(), "[]");
        held.anotherLetsGo();
        hold->check();
        ASSERT_EQ(hold->taking(), 3u);
        // The finding comes back at the reading that took it, before that taking's read.
        engine->evaluateSystem(lowDisk(), t, {}, at(100));
        loaded = false;
        engine->followDataFolder([&] { loaded = true; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return loaded; }));
        ASSERT_EQ(engine->insights().size(), 0u) << "the cleared record is back";
        engine->evaluateSystem(lowDisk(), t, {}, at(110));
        ASSERT_EQ(engine->insights().size(), 1u);
        EXPECT_NE(engine->insights().front().id, id);
        EXPECT_EQ(engine->insights().front().firstSeen, at(110));
    }
}

TEST(InsightLog, TakenAgainTheLogKeepsWhatWasNotYetSavedAndEachFindingAsActiveAsItWas) {
    // Its lock file made again (a new taking of the folder), the log was read back as the file
    // held it: the changes of the last half minute and an erase that had not gone in yet were
    // lost, and every finding counted as gone, so its next reading raised it once more.
    SystemMetrics both = lowDisk();
    both.thermal = hot().thermal;
    const InsightThresholds t;
    struct Case {
        const char* what;
        std::function<void(InsightEngine&, HeldDataFolder&)> beforeTheCheck;
        std::vector<InsightKind> kept;  // active, oldest first
    };
    const Case cases[] = {
        {"changes within the spacing",
         [&](InsightEngine& engine, HeldDataFolder& held) {
             engine.evaluateSystem(both, t, {}, at(10));
             ::unlink(held.lockFile.c_str());
         },
         {InsightKind::lowDisk, InsightKind::thermal}},
        {"an erase refused as it was written",
         [](InsightEngine& engine, HeldDataFolder& held) {
             ::unlink(held.lockFile.c_str());
             EXPECT_EQ(cleared(engine), erased);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeptLog kept;
        ASSERT_TRUE(kept.engine);
        auto& h = kept.h;
        auto& held = kept.held;
        const auto& hold = kept.hold;
        auto& engine = kept.engine;
        ASSERT_EQ(h.storedCount(), 1);
        h.clock->advance(10);
        c.beforeTheCheck(*engine, held);
        hold->check();
        ASSERT_EQ(hold->taking(), 2u);
        bool loaded = false;
        engine->followDataFolder([&] { loaded = true; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return loaded; }));
        const auto kinds = [&] {
            std::vector<InsightKind> active;
            for (const auto& insight : engine->insights()) {
                EXPECT_TRUE(insight.isActive) << rawValue(insight.kind);
                EXPECT_EQ(insight.occurrences, 1) << rawValue(insight.kind);
                active.push_back(insight.kind);
            }
            return active;
        };
        EXPECT_EQ(kinds(), c.kept);
        // The findings go on as they were: renewed, not raised again.
        if (!c.kept.empty()) engine->evaluateSystem(both, t, {}, at(20));
        EXPECT_EQ(kinds(), c.kept);
        engine->flush();
        EXPECT_EQ(h.storedCount(), static_cast<int>(c.kept.size()));
    }
}

TEST(InsightLog, OnlyTheApplicationHoldingTheDataFolderRemovesWhatEarlierSavesLeft) {
    // A save cut off by the end of its process (kill -9, a crash) left its new file beside the log
    // for good. Only the application holding the data folder writes there; another one's save
    // may be under way.
    enum class Holder { none, another, thisOne, anotherUntilItQuits };
    for (const Holder holder : {Holder::none, Holder::another, Holder::thisOne, Holder::anotherUntilItQuits}) {
        SCOPED_TRACE(static_cast<int>(holder));
        LogCapture logs;
        EngineHarness h;
        HeldDataFolder held(h.folder());
        const std::string leftover = h.folder() + "/.insights.json.stale0000000.tmp";
        const std::string other = h.folder() + "/.olvane-baseline.json.stale0000000.tmp";
        for (const auto& path : {leftover, other}) std::ofstream(path) << "[{";
        std::shared_ptr<DataFolderHold> hold;
        if (holder == Holder::thisOne) hold = held.holding();
        if (holder == Holder::another || holder == Holder::anotherUntilItQuits) hold = held.besideHolder();
        auto engine = h.make(true, hold);
        engine->waitForWrites();
        if (holder == Holder::anotherUntilItQuits) {
            EXPECT_TRUE(std::filesystem::exists(leftover));
            held.anotherLetsGo();
            hold->check();
            bool loaded = false;
            engine->followDataFolder([&] { loaded = true; });
            ASSERT_TRUE(pumpMainThreadUntil([&] { return loaded; }));
        }
        const bool removed = holder == Holder::thisOne || holder == Holder::anotherUntilItQuits;
        EXPECT_EQ(std::filesystem::exists(leftover), !removed);
        EXPECT_TRUE(std::filesystem::exists(other));
        const auto logged = logs.messages("app");
        EXPECT_EQ(std::count(logged.begin(), logged.end(), "insights: temporary files left by interrupted saves removed: 1"),
                  removed ? 1 : 0);
    }
}

TEST(InsightLog, LoadsRecordsInactiveAndRenewsThemWithinTheHour) {
    EngineHarness h;
    Insight stored;
    stored.id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    stored.kind = InsightKind::lowDisk;
    stored.title = "The startup disk is running low";
    stored.detail = "old";
    stored.firstSeen = at(0);
    stored.lastSeen = at(100);
    stored.occurrences = std::numeric_limits<int64_t>::max();  // a count at the top stays there
    stored.isActive = true;
    Insight thermal = stored;
    thermal.id = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
    thermal.kind = InsightKind::thermal;
    thermal.occurrences = 3;
    h.writeFile(*encodeInsights({stored, thermal}));

    auto engine = h.make();
    ASSERT_EQ(engine->insights().size(), 2u);
    EXPECT_FALSE(engine->insights()[0].isActive);
    EXPECT_FALSE(engine->insights()[1].isActive);
    engine->waitForWrites();
    EXPECT_EQ(h.file(), *encodeInsights({stored, thermal})) << "loading alone rewrites nothing";

    SystemMetrics both = lowDisk();
    both.thermal = thermalState("Hot", 0.75);
    engine->evaluateSystem(both, InsightThresholds{}, {}, at(100 + 3599));
    ASSERT_EQ(engine->insights().size(), 2u);
    EXPECT_EQ(engine->insights()[0].id, stored.id);
    EXPECT_EQ(engine->insights()[0].occurrences, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(engine->insights()[1].occurrences, 4);
    EXPECT_TRUE(engine->insights()[1].isActive);

    EngineHarness late;
    late.writeFile(*encodeInsights({stored}));
    auto again = late.make();
    again->evaluateSystem(lowDisk(), InsightThresholds{}, {}, at(100 + 3600));
    ASSERT_EQ(again->insights().size(), 2u);
    EXPECT_FALSE(again->insights()[0].isActive);
    EXPECT_EQ(again->insights()[1].occurrences, 1);
}

TEST(InsightLog, AnUnreadableFileStartsEmptyAndIsReplacedByTheNextSave) {
    for (const std::string& text : {std::string(R"([{"kind":"LowDisk"}])"), std::string("{"), std::string()}) {
        EngineHarness h;
        h.writeFile(text);
        auto engine = h.make();
        EXPECT_TRUE(engine->insights().empty());
        engine->evaluateSystem(lowDisk(), InsightThresholds{}, {}, at(0));
        engine->waitForWrites();
        EXPECT_EQ(h.storedCount(), 1);
    }
}

TEST(InsightLog, OnlyARegularFileOfModestSizeIsRead) {
    // The list is read on the main thread: a FIFO would hang it, a huge file stall it. Both are
    // refused with a log line; the next save replaces them with a file of the engine's own.
    Insight stored;
    stored.id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    stored.kind = InsightKind::lowDisk;
    stored.title = "The startup disk is running low";
    stored.detail = std::string(3 << 20, 'x');  // a valid list, but over the cap
    struct Case {
        const char* what;
        std::function<void(EngineHarness&)> make;
        std::string logged;
    } cases[] = {
        {"fifo", [](EngineHarness& h) {
             QDir().mkpath(h.dir.path() + "/Vexlor");
             ::mkfifo(h.path().c_str(), 0600);
         }, "insights could not be read: not a regular file"},
        {"huge", [&](EngineHarness& h) { h.writeFile(*encodeInsights({stored})); },
         "insights could not be read: too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        c.make(h);
        LogCapture log;
        auto engine = h.make();
        EXPECT_TRUE(engine->insights().empty());
        EXPECT_EQ(log.errors("app"), std::vector<std::string>{c.logged});
        engine->evaluateSystem(lowDisk(), InsightThresholds{}, {}, at(0));
        engine->waitForWrites();
        EXPECT_EQ(h.storedCount(), 1);
    }
}

TEST(InsightLog, WithoutAFileNothingIsWrittenAndAFailedWriteIsLogged) {
    EngineHarness h;
    auto memoryOnly = h.make(false);
    memoryOnly->evaluateSystem(lowDisk(), InsightThresholds{}, {}, at(0));
    memoryOnly->clear();
    memoryOnly->flush();
    EXPECT_FALSE(QDir(h.dir.path() + "/Vexlor").exists());

    // The folder's place is taken by a file: the write fails, is logged, and is not retried
    // until the list changes.
    {
        std::ofstream(h.dir.path().toStdString() + "/Vexlor") << "x";
    }
    LogCapture log;
    auto engine = h.make();
    engine->evaluateSystem(lowDisk(), InsightThresholds{}, {}, at(0));
    engine->waitForWrites();
    EXPECT_EQ(log.errors("app"), std::vector<std::string>{"insights could not be saved: Not a directory"});
    EXPECT_EQ(engine->insights().size(), 1u);
    h.clock->advance(60);
    engine->evaluateSystem(lowDisk(), InsightThresholds{}, {}, at(60));
    engine->waitForWrites();
    EXPECT_EQ(log.errors("app").size(), 2u);  // a renewal is a change
}

TEST(InsightLog, NotifiesOncePerKeyPerHourOfReadingTime) {
    EngineHarness h;
    auto engine = h.make(false);
    const InsightThresholds t;
    // Off: nothing posted and nothing remembered.
    for (int s = 0; s < 600; s += 2) engine->evaluateSystem(lowDisk(), t, {}, at(9 * 3600 - 600 + s));
    EXPECT_TRUE(h.center->posted.empty());

    // On from 09:00: the disk stays low, and from 09:30 the computer is hot as well.
    engine->setNotificationsEnabled(true);
    for (int s = 0; s <= 3600; s += 2) {
        SystemMetrics m = lowDisk();
        if (s >= 1800) m.thermal = thermalState("Hot", 0.75);
        engine->evaluateSystem(m, t, {}, at(9 * 3600 + s));
        if (s == 3598) {
            EXPECT_EQ(h.center->posted.size(), 2u);
        }
    }
    ASSERT_EQ(h.center->posted.size(), 3u);
    EXPECT_EQ(h.center->posted[0].identifier, "lowDisk|");
    EXPECT_EQ(h.center->posted[0].title, "The startup disk is running low");
    EXPECT_EQ(h.center->posted[0].body, "10 GB available, below the 20 GB threshold.");
    EXPECT_EQ(h.center->posted[1].identifier, "thermal|");  // another key posts on its own
    EXPECT_EQ(h.center->posted[2].identifier, "lowDisk|");  // 10:00, an hour after the first

    // A refused notification is logged; the key still waits its hour.
    h.center->failure = "blocked";
    LogCapture log;
    engine->evaluateSystem(hot(), t, {}, at(9 * 3600 + 1800 + 3600));
    engine->evaluateSystem(hot(), t, {}, at(9 * 3600 + 1800 + 3602));
    EXPECT_EQ(log.errors("app"), std::vector<std::string>{"insight notification failed: blocked"});
    EXPECT_EQ(h.center->posted.size(), 4u);
}

TEST(InsightLog, NotificationsReachTheDesktopServiceAndClicksComeBack) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    FakeNotificationServer server(bus.address());
    ASSERT_TRUE(server.ok());
    InsightEngine::Options options;
    options.filePath = std::nullopt;
    options.sessionBusAddress = bus.address();
    InsightEngine engine(options);
    ASSERT_NE(engine.desktopNotifications(), nullptr);
    std::vector<QString> clicked;
    QObject::connect(&engine, &InsightEngine::notificationActivated, [&](const QString& key) { clicked.push_back(key); });
    engine.setNotificationsEnabled(true);

    InsightThresholds t;
    t.appCPUMinutes = 0;
    AppTrendStore trends;
    engine.evaluateApps({app("org.gnome.Builder", "Builder", 200)}, *trends.snapshot(), t, at(0));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return server.calls().size() == 1; }));
    const auto call = server.calls()[0];
    EXPECT_EQ(call.summary, "Builder is keeping the CPU busy");
    EXPECT_EQ(call.body, "200% of a core on average for under a minute.");

    server.invokeAction(call.id, "default");
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !clicked.empty(); }));
    EXPECT_EQ(clicked, std::vector<QString>{"appCPU|org.gnome.Builder"});

    // An hour later the renewal takes the place of the first notification.
    engine.evaluateApps({app("org.gnome.Builder", "Builder", 200)}, *trends.snapshot(), t, at(3600));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return server.calls().size() == 2; }));
    EXPECT_EQ(server.calls()[1].replacesId, call.id);

    LogCapture log;
    server.failWith("Do not disturb");
    engine.evaluateApps({app("org.gnome.Builder", "Builder", 200)}, *trends.snapshot(), t, at(7200));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !log.errors("app").empty(); }));
    EXPECT_EQ(log.errors("app"), std::vector<std::string>{"insight notification failed: Do not disturb"});
}

namespace {

// Whether two records of one finding lie within the repeat window of each other: one episode
// shown as two rows.
bool holdsOneEpisodeTwice(std::vector<Insight> list) {
    std::stable_sort(list.begin(), list.end(), [](const Insight& a, const Insight& b) { return a.firstSeen < b.firstSeen; });
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            if (list[i].key() == list[j].key() &&
                list[j].firstSeen.timeIntervalSince(list[i].lastSeen) < InsightEngine::kRepeatWindow) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

TEST(InsightLog, AtAHandoverOneEpisodeBothApplicationsFoundIsOneRecord) {
    // One Vexlor kept the folder and stored a finding; another beside it found the same one and
    // kept its own in memory. Once the first quit and the second took the folder, the file held
    // two records of one episode, the second frozen at the handover, and the next launch listed
    // both rows. And a record the keeper had removed (a Clear, the cut to the last 100) that the
    // other had read and renewed came back at its taking, with its old id and first sighting.
    using Step = std::function<void(InsightEngine&)>;
    const InsightThresholds t;
    const auto low = [&](double s) { return Step([&t, s](InsightEngine& e) { e.evaluateSystem(lowDisk(), t, {}, at(s)); }); };
    const auto calm = [&](double s) { return Step([&t, s](InsightEngine& e) { e.evaluateSystem(calmReading(), t, {}, at(s)); }); };
    const Step clear = [](InsightEngine& e) {
        e.clear();
        e.waitForWrites();
    };
    // A hundred busy apps at once: the oldest records are cut.
    const auto hundredBusyApps = [](double s) {
        return Step([s](InsightEngine& e) {
            InsightThresholds atOnce;
            atOnce.appCPUMinutes = 0;
            std::vector<AppGroup> apps;
            for (int i = 0; i < 100; ++i) apps.push_back(app("org.example.app" + std::to_string(i), "App", 200));
            AppTrendStore trends;
            e.evaluateApps(apps, *trends.snapshot(), atOnce, at(s));
        });
    };
    // fresh: an id neither application had before the taking.
    enum class From { keeper, beside, fresh };
    struct Record {
        From id;
        double firstSeen, lastSeen;
        int64_t occurrences;
        bool active;
    };
    struct Case {
        const char* what;
        std::vector<Step> keeper, beside;  // before the keeper quits
        std::vector<Step> asTaken;         // the one beside, after it took the folder and before it read it
        std::vector<Record> expected;      // the lowDisk records, oldest first, once the finding's next evaluation renewed them
        std::optional<std::vector<Record>> asRead = std::nullopt;  // right after the read, when that differs
        std::vector<Step> keeperFirst = {};  // saved before the one beside launched and read the file
        std::vector<Step> besideFirst = {};  // saved by the one beside while it kept the folder, until the keeper took it
    };
    const Case cases[] = {
        {"on both sides, renewed as the folder was taken", {low(0), low(100)}, {low(0.24), low(90)}, {low(150)},
         {{From::keeper, 0, 150, 1, true}}},
        {"on both sides, not renewed before the file was read", {low(0), low(100)}, {low(0.24), low(90)}, {},
         {{From::keeper, 0, 100, 1, true}}},
        {"first found beside", {low(3), low(100)}, {low(1), low(90)}, {low(150)}, {{From::beside, 1, 150, 1, true}}},
        {"only in the file", {low(0), low(100)}, {calm(0.24)}, {}, {{From::keeper, 0, 100, 1, false}}},
        {"only in memory", {calm(0)}, {low(0.24), low(90)}, {}, {{From::beside, 0.24, 90, 1, true}}},
        {"ended beside before the taking", {low(0), low(100)}, {low(0.24), calm(50)}, {}, {{From::keeper, 0, 100, 1, false}}},
        {"come back beside within the hour", {low(0), calm(10)}, {calm(0.24), low(1000)}, {},
         {{From::keeper, 0, 1000, 2, true}}},
        {"come back beside after the hour", {low(0), calm(10)}, {calm(0.24), low(3700)}, {},
         {{From::keeper, 0, 0, 1, false}, {From::beside, 3700, 3700, 1, true}}},
        {"read at launch and renewed beside; the keeper cleared and saved the finding raised since", {clear, low(20)},
         {low(10)}, {}, {{From::keeper, 20, 200, 1, true}}, {{{From::keeper, 20, 20, 1, true}}}, {low(0)}},
        {"read at launch and renewed beside, and as the folder was taken; the keeper cleared and saved the finding "
         "raised since",
         {clear, low(20)}, {low(10)}, {low(150)}, {{From::keeper, 20, 200, 1, true}},
         {{{From::keeper, 20, 20, 1, true}}}, {low(0)}},
        {"read at launch, ended in the file; come back as the folder was taken", {}, {}, {low(100)},
         {{From::keeper, 0, 100, 2, true}}, std::nullopt, {low(0), calm(10)}},
        {"read at launch and renewed beside; the keeper cleared and quit before saving again", {clear}, {low(10)}, {},
         {{From::fresh, 200, 200, 1, true}}, {{}}, {low(0)}},
        {"read at launch and renewed beside; the keeper's cut to the last 100 dropped it", {hundredBusyApps(20)},
         {low(10)}, {}, {{From::fresh, 200, 200, 1, true}}, {{}}, {low(0)}},
        {"saved, lost to the keeper, which cleared and saved the finding raised since", {clear, low(20)}, {low(10)}, {},
         {{From::keeper, 20, 200, 1, true}}, {{{From::keeper, 20, 20, 1, true}}}, {}, {low(0)}},
        {"saved, lost to the keeper, which cleared and quit before saving again", {clear}, {low(10)}, {},
         {{From::fresh, 200, 200, 1, true}}, {{}}, {}, {low(0)}},
    };
    const auto lowDiskIn = [](const std::vector<Insight>& list) {
        std::vector<Insight> found;
        for (const Insight& insight : list) {
            if (insight.kind == InsightKind::lowDisk) found.push_back(insight);
        }
        return found;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        HeldDataFolder held(h.folder());
        std::set<std::string> before;  // every id either application had before the taking
        const auto note = [&before](const InsightEngine& engine) {
            for (const Insight& insight : engine.insights()) before.insert(insight.id);
        };
        std::shared_ptr<DataFolderHold> keeperHold, besideHold;
        std::unique_ptr<InsightEngine> keeper, beside;
        if (c.besideFirst.empty()) {
            keeperHold = held.holding();
            ASSERT_TRUE(keeperHold);
            keeper = h.make(true, keeperHold);
            for (const auto& step : c.keeperFirst) step(*keeper);
            keeper->flush();
            note(*keeper);
            besideHold = DataFolderHold::besideHolder(held.lockFile);
            beside = h.make(true, besideHold);
        } else {
            besideHold = held.holding();
            ASSERT_TRUE(besideHold);
            beside = h.make(true, besideHold);
            for (const auto& step : c.besideFirst) step(*beside);
            beside->flush();
            ASSERT_TRUE(drainMainThread());
            note(*beside);
            // Its lock file deleted, the keeper's launch made a new one and holds it.
            ::unlink(held.lockFile.c_str());
            keeperHold = held.holding();
            ASSERT_TRUE(keeperHold);
            besideHold->check();
            ASSERT_EQ(besideHold->state(), DataFolderHold::State::lostToAnother);
            keeper = h.make(true, keeperHold);
        }
        for (const auto& step : c.keeper) step(*keeper);
        for (const auto& step : c.beside) step(*beside);
        std::map<From, std::string> ids;
        for (auto [from, engine] : {std::pair{From::keeper, keeper.get()}, std::pair{From::beside, beside.get()}}) {
            const auto found = lowDiskIn(engine->insights());
            if (!found.empty()) ids[from] = found.front().id;
            note(*engine);
        }
        keeper->flush();
        keeper.reset();
        keeperHold.reset();

        besideHold->check();
        ASSERT_TRUE(besideHold->keeps());
        for (const auto& step : c.asTaken) step(*beside);
        bool loaded = false;
        beside->followDataFolder([&] { loaded = true; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return loaded; }));

        const auto check = [&](const std::vector<Insight>& all, const std::vector<Record>& expected, bool activeAsRuled) {
            const auto list = lowDiskIn(all);
            ASSERT_EQ(list.size(), expected.size());
            for (std::size_t i = 0; i < list.size(); ++i) {
                const Record& r = expected[i];
                SCOPED_TRACE(i);
                if (r.id == From::fresh && !ids.contains(From::fresh)) {
                    EXPECT_FALSE(before.contains(list[i].id)) << "a record from before the taking";
                    ids[From::fresh] = list[i].id;
                }
                EXPECT_EQ(list[i].id, ids[r.id]);
                EXPECT_EQ(list[i].firstSeen, at(r.firstSeen));
                EXPECT_EQ(list[i].lastSeen, at(r.lastSeen));
                EXPECT_EQ(list[i].occurrences, r.occurrences);
                EXPECT_EQ(list[i].isActive, activeAsRuled && r.active);
            }
            EXPECT_FALSE(holdsOneEpisodeTwice(list));
        };
        check(beside->insights(), c.asRead.value_or(c.expected), true);

        // The finding goes on in the record it has: renewed, neither raised nor counted again;
        // raised afresh where the file has none.
        const bool holds = !c.expected.empty() && c.expected.back().active;
        if (holds) beside->evaluateSystem(lowDisk(), t, {}, at(c.expected.back().lastSeen));
        check(beside->insights(), c.expected, true);
        beside->flush();
        const auto stored = decodeInsights(h.file().value_or(""));
        ASSERT_TRUE(stored);
        std::vector<std::string> storedIDs, shownIDs;
        for (const Insight& insight : lowDiskIn(*stored)) storedIDs.push_back(insight.id);
        for (const Insight& insight : lowDiskIn(beside->insights())) shownIDs.push_back(insight.id);
        EXPECT_EQ(storedIDs, shownIDs);
        EXPECT_FALSE(holdsOneEpisodeTwice(*stored));
        beside.reset();

        // The next launch lists one row per episode.
        check(h.make()->insights(), c.expected, false);
    }
}
