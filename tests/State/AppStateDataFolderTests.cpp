// The hub and the data folder's hold: what it writes there as the folder is its own, another
// application's, lost to one and taken again, with the application's own stores over a folder of
// the test's.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "Heltor/Platform/DataFolderHold.h"
#include "Heltor/Services/Assistant/TelemetryContext.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/InsightSources.h"
#include "Heltor/State/StoreSources.h"
#include "HubFakes.h"
#include "Services/Insights/InsightTestSupport.h"
#include "StoredDataFolder.h"
#include "support/HeldDataFolder.h"
#include "support/LogCapture.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

// A complete reading taken at `at`.
SystemMetrics completeReadingAt(Date at) {
    SystemMetrics m = completeReading();
    m.timestamp = at;
    return m;
}

}  // namespace

TEST(AppStateDataFolder, LostToAnotherApplicationItWritesNothingThereUntilThatOneQuitsThenKeepsTheFolderAgain) {
    // Its lock file deleted and taken by a later launch on another bus, the first application went
    // on sampling beside that one: two samples a minute in one history, and its baseline written
    // over the other's. Then it wrote nothing there for good, and once the other had quit nobody
    // kept the history.
    const struct {
        const char* what;
        bool sharedFileIsOwn;
    } cases[] = {{"the shared file is the holder's", false}, {"the shared file lies in its own runtime folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture logs;
        HubFixture f;
        const Date t = Date::fromReference(60'000);
        f.clock->setNow(t);
        HeldDataFolder held;
        const std::string& folder = held.folder;
        const auto hold = held.holding(c.sharedFileIsOwn);
        ASSERT_TRUE(hold);
        // The application's own stores, in a data folder of the test's.
        auto history = std::make_shared<HistoricalMetricHistoryStore>(folder, f.clock, 100ms, hold);
        auto baseline = std::make_shared<OlvaneBaselineStore>(folder, f.clock, hold);
        const auto reading = [&](double after) { return completeReadingAt(t.addingSeconds(after)); };
        std::map<std::string, std::string> before;
        {
            AppStateServices services = f.services();
            services.history = std::make_shared<HistoryStoreSource>(history);
            services.baseline = std::make_shared<BaselineStoreSource>(baseline);
            services.dataFolder = hold;
            AppState state(std::move(services));
            QSignalSpy told(&state, &AppState::keepsHistoryChanged);
            state.startMonitoring();
            settle(state);
            // While the folder is its own, each reading is sampled and learnt.
            ASSERT_TRUE(f.monitor->deliver(reading(0)));
            ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 1; }));
            ASSERT_TRUE(f.monitor->deliver(reading(60)));
            ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 2; }));
            settle(state);
            EXPECT_TRUE(state.keepsHistory());

            // Another application takes the lock file made anew: the check before the next
            // reading finds it, and the hub follows as the reading comes in, once.
            ASSERT_TRUE(held.anotherTakesIt());
            before = filesIn(folder);
            ASSERT_EQ(before.count(HistoricalMetricHistoryStore::fileName), 1u);
            const size_t shared = f.sharedWrites.size();
            const size_t evaluations = f.engine->systemEvaluations.size();
            f.clock->advance(60);
            ASSERT_TRUE(f.monitor->deliver(reading(120)));
            settle(state);
            EXPECT_FALSE(state.keepsHistory());
            EXPECT_EQ(told.size(), 1);
            // The readings go on, that one and the next minutes', through a stop before sleep and
            // the wake.
            EXPECT_TRUE(state.isMonitoring());
            EXPECT_EQ(state.readings().metrics().timestamp, t.addingSeconds(120));
            for (double after : {180, 240}) {
                f.clock->advance(60);
                ASSERT_TRUE(f.monitor->deliver(reading(after)));
            }
            const auto scans = f.processes->count();
            state.refreshProcesses();
            state.stopMonitoring();
            state.startMonitoring();
            settle(state);
            EXPECT_TRUE(state.isMonitoring());
            EXPECT_EQ(f.monitor->calls().back(), "start 2");
            f.clock->advance(60);
            ASSERT_TRUE(f.monitor->deliver(reading(300)));
            settle(state);
            EXPECT_GE(f.processes->count(), scans + 1);
            EXPECT_EQ(state.readings().metrics().timestamp, t.addingSeconds(300));
            EXPECT_EQ(f.engine->systemEvaluations.size(), evaluations + 4);
            EXPECT_FALSE(state.keepsHistory());
            EXPECT_EQ(told.size(), 1);
            // Nothing written there: no minute, no baseline; the shared file only when it is this
            // one's own.
            EXPECT_EQ(state.readings().historicalSamples().size(), 2u);
            EXPECT_EQ(f.sharedWrites.size(), shared + (c.sharedFileIsOwn ? 4 : 0));
            EXPECT_EQ(filesIn(folder), before);

            // The other one sampled its minutes meanwhile, then quits: the folder is this one's
            // again at the next reading, whose check takes it. The history is read again, with
            // the other's minute, and sampled from the next minute on; the insight log too.
            const HistoricalMetricSample others{t.addingSeconds(330), 0.1, 0.2};
            spit(held.folder + "/" + HistoricalMetricHistoryStore::fileName,
                 slurp(held.folder + "/" + HistoricalMetricHistoryStore::fileName) + *encodeHistoryLine(others));
            held.anotherLetsGo();
            f.clock->advance(60);
            ASSERT_TRUE(f.monitor->deliver(reading(360)));
            settle(state);
            EXPECT_TRUE(state.keepsHistory());
            EXPECT_EQ(told.size(), 2);
            EXPECT_EQ(f.engine->followed, 1);
            ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 3; }));
            EXPECT_EQ(state.readings().historicalSamples().back().timestamp, others.timestamp);
            f.clock->advance(60);
            ASSERT_TRUE(f.monitor->deliver(reading(390)));
            ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 4; }));
            EXPECT_EQ(state.readings().historicalSamples().back().timestamp, t.addingSeconds(390));
            settle(state);
            EXPECT_EQ(history->load().size(), 4u);
            EXPECT_EQ(f.sharedWrites.size(), shared + (c.sharedFileIsOwn ? 6 : 2));
        }
        const auto retaken = logs.messages("app");
        EXPECT_EQ(std::count_if(retaken.begin(), retaken.end(),
                                [](const std::string& line) { return line.find("is free again") != std::string::npos; }),
                  1);
    }
}

TEST(AppStateDataFolder, ALaunchBesideTheFoldersHolderReadsLiveWritesNothingThereAndKeepsItOnceTheHolderQuits) {
    // A launch in a second session of the same user, the data folder held by the first session's
    // Vexlor, left without a window: that session had no Vexlor at all. Then it ran beside that
    // one, but nobody kept the history once that one quit, and it went on saying another did.
    HubFixture f;
    HeldDataFolder held;
    const std::string& folder = held.folder;
    const std::string historyFile = folder + "/" + HistoricalMetricHistoryStore::fileName;
    // The holder's history, due to be condensed at a load (three minutes of an hour 40 days ago),
    // and its baseline.
    {
        std::ofstream out(historyFile, std::ios::binary);
        const Date old = f.clock->now().addingSeconds(-40 * 86'400);
        for (double after : {0, 60, 120}) {
            HistoricalMetricSample s;
            s.timestamp = old.addingSeconds(after);
            s.cpuUsage = 0.5;
            out << *encodeHistoryLine(s);
        }
        OlvaneBaselineStore holders(folder, f.clock);
        for (double before : {300, 200, 100}) {
            const Date at = f.clock->now().addingSeconds(-before);
            holders.observe(completeReadingAt(at), at);
        }
        holders.flush();
        // Its lock file, which the holder's appends made.
        std::ofstream(historyFile + ".lock");
    }
    const auto hold = held.besideHolder();
    const auto before = filesIn(folder);
    ASSERT_EQ(before.size(), 4u);
    {
        AppStateServices services = f.services();
        services.history =
            std::make_shared<HistoryStoreSource>(std::make_shared<HistoricalMetricHistoryStore>(folder, f.clock, 100ms, hold));
        services.baseline =
            std::make_shared<BaselineStoreSource>(std::make_shared<OlvaneBaselineStore>(folder, f.clock, hold));
        services.dataFolder = hold;
        AppState state(std::move(services));
        QSignalSpy told(&state, &AppState::keepsHistoryChanged);
        EXPECT_FALSE(state.keepsHistory());
        // What is stored is read, not rewritten.
        ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 1; }));
        state.startMonitoring();
        settle(state);
        EXPECT_TRUE(state.isMonitoring());
        // Live: every reading is taken in, evaluated and learnt in memory; no minute is sampled,
        // nothing written there, nor the holder's shared file.
        for (int minute = 1; minute <= 4; ++minute) {
            f.clock->advance(60);
            ASSERT_TRUE(f.monitor->deliver(completeReadingAt(f.clock->now())));
            settle(state);
            EXPECT_EQ(state.readings().metrics().timestamp, f.clock->now());
        }
        EXPECT_EQ(f.engine->systemEvaluations.size(), 4u);
        EXPECT_EQ(state.readings().historicalSamples().size(), 1u);
        EXPECT_EQ(state.olvaneBaseline().sampleCount, 7) << "the holder's three and its own four, in memory";
        EXPECT_TRUE(f.sharedWrites.empty());
        EXPECT_EQ(filesIn(folder), before);
        EXPECT_EQ(told.size(), 0);

        // The holder sampled its minute half a minute ago and learnt it, then quits: the next
        // reading's check takes the folder. Its history and baseline are read again (its own four
        // samples learnt beside it are gone), the history sampled from the next minute on.
        const Date holdersMinute = f.clock->now().addingSeconds(30);
        {
            HistoricalMetricHistoryStore holdersHistory(folder, f.clock, 100ms);
            OlvaneBaselineStore holdersBaseline(folder, f.clock);
            f.clock->advance(30);
            ASSERT_TRUE(holdersHistory.record(completeReadingAt(holdersMinute), {}, holdersMinute));
            holdersBaseline.observe(completeReadingAt(holdersMinute), holdersMinute);
        }
        held.anotherLetsGo();
        f.clock->advance(30);
        ASSERT_TRUE(f.monitor->deliver(completeReadingAt(f.clock->now())));
        settle(state);
        EXPECT_TRUE(state.keepsHistory());
        EXPECT_EQ(told.size(), 1);
        EXPECT_EQ(f.engine->followed, 1);
        ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 2; }));
        EXPECT_EQ(state.readings().historicalSamples().back().timestamp, holdersMinute);
        EXPECT_EQ(state.olvaneBaseline().sampleCount, 4) << "the holder's four, read again";
        f.clock->advance(30);
        ASSERT_TRUE(f.monitor->deliver(completeReadingAt(f.clock->now())));
        ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 3; }));
        EXPECT_EQ(state.readings().historicalSamples().back().timestamp, f.clock->now());
        settle(state);
        EXPECT_EQ(state.olvaneBaseline().sampleCount, 5);
        EXPECT_EQ(f.sharedWrites.size(), 2u);
        EXPECT_EQ(HistoricalMetricHistoryStore(folder, f.clock).load().size(), 3u);
    }
}

TEST(AppStateDataFolder, ALaunchKeepingTheFolderLeavesMinutesDatedAheadOfTheClockInTheFileAndOutOfAllItShows) {
    // Started with its clock set back, the application's first load deleted for good every minute
    // recorded after that "now".
    HubFixture f;
    HeldDataFolder held;
    const std::string historyFile = held.folder + "/" + HistoricalMetricHistoryStore::fileName;
    const Date now = f.clock->now();
    std::string stored;
    for (const HistoricalMetricSample& s : {HistoricalMetricSample{now.addingSeconds(-120), 0.2, 0.5},
                                            HistoricalMetricSample{now.addingSeconds(-60), 0.4, 0.5},
                                            HistoricalMetricSample{now.addingSeconds(7200), 0.99, 0.99},
                                            HistoricalMetricSample{now.addingSeconds(3 * 86'400), 0.99, 0.99}}) {
        stored += *encodeHistoryLine(s);
    }
    spit(historyFile, stored);
    const auto hold = held.holding();
    ASSERT_TRUE(hold);
    {
        AppStateServices services = f.services();
        services.history = std::make_shared<HistoryStoreSource>(
            std::make_shared<HistoricalMetricHistoryStore>(held.folder, f.clock, 100ms, hold));
        services.dataFolder = hold;
        AppState state(std::move(services));
        ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 2; }));
        state.startMonitoring();
        settle(state);
        // The next minute follows the last one read, not a minute ahead of the clock.
        ASSERT_TRUE(f.monitor->deliver(completeReadingAt(now)));
        ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 3; }));
        settle(state);
        // Nor does the assistant's history tool count them: what it reads, by the hub's clock.
        const TelemetryContext context(state.readings().metrics(), {}, state.processes().sharedAppTrends(), {},
                                       state.readings().historicalSamples(), {}, {}, 0, f.clock);
        const std::string told = context.historyText(720);
        EXPECT_EQ(told.rfind("3 minute readings", 0), 0u) << told;
        EXPECT_NE(told.find("peak 40%"), std::string::npos) << told;
        EXPECT_EQ(slurp(historyFile), stored + *encodeHistoryLine(state.readings().historicalSamples().back()));
    }
    // Once the clock has reached them, the next launch reads them.
    f.clock->setNow(now.addingSeconds(3 * 86'400 + 60));
    EXPECT_EQ(HistoricalMetricHistoryStore::readOnly(held.folder, f.clock)->load().size(), 5u);
}

TEST(AppStateDataFolder, BesideTheFoldersKeeperAnEraseEmptiesOnlyWhatThisOneShowsAndSaysSo) {
    // A Vexlor beside the one holding the data folder deleted its history, wrote its baseline
    // empty and emptied its insight log, while telling its user the erase was done.
    HubFixture f;
    const Date at = f.clock->now();
    StoredDataFolder data(f.clock, {{at.addingSeconds(-120), 0.4, 0.5}, {at.addingSeconds(-60), 0.6, 0.5}});
    hub::Insight kept;
    kept.id = newInsightID();
    kept.kind = InsightKind::appCPU;
    kept.subjectID = "editor";
    kept.title = "Editor is using 150% CPU";
    kept.firstSeen = kept.lastSeen = at.addingSeconds(-30);
    kept.isActive = false;
    data.keptByAnother({kept});
    const auto stored = data.files();
    AppState state(data.plugInto(f.services()));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 2; }));
    ASSERT_EQ(state.insights().size(), 1u);
    EXPECT_FALSE(state.keepsHistory());

    std::optional<LocalHistoryErase> erased;
    state.clearLocalHistory([&](LocalHistoryErase e) { erased = e; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return erased.has_value(); }));
    EXPECT_EQ(*erased, (LocalHistoryErase{0, 0, NotKept{}, NotKept{}}));
    EXPECT_FALSE(erased->complete());
    EXPECT_TRUE(state.readings().historicalSamples().empty());
    EXPECT_EQ(state.olvaneBaseline(), OlvaneBaselineState::learning());
    std::optional<StoredFileErase> cleared;
    state.clearInsights([&](StoredFileErase outcome) { cleared = outcome; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return cleared.has_value(); }));
    EXPECT_EQ(*cleared, (StoredFileErase{0, NotKept{}}));
    EXPECT_TRUE(state.insights().empty());
    settle(state);
    EXPECT_EQ(data.files(), stored);

    // What the other one keeps comes back once it quits and this one takes the folder.
    data.other.reset();
    state.startMonitoring();
    settle(state);
    ASSERT_TRUE(f.monitor->deliver(completeReadingAt(at)));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.insights().size() == 1u; }));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() >= 2; }));
    EXPECT_EQ(state.readings().historicalSamples().front().timestamp, at.addingSeconds(-120));
}

TEST(AppStateDataFolder, AFolderLostAfterTheReadingsCheckGetsNoneOfTheWritesThatFollow) {
    // The hold was checked on the reading thread, but the minute's append, the baseline's and the
    // insight log's saves ran later on other threads, and the saves at quit used the state the
    // last reading left: all of them went in after another application had taken the folder.
    HubFixture f;
    const Date t = f.clock->now();
    StoredDataFolder data(f.clock, {});
    HeldDataFolder held(data.folder);
    data.hold = held.holding();
    ASSERT_TRUE(data.hold);
    std::map<std::string, std::string> before;
    {
        AppStateServices services = data.plugInto(f.services());
        auto baseline = services.baseline;
        auto insights = std::dynamic_pointer_cast<InsightEngineSource>(services.insights);
        AppState state(std::move(services));
        state.startMonitoring();
        settle(state);
        ASSERT_TRUE(f.monitor->deliver(completeReadingAt(t)));
        ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 1; }));
        settle(state);
        insights->engine().waitForWrites();
        ASSERT_TRUE(std::filesystem::exists(data.baselineFile()));

        // Ten minutes on, a minute and a baseline save are due, and the disk is low (an insight
        // to save): the folder goes to another application after the check, before they run.
        SystemMetrics due = completeReadingAt(t.addingSeconds(600));
        due.disk.freeSpace = 1;
        f.clock->advance(600);
        ASSERT_TRUE(f.monitor->deliver(due, [&] {
            ASSERT_TRUE(held.anotherTakesIt());
            before = data.files();
        }));
        settle(state);
        insights->engine().waitForWrites();
        ASSERT_TRUE(drainMainThread());
        EXPECT_EQ(state.readings().historicalSamples().size(), 1u);
        EXPECT_EQ(data.files(), before);
        // The quit's saves, with what the last reading left: the folder still taken as far as it
        // knows.
        EXPECT_TRUE(state.keepsHistory());
        baseline->flush();
        insights->engine().flush();
        EXPECT_EQ(data.files(), before);
    }
    EXPECT_EQ(data.files(), before);
}


TEST(AppStateDataFolder, ALockFileTakenAgainIsANewTakingThatKeepsEachMinuteOnceAndWhatWasNotYetSaved) {
    // A keeper whose lock file had gone made or took it again and held on as if nothing had
    // happened: what another Vexlor stored meanwhile never reached its memory, so its next minute
    // came seconds after the other's, and a later rewrite of the whole file dropped the other's.
    enum class Meanwhile {
        // Its lock file deleted, and made again by the keeper at its next reading.
        nothing,
        // The keeper stopped; its lock file deleted, another launch took the folder, stored a
        // minute, learnt it, and quit; then the keeper went on.
        anotherStoredAMinuteAndQuit,
        // Another one made the lock file again and stored a minute, then its file went too, and
        // the keeper made it again (that one goes on, and finds it taken).
        anotherMadeItAndLostIt,
    };
    const struct {
        const char* what;
        Meanwhile meanwhile;
        std::vector<double> minutes;   // the history's, in seconds after the first
        std::vector<double> baseline;  // the baseline's
    } cases[] = {
        // The baseline's minute not yet saved as the lock file went is kept.
        {"a single deletion made again by the keeper", Meanwhile::nothing, {0, 60, 150, 210}, {0, 60, 150, 210}},
        // The keeper's unsaved baseline minute yields to the other's of that minute.
        {"the keeper stopped while another kept the folder", Meanwhile::anotherStoredAMinuteAndQuit,
         {0, 60, 130, 210}, {0, 100, 210}},
        {"both made the lock file again in turn", Meanwhile::anotherMadeItAndLostIt, {0, 60, 130, 210},
         {0, 60, 150, 210}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HubFixture f;
        const Date t = f.clock->now();
        StoredDataFolder data(f.clock, {});
        HeldDataFolder held(data.folder);
        data.hold = held.holding();
        ASSERT_TRUE(data.hold);
        const auto storedMinutes = [&] {
            std::vector<double> after;
            for (const auto& s : HistoricalMetricHistoryStore(data.folder, f.clock).load()) {
                after.push_back(s.timestamp.timeIntervalSince(t));
            }
            return after;
        };
        {
            AppState state(data.plugInto(f.services()));
            const auto shownMinutes = [&] {
                std::vector<double> after;
                for (const auto& s : state.readings().historicalSamples()) after.push_back(s.timestamp.timeIntervalSince(t));
                return after;
            };
            const auto read = [&](double after) {
                f.clock->setNow(t.addingSeconds(after));
                ASSERT_TRUE(f.monitor->deliver(completeReadingAt(t.addingSeconds(after))));
                settle(state);
            };
            state.startMonitoring();
            settle(state);
            // Two minutes: the baseline saves the first at once, the second only ten minutes on.
            read(0);
            ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 1; }));
            read(60);
            ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 2; }));

            // What another one stores is its own stores' work in the same folder: a baseline
            // minute (a minute after the keeper's saved one), and its history's next minute.
            const auto anotherStores = [&](bool learns) {
                if (learns) {
                    const Date at = t.addingSeconds(100);
                    f.clock->setNow(at);
                    OlvaneBaselineStore baseline(data.folder, f.clock);
                    baseline.observe(completeReadingAt(at), at);
                    baseline.flush();
                }
                const Date at = t.addingSeconds(130);
                f.clock->setNow(at);
                HistoricalMetricHistoryStore history(data.folder, f.clock, 100ms);
                ASSERT_TRUE(history.record(completeReadingAt(at), {}, at));
            };
            switch (c.meanwhile) {
                case Meanwhile::nothing: ::unlink(held.lockFile.c_str()); break;
                case Meanwhile::anotherStoredAMinuteAndQuit:
                    ASSERT_TRUE(held.anotherTakesIt());
                    anotherStores(true);
                    held.anotherLetsGo();
                    break;
                case Meanwhile::anotherMadeItAndLostIt:
                    ASSERT_TRUE(held.anotherTakesIt());
                    anotherStores(false);
                    ::unlink(held.lockFile.c_str());
                    break;
            }
            read(150);
            read(210);
            state.stopMonitoring();
            settle(state);
            EXPECT_EQ(data.hold->state(), DataFolderHold::State::holding);
            EXPECT_EQ(data.hold->taking(), 2u);
            // Each minute once, in the file and in what this one shows.
            EXPECT_EQ(storedMinutes(), c.minutes);
            EXPECT_EQ(shownMinutes(), c.minutes);
        }
        std::vector<double> learnt;
        for (const auto& s : decodeOlvaneBaseline(slurp(data.baselineFile())).value_or(std::vector<OlvaneSample>{})) {
            learnt.push_back(s.timestamp.timeIntervalSince(t));
        }
        EXPECT_EQ(learnt, c.baseline);
        held.anotherLetsGo();
    }
}

TEST(AppStateDataFolder, AnEraseOrAClearTheStoresRefuseHandsOnWhyEachSaidItAsItRefused) {
    // With a symbolic link in the lock file's place, nobody kept the folder, but the hub could
    // only say that another application kept it, and the screens sent the user looking for one.
    for (const auto& r : HeldDataFolder::refusals()) {
        SCOPED_TRACE(r.what);
        HubFixture f;
        const Date at = f.clock->now();
        StoredDataFolder data(f.clock, {{at.addingSeconds(-120), 0.4, 0.5}, {at.addingSeconds(-60), 0.6, 0.5}});
        HeldDataFolder held(data.folder);
        std::shared_ptr<void> guard;
        data.hold = held.refusing(r, guard);
        ASSERT_TRUE(data.hold);
        const auto before = held.entries();
        AppState state(data.plugInto(f.services()));
        ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 2; }));
        EXPECT_FALSE(state.keepsHistory());
        EXPECT_EQ(state.historyObstacle(), held.notKept(r).obstacle);

        std::optional<LocalHistoryErase> erased;
        state.clearLocalHistory([&](LocalHistoryErase e) { erased = e; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return erased.has_value(); }));
        EXPECT_EQ(*erased, (LocalHistoryErase{0, 0, held.notKept(r), held.notKept(r)}));
        EXPECT_TRUE(state.readings().historicalSamples().empty()) << "what it shows is cleared";
        std::optional<StoredFileErase> cleared;
        state.clearInsights([&](StoredFileErase outcome) { cleared = outcome; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return cleared.has_value(); }));
        EXPECT_EQ(*cleared, (StoredFileErase{0, held.notKept(r)}));
        settle(state);
        EXPECT_EQ(held.entries(), before);
        EXPECT_EQ(slurp(data.baselineFile()), data.storedBaseline);
        EXPECT_EQ(HistoricalMetricHistoryStore::readOnly(data.folder, f.clock)->load().size(), 2u);
    }
}

TEST(AppStateDataFolder, AnEraseOrAClearJustAfterTheLockFileWentChecksItFirstAndGoesOnAsThatLeavesIt) {
    // A lock file removed by a clean-up tool a moment before Erase History: until the next
    // reading's check the hold refused every write without a reason, which the screens read as
    // "another Vexlor keeps the stored history"; no other Vexlor ran and the history stayed. The
    // insight log's clear in that window was told done and written only after that check.
    for (const auto move : HeldDataFolder::lockFileMoves()) {
        SCOPED_TRACE(HeldDataFolder::what(move));
        HubFixture f;
        const Date at = f.clock->now();
        StoredDataFolder data(f.clock, {{at.addingSeconds(-120), 0.4, 0.5}, {at.addingSeconds(-60), 0.6, 0.5}});
        Insight found = finding(InsightKind::lowDisk, std::nullopt, "The startup disk is running low", "",
                                at.addingSeconds(-60));
        data.keptHere({found});
        AppStateServices services = data.plugInto(f.services());
        auto insights = std::dynamic_pointer_cast<InsightEngineSource>(services.insights);
        AppState state(std::move(services));
        ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 2; }));
        ASSERT_TRUE(state.keepsHistory());
        state.startMonitoring();
        settle(state);

        data.held->move(move);
        const auto before = data.files();
        const std::optional<NotKept> why = data.held->notKept(move);
        // What the files hold the moment each is told done.
        std::optional<LocalHistoryErase> erased;
        std::size_t minutesWhenTold = 0, learntWhenTold = 0;
        state.clearLocalHistory([&](LocalHistoryErase e) {
            erased = e;
            minutesWhenTold = HistoricalMetricHistoryStore::readOnly(data.folder, f.clock)->load().size();
            learntWhenTold = decodeOlvaneBaseline(slurp(data.baselineFile())).value_or(std::vector<OlvaneSample>{}).size();
        });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return erased.has_value(); }));
        EXPECT_EQ(*erased, (LocalHistoryErase{0, 0, why, why}));
        std::optional<StoredFileErase> cleared;
        std::string logWhenTold;
        state.clearInsights([&](StoredFileErase outcome) {
            cleared = outcome;
            logWhenTold = slurp(data.insightsFile());
        });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return cleared.has_value(); }));
        EXPECT_EQ(*cleared, (StoredFileErase{0, why}));
        if (why) {
            EXPECT_EQ(minutesWhenTold, 2u);
            EXPECT_EQ(data.files(), before) << "nothing erased";
        } else {
            EXPECT_EQ(minutesWhenTold, 0u);
            EXPECT_EQ(learntWhenTold, 0u);
            EXPECT_EQ(logWhenTold, "[]");
        }

        // The next reading follows what the erase's check found: the folder taken again, and what
        // was erased stays so through the stores' reload; or the link named.
        f.clock->advance(60);
        ASSERT_TRUE(f.monitor->deliver(completeReadingAt(f.clock->now())));
        settle(state);
        EXPECT_EQ(state.keepsHistory(), !why);
        EXPECT_EQ(state.historyObstacle(), why ? why->obstacle : std::nullopt);
        ASSERT_TRUE(drainMainThread());
        settle(state);
        insights->engine().flush();
        if (!why) {
            EXPECT_LE(state.readings().historicalSamples().size(), 1u) << "at most the new reading's minute";
            for (const auto& s : state.readings().historicalSamples()) EXPECT_GT(s.timestamp, at);
            // A finding the new reading raises is a new record.
            for (const auto& list : {state.insights(), decodeInsights(slurp(data.insightsFile())).value_or(std::vector<Insight>{})}) {
                for (const Insight& insight : list) {
                    EXPECT_NE(insight.id, found.id);
                    EXPECT_GT(insight.firstSeen, at);
                }
            }
            for (const auto& s : HistoricalMetricHistoryStore::readOnly(data.folder, f.clock)->load()) {
                EXPECT_GT(s.timestamp, at) << "a minute from before the erase";
            }
        } else {
            EXPECT_EQ(HistoricalMetricHistoryStore::readOnly(data.folder, f.clock)->load().size(), 2u);
            EXPECT_EQ(slurp(data.baselineFile()), data.storedBaseline);
        }
        state.stopMonitoring();
    }
}

TEST(AppStateDataFolder, WithoutItsLockNothingIsWrittenThereAndTheFolderIsKeptFromTheReadingThatCanTakeIt) {
    // A symbolic link in the lock file's place: the keeper went on writing without the lock, and
    // a later launch wrote beside it, every minute stored twice.
    const struct {
        const char* what;
        bool heldFirst;
    } cases[] = {{"launched so", false}, {"its lock file replaced while it held it", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HubFixture f;
        const Date t = f.clock->now();
        StoredDataFolder data(f.clock, {});
        HeldDataFolder held(data.folder);
        if (c.heldFirst) {
            data.hold = held.holding();
        } else {
            held.obstruct(HeldDataFolder::Obstacle::danglingLink);
            data.hold = DataFolderHold::refused(held.lockFile, takeLockFile(held.lockFile));
        }
        ASSERT_TRUE(data.hold);
        AppStateServices services = data.plugInto(f.services());
        auto baseline = services.baseline;
        auto insights = std::dynamic_pointer_cast<InsightEngineSource>(services.insights);
        AppState state(std::move(services));
        QSignalSpy told(&state, &AppState::keepsHistoryChanged);
        const auto read = [&](double after, SystemMetrics m = completeReading()) {
            m.timestamp = t.addingSeconds(after);
            f.clock->setNow(m.timestamp);
            ASSERT_TRUE(f.monitor->deliver(m));
            settle(state);
            insights->engine().waitForWrites();
        };
        state.startMonitoring();
        settle(state);
        std::size_t stored = 0;
        if (c.heldFirst) {
            read(0);
            ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 1; }));
            stored = 1;
            EXPECT_TRUE(state.keepsHistory());
            held.obstruct(HeldDataFolder::Obstacle::danglingLink);
        }
        // Minutes, a baseline save due, a finding: the readings go on, and nothing of them is
        // written there, not even at quit.
        const auto before = filesIn(data.folder);
        SystemMetrics lowDisk = completeReading();
        lowDisk.disk.freeSpace = 1;
        for (double after : {600, 660, 720}) read(after, lowDisk);
        EXPECT_EQ(state.readings().metrics().timestamp, t.addingSeconds(720));
        EXPECT_FALSE(state.keepsHistory());
        EXPECT_EQ(state.historyObstacle(), std::optional(LockObstacle{held.lockFile, "is a symbolic link"}));
        EXPECT_EQ(told.size(), c.heldFirst ? 1 : 0);
        EXPECT_EQ(state.readings().historicalSamples().size(), stored);
        baseline->flush();
        insights->engine().flush();
        EXPECT_EQ(filesIn(data.folder), before);
        EXPECT_EQ(std::filesystem::read_symlink(held.lockFile), "nowhere");

        // A plain file there again: the reading after it takes the folder and keeps its minutes.
        held.putBackAPlainFile();
        read(780, lowDisk);
        EXPECT_TRUE(state.keepsHistory());
        EXPECT_EQ(state.historyObstacle(), std::nullopt);
        ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == stored + 1; }));
        EXPECT_EQ(HistoricalMetricHistoryStore(data.folder, f.clock).load().size(), stored + 1);
        // Once the log has been read again on its writer's thread (the history may come first).
        bool loaded = false;
        insights->engine().followDataFolder([&] { loaded = true; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return loaded; }));
        insights->engine().flush();
        EXPECT_TRUE(std::filesystem::exists(data.insightsFile()));
    }
}
