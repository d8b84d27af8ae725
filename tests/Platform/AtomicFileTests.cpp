#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/wait.h>

#include <cerrno>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/QSettingsStore.h"
#include "support/FileSizeLimit.h"
#include "support/FixtureTree.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;
using heltor::testing::FileSizeLimit;
using heltor::testing::fileModeOf;
using heltor::testing::readWholeFile;
using heltor::testing::ScopedEnvironmentVariable;

TEST(AtomicFile, ReplacesWithOwnerOnlyModeEvenOverAnOpenFile) {
    for (const Durability durability : {Durability::flushed, Durability::unflushed}) {
        QTemporaryDir tmp;
        const std::string path = tmp.path().toStdString() + "/metrics.json";
        { std::ofstream(path) << "old"; }
        ::chmod(path.c_str(), 0644);
        std::ifstream reader(path);
        ASSERT_EQ(writeFileAtomically(path, "new contents", 0600, durability), 0);
        EXPECT_EQ(readWholeFile(path), "new contents");
        EXPECT_EQ(fileModeOf(path), 0600u);
        // Replaced, not rewritten in place: a reader of the old file still reads it whole.
        std::string old;
        std::getline(reader, old);
        EXPECT_EQ(old, "old");
        EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    }
}

TEST(AtomicFile, FailedWriteLeavesThePreviousFile) {
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString() + "/ro";
    ASSERT_EQ(createDirectories(dir), 0);
    const std::string path = dir + "/history.jsonl";
    ASSERT_EQ(writeFileAtomically(path, "kept"), 0);
    ::chmod(dir.c_str(), 0500);
    if (::geteuid() != 0) {  // root writes anywhere; the check needs an ordinary user
        EXPECT_NE(writeFileAtomically(path, "lost"), 0);
    }
    // A target that is a folder cannot be replaced either, as root too.
    ::chmod(dir.c_str(), 0700);
    ASSERT_EQ(createDirectories(dir + "/sub"), 0);
    EXPECT_NE(writeFileAtomically(dir + "/sub", "x"), 0);
    EXPECT_EQ(readWholeFile(path), "kept");
    // No temporary files are left behind.
    int entries = 0;
    for (const auto& e : QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);
}

// The support folder's rule is among the user folders' (HomeFolderTests).
TEST(AtomicFile, FoldersAreOwnerOnly) {
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString() + "/a/b/Vexlor";
    ASSERT_EQ(createDirectories(dir), 0);
    EXPECT_EQ(fileModeOf(dir), 0700u);
}

TEST(AtomicFile, PiecesJoinAndAGivenUpWriteKeepsThePreviousFile) {
    QTemporaryDir tmp;
    const std::string path = tmp.path().toStdString() + "/history.jsonl";
    auto pieces = [](int stopWith) {
        return [stopWith](const std::function<int(std::string_view)>& write) {
            for (const char* p : {"one\n", "two\n"}) {
                if (const int e = write(p); e != 0) return e;
            }
            return stopWith;
        };
    };
    ASSERT_EQ(writeFileAtomicallyInPieces(path, pieces(0)), 0);
    EXPECT_EQ(readWholeFile(path), "one\ntwo\n");
    EXPECT_EQ(writeFileAtomicallyInPieces(path, pieces(EINVAL)), EINVAL);
    EXPECT_EQ(readWholeFile(path), "one\ntwo\n");
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

namespace {

std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
    return names;
}

}  // namespace

TEST(AtomicFile, WhatInterruptedWritesLeftGoesButNoOtherFileAndNoWriteUnderWay) {
    // A write cut off by the end of its process left its temporary file beside the target for
    // good. Only names of the shape such a write makes go, and none of a write still under way.
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    const std::string path = dir + "/history.jsonl";
    const std::vector<std::string> leftovers{".history.jsonl.stale0000000.tmp", ".history.jsonl.k3j9x0a1b2c4.tmp"};
    const std::set<std::string> others{
        "history.jsonl",
        ".history.jsonl.STALE0000000.tmp",   // not letters the suffix has
        ".history.jsonl.stale-000000.tmp",
        ".history.jsonl.stale000000.tmp",    // one short
        ".history.jsonl.stale00000000.tmp",  // one long
        ".history.jsonl.stale0000000.tmpx",
        "history.jsonl.stale0000000.tmp",
        ".history.json.stale0000000.tmp",
        ".other.jsonl.stale0000000.tmp",
    };
    for (const auto& name : leftovers) ASSERT_EQ(writeFileAtomically(dir + "/" + name, "left"), 0);
    for (const auto& name : others) ASSERT_EQ(writeFileAtomically(dir + "/" + name, "other"), 0);
    int removed = -1;
    const int written = writeFileAtomicallyInPieces(path, [&](const std::function<int(std::string_view)>& write) {
        removed = removeLeftoverTemporaryFiles(path);
        return write("new\n");
    });
    EXPECT_EQ(written, 0);
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(readWholeFile(path), "new\n");
    EXPECT_EQ(namesIn(dir), others);
    EXPECT_EQ(removeLeftoverTemporaryFiles(path), 0);
    EXPECT_EQ(removeLeftoverTemporaryFiles(dir + "/missing/history.jsonl"), 0);
}

TEST(AtomicFile, AnAbandonedWriteLeavesThePreviousFileAndNoTemporaryOne) {
    // A process ended by a signal does not wait for its other threads: a rewrite under way on one
    // of them left its temporary file behind. Abandoning is for good, so it runs in a child.
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    const std::string path = dir + "/history.jsonl";
    ASSERT_EQ(writeFileAtomically(path, "old\n"), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::promise<void> started, release;
        int result = -1;
        std::thread writer([&] {
            result = writeFileAtomicallyInPieces(path, [&](const std::function<int(std::string_view)>& write) {
                write("new, part one\n");
                started.set_value();
                release.get_future().wait();
                return write("part two\n");
            });
        });
        started.get_future().wait();
        const bool temporaryThere = namesIn(dir).size() == 2;
        abandonAtomicWrites();
        const bool temporaryGone = namesIn(dir).size() == 1;
        release.set_value();
        writer.join();
        const int later = writeFileAtomically(path, "later\n");
        // Each check its own bit, for the parent to name.
        ::_exit((temporaryThere ? 0 : 1) | (temporaryGone ? 0 : 2) | (result == ENOENT ? 0 : 4) |
                (later == ECANCELED ? 0 : 8) | (namesIn(dir).size() == 1 ? 0 : 16));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readWholeFile(path), "old\n");
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"history.jsonl"});
}

TEST(AtomicFile, AnAppendThatStopsPartWayIsTakenBackAndSaysWhy) {
    // On a full disk a line went in half, and the next appends glued on after it: a torn record
    // in the middle of the history. What a failed append wrote is cut off again. A write that
    // takes part of the line says nothing about why, and a limit once read as "Input/output
    // error": the write of the rest gives the kernel's reason.
    QTemporaryDir tmp;
    const std::string path = tmp.path().toStdString() + "/history.jsonl";
    struct Case {
        const char* what;
        std::string before;  // the file's bytes
        std::size_t room;    // bytes the disk still takes
    } cases[] = {
        {"part of the line fits", "first\nsecond\n", 10},
        {"only the mending line feed fits", "first\ntorn", 1},
        {"nothing fits", "first\nsecond\n", 0},
    };
    const std::string line = "{\"timestamp\":1700000000,\"name\":\"a line that does not fit\"}\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << c.before; }
        {
            FileSizeLimit full(c.before.size() + c.room);
            ASSERT_TRUE(full.ok());
            EXPECT_EQ(appendLineToFile(path, line), EFBIG);
            // One write at the limit, refused: none after it.
            EXPECT_EQ(full.refusedWrites(), 1);
        }
        EXPECT_EQ(readWholeFile(path), c.before);
        // With room again the line goes in whole.
        ASSERT_EQ(appendLineToFile(path, line), 0);
        EXPECT_EQ(readWholeFile(path), c.before + (c.before.back() == '\n' ? "" : "\n") + line);
    }
}

TEST(AtomicFile, AppendCreatesOwnerOnlyAndMendsATornLastLine) {
    QTemporaryDir tmp;
    const std::string path = tmp.path().toStdString() + "/history.jsonl";
    const mode_t oldMask = ::umask(0);
    ASSERT_EQ(appendLineToFile(path, "a\n"), 0);
    ::umask(oldMask);
    EXPECT_EQ(fileModeOf(path), 0600u);
    { std::ofstream(path, std::ios::app) << "torn"; }  // a crash in the middle of a line
    ASSERT_EQ(appendLineToFile(path, "b\n"), 0);
    ASSERT_EQ(appendLineToFile(path, "c\n"), 0);
    EXPECT_EQ(readWholeFile(path), "a\ntorn\nb\nc\n");
    EXPECT_EQ(appendLineToFile(tmp.path().toStdString() + "/missing/x", "a\n"), ENOENT);

    FileLock lock(tmp.path().toStdString() + "/history.jsonl.lock");
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(fileModeOf(tmp.path().toStdString() + "/history.jsonl.lock"), 0600u);
    {
        // Held elsewhere: a lock with patience gives up once it is spent.
        const FileLock patient(tmp.path().toStdString() + "/history.jsonl.lock", std::chrono::milliseconds(30));
        EXPECT_FALSE(patient.held());
        EXPECT_EQ(patient.error(), EWOULDBLOCK);
    }
    FileLock nowhere(tmp.path().toStdString() + "/missing/x.lock");
    EXPECT_FALSE(nowhere.held());
    EXPECT_EQ(nowhere.error(), ENOENT);
}

TEST(AtomicFile, OurFilesAreReadAndAppendedOnlyWhenRegular) {
    // A FIFO, a link to a device or a folder in a store's place must not hang a reader, feed it
    // without end or take appended lines.
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    { std::ofstream(dir + "/plain") << "0123456789"; }
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/plain").c_str(), (dir + "/link").c_str()), 0);
    ::mkdir((dir + "/folder").c_str(), 0700);
    struct Case {
        const char* name;
        int readError;  // 0: read
        std::size_t cap;
    } cases[] = {
        {"plain", 0, 10}, {"plain", EFBIG, 9}, {"fifo", EINVAL, 100}, {"zero", ELOOP, 100},
        {"link", ELOOP, 100}, {"folder", EINVAL, 100}, {"missing", ENOENT, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int err = 0;
        const auto text = readRegularFile(dir + "/" + c.name, c.cap, &err);
        EXPECT_EQ(text.has_value(), c.readError == 0);
        EXPECT_EQ(err, c.readError);
        if (text) {
            EXPECT_EQ(*text, "0123456789");
        }
    }
    EXPECT_EQ(describeReadError(EINVAL), "not a regular file");
    EXPECT_EQ(appendLineToFile(dir + "/fifo", "line\n"), EINVAL);
    EXPECT_EQ(appendLineToFile(dir + "/link", "line\n"), ELOOP);
    EXPECT_EQ(readWholeFile(dir + "/plain"), "0123456789");
}

TEST(QSettingsStore, KeepsValuesAcrossInstances) {
    QTemporaryDir tmp;
    const std::string ini = tmp.path().toStdString() + "/s.ini";
    {
        QSettingsStore s(ini);
        s.setValue("dailyNetworkCounter", R"({"first":1,"b":"x, y"})");
        s.setValue("gone", "x");
        s.remove("gone");
    }
    QSettingsStore s(ini);
    EXPECT_EQ(s.value("dailyNetworkCounter"), R"({"first":1,"b":"x, y"})");
    EXPECT_EQ(s.value("gone"), std::nullopt);
}

TEST(QSettingsStore, WritesTheFileOnlyWhenAValueChanges) {
    QTemporaryDir tmp;
    const std::string ini = tmp.path().toStdString() + "/s.ini";
    const auto inode = [&] {
        struct stat st {};
        ::stat(ini.c_str(), &st);
        return st.st_ino;
    };
    QSettingsStore s(ini);
    s.setValue("updateInterval", "2");
    s.setValue("menuBarOrder", R"(["cpuUsage","memory"])");
    s.flush();
    const auto written = inode();
    ASSERT_NE(written, 0u);
    // Each sync replaces the file, so an unchanged inode means no rewrite (checked after every
    // call: two rewrites in a row may hand the first inode number back).
    s.setValue("updateInterval", "2");
    s.flush();
    EXPECT_EQ(inode(), written);
    s.setValue("menuBarOrder", R"(["cpuUsage","memory"])");
    s.flush();
    EXPECT_EQ(inode(), written);
    s.remove("neverStored");
    s.flush();
    EXPECT_EQ(inode(), written);
    s.setValue("updateInterval", "5");
    s.flush();
    EXPECT_NE(inode(), written);
    EXPECT_EQ(s.fileWrites(), 2u);
    EXPECT_EQ(QSettingsStore(ini).value("updateInterval"), "5");
}
