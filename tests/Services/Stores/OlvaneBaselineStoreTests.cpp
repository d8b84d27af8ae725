#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Services/Stores/OlvaneBaselineStore.h"
#include "StoreTestSupport.h"
#include "support/HeldDataFolder.h"
#include "support/LogCapture.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

struct BaselineFixture {
    QTemporaryDir tmp;
    std::string folder = tmp.path().toStdString() + "/Vexlor";
    std::string file = folder + "/olvane-baseline.json";
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kNow);

    std::unique_ptr<OlvaneBaselineStore> store() const { return std::make_unique<OlvaneBaselineStore>(folder, clock); }
};

// Feeds `count` readings a minute apart, ending at `end`.
OlvaneBaselineState feed(OlvaneBaselineStore& store, int count, double cpu, double memory, Date end) {
    OlvaneBaselineState state;
    for (int i = count - 1; i >= 0; --i) state = store.observe(completeReading(cpu, memory), end.addingSeconds(-60.0 * i));
    return state;
}

}  // namespace

TEST(OlvaneBaseline, MedianAndDeviation) {
    struct Case {
        std::vector<double> values;
        double median;
    } cases[] = {
        {{}, 0}, {{0.7}, 0.7}, {{0.4, 0.1, 0.3, 0.2}, 0.25}, {{5, 1, 3}, 3}, {{2, 2, 9, 1, 2}, 2},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(OlvaneBaselineStore::median(c.values), c.median);
    EXPECT_DOUBLE_EQ(OlvaneBaselineStore::medianAbsoluteDeviation({1, 2, 3, 4, 10}, 3), 1);
    // Not-a-number values sort after every number and do not break the order.
    EXPECT_DOUBLE_EQ(OlvaneBaselineStore::median({std::nan(""), 1, 2}), 2);
    EXPECT_DOUBLE_EQ(OlvaneBaselineStore::median({3, std::nan(""), 1, 2, 4}), 3);
    EXPECT_TRUE(std::isnan(OlvaneBaselineStore::median({std::nan(""), std::nan(""), 1, 3})));
}

TEST(OlvaneBaseline, LearnsForTwentyNineSamplesThenReportsMediansAndThresholds) {
    BaselineFixture f;
    auto store = f.store();
    auto state = feed(*store, 29, 0.2, 0.5, kNow);
    EXPECT_EQ(state.sampleCount, 29);
    EXPECT_FALSE(state.isReady());
    EXPECT_FALSE(state.cpuMedianPercent);
    EXPECT_FALSE(state.cpuAboveBaseline);
    EXPECT_EQ(state.lastSampleAt, kNow);

    // The 30th sample is the same flat 0.2 / 0.5: thresholds are the margins, 0.35 and 0.58.
    const Date at = kNow.addingSeconds(60);
    state = store->observe(completeReading(0.2, 0.5), at);
    EXPECT_TRUE(state.isReady());
    EXPECT_DOUBLE_EQ(*state.cpuMedianPercent, 20);
    EXPECT_DOUBLE_EQ(*state.memoryMedianPercent, 50);
    struct Case {
        double cpu, memory;
        bool cpuAbove, memoryAbove;
    } cases[] = {{0.35, 0.58, true, true}, {0.34, 0.57, false, false}, {1.4, 0.9, true, true}};
    for (const auto& c : cases) {
        // 30 s after the last sample: no sample is taken, the flags still judge this reading.
        const auto s = store->observe(completeReading(c.cpu, c.memory), at.addingSeconds(30));
        EXPECT_EQ(s.sampleCount, 30);
        EXPECT_EQ(s.cpuAboveBaseline, c.cpuAbove) << c.cpu;
        EXPECT_EQ(s.memoryAboveBaseline, c.memoryAbove) << c.memory;
    }
    // No memory total: no sample, and the memory flag compares 0.
    SystemMetrics noMemory = completeReading(0.9, 0.5);
    noMemory.memory.total = 0;
    const auto s = store->observe(noMemory, at.addingSeconds(600));
    EXPECT_EQ(s.sampleCount, 30);
    EXPECT_TRUE(s.cpuAboveBaseline);
    EXPECT_FALSE(s.memoryAboveBaseline);
    // A reading that is not a number is not taken either.
    EXPECT_EQ(store->observe(completeReading(std::nan(""), 0.5), at.addingSeconds(660)).sampleCount, 30);
    EXPECT_TRUE(decodeOlvaneBaseline(slurp(f.file)));
}

TEST(OlvaneBaseline, SpreadWidensTheUsualRange) {
    BaselineFixture f;
    auto store = f.store();
    // CPU alternating 0.1 and 0.5: median 0.3, deviation 0.2, threshold 0.3 + 0.6.
    OlvaneBaselineState state;
    for (int i = 0; i < 40; ++i) state = store->observe(completeReading(i % 2 ? 0.5 : 0.1), kNow.addingSeconds(60.0 * i));
    EXPECT_DOUBLE_EQ(*state.cpuMedianPercent, 30);
    const Date at = kNow.addingSeconds(60.0 * 39 + 10);
    EXPECT_FALSE(store->observe(completeReading(0.89), at).cpuAboveBaseline);
    EXPECT_TRUE(store->observe(completeReading(0.91), at).cpuAboveBaseline);
}

TEST(OlvaneBaseline, FileRoundTripResetAndAgeing) {
    BaselineFixture f;
    {
        auto store = f.store();
        feed(*store, 3, 0.25, 0.5, kNow);
    }
    const std::string text = slurp(f.file);
    EXPECT_EQ(text.substr(0, 48), R"([{"timestamp":721692680,"cpuUsage":0.25,"memoryU)");
    EXPECT_EQ(modeOf(f.file), 0600u);
    EXPECT_EQ(modeOf(f.folder), 0700u);

    // A new process reads it back.
    auto store = f.store();
    EXPECT_EQ(store->observe(completeReading(), kNow.addingSeconds(30)).sampleCount, 3);

    // Reset: "[]", learning, and the next complete reading is taken at once.
    const OlvaneBaselineReset reset = store->reset();
    EXPECT_EQ(reset.state, OlvaneBaselineState::learning());
    EXPECT_EQ(reset.error, 0);
    EXPECT_EQ(slurp(f.file), "[]");
    EXPECT_EQ(store->observe(completeReading(), kNow.addingSeconds(31)).sampleCount, 1);

    // Samples all older than 30 days: none left, but the newest still sets the last sample time.
    f.clock->advance(40 * 86'400.0);
    auto aged = f.store();
    const auto s = aged->observe(completeReading(), kNow.addingSeconds(31 + 59));
    EXPECT_EQ(s.sampleCount, 0);
    EXPECT_EQ(s.lastSampleAt, kNow.addingSeconds(31));
    EXPECT_EQ(aged->observe(completeReading(), f.clock->now()).sampleCount, 1);
}

TEST(OlvaneBaseline, AFileWithOneBadObjectIsIgnoredWholeAndOverwritten) {
    struct Case {
        const char* text;
        bool decodes;
    } cases[] = {
        {R"([])", true},
        {R"([{"memoryUsage":0.5,"cpuUsage":0.1,"timestamp":5,"extra":true}])", true},
        {R"([{"timestamp":5,"cpuUsage":0.1,"memoryUsage":0.5},{"timestamp":6,"cpuUsage":0.1}])", false},
        {R"([{"timestamp":5,"cpuUsage":"0.1","memoryUsage":0.5}])", false},
        {R"([{"timestamp":5,"cpuUsage":null,"memoryUsage":0.5}])", false},
        {R"({"timestamp":5,"cpuUsage":0.1,"memoryUsage":0.5})", false},
        {R"([1])", false},
        {R"([{"timestamp":5,"cpuUsage":0.1,"memoryUsage":0.5}] [])", false},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeOlvaneBaseline(c.text).has_value(), c.decodes) << c.text;
    const std::vector<OlvaneSample> odd{{Date::fromReference(9.47216926802740e12), 0.21, 0.5640626802742169}};
    EXPECT_EQ(decodeOlvaneBaseline(*encodeOlvaneBaseline(odd)), odd);

    BaselineFixture f;
    createDirectories(f.folder);
    spit(f.file, cases[2].text);
    auto store = f.store();
    const auto state = store->observe(completeReading(), kNow);
    EXPECT_EQ(state.sampleCount, 1);
    EXPECT_EQ(decodeOlvaneBaseline(slurp(f.file))->size(), 1u);
}

TEST(OlvaneBaseline, SaveFailuresAreLoggedAndMemoryKept) {
    LogCapture logs;
    BaselineFixture f;
    spit(f.folder, "a file where the folder should be");
    auto store = f.store();
    EXPECT_EQ(store->observe(completeReading(), kNow).sampleCount, 1);
    EXPECT_EQ(store->observe(completeReading(), kNow.addingSeconds(60)).sampleCount, 2);
    EXPECT_EQ(logs.errors("app"), std::vector<std::string>(2, "Olvane baseline could not be saved: Not a directory"));

    // No folder at all: memory only, silently.
    logs.clear();
    OlvaneBaselineStore memoryOnly("", f.clock);
    EXPECT_FALSE(memoryOnly.fileURL());
    EXPECT_EQ(memoryOnly.observe(completeReading(), kNow).sampleCount, 1);
    EXPECT_TRUE(logs.messages().empty());
}

TEST(OlvaneBaseline, AResetThatCannotReplaceTheFileSaysWhyAndTriesAgainAtTheFlush) {
    // The emptied baseline once failed unsaid, and the old one was back at the next start.
    BaselineFixture f;
    auto store = f.store();
    feed(*store, 3, 0.25, 0.5, kNow);
    const std::string stored = slurp(f.file);
    // Something the store cannot replace stands where the file was.
    ASSERT_EQ(::unlink(f.file.c_str()), 0);
    ASSERT_EQ(::mkdir(f.file.c_str(), 0700), 0);
    spit(f.file + "/kept", stored);
    const OlvaneBaselineReset reset = store->reset();
    EXPECT_EQ(reset.state, OlvaneBaselineState::learning());
    EXPECT_EQ(reset.error, EISDIR);
    EXPECT_EQ(slurp(f.file + "/kept"), stored);

    // Once the way is clear, the empty baseline is what reaches the file.
    std::filesystem::remove_all(f.file);
    store->flush();
    EXPECT_EQ(slurp(f.file), "[]");
}

TEST(OlvaneBaseline, DamagedFilesCannotSkewOrStopLearning) {
    // Fractions out of range are clamped: a file of 90s must not give medians of 9000 %.
    const auto clamped = decodeOlvaneBaseline(
        R"([{"timestamp":5,"cpuUsage":90,"memoryUsage":-0.5},{"timestamp":6,"cpuUsage":1e308,"memoryUsage":0.25}])");
    ASSERT_TRUE(clamped);
    EXPECT_EQ((*clamped)[0].cpuUsage, 1);
    EXPECT_EQ((*clamped)[0].memoryUsage, 0);
    EXPECT_EQ((*clamped)[1].cpuUsage, 1);

    // What a damaged file leaves in the log: each line once, naming the machine as the screens
    // do. One sample dated years ahead would keep every reading from being taken until then; only
    // a regular file of modest size is read (a FIFO would hang the load).
    struct Case {
        const char* what;
        std::function<void(const BaselineFixture&)> make;
        int samples;  // after one reading
        std::string logged;
    } cases[] = {
        {"a sample dated years ahead",
         [](const BaselineFixture& f) {
             spit(f.file, *encodeOlvaneBaseline({{kNow.addingSeconds(-120), 0.2, 0.3},
                                                 {kNow.addingSeconds(16 * 365 * 86'400.0), 0.2, 0.3}}));
         },
         2, "Olvane baseline: samples dated ahead of the clock left out until it reaches them: 1"},
        {"a FIFO", [](const BaselineFixture& f) { ASSERT_EQ(::mkfifo(f.file.c_str(), 0600), 0); }, 1,
         "Olvane baseline could not be read: not a regular file"},
        {"a link", [](const BaselineFixture& f) { ASSERT_EQ(::symlink("/dev/zero", f.file.c_str()), 0); }, 1,
         "Olvane baseline could not be read: a symbolic link"},
        {"a file past the cap (sparse)",
         [](const BaselineFixture& f) {
             spit(f.file, "[");
             ASSERT_EQ(::truncate(f.file.c_str(), (64 << 20) + 1), 0);
         },
         1,
         "Olvane baseline could not be read: too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture logs;
        BaselineFixture f;
        createDirectories(f.folder);
        c.make(f);
        auto store = f.store();
        const auto state = store->observe(completeReading(), kNow);
        EXPECT_EQ(state.sampleCount, c.samples);
        EXPECT_EQ(state.lastSampleAt, kNow);
        EXPECT_EQ(logs.errors("app"), std::vector<std::string>{c.logged});
    }
}

TEST(OlvaneBaseline, SamplesDatedAheadOfTheClockAreNotLearntButSavedUntilTheClockReachesThem) {
    // The first save after a load wrote the baseline without them: a machine started with its
    // clock set back lost what it had learnt after that "now". A reset forgets them too.
    const OlvaneSample past{kNow.addingSeconds(-120), 0.2, 0.3};
    const OlvaneSample ahead{kNow.addingSeconds(20 * 86'400.0), 0.9, 0.9};
    const auto learnt = [](const BaselineFixture& f) {
        return f.store()->observe(completeReading(), f.clock->now()).sampleCount;
    };
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "saved");
        BaselineFixture f;
        createDirectories(f.folder);
        spit(f.file, *encodeOlvaneBaseline({past, ahead}));
        {
            auto store = f.store();
            // Not learnt, and the next sample is not held off until its date.
            EXPECT_EQ(store->observe(completeReading(), kNow).sampleCount, 2);
            EXPECT_EQ(store->observe(completeReading(), kNow.addingSeconds(60)).sampleCount, 3);
            if (reset) store->reset();
        }
        const auto saved = decodeOlvaneBaseline(slurp(f.file));
        ASSERT_TRUE(saved);
        EXPECT_EQ(std::count(saved->begin(), saved->end(), ahead), reset ? 0 : 1);
        // Read as any other sample once the clock has reached it.
        f.clock->setNow(ahead.timestamp.addingSeconds(60));
        EXPECT_EQ(learnt(f), reset ? 1 : 5);
    }
}

TEST(OlvaneBaseline, SamplesReachTheFileAtMostEveryTenMinutesAndWhenFlushed) {
    BaselineFixture f;
    const auto written = [&] {
        const auto samples = decodeOlvaneBaseline(slurp(f.file));
        return samples ? samples->size() : size_t{0};
    };
    {
        auto store = f.store();
        // The first sample of a process is written at once, the next ones wait for ten minutes.
        store->observe(completeReading(), kNow);
        EXPECT_EQ(written(), 1u);
        feed(*store, 9, 0.2, 0.5, kNow.addingSeconds(540));
        EXPECT_EQ(written(), 1u);
        store->observe(completeReading(), kNow.addingSeconds(600));
        EXPECT_EQ(written(), 11u);

        // A flush writes what was held back, and nothing when nothing was.
        store->observe(completeReading(), kNow.addingSeconds(660));
        EXPECT_EQ(written(), 11u);
        store->flush();
        EXPECT_EQ(written(), 12u);
        std::remove(f.file.c_str());
        store->flush();
        EXPECT_EQ(written(), 0u);

        // After a reset, samples under a wall clock set back are not held off for the time it
        // went back.
        store->reset();
        EXPECT_EQ(slurp(f.file), "[]");
        store->observe(completeReading(), kNow.addingSeconds(-3600));
        EXPECT_EQ(written(), 1u);
        // Held back until the store goes.
        store->observe(completeReading(), kNow.addingSeconds(-3540));
        EXPECT_EQ(written(), 1u);
    }
    EXPECT_EQ(written(), 2u);
}

TEST(OlvaneBaseline, BesideItsKeeperItLearnsInMemoryErasesNothingAndReadsTheFileAgainOnceItTakesTheFolder) {
    // A Vexlor beside the one holding the data folder wrote "[]" over the holder's baseline when
    // its user erased the history, and the holder later saved it back; and once the holder had
    // quit it learnt apart for good.
    BaselineFixture f;
    HeldDataFolder held(f.folder);
    const auto holders = [&f](Date at) {
        OlvaneBaselineStore store(f.folder, f.clock);
        store.observe(completeReading(0.2), at);
    };
    for (double before : {300, 200, 100}) holders(kNow.addingSeconds(-before));
    const std::string stored = slurp(f.file);
    const auto hold = held.besideHolder();
    {
        OlvaneBaselineStore store(f.folder, f.clock, hold);
        // Learnt, and due for a save (the first of a process, then ten minutes later), but not
        // saved: neither then, nor at a flush, nor by an erase, nor as the store goes.
        EXPECT_EQ(store.observe(completeReading(), kNow).sampleCount, 4);
        EXPECT_EQ(store.observe(completeReading(), kNow.addingSeconds(660)).sampleCount, 5);
        store.flush();
        const OlvaneBaselineReset reset = store.reset();
        EXPECT_EQ(reset.notKept, std::optional(NotKept{}));
        EXPECT_EQ(reset.error, 0);
        EXPECT_EQ(reset.state, OlvaneBaselineState::learning());
        EXPECT_EQ(slurp(f.file), stored);
    }
    EXPECT_EQ(slurp(f.file), stored);

    // The holder learns on, then quits: the folder is this one's at its next check, and what the
    // holder saved is read again before anything is saved.
    OlvaneBaselineStore store(f.folder, f.clock, hold);
    EXPECT_EQ(store.observe(completeReading(), kNow).sampleCount, 4);
    holders(kNow.addingSeconds(30));
    held.anotherLetsGo();
    hold->check();
    EXPECT_EQ(store.observe(completeReading(), kNow.addingSeconds(90)).sampleCount, 5);
    const auto saved = decodeOlvaneBaseline(slurp(f.file));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 5u);
    EXPECT_EQ(saved->back().timestamp, kNow.addingSeconds(90));
}

TEST(OlvaneBaseline, AResetItsHoldRefusesSaysWhyAsTheHoldSaidItAndLeavesTheFolderAsItIs) {
    // With a symbolic link in the lock file's place, nobody kept the folder, but the reset said
    // only that it was held elsewhere, and its user was sent looking for another Vexlor.
    for (const auto& r : HeldDataFolder::refusals()) {
        SCOPED_TRACE(r.what);
        BaselineFixture f;
        HeldDataFolder held(f.folder);
        {
            OlvaneBaselineStore holders(f.folder, f.clock);
            holders.observe(completeReading(0.2), kNow.addingSeconds(-120));
        }
        const std::string stored = slurp(f.file);
        ASSERT_NE(stored, "");
        std::shared_ptr<void> guard;
        const auto hold = held.refusing(r, guard);
        ASSERT_TRUE(hold);
        OlvaneBaselineStore store(f.folder, f.clock, hold);
        EXPECT_EQ(store.observe(completeReading(), kNow).sampleCount, 2);
        const auto before = held.entries();
        const OlvaneBaselineReset reset = store.reset();
        EXPECT_EQ(reset.notKept, std::optional(held.notKept(r)));
        EXPECT_EQ(reset.error, 0);
        EXPECT_EQ(reset.state, OlvaneBaselineState::learning());
        store.flush();
        EXPECT_EQ(held.entries(), before);
        EXPECT_EQ(slurp(f.file), stored);
    }
}

TEST(OlvaneBaseline, AFolderLostAfterTheLastCheckGetsNoSaveOfItsBaseline) {
    // The hold was checked on the reading thread; the baseline's save, and the one at quit with
    // the state the last reading left, came later and went in after another application had
    // taken the folder.
    BaselineFixture f;
    HeldDataFolder held(f.folder);
    const auto hold = held.holding();
    ASSERT_TRUE(hold);
    std::string stored;
    {
        OlvaneBaselineStore store(f.folder, f.clock, hold);
        store.observe(completeReading(), kNow);  // written at once
        stored = slurp(f.file);
        ASSERT_NE(stored, "");
        ASSERT_TRUE(held.anotherTakesIt());
        // Due for its save ten minutes on: not saved, nor at the flush, nor by an erase.
        EXPECT_EQ(store.observe(completeReading(), kNow.addingSeconds(600)).sampleCount, 2);
        store.flush();
        // The erase checks the lock file first: the folder is found lost, and said so.
        EXPECT_EQ(store.reset().notKept, std::optional(NotKept{}));
        EXPECT_EQ(hold->state(), DataFolderHold::State::lostToAnother);
        EXPECT_EQ(slurp(f.file), stored);
        // Memory learns again beside the new holder, whose file is read once this one takes it.
        EXPECT_EQ(store.observe(completeReading(), kNow.addingSeconds(660)).sampleCount, 1);
    }
    EXPECT_EQ(slurp(f.file), stored);
}

TEST(OlvaneBaseline, OnlyTheApplicationHoldingTheDataFolderRemovesWhatEarlierSavesLeft) {
    // A save cut off by the end of its process (kill -9, a crash) left its new file beside the
    // baseline for good. Only the application holding the data folder writes there; another one's
    // save may be under way, and one that has lost the folder leaves it to its new holder.
    struct Case {
        const char* what;
        std::function<void(HeldDataFolder&, std::shared_ptr<DataFolderHold>&, OlvaneBaselineStore&)> use;
        bool removed;
    } cases[] = {
        {"no data folder held", [](HeldDataFolder&, auto&, OlvaneBaselineStore& s) { s.observe(completeReading(), kNow); },
         false},
        {"beside its holder", [](HeldDataFolder&, auto&, OlvaneBaselineStore& s) { s.observe(completeReading(), kNow); },
         false},
        {"the holder reads and saves",
         [](HeldDataFolder&, auto&, OlvaneBaselineStore& s) { s.observe(completeReading(), kNow); }, true},
        {"the holder saves before it reads", [](HeldDataFolder&, auto&, OlvaneBaselineStore& s) { s.reset(); }, true},
        {"the folder lost first",
         [](HeldDataFolder& held, auto&, OlvaneBaselineStore& s) {
             held.anotherTakesIt();
             s.observe(completeReading(), kNow);
         },
         false},
        {"beside its holder until it quits",
         [](HeldDataFolder& held, std::shared_ptr<DataFolderHold>& hold, OlvaneBaselineStore& s) {
             s.observe(completeReading(), kNow);
             held.anotherLetsGo();
             hold->check();
             s.observe(completeReading(), kNow.addingSeconds(60));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string what = c.what;
        LogCapture logs;
        BaselineFixture f;
        HeldDataFolder held(f.folder);
        const std::string leftover = f.folder + "/.olvane-baseline.json.stale0000000.tmp";
        const std::string other = f.folder + "/.system-history.jsonl.stale0000000.tmp";
        spit(leftover, "[{");
        spit(other, "{");
        std::shared_ptr<DataFolderHold> hold;
        if (what.rfind("beside", 0) == 0) hold = held.besideHolder();
        if (what.rfind("the ", 0) == 0) hold = held.holding();
        OlvaneBaselineStore store(f.folder, f.clock, hold);
        c.use(held, hold, store);
        EXPECT_EQ(std::filesystem::exists(leftover), !c.removed);
        EXPECT_TRUE(std::filesystem::exists(other));
        const auto logged = logs.messages("app");
        EXPECT_EQ(std::count(logged.begin(), logged.end(),
                             "Olvane baseline: temporary files left by interrupted saves removed: 1"),
                  c.removed ? 1 : 0);
    }
}

TEST(OlvaneBaseline, TheWindowMovingPastASampleChangesTheStatistics) {
    BaselineFixture f;
    auto store = f.store();
    feed(*store, 30, 0.9, 0.5, kNow);
    const Date later = kNow.addingSeconds(3600);
    EXPECT_EQ(store->observe(completeReading(0.1), later).sampleCount, 31);
    // Readings without a memory total take no sample; the window still moves with their time.
    const auto untaken = [](double cpu) {
        SystemMetrics reading = completeReading(cpu);
        reading.memory.total = 0;
        return reading;
    };
    EXPECT_EQ(store->observe(untaken(0.5), later.addingSeconds(30)).sampleCount, 31);
    const Date firstOut = kNow.addingSeconds(-60.0 * 29 + OlvaneBaselineStore::retention + 1);
    const auto one = store->observe(untaken(0.5), firstOut);
    EXPECT_EQ(one.sampleCount, 30);
    EXPECT_TRUE(one.isReady());
    EXPECT_EQ(store->observe(untaken(0.5), kNow.addingSeconds(OlvaneBaselineStore::retention + 1)).sampleCount, 1);
}
