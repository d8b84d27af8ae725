#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/QSettingsStore.h"
#include "support/FolderChanges.h"
#include "support/LogCapture.h"
#include "support/MainThreadPump.h"
#include "support/ReadOnlyFolder.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A hand-edited file with what QSettings treats specially: quotes, commas (a list), escapes,
// text beyond ASCII, typed values, keys of other sections and escaped key names.
const std::string kTrickyFile =
    "; written by hand\n"
    "[General]\n"
    "updateInterval=2\n"
    "menuBarOrder=\"[\\\"cpuUsage\\\",\\\"memory, swap\\\"]\"\n"
    "appearance = Dark \n"
    "list=a, b, c\n"
    "quoted=\"  spaced  \"\n"
    "escaped=tab\\there\\nnew line\n"
    "wide=Gr\\xfc\\xdf \xc3\xa9t\xc3\xa9\n"
    "bytes=@ByteArray(raw\\0data)\n"
    "size=@Size(3 4)\n"
    "at=@@literal\n"
    "empty=\n"
    "assistantServerURL=http://127.0.0.1:8080\n"
    "\n"
    "[Widgets]\n"
    "storage.medium.x=-20\n"
    "%U00e9t%U00e9=accented key\n"
    "[%General]\n"
    "key=in a section named General\n";

}  // namespace

TEST(SettingsFile, WhatIsNotARegularFileIsLeftAloneAndSettingsStayInMemory) {
    // Written through a link, the settings replaced whatever it led to (run as root: a device
    // node); a FIFO or a huge file held every mode before it could start.
    struct Case {
        const char* what;
        std::function<void(const std::string& path, const std::string& dir)> make;
    } cases[] = {
        {"a link to another file",
         [](const std::string& path, const std::string& dir) {
             spit(dir + "/elsewhere", "[General]\nupdateInterval=9\n");
             ASSERT_EQ(::symlink((dir + "/elsewhere").c_str(), path.c_str()), 0);
         }},
        {"a link to nothing yet",
         [](const std::string& path, const std::string& dir) {
             ASSERT_EQ(::symlink((dir + "/made-later").c_str(), path.c_str()), 0);
         }},
        {"a FIFO", [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a folder", [](const std::string& path, const std::string&) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
        {"a file past the cap",
         [](const std::string& path, const std::string&) {
             spit(path, "[General]\nupdateInterval=9\n; " + std::string(QSettingsStore::maximumFileBytes, 'x') + "\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const std::string dir = tmp.path().toStdString();
        const std::string path = dir + "/Vexlor.ini";
        c.make(path, dir);
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        const std::string elsewhere = slurp(dir + "/elsewhere");

        LogCapture logs;
        QSettingsStore store(path);
        EXPECT_FALSE(store.usesFile());
        EXPECT_EQ(store.value("updateInterval"), std::nullopt);
        store.setValue("updateInterval", "5");
        store.setValue("appearance", "Dark");
        store.remove("appearance");
        EXPECT_EQ(store.value("updateInterval"), "5");
        EXPECT_EQ(store.value("appearance"), std::nullopt);
        EXPECT_EQ(logs.errors("app").size(), 1u);

        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(slurp(dir + "/elsewhere"), elsewhere);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "/made-later")));
    }
}

TEST(SettingsFile, ReadsWhatQSettingsReadsFromTheUsersAndTheSystemsFiles) {
    // The user's file first, then the organisation's, then each of $XDG_CONFIG_DIRS: the
    // application's files before the organisation's.
    QTemporaryDir tmp;
    const QString root = tmp.path();
    for (const char* sub : {"home/Vexlor", "one/Vexlor", "two/Vexlor"}) QDir(root).mkpath(sub);
    const auto put = [&](const char* sub, const std::string& text) { spit((root + "/" + sub).toStdString(), text); };
    put("home/Vexlor/Vexlor.ini", kTrickyFile + "[General]\nmine=home\n");
    put("home/Vexlor.ini", "[General]\nmine=organisation\nupdateInterval=7\norganisation=home\n");
    put("one/Vexlor/Vexlor.ini", "[General]\nmine=one\norganisation=one app\nfirstSystem=one\nsystem=one app\n");
    put("two/Vexlor/Vexlor.ini", "[General]\nsystem=two app\nsecondSystem=two\n");
    put("one/Vexlor.ini", "[General]\nsystem=one organisation\nsecondSystem=one organisation\nlast=one\n");
    put("two/Vexlor.ini", "[General]\nlast=two\nonlyHere=two organisation\n");
    const ScopedEnvironmentVariable home("XDG_CONFIG_HOME", (root + "/home").toLocal8Bit().constData());
    const ScopedEnvironmentVariable dirs("XDG_CONFIG_DIRS", (root + "/one:" + root + "/two").toLocal8Bit().constData());

    const QSettings reference(QSettings::IniFormat, QSettings::UserScope, "Vexlor", "Vexlor");
    const QSettingsStore store;
    ASSERT_TRUE(store.usesFile());
    QStringList keys = reference.allKeys();
    ASSERT_GE(keys.size(), 20);
    keys << "absent" << "General/key";
    for (const QString& key : keys) {
        const QVariant expected = reference.value(key);
        const auto got = store.value(key.toStdString());
        EXPECT_EQ(got.has_value(), expected.isValid()) << key.toStdString();
        if (got) {
            EXPECT_EQ(*got, expected.toString().toStdString()) << key.toStdString();
        }
    }
}

TEST(SettingsFile, WritesWhatQSettingsWritesAndKeepsWhatOthersWrote) {
    // The same changes through the store and through QSettings itself leave the same bytes, also
    // when another writer changed the file meanwhile.
    QTemporaryDir tmp;
    const std::string ours = tmp.path().toStdString() + "/ours/Vexlor.ini";
    const std::string theirs = tmp.path().toStdString() + "/theirs/Vexlor.ini";
    for (const auto& path : {ours, theirs}) {
        QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
        spit(path, kTrickyFile);
    }
    QSettingsStore store(ours);
    QSettings reference(QString::fromStdString(theirs), QSettings::IniFormat);
    // Another process, started earlier, writes a key of its own after both have read the file.
    QSettingsStore(ours).setValue("dailyNetworkCounter", R"({"day":"2026-01-02","bytes":5})");
    {
        QSettings other(QString::fromStdString(theirs), QSettings::IniFormat);
        other.setValue("dailyNetworkCounter", R"({"day":"2026-01-02","bytes":5})");
    }
    const auto change = [&](const char* key, const std::optional<std::string>& value) {
        if (value) {
            store.setValue(key, *value);
            reference.setValue(key, QString::fromStdString(*value));
        } else {
            store.remove(key);
            reference.remove(key);
        }
        store.flush();
        reference.sync();
        EXPECT_EQ(slurp(ours), slurp(theirs)) << key;
    };
    change("updateInterval", "5");
    change("menuBarOrder", R"(["ip","a, \"quoted\" one"])");
    change("list", std::nullopt);
    change("newKey", " spaced, @odd\ttext é ");
    change("Widgets/storage.medium.x", "40");
    EXPECT_EQ(QSettingsStore(ours).value("dailyNetworkCounter"), R"({"day":"2026-01-02","bytes":5})");
    EXPECT_EQ(QSettingsStore(ours).value("newKey"), " spaced, @odd\ttext é ");
    struct stat st {};
    ASSERT_EQ(::stat(ours.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(SettingsFile, TheFileIsReadOnceAndAgainOnlyWhenItChanged) {
    // A file just inside the cap was read and parsed again before every write: dozens of times
    // in a launch. It is read again only when another writer replaced or edited it.
    QTemporaryDir tmp;
    const std::string path = tmp.path().toStdString() + "/Vexlor.ini";
    std::string text = "[General]\n";
    for (int i = 0; text.size() < QSettingsStore::maximumFileBytes - 4096; ++i) {
        text += "kept" + std::to_string(i) + "=" + std::string(100, 'x') + "\n";
    }
    spit(path, text);
    QSettingsStore store(path);
    EXPECT_EQ(store.fileReads(), 1u);
    for (int i = 0; i < 5; ++i) {
        store.setValue("updateInterval", std::to_string(i + 2));
        store.flush();
    }
    EXPECT_EQ(store.fileReads(), 1u);
    EXPECT_EQ(QSettingsStore(path).value("updateInterval"), "6");

    // Another process replaces it: read again, its key kept.
    QSettingsStore(path).setValue("dailyNetworkCounter", "5");
    store.setValue("appearance", "Dark");
    store.flush();
    EXPECT_EQ(store.fileReads(), 2u);
    EXPECT_EQ(store.value("dailyNetworkCounter"), "5");
    EXPECT_EQ(QSettingsStore(path).value("dailyNetworkCounter"), "5");
    store.setValue("appearance", "Light");
    store.flush();
    EXPECT_EQ(store.fileReads(), 2u);

    // Edited in place to the same size (same inode): its time tells.
    std::string edited = slurp(path);
    const auto at = edited.find("kept3=x");
    ASSERT_NE(at, std::string::npos);
    edited[at + 6] = 'y';
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.write(edited.data(), static_cast<std::streamsize>(edited.size()));
    }
    const timespec later[2] = {{0, UTIME_OMIT}, {1'900'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    store.setValue("appearance", "Dark");
    store.flush();
    EXPECT_EQ(store.fileReads(), 3u);
    EXPECT_EQ(QSettingsStore(path).value("kept3"), "y" + std::string(99, 'x'));
    EXPECT_EQ(store.value("kept3"), "y" + std::string(99, 'x'));
}

TEST(SettingsFile, ALockHeldElsewhereKeepsChangesInMemoryUntilItIsFree) {
    // Writers never wait for a lock another process holds: the changes stay in memory and the
    // store's worker writes them once it is free. At the quit they get one try, bounded.
    QTemporaryDir tmp;
    const std::string path = tmp.path().toStdString() + "/Vexlor.ini";
    const std::string lockPath = tmp.path().toStdString() + "/.Vexlor.ini.lock";
    spit(path, "[General]\nkept=1\n");
    LogCapture logs;
    {
        auto holder = std::make_unique<FileLock>(lockPath);  // goes after the store
        ASSERT_TRUE(holder->held());
        QSettingsStore store(path);
        store.setValue("updateInterval", "5");
        store.setValue("appearance", "Dark");
        store.remove("kept");
        store.flush();
        EXPECT_EQ(store.lockWaits(), 0u);
        EXPECT_EQ(store.value("updateInterval"), "5");
        EXPECT_EQ(store.value("kept"), std::nullopt);
        EXPECT_EQ(slurp(path), "[General]\nkept=1\n");
        EXPECT_EQ(logs.errors("app"),
                  std::vector<std::string>{"settings could not be saved in <private>: its lock is held by another "
                                           "process; the changes are kept until it is free"});
        holder.reset();
        // The worker writes the file, then says so in the log.
        ASSERT_TRUE(pumpMainThreadUntil(
            [&] {
                const auto said = logs.messages("app");
                return !said.empty() && said.back() == "settings saved again in <private>";
            },
            std::chrono::seconds(20)));
        EXPECT_NE(slurp(path).find("appearance=Dark"), std::string::npos);
        EXPECT_EQ(QSettingsStore(path).value("updateInterval"), "5");
        EXPECT_EQ(QSettingsStore(path).value("kept"), std::nullopt);

        // Held again at the quit: one wait, as long as the quit's patience, then the change is lost.
        holder = std::make_unique<FileLock>(lockPath);
        store.setValue("updateInterval", "7");
        logs.clear();
    }
    EXPECT_EQ(QSettingsStore(path).value("updateInterval"), "5");
    EXPECT_EQ(logs.errors("app").back(),
              "settings changes lost at quit: the lock of <private> is still held by another process (updateInterval)");
}

namespace {

// The bytes this thread has written so far (/proc/thread-self/io's wchar). Bytes, not calls: the
// undefined-behaviour sanitizer probes memory with small writes to a pipe of its own.
std::optional<long long> bytesWrittenByThisThread() {
    std::ifstream io("/proc/thread-self/io");
    std::string name;
    long long count = 0;
    while (io >> name >> count) {
        if (name == "wchar:") return count;
    }
    return std::nullopt;
}

// The private folders in `folder` (what a store's copies leave while they live, or after a kill).
std::vector<std::string> copyFolders(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& name : QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System)) {
        if (name.startsWith(".vexlor-settings-")) names.push_back(name.toStdString());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file of many keys just inside the cap.
std::string nearCapFile() {
    std::string text = "[General]\n";
    for (int i = 0; text.size() < QSettingsStore::maximumFileBytes - 4096; ++i) {
        text += "kept" + std::to_string(i) + "=" + std::string(100, 'x') + "\n";
    }
    return text;
}

}  // namespace

TEST(SettingsFile, ChangesLeaveTheCallersThreadAndShareOneWrite) {
    // Every change serialised the whole file and flushed it and its folder to disk on the caller's
    // thread, the main thread for the application: a first run near the cap made 36 rewrites
    // before its window. The worker writes them, together, within about a second.
    QTemporaryDir tmp;
    const ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", tmp.path().toLocal8Bit().constData());
    const std::string path = tmp.path().toStdString() + "/Vexlor.ini";
    spit(path, nearCapFile());
    const std::string before = slurp(path);
    QSettingsStore store(path);
    const auto writtenBefore = bytesWrittenByThisThread();
    ASSERT_TRUE(writtenBefore.has_value());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 36; ++i) store.setValue("firstRun" + std::to_string(i), std::to_string(i));
    store.remove("kept3");
    // A rewrite, or the private copy made again, would be most of a megabyte.
    EXPECT_LT(*bytesWrittenByThisThread() - *writtenBefore, 4096);
    // Seen at once by the store's readers; on disk only from the worker.
    EXPECT_EQ(store.value("firstRun35"), "35");
    EXPECT_EQ(store.value("kept3"), std::nullopt);
    EXPECT_EQ(slurp(path), before);

    ASSERT_TRUE(pumpMainThreadUntil([&] { return store.fileWrites() > 0; }));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, QSettingsStore::writeDelay);
    // "About a second", with room for a busy machine.
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(store.fileWrites(), 1u);
    EXPECT_NE(slurp(path).find("firstRun35=35"), std::string::npos);
    EXPECT_EQ(QSettingsStore(path).value("kept3"), std::nullopt);
    EXPECT_EQ(QSettingsStore(path).value("kept4"), std::string(100, 'x'));
}

TEST(SettingsFile, TheQuitAndASignalsEndWriteWhatIsPendingAndLeaveNoCopy) {
    QTemporaryDir tmp;
    const std::string runtimeFolder = tmp.path().toStdString() + "/run";
    ASSERT_EQ(createDirectories(runtimeFolder, 0700), 0);
    const ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", runtimeFolder.c_str());
    const std::string path = tmp.path().toStdString() + "/config/Vexlor.ini";
    {
        // At the quit: at once, without waiting for the delay.
        QSettingsStore store(path);
        EXPECT_EQ(copyFolders(runtimeFolder).size(), 1u);
        store.setValue("updateInterval", "5");
    }
    EXPECT_EQ(QSettingsStore(path).value("updateInterval"), "5");
    EXPECT_EQ(copyFolders(runtimeFolder), std::vector<std::string>{});

    // At a signal's end the stores still live (the run's thread is not waited for): each writes
    // and removes its copy; what changes later stays in memory.
    QSettingsStore store(path);
    QSettingsStore widgets(tmp.path().toStdString() + "/config/HeltorWidgets.ini");
    store.setValue("updateInterval", "6");
    widgets.setValue("Widgets/system.small.x", "40");
    EXPECT_EQ(copyFolders(runtimeFolder).size(), 2u);
    QSettingsStore::finishAll();
    EXPECT_EQ(copyFolders(runtimeFolder), std::vector<std::string>{});
    EXPECT_EQ(QSettingsStore(path).value("updateInterval"), "6");
    EXPECT_EQ(QSettingsStore(tmp.path().toStdString() + "/config/HeltorWidgets.ini").value("Widgets/system.small.x"),
              "40");
    store.setValue("updateInterval", "7");
    store.flush();
    EXPECT_EQ(store.value("updateInterval"), "7");
    EXPECT_EQ(QSettingsStore(path).value("updateInterval"), "6");
    EXPECT_EQ(copyFolders(runtimeFolder), std::vector<std::string>{});
}

TEST(SettingsFile, ChangesTheCapKeepsOutAreNamedAtTheQuit) {
    // Past the cap a change was logged once, early, and then dropped at the quit without a word.
    QTemporaryDir tmp;
    const std::string path = tmp.path().toStdString() + "/Vexlor.ini";
    spit(path, nearCapFile());
    const std::string before = slurp(path);
    LogCapture logs;
    {
        QSettingsStore store(path);
        store.setValue("insightThresholds", std::string(8192, 'y'));
        store.flush();
        EXPECT_EQ(logs.errors("app"),
                  std::vector<std::string>{"settings could not be saved in <private>: it would grow too large"});
        store.setValue("updateInterval", "3");
        store.flush();
        // Kept for the run meanwhile, and tried again with each change.
        EXPECT_EQ(store.value("insightThresholds"), std::string(8192, 'y'));
        EXPECT_EQ(store.value("updateInterval"), "3");
        EXPECT_EQ(store.fileWrites(), 0u);
        EXPECT_EQ(logs.errors("app").size(), 1u);
    }
    EXPECT_EQ(logs.errors("app").back(),
              "settings changes lost at quit: they could not be saved in <private>: it would grow too large "
              "(insightThresholds, updateInterval)");
    EXPECT_EQ(slurp(path), before);
}

TEST(SettingsFile, AFailureNamesTheFileOnStandardErrorAndStaysPrivateInTheJournal) {
    // With a read-only folder every run said "settings could not be saved in <private>" on the
    // user's own terminal, which file left unsaid.
    if (const char* shown = std::getenv("VEXLOR_LOG_PRIVATE"); shown && std::string(shown) == "1") {
        GTEST_SKIP() << "VEXLOR_LOG_PRIVATE=1 shows private data in the journal too";
    }
    QTemporaryDir tmp;
    const std::string folder = tmp.path().toStdString() + "/Vexlor";
    ASSERT_EQ(createDirectories(folder, 0700), 0);
    const std::string path = folder + "/Vexlor.ini";
    LogCapture logs;
    {
        const ReadOnlyFolder readOnly(folder);
        ASSERT_TRUE(readOnly.ok());
        QSettingsStore store(path);
        store.setValue("updateInterval", "5");
        store.flush();
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"settings could not be saved in <private>: Permission denied",
         "settings could not be saved in " + path + ": Permission denied"},
        {"settings changes lost at quit: they could not be saved in <private>: Permission denied (updateInterval)",
         "settings changes lost at quit: they could not be saved in " + path + ": Permission denied (updateInterval)"},
    };
    const auto records = logs.records();
    ASSERT_EQ(records.size(), expected.size()) << ::testing::PrintToString(logs.lines());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].message, expected[i].first);
        EXPECT_EQ(HeltorLog::standardErrorLine(records[i], false),
                  "com.korvadesh.heltor [app] error: " + expected[i].second + "\n");
    }
}

TEST(SettingsFile, CopiesOfEndedStoresGoAtTheNextStartLiveOnesStay) {
    // A store killed (kill -9) leaves its private copy behind; nothing removed them until logout.
    // The next store to start removes those no live store holds locked, and nothing else.
    QTemporaryDir tmp;
    const std::string runtimeFolder = tmp.path().toStdString() + "/run";
    ASSERT_EQ(createDirectories(runtimeFolder, 0700), 0);
    const auto make = [&](const std::string& name) {
        const std::string folder = runtimeFolder + "/" + name;
        EXPECT_EQ(createDirectories(folder, 0700), 0);
        spit(folder + "/copy-0.ini", "[General]\nupdateInterval=5\n");
        spit(folder + "/copy-0.ini.lock", "1\n");
        return folder;
    };
    make(".vexlor-settings-Ended1");
    make(".vexlor-settings-Ended2");
    const std::string live = make(".vexlor-settings-Living");
    const int liveFd = ::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(::flock(liveFd, LOCK_EX | LOCK_NB), 0);
    // Not ours to touch: a link to a folder elsewhere, a plain file of that name.
    const std::string elsewhere = tmp.path().toStdString() + "/elsewhere";
    ASSERT_EQ(createDirectories(elsewhere, 0700), 0);
    spit(elsewhere + "/keep", "x");
    ASSERT_EQ(::symlink(elsewhere.c_str(), (runtimeFolder + "/.vexlor-settings-Linked").c_str()), 0);
    spit(runtimeFolder + "/.vexlor-settings-AFile", "x");

    const ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", runtimeFolder.c_str());
    {
        QSettingsStore store(tmp.path().toStdString() + "/Vexlor.ini");
        ASSERT_TRUE(pumpMainThreadUntil([&] { return copyFolders(runtimeFolder).size() == 4; }));
        const auto left = copyFolders(runtimeFolder);
        EXPECT_EQ(std::count(left.begin(), left.end(), ".vexlor-settings-Ended1"), 0);
        EXPECT_EQ(std::count(left.begin(), left.end(), ".vexlor-settings-Ended2"), 0);
        EXPECT_EQ(std::count(left.begin(), left.end(), ".vexlor-settings-Living"), 1);
    }
    EXPECT_EQ(copyFolders(runtimeFolder), (std::vector<std::string>{".vexlor-settings-AFile", ".vexlor-settings-Linked",
                                                                     ".vexlor-settings-Living"}));
    EXPECT_EQ(slurp(live + "/copy-0.ini"), "[General]\nupdateInterval=5\n");
    EXPECT_EQ(slurp(elsewhere + "/keep"), "x");
    ::close(liveFd);
}

TEST(SettingsFile, AReadOnlyStoreMakesNothingAnywhereAndStillReadsTheSettings) {
    // The command line's store parsed private copies it made while it opened: in the runtime
    // folder, or, with none and a TMPDIR that does not exist, in a folder made at "/" (as root,
    // and left there) or beside the settings file, in the config folder.
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
    const std::string config = root + "/config", system = root + "/system", runtime = root + "/run",
                      temporary = root + "/tmp";
    for (const auto& folder : {config + "/Vexlor", system + "/Vexlor", runtime, temporary}) {
        ASSERT_EQ(createDirectories(folder, 0700), 0);
    }
    spit(config + "/Vexlor/Vexlor.ini", kTrickyFile);
    spit(system + "/Vexlor/Vexlor.ini", "[General]\nfromSystem=yes\nupdateInterval=9\n");
    const ScopedEnvironmentVariable home("XDG_CONFIG_HOME", config.c_str());
    const ScopedEnvironmentVariable dirs("XDG_CONFIG_DIRS", system.c_str());
    const std::string missing = root + "/missing";
    const struct {
        const char* what;
        const char* runtime;
        const char* temporary;
    } cases[] = {
        {"with a runtime and a temporary folder", runtime.c_str(), temporary.c_str()},
        {"with neither", nullptr, missing.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedEnvironmentVariable runtimeVariable("XDG_RUNTIME_DIR", c.runtime);
        const ScopedEnvironmentVariable temporaryVariable("TMPDIR", c.temporary);
        FolderChanges changes({"/", root, config, config + "/Vexlor", system, system + "/Vexlor", runtime, temporary});
        ASSERT_TRUE(changes.ok());
        {
            LogCapture logs;
            const auto store = QSettingsStore::readOnly();
            EXPECT_TRUE(store->usesFile());
            EXPECT_EQ(store->value("updateInterval"), "2");
            EXPECT_EQ(store->value("menuBarOrder"), R"(["cpuUsage","memory, swap"])");
            EXPECT_EQ(store->value("General/key"), "in a section named General");
            EXPECT_EQ(store->value("fromSystem"), "yes");
            store->setValue("updateInterval", "5");
            store->flush();
            EXPECT_EQ(store->value("updateInterval"), "5");
            EXPECT_EQ(logs.lines(), std::vector<std::string>{});
        }
        EXPECT_EQ(changes.seen(), std::vector<std::string>{});
        EXPECT_EQ(slurp(config + "/Vexlor/Vexlor.ini"), kTrickyFile);
    }
}

TEST(SettingsFile, TextsOfOneSizeParsedOneAfterAnotherGiveTheirOwnValues) {
    // Each read-only store hands QSettings its text under the same name (the descriptor number
    // comes back), and QSettings keeps what it parsed by name, size and time.
    QTemporaryDir tmp;
    const std::string config = tmp.path().toStdString() + "/config";
    ASSERT_EQ(createDirectories(config + "/Vexlor", 0700), 0);
    const ScopedEnvironmentVariable home("XDG_CONFIG_HOME", config.c_str());
    const ScopedEnvironmentVariable dirs("XDG_CONFIG_DIRS", (tmp.path().toStdString() + "/none").c_str());
    for (int i = 0; i < 100; ++i) {
        const std::string value = std::to_string(i % 10);
        spit(config + "/Vexlor/Vexlor.ini", "[General]\nupdateInterval=" + value + "\n");
        ASSERT_EQ(QSettingsStore::readOnly()->value("updateInterval"), value) << "parse " << i;
    }
}

TEST(SettingsFile, WithNoRuntimeOrTemporaryFolderTheCopyGoesBesideTheFileNeverAtTheRoot) {
    // A TMPDIR that does not exist made the temporary folder "": the copy's folder was made at
    // "/" (as root) and left there, as its parent was then taken for "".
    QTemporaryDir tmp;
    const std::string folder = tmp.path().toStdString() + "/config";
    const std::string path = folder + "/Vexlor.ini";
    ASSERT_EQ(createDirectories(folder, 0700), 0);
    spit(path, "[General]\nkept=1\n");
    const ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", nullptr);
    const ScopedEnvironmentVariable temporary("TMPDIR", (tmp.path().toStdString() + "/missing").c_str());
    FolderChanges atRoot({"/"});
    ASSERT_TRUE(atRoot.ok());
    {
        QSettingsStore store(path);
        EXPECT_EQ(copyFolders(folder).size(), 1u);
        store.setValue("updateInterval", "5");
    }
    EXPECT_EQ(atRoot.seen(), std::vector<std::string>{});
    EXPECT_EQ(copyFolders(folder), std::vector<std::string>{});
    const QSettingsStore reread(path);
    EXPECT_EQ(reread.value("updateInterval"), "5");
    EXPECT_EQ(reread.value("kept"), "1");
}
