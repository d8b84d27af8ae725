#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Heltor/Platform/DataFolderHold.h"
#include "support/HeldDataFolder.h"
#include "support/LogCapture.h"

using namespace heltor;
using namespace heltor::testing;
using State = DataFolderHold::State;

namespace {

// The hold's log lines since the last call, with their level.
std::vector<std::string> said(LogCapture& logs, std::size_t& seen) {
    std::vector<std::string> lines;
    const auto records = logs.records();
    for (; seen < records.size(); ++seen) {
        lines.push_back(std::string(records[seen].level == LogLevel::error ? "error: " : "info: ") +
                        records[seen].message);
    }
    return lines;
}

}  // namespace

TEST(DataFolderHold, LostToAnotherItIsTakenBackOnceThatOneQuitsAndNoWriteOfTheEarlierTakingGoesIn) {
    // A Vexlor that lost the folder to another never took it back once that one quit: the
    // history went unkept for as long as it ran.
    LogCapture logs;
    std::size_t seen = 0;
    HeldDataFolder held;
    const auto hold = held.holding();
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->state(), State::holding);
    EXPECT_TRUE(hold->keeps());
    EXPECT_EQ(hold->taking(), 1u);
    EXPECT_TRUE(hold->mayWrite(1));
    hold->check();
    EXPECT_TRUE(said(logs, seen).empty());

    // Its lock file replaced by another application's: a write refused at once, before any check.
    ASSERT_TRUE(held.anotherTakesIt());
    EXPECT_EQ(hold->state(), State::holding);
    EXPECT_FALSE(hold->mayWrite(1));
    hold->check();
    hold->check();
    EXPECT_EQ(hold->state(), State::lostToAnother);
    EXPECT_FALSE(hold->keeps());
    EXPECT_EQ(said(logs, seen),
              std::vector<std::string>{"error: Another Vexlor now holds the data folder " + held.folder +
                                       " (its lock file was deleted or replaced while this one ran): this Vexlor goes "
                                       "on with live readings and writes nothing more there until that one lets go "
                                       "of it"});

    // That one quits: taken back, once, under a new taking; what was loaded under the first one
    // is not written.
    held.anotherLetsGo();
    hold->check();
    hold->check();
    EXPECT_EQ(hold->state(), State::holding);
    EXPECT_EQ(hold->taking(), 2u);
    EXPECT_FALSE(hold->mayWrite(1));
    EXPECT_TRUE(hold->mayWrite(2));
    EXPECT_EQ(said(logs, seen), std::vector<std::string>{"info: The data folder " + held.folder +
                                                         " is free again: this Vexlor keeps the history, the baseline "
                                                         "and the insight log there from now on"});
    EXPECT_FALSE(held.anotherHolds()) << "held again";
}

TEST(DataFolderHold, ALockFileThatWentOrWasReplacedIsTakenAgainAsANewTaking) {
    // Taken again, the lock counted as the one held all along: what another Vexlor stored
    // meanwhile was never read, and its minutes were stored twice or dropped.
    struct Case {
        const char* what;
        std::function<void(HeldDataFolder&)> meanwhile;
        std::string said;
    };
    const Case cases[] = {
        {"deleted", [](HeldDataFolder& f) { ::unlink(f.lockFile.c_str()); }, "had gone: this Vexlor made it again"},
        {"replaced by another's, which quit",
         [](HeldDataFolder& f) {
             ASSERT_TRUE(f.anotherTakesIt());
             f.anotherLetsGo();
         },
         "was replaced while this Vexlor ran (another Vexlor may have kept the folder meanwhile)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture logs;
        std::size_t seen = 0;
        HeldDataFolder held;
        const auto hold = held.holding();
        ASSERT_TRUE(hold);
        c.meanwhile(held);
        EXPECT_FALSE(hold->mayWrite(1)) << "refused until a check takes it";
        hold->check();
        EXPECT_EQ(hold->state(), State::holding);
        EXPECT_EQ(hold->taking(), 2u);
        EXPECT_FALSE(hold->mayWrite(1));
        EXPECT_TRUE(hold->mayWrite(2));
        const auto lines = said(logs, seen);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("info: The data folder's lock file " + held.lockFile + " " + c.said), std::string::npos)
            << lines[0];
        EXPECT_FALSE(held.anotherHolds()) << "held";
        hold->check();
        EXPECT_EQ(hold->taking(), 2u) << "once";
    }
}

TEST(DataFolderHold, BesideAHolderItTakesTheFolderOnceItIsFreeAndAMissingLockFileOnlyAtTheSecondLook) {
    // The holder quit and the Vexlor beside it went on saying another kept the history. A lock
    // file deleted while the holder runs is made again by the holder at its next reading: the
    // one beside must not be quicker.
    struct Case {
        const char* what;
        std::function<void(HeldDataFolder&)> holderGoes;
        int looks;  // the checks until it is taken
    } cases[] = {
        {"the holder quits", [](HeldDataFolder& f) { f.anotherLetsGo(); }, 1},
        {"the holder quits, its lock file gone",
         [](HeldDataFolder& f) {
             ::unlink(f.lockFile.c_str());
             f.anotherLetsGo();
         },
         2},
        {"the holder quits, the folder gone",
         [](HeldDataFolder& f) {
             std::filesystem::remove_all(f.folder);
             f.anotherLetsGo();
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeldDataFolder held;
        const auto hold = held.besideHolder(true);
        EXPECT_EQ(hold->state(), State::besideHolder);
        EXPECT_FALSE(hold->keeps());
        EXPECT_EQ(hold->taking(), 0u);
        EXPECT_FALSE(hold->mayWrite());
        EXPECT_TRUE(hold->mayWriteSharedFile()) << "its own runtime folder's";
        hold->check();
        EXPECT_EQ(hold->state(), State::besideHolder);

        // The holder's lock file deleted while it runs: it makes it again first.
        ::unlink(held.lockFile.c_str());
        hold->check();
        ASSERT_TRUE(held.anotherHolds());
        hold->check();
        EXPECT_EQ(hold->state(), State::besideHolder);

        c.holderGoes(held);
        for (int look = 1; look < c.looks; ++look) {
            hold->check();
            EXPECT_EQ(hold->state(), State::besideHolder) << "look " << look;
            EXPECT_FALSE(std::filesystem::exists(held.lockFile));
        }
        hold->check();
        EXPECT_EQ(hold->state(), State::holding);
        EXPECT_EQ(hold->taking(), 1u);
        EXPECT_TRUE(hold->mayWrite(1));
        EXPECT_FALSE(held.anotherHolds());
    }
}

TEST(DataFolderHold, WithoutAFolderEveryWriteGoesAndNothingIsChecked) {
    const auto hold = DataFolderHold::withoutFolder();
    hold->check();
    EXPECT_EQ(hold->state(), State::withoutFolder);
    EXPECT_TRUE(hold->keeps());
    EXPECT_TRUE(hold->mayWrite());
    EXPECT_TRUE(hold->mayWriteSharedFile());
    EXPECT_EQ(hold->folder(), "");
    // Beside a holder whose runtime folder it shares, the shared file is the holder's too.
    HeldDataFolder held;
    EXPECT_FALSE(held.besideHolder(false)->mayWriteSharedFile());
}

TEST(DataFolderHold, ALockThatCannotBeMadeLetsNothingBeWrittenLeavesWhatStandsThereAndIsTakenOnceItCanBe) {
    // With a link or a folder in the lock file's place, a launch ran without the lock and the
    // keeper went on without it, both writing the history: every minute stored twice.
    using Obstacle = HeldDataFolder::Obstacle;
    enum class Entry { atLaunch, whileHeld, besideAHolder };
    for (const Entry entry : {Entry::atLaunch, Entry::whileHeld, Entry::besideAHolder}) {
        for (const Obstacle obstacle : {Obstacle::linkToAFile, Obstacle::danglingLink, Obstacle::folder, Obstacle::fifo,
                                        Obstacle::readOnlyFolder}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(entry)) + " " + HeldDataFolder::what(obstacle));
            LogCapture logs;
            std::size_t seen = 0;
            HeldDataFolder held;
            std::shared_ptr<DataFolderHold> hold;
            std::shared_ptr<void> guard;
            uint64_t taken = 0;
            switch (entry) {
                case Entry::atLaunch:
                    guard = held.obstruct(obstacle);
                    hold = DataFolderHold::refused(held.lockFile, takeLockFile(held.lockFile), true);
                    break;
                case Entry::whileHeld:
                    hold = held.holding(true);
                    ASSERT_TRUE(hold);
                    taken = 1;
                    guard = held.obstruct(obstacle);
                    EXPECT_FALSE(hold->mayWrite(1)) << "refused before the check";
                    hold->check();
                    break;
                case Entry::besideAHolder:
                    hold = held.besideHolder(true);
                    held.anotherLetsGo();
                    guard = held.obstruct(obstacle);
                    hold->check();
                    hold->check();  // a missing file only at the second look
                    break;
            }
            ASSERT_TRUE(hold);
            EXPECT_EQ(hold->state(), State::withoutLock);
            EXPECT_FALSE(hold->keeps());
            EXPECT_FALSE(hold->mayWrite());
            EXPECT_TRUE(hold->mayWriteSharedFile()) << "its own runtime folder's";
            EXPECT_EQ(hold->taking(), taken);
            const LockObstacle expected{held.lockFile, HeldDataFolder::what(obstacle)};
            EXPECT_EQ(hold->obstacle(), std::optional(expected));
            auto lines = said(logs, seen);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("error: The data folder's lock "), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(held.lockFile + " " + expected.what + ". This Vexlor "), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("writes nothing"), std::string::npos) << lines[0];

            // Tried at every reading, and left as it is: nothing made, replaced or followed.
            const auto there = held.entries();
            hold->check();
            hold->check();
            EXPECT_EQ(hold->state(), State::withoutLock);
            EXPECT_EQ(held.entries(), there);
            EXPECT_TRUE(said(logs, seen).empty()) << "said once";

            // A plain file there again: the next reading takes the folder, under a new taking.
            guard.reset();
            held.putBackAPlainFile();
            hold->check();
            EXPECT_EQ(hold->state(), State::holding);
            EXPECT_EQ(hold->taking(), taken + 1);
            EXPECT_TRUE(hold->mayWrite(taken + 1));
            EXPECT_EQ(hold->obstacle(), std::nullopt);
            lines = said(logs, seen);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("is free again"), std::string::npos) << lines[0];
            EXPECT_FALSE(held.anotherHolds()) << "held";
        }
    }
}

TEST(DataFolderHold, WithoutItsLockItGoesBesideAnotherThatTookTheFolderFirst) {
    HeldDataFolder held;
    auto guard = held.obstruct(HeldDataFolder::Obstacle::folder);
    const auto hold = DataFolderHold::refused(held.lockFile, takeLockFile(held.lockFile));
    ASSERT_EQ(hold->state(), State::withoutLock);
    EXPECT_FALSE(hold->mayWriteSharedFile());
    held.putBackAPlainFile();
    ASSERT_TRUE(held.anotherHolds());
    hold->check();
    EXPECT_EQ(hold->state(), State::besideHolder);
    EXPECT_EQ(hold->obstacle(), std::nullopt);
    held.anotherLetsGo();
    hold->check();
    EXPECT_EQ(hold->state(), State::holding);
    EXPECT_EQ(hold->taking(), 1u);
}

TEST(DataFolderHold, WhatIsPutInTheLockFilesPlaceAfterTheLookIsNeitherLockedNorKept) {
    // The take looked at the path, then opened whatever was there: a FIFO swapped in between
    // opened at once and became a working lock, so this Vexlor kept the folder while another
    // reported "not a plain file" and nobody else could count the lock.
    using Obstacle = HeldDataFolder::Obstacle;
    for (const Obstacle obstacle : {Obstacle::fifo, Obstacle::linkToAFile, Obstacle::danglingLink, Obstacle::folder}) {
        SCOPED_TRACE(HeldDataFolder::what(obstacle));
        HeldDataFolder held;
        held.putBackAPlainFile();
        std::shared_ptr<void> guard;
        TakenLock taken = takeLockFile(held.lockFile, [&] { guard = held.obstruct(obstacle); });
        EXPECT_FALSE(taken.lock);
        EXPECT_EQ(taken.failed, held.lockFile);
        const auto there = held.entries();
        const auto hold = DataFolderHold::refused(held.lockFile, taken);
        EXPECT_EQ(hold->state(), State::withoutLock);
        EXPECT_FALSE(hold->keeps());
        EXPECT_EQ(hold->obstacle(), std::optional(LockObstacle{held.lockFile, HeldDataFolder::what(obstacle)}));
        EXPECT_EQ(held.entries(), there) << "left as it is";
        if (obstacle == Obstacle::fifo) {
            // Nothing holds a lock on it: anyone who opens it may take one.
            const FileLock other(held.lockFile, FileLock::Wait::no);
            EXPECT_TRUE(other.held()) << std::strerror(other.error());
        }
    }
}
