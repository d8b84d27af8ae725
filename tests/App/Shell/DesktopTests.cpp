#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusContext>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "Heltor/App/Shell/ApplicationIcon.h"
#include "Heltor/App/Shell/DesktopAppearance.h"
#include "Heltor/App/Shell/MainWindowController.h"
#include "Heltor/App/Shell/SingleInstance.h"
#include "Heltor/App/Shell/StatusLine.h"
#include "Heltor/App/Shell/Taskbar.h"
#include "Heltor/App/Shell/TrayHost.h"
#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/DataFolderHold.h"
#include "Heltor/Platform/DataSharingManager.h"
#include "Heltor/Services/Stores/HistoricalMetricHistoryStore.h"
#include "Heltor/State/AppState.h"
#include "Heltor/Views/Presenters/RunningApplications.h"
#include "Heltor/Views/Components/VexlorMark.h"
#include "Heltor/Views/Design/Motion.h"
#include "Shared/Constants.h"
#include "State/HubFakes.h"
#include "support/ExecutableRunner.h"
#include "support/FakeTrayHost.h"
#include "support/HeldDataFolder.h"
#include "support/LogCapture.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnvironment.h"
#include "support/VirtualDisplay.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QDBusConnection connect(const std::string& address, const QString& name) {
    return QDBusConnection::connectToBus(QString::fromStdString(address), name);
}

// What a later launch asks on the bus (`step`), from a thread of its own while this thread's event
// loop, where the first one answers, is pumped. Nothing when the step did not end.
std::optional<bool> meanwhile(const std::function<bool()>& step) {
    std::atomic<bool> ended{false}, result{false};
    std::thread launch([&] {
        result = step();
        ended = true;
    });
    const bool done = pumpMainThreadUntil([&] { return ended.load(); }, 20s);
    launch.join();
    if (!done) return std::nullopt;
    return result.load();
}

using Answer = SingleInstance::Answer;

std::optional<Answer> askToReopenMeanwhile(SingleInstance& later, const std::string& folderLock = {}) {
    std::optional<Answer> answer;
    if (!meanwhile([&] {
            answer = later.askToReopen(300, folderLock);
            return true;
        })) {
        return std::nullopt;
    }
    return answer;
}

// A later launch: the bus it asks the first on, what its ask comes to, and the line it logs.
struct LaterLaunch {
    const char* what;
    QDBusConnection connection;
    Answer answer;
    std::string logged;
};

// The launch's one log line with its level ("error: …", "info: …"); empty unless it logged one.
std::string onlyLine(const LogCapture& logs) {
    const auto records = logs.records();
    EXPECT_EQ(records.size(), 1u);
    if (records.size() != 1) return {};
    return std::string(records[0].level == LogLevel::error ? "error: " : "info: ") + records[0].message;
}

// An application holding a data folder of the test's and answering on a private bus, with a
// second bus beside it; the connections the test opens are closed with it.
struct FolderHeldOnABus {
    QTemporaryDir dir;
    std::string top = dir.path().toStdString();
    std::string folder = top + "/data/Vexlor";
    PrivateBus bus;
    PrivateBus otherBus;
    std::vector<QString> names;
    std::unique_ptr<SingleInstance> holder;
    int reopens = 0;

    QDBusConnection on(const PrivateBus& which, const QString& name) {
        names.push_back(name);
        return connect(which.address(), name);
    }
    // The holder, its runtime folder's lock and the data folder's taken, answering on `bus`.
    bool start(const QString& name) {
        if (bus.address().empty() || otherBus.address().empty()) return false;
        holder = std::make_unique<SingleInstance>(on(bus, name));
        QObject::connect(holder.get(), &SingleInstance::reopenRequested, [this] { ++reopens; });
        return holder->acquire(top + "/run1/Vexlor/app.lock") && holder->acquireDataFolder(folder + "/app.lock") &&
               holder->serve();
    }
    ~FolderHeldOnABus() {
        holder.reset();
        for (const QString& name : names) QDBusConnection::disconnectFromBus(name);
    }
};

}  // namespace

// ---- One application per user ----------------------------------------------------------------

TEST(SingleInstance, TheFirstHoldsTheLockUntilItEnds) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/run/Vexlor/app.lock";
    {
        SingleInstance first{QDBusConnection(QString())};
        ASSERT_TRUE(first.acquire(path));
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(modeOf(dir.path().toStdString() + "/run/Vexlor"), 0700u);
        SingleInstance second{QDBusConnection(QString())};
        EXPECT_FALSE(second.acquire(path));
    }
    SingleInstance again{QDBusConnection(QString())};
    EXPECT_TRUE(again.acquire(path));
}

TEST(SingleInstance, ALaterLaunchReachesTheFirstOnTheSessionBus) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    QDBusConnection primaryBus = connect(bus.address(), "primary");
    QDBusConnection otherBus = connect(bus.address(), "other");
    QDBusConnection clientBus = connect(bus.address(), "client");
    {
        SingleInstance primary(primaryBus);
        ASSERT_TRUE(primary.serve());
        int reopens = 0, quits = 0;
        QObject::connect(&primary, &SingleInstance::reopenRequested, [&] { ++reopens; });
        QObject::connect(&primary, &SingleInstance::quitRequested, [&] { ++quits; });
        // The name is the first one's: another cannot take it.
        SingleInstance other(otherBus);
        EXPECT_FALSE(other.serve());

        for (const char* method : {"Reopen", "Quit"}) {
            clientBus.asyncCall(QDBusMessage::createMethodCall(SingleInstance::kServiceName, SingleInstance::kObjectPath,
                                                               SingleInstance::kInterface, method));
        }
        EXPECT_TRUE(pumpMainThreadUntil([&] { return reopens == 1 && quits == 1; }, 10s));
    }
    for (const char* name : {"primary", "other", "client"}) QDBusConnection::disconnectFromBus(name);
}

TEST(SingleInstance, ALaterLaunchLogsWhyItLeavesOrRunsBeside) {
    // A launch that shares the runtime folder but not the session bus once left after 4 s with
    // no window and no word; then, with a word, still without a window: that session had no
    // Vexlor. Its four ends: deferred to the first, no bus, one on its bus that does not answer,
    // none on its bus (it runs beside the first).
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/run/Vexlor/app.lock";
    const std::string folder = dir.path().toStdString() + "/data/Vexlor";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    QDBusConnection primaryBus = connect(bus.address(), "first-instance");
    QDBusConnection laterBus = connect(bus.address(), "later-launch");
    PrivateBus otherBus;
    ASSERT_FALSE(otherBus.address().empty());
    QDBusConnection elsewhere = connect(otherBus.address(), "another-session");
    PrivateBus hangingBus;
    ASSERT_FALSE(hangingBus.address().empty());
    QDBusConnection hanging = connect(hangingBus.address(), "hanging-session");
    // It owns the name there but answers nothing of the application's.
    QDBusConnection owner = connect(hangingBus.address(), "hanging-owner");
    ASSERT_TRUE(owner.registerService(SingleInstance::kServiceName));
    {
        SingleInstance first(primaryBus);
        ASSERT_TRUE(first.acquire(path));
        ASSERT_TRUE(first.serve());
        const LaterLaunch cases[] = {
            {"the first answers", laterBus, Answer::reopened,
             "info: Another Vexlor holds <private>: it was asked to show its window, and this launch leaves"},
            {"no session bus", QDBusConnection(QString()), Answer::unanswered,
             "error: Another Vexlor holds <private>, but there is no session bus to ask it to show its window on: "
             "this launch leaves without a window"},
            {"one on its bus that does not answer", hanging, Answer::unanswered,
             "error: Another Vexlor holds <private>, but it did not answer on this session bus within"},
            {"another session's bus", elsewhere, Answer::elsewhere,
             "info: Another Vexlor holds <private>, but it did not answer on this session bus within"},
        };
        for (const LaterLaunch& c : cases) {
            SCOPED_TRACE(c.what);
            LogCapture logs;
            SingleInstance later(c.connection);
            EXPECT_FALSE(later.acquire(path));
            const auto answer = askToReopenMeanwhile(later, folder + "/app.lock");
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(*answer, c.answer);
            const std::string line = onlyLine(logs);
            EXPECT_EQ(line.substr(0, c.logged.size()), c.logged) << line;
            const std::string end = c.answer == Answer::unanswered ? "this launch leaves without a window"
                                    : c.answer == Answer::elsewhere
                                        ? "(org.freedesktop.DBus.Error.ServiceUnknown): this Vexlor runs beside it with "
                                          "live readings and writes nothing in the data folder until that one lets go "
                                          "of it"
                                        : "this launch leaves";
            EXPECT_EQ(line.substr(line.size() - std::min(line.size(), end.size())), end) << line;
            // Beside the first, it keeps nothing in the data folder, takes its lock only once it
            // is free (here the folder has no lock file yet: not at the first look), and is the
            // one its own session's launches find.
            const auto lock = later.dataFolder();
            ASSERT_EQ(lock != nullptr, c.answer == Answer::elsewhere);
            if (c.answer == Answer::elsewhere) {
                EXPECT_EQ(lock->state(), DataFolderHold::State::besideHolder);
                lock->check();
                EXPECT_EQ(lock->state(), DataFolderHold::State::besideHolder);
                EXPECT_FALSE(std::filesystem::exists(folder + "/app.lock"));
                EXPECT_EQ(later.DataFolder().toStdString(), folder);
                EXPECT_FALSE(later.holdsRuntimeFolder()) << "its runtime folder is the first's";
                EXPECT_TRUE(elsewhere.interface()->isServiceRegistered(SingleInstance::kServiceName).value());
            }
        }
    }
    for (const char* name : {"first-instance", "later-launch", "another-session", "hanging-session", "hanging-owner"}) {
        QDBusConnection::disconnectFromBus(name);
    }
}

TEST(SingleInstance, OneApplicationPerDataFolderWhateverItsRuntimeFolder) {
    // Two logins with runtime folders of their own once both sampled into one data folder.
    QTemporaryDir dir;
    const std::string top = dir.path().toStdString();
    const std::string data = top + "/data/Vexlor/app.lock";
    {
        SingleInstance first{QDBusConnection(QString())};
        ASSERT_TRUE(first.acquire(top + "/run1/Vexlor/app.lock"));
        ASSERT_TRUE(first.acquireDataFolder(data));
        EXPECT_EQ(first.DataFolder().toStdString(), top + "/data/Vexlor");
        EXPECT_EQ(modeOf(data), 0600u);
        EXPECT_EQ(modeOf(top + "/data/Vexlor"), 0700u);

        SingleInstance later{QDBusConnection(QString())};
        EXPECT_TRUE(later.acquire(top + "/run2/Vexlor/app.lock"));
        EXPECT_FALSE(later.acquireDataFolder(data));
        EXPECT_EQ(later.DataFolder(), QString());
    }
    // Gone with the first.
    SingleInstance again{QDBusConnection(QString())};
    EXPECT_TRUE(again.acquire(top + "/run2/Vexlor/app.lock"));
    EXPECT_TRUE(again.acquireDataFolder(data));

    // Without a runtime folder the instance lock is the data folder's own: held once, not twice.
    QTemporaryDir other;
    const std::string alone = other.path().toStdString() + "/data/Vexlor/app.lock";
    SingleInstance withoutRuntime{QDBusConnection(QString())};
    ASSERT_TRUE(withoutRuntime.acquire(alone));
    EXPECT_TRUE(withoutRuntime.acquireDataFolder(alone));
    EXPECT_EQ(withoutRuntime.DataFolder().toStdString(), other.path().toStdString() + "/data/Vexlor");
}

TEST(SingleInstance, ALaterLaunchOnATakenDataFolderAsksOnlyItsHolderAndNamesTheFolder) {
    FolderHeldOnABus f;
    const std::string& top = f.top;
    const std::string& folder = f.folder;
    // The holder of the folder answers on one bus; on the other answers an application of
    // another data folder, which a later launch must not take for the holder.
    ASSERT_TRUE(f.start("data-holder"));
    QDBusConnection laterBus = f.on(f.bus, "data-later");
    QDBusConnection laterElsewhere = f.on(f.otherBus, "data-later-elsewhere");
    {
        SingleInstance stranger(f.on(f.otherBus, "data-stranger"));
        ASSERT_TRUE(stranger.acquire(top + "/run3/Vexlor/app.lock"));
        ASSERT_TRUE(stranger.acquireDataFolder(top + "/elsewhere/Vexlor/app.lock"));
        ASSERT_TRUE(stranger.serve());
        int strangerReopens = 0;
        QObject::connect(&stranger, &SingleInstance::reopenRequested, [&] { ++strangerReopens; });

        const LaterLaunch cases[] = {
            {"its holder answers", laterBus, Answer::reopened,
             "info: Another Vexlor uses the data folder " + folder +
                 ": it was asked to show its window, and this launch leaves"},
            {"another data folder's application answers", laterElsewhere, Answer::elsewhere,
             "info: Another Vexlor uses the data folder " + folder +
                 ", but the Vexlor that answers on this session bus keeps its data elsewhere: this Vexlor runs "
                 "beside it with live readings and writes nothing there until that one lets go of it"},
            {"no session bus", QDBusConnection(QString()), Answer::unanswered,
             "error: Another Vexlor uses the data folder " + folder +
                 ", but there is no session bus to ask it to show its window on: this launch leaves without a "
                 "window"},
        };
        for (const LaterLaunch& c : cases) {
            SCOPED_TRACE(c.what);
            LogCapture logs;
            SingleInstance later(c.connection);
            EXPECT_TRUE(later.acquire(top + "/run2/Vexlor/app.lock"));
            // The application on its bus is asked first (it answers on this thread).
            EXPECT_EQ(meanwhile([&] { return later.acquireDataFolder(folder + "/app.lock"); }), std::optional<bool>(false));
            const int before = f.reopens;
            const auto answer = askToReopenMeanwhile(later);
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(*answer, c.answer);
            EXPECT_TRUE(
                pumpMainThreadUntil([&] { return f.reopens == before + (c.answer == Answer::reopened ? 1 : 0); }, 10s));
            EXPECT_EQ(onlyLine(logs), c.logged);
        }
        drainMainThread();
        EXPECT_EQ(strangerReopens, 0);
    }
}

TEST(SingleInstance, ALaunchWhoseDataFolderLockCannotBeMadeRunsWritingNothingThereAndSaysWhyOnce) {
    // With a symbolic link in the lock file's place a launch logged that it ran without an
    // instance lock, and wrote the history beside the Vexlor that kept it.
    for (const bool ownRuntimeFolder : {true, false}) {
        SCOPED_TRACE(ownRuntimeFolder ? "its own runtime folder" : "no runtime folder");
        QTemporaryDir dir;
        const std::string top = dir.path().toStdString();
        const ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", (top + "/data").c_str());
        HeldDataFolder held(top + "/data/Vexlor");
        ASSERT_EQ(SingleInstance::dataFolderLockPath(), held.lockFile);
        held.obstruct(HeldDataFolder::Obstacle::danglingLink);
        LogCapture logs;
        SingleInstance launch{QDBusConnection(QString())};
        ASSERT_TRUE(launch.acquire(ownRuntimeFolder ? top + "/run/Vexlor/app.lock" : held.lockFile));
        ASSERT_TRUE(launch.acquireDataFolder(held.lockFile));
        const auto hold = launch.dataFolder();
        ASSERT_TRUE(hold);
        EXPECT_EQ(hold->state(), DataFolderHold::State::withoutLock);
        EXPECT_EQ(hold->mayWriteSharedFile(), ownRuntimeFolder);
        EXPECT_EQ(launch.DataFolder().toStdString(), held.folder);
        EXPECT_EQ(std::filesystem::read_symlink(held.lockFile), "nowhere");
        EXPECT_FALSE(std::filesystem::exists(held.folder + "/nowhere"));
        const auto said = logs.messages("app");
        EXPECT_EQ(said, std::vector<std::string>{"The data folder's lock cannot be taken: " + held.lockFile +
                                                 " is a symbolic link. This Vexlor runs with live readings and "
                                                 "writes nothing in the data folder until the lock can be made"});
    }
}

TEST(SingleInstance, TheDataFolderLockIsTakenAgainWhenItsFileGoesAndLostOnlyToAnotherHolder) {
    // A user deleted app.lock, or the whole data folder: a later launch took a fresh lock and
    // both applications sampled into the folder, two samples a minute in one history.
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> change;
        bool anotherTakesIt;
        std::string logged;  // the check's one line; empty: none
    };
    const std::string retaken = "info: The data folder's lock file <folder>/app.lock had gone: this Vexlor made it again "
                                "and holds it, and reads what the folder holds now";
    const Case cases[] = {
        {"nothing changed", [](const std::string&) {}, false, ""},
        {"the lock file deleted", [](const std::string& f) { ::unlink((f + "/app.lock").c_str()); }, false, retaken},
        {"the folder deleted", [](const std::string& f) { std::filesystem::remove_all(f); }, false, retaken},
        {"the lock file replaced",
         [](const std::string& f) {
             ::close(::open((f + "/other").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
             ::rename((f + "/other").c_str(), (f + "/app.lock").c_str());
         },
         false,
         "info: The data folder's lock file <folder>/app.lock was replaced while this Vexlor ran (another Vexlor may "
         "have kept the folder meanwhile): this Vexlor holds it again, and reads what the folder holds now"},
        {"the lock file deleted and another application took the new one",
         [](const std::string& f) { ::unlink((f + "/app.lock").c_str()); }, true,
         "error: Another Vexlor now holds the data folder <folder> (its lock file was deleted or replaced while this "
         "one ran): this Vexlor goes on with live readings and writes nothing more there until that one lets go of "
         "it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string top = dir.path().toStdString();
        const std::string folder = top + "/data/Vexlor";
        const std::string path = folder + "/app.lock";
        SingleInstance first{QDBusConnection(QString())};
        ASSERT_TRUE(first.acquire(top + "/run/Vexlor/app.lock"));
        ASSERT_TRUE(first.acquireDataFolder(path));
        const auto lock = first.dataFolder();
        ASSERT_TRUE(lock);
        c.change(folder);
        std::unique_ptr<FileLock> another;
        if (c.anotherTakesIt) {
            createDirectories(folder);
            another = std::make_unique<FileLock>(path, FileLock::Wait::no);
            ASSERT_TRUE(another->held());
        }
        LogCapture logs;
        lock->check();
        lock->check();  // nothing new to say
        std::string logged;
        for (const auto& r : logs.records()) {
            logged += std::string(r.level == LogLevel::error ? "error: " : "info: ") + r.message;
        }
        const auto replaced = [&](std::string text) {
            for (std::size_t at; (at = text.find("<folder>")) != std::string::npos;) text.replace(at, 8, folder);
            return text;
        };
        EXPECT_EQ(logged, replaced(c.logged));
        EXPECT_EQ(lock->state(),
                  c.anotherTakesIt ? DataFolderHold::State::lostToAnother : DataFolderHold::State::holding);
        // Held or lost, it is the application of that folder on its bus.
        EXPECT_EQ(first.DataFolder().toStdString(), folder);
        if (!c.anotherTakesIt) {
            // Held again at its path, with the folder's own modes: a later launch finds it taken.
            const FileLock later(path, FileLock::Wait::no);
            EXPECT_EQ(later.error(), EWOULDBLOCK);
            EXPECT_EQ(modeOf(folder), 0700u);
            EXPECT_EQ(modeOf(path), 0600u);
        }
    }
}

TEST(SingleInstance, ALaunchFindingTheApplicationOfItsDataFolderOnItsBusHandsOverEvenWithoutTheLockFile) {
    FolderHeldOnABus f;
    const std::string& top = f.top;
    const std::string& folder = f.folder;
    ASSERT_TRUE(f.start("folder-holder"));
    const auto held = f.holder->dataFolder();
    ASSERT_TRUE(held);
    QDBusConnection laterBus = f.on(f.bus, "folder-later");
    ASSERT_EQ(::symlink(folder.c_str(), (top + "/link").c_str()), 0);

    // The user deleted the lock file; launches of their own runtime folders follow on the
    // holder's bus, naming the folder as it is or through a link.
    const struct {
        const char* what;
        std::string path;
    } launches[] = {{"the same path", folder + "/app.lock"}, {"through a link", top + "/link/app.lock"}};
    for (const auto& l : launches) {
        SCOPED_TRACE(l.what);
        ::unlink((folder + "/app.lock").c_str());
        LogCapture logs;
        SingleInstance later(laterBus);
        ASSERT_TRUE(later.acquire(top + "/run2/Vexlor/app.lock"));
        EXPECT_EQ(meanwhile([&] { return later.acquireDataFolder(l.path); }), std::optional<bool>(false));
        EXPECT_FALSE(later.dataFolder());
        const int before = f.reopens;
        EXPECT_EQ(askToReopenMeanwhile(later), std::optional<Answer>(Answer::reopened));
        EXPECT_TRUE(pumpMainThreadUntil([&] { return f.reopens == before + 1; }, 10s));
        EXPECT_EQ(onlyLine(logs), "info: Another Vexlor uses the data folder " +
                                      std::filesystem::path(l.path).parent_path().string() +
                                      ": it was asked to show its window, and this launch leaves");
        // It never held the lock: the holder takes it again at its next reading.
        held->check();
        EXPECT_EQ(held->state(), DataFolderHold::State::holding);
    }

    // One on another bus cannot reach it: it takes the lock, and the holder, at its next
    // reading, gives the folder up for good. It is still the one of its session: a launch there
    // hands over to it (once to a window that showed the last reading for good).
    ::unlink((folder + "/app.lock").c_str());
    SingleInstance other(f.on(f.otherBus, "folder-elsewhere"));
    ASSERT_TRUE(other.acquire(top + "/run3/Vexlor/app.lock"));
    EXPECT_TRUE(other.acquireDataFolder(folder + "/app.lock"));
    held->check();
    EXPECT_EQ(held->state(), DataFolderHold::State::lostToAnother);
    EXPECT_EQ(f.holder->DataFolder().toStdString(), folder);
    SingleInstance third(laterBus);
    ASSERT_TRUE(third.acquire(top + "/run4/Vexlor/app.lock"));
    EXPECT_EQ(meanwhile([&] { return third.acquireDataFolder(folder + "/app.lock"); }), std::optional<bool>(false));
    const int before = f.reopens;
    EXPECT_EQ(askToReopenMeanwhile(third), std::optional<Answer>(Answer::reopened));
    EXPECT_TRUE(pumpMainThreadUntil([&] { return f.reopens == before + 1; }, 10s));
    // Its lock file deleted again while the other runs: not made at the first look, the other,
    // alive, making it again at its next reading.
    ::unlink((folder + "/app.lock").c_str());
    held->check();
    EXPECT_EQ(held->state(), DataFolderHold::State::lostToAnother);
    EXPECT_FALSE(std::filesystem::exists(folder + "/app.lock"));
}

TEST(SingleInstance, ALaunchWhoseFolderIsHeldInAnotherSessionRunsBesideItAsTheOneOfItsOwnSession) {
    // A second session of the same user, the data folder held by the first session's Vexlor: the
    // launch left without a window, and that session had no Vexlor at all.
    FolderHeldOnABus f;
    const std::string& top = f.top;
    const std::string& folder = f.folder;
    ASSERT_TRUE(f.start("beside-holder"));
    const std::string lock = folder + "/app.lock";
    const std::string run = top + "/run2/Vexlor/app.lock";

    // Two launches of the second session at once (a double click): the one with its runtime
    // folder asks for the data folder's holder, the other for the first; none is on their bus,
    // so one runs beside the holder and the other hands over to it.
    SingleInstance one(f.on(f.otherBus, "beside-one"));
    SingleInstance two(f.on(f.otherBus, "beside-two"));
    ASSERT_TRUE(one.acquire(run));
    EXPECT_FALSE(meanwhile([&] { return one.acquireDataFolder(lock); }).value_or(true));
    EXPECT_FALSE(two.acquire(run));
    int reopened = 0;
    for (SingleInstance* launch : {&one, &two}) {
        QObject::connect(launch, &SingleInstance::reopenRequested, [&] { ++reopened; });
    }
    std::atomic<int> ended{0};
    std::optional<Answer> answers[2];
    std::thread first([&] {
        answers[0] = one.askToReopen(600, lock);
        ++ended;
    });
    std::thread second([&] {
        answers[1] = two.askToReopen(600, lock);
        ++ended;
    });
    EXPECT_TRUE(pumpMainThreadUntil([&] { return ended == 2; }, 20s));
    first.join();
    second.join();
    ASSERT_TRUE(answers[0] && answers[1]);
    EXPECT_NE(*answers[0], *answers[1]);
    SingleInstance& beside = *answers[0] == Answer::elsewhere ? one : two;
    for (const auto& answer : answers) {
        EXPECT_TRUE(*answer == Answer::elsewhere || *answer == Answer::reopened);
    }
    EXPECT_TRUE(pumpMainThreadUntil([&] { return reopened == 1; }, 10s));
    EXPECT_EQ(f.reopens, 0) << "the holder in the other session is not asked";

    // It keeps nothing in the folder while the holder runs, its lock file deleted included: the
    // holder, alive, makes it again first.
    ASSERT_TRUE(beside.dataFolder());
    EXPECT_EQ(beside.dataFolder()->state(), DataFolderHold::State::besideHolder);
    EXPECT_EQ(beside.DataFolder().toStdString(), folder);
    EXPECT_EQ(beside.holdsRuntimeFolder(), &beside == &one);
    ::unlink(lock.c_str());
    beside.dataFolder()->check();
    f.holder->dataFolder()->check();
    beside.dataFolder()->check();
    EXPECT_EQ(f.holder->dataFolder()->state(), DataFolderHold::State::holding);
    EXPECT_EQ(beside.dataFolder()->state(), DataFolderHold::State::besideHolder);

    // A later launch of its session, with a runtime folder of its own, finds it there.
    SingleInstance third(f.on(f.otherBus, "beside-third"));
    ASSERT_TRUE(third.acquire(top + "/run3/Vexlor/app.lock"));
    EXPECT_EQ(meanwhile([&] { return third.acquireDataFolder(lock); }), std::optional<bool>(false));
    EXPECT_EQ(askToReopenMeanwhile(third), std::optional<Answer>(Answer::reopened));
    EXPECT_TRUE(pumpMainThreadUntil([&] { return reopened == 2; }, 10s));
}

TEST(SingleInstance, ALaunchHoldingItsSessionsLockRunsBesideAnotherSessionsHolderAtOnceOneFindingItTakenWaits) {
    // A launch in a session with no Vexlor, the data folder held by another session's, waited 3 s
    // for an answer on its bus that could not come. The wait is for a launch during the start of
    // its session's first Vexlor, which holds that session's lock: none can be starting when this
    // launch took that lock itself.
    FolderHeldOnABus f;
    ASSERT_TRUE(f.start("at-once-holder"));
    const std::string lock = f.folder + "/app.lock";
    const struct {
        const char* what;
        std::string runtimeLock;
        int timeoutMs;
        std::string why;
    } cases[] = {
        {"it took its session's lock", f.top + "/run2/Vexlor/app.lock", 30'000,
         "info: Another Vexlor uses the data folder " + f.folder +
             ", but no Vexlor answers on this session bus (org.freedesktop.DBus.Error.ServiceUnknown): this Vexlor "
             "runs beside it with live readings and writes nothing there until that one lets go of it"},
        {"it found its session's lock taken", f.top + "/run1/Vexlor/app.lock", 300,
         "info: Another Vexlor holds <private>, but it did not answer on this session bus within "},
    };
    int launch = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("at-once-%1").arg(launch++);
        LogCapture logs;
        std::optional<Answer> answer;
        {
            SingleInstance later(f.on(f.otherBus, name));
            if (later.acquire(c.runtimeLock)) {
                EXPECT_EQ(meanwhile([&] { return later.acquireDataFolder(lock); }), std::optional<bool>(false));
            }
            ASSERT_TRUE(meanwhile([&] {
                answer = later.askToReopen(c.timeoutMs, lock);
                return true;
            }));
            ASSERT_TRUE(later.dataFolder());
            EXPECT_EQ(later.dataFolder()->state(), DataFolderHold::State::besideHolder);
        }
        EXPECT_EQ(answer, std::optional<Answer>(Answer::elsewhere));
        const std::string line = onlyLine(logs);
        EXPECT_EQ(line.substr(0, c.why.size()), c.why) << line;
        if (c.timeoutMs < 1000) {
            // It waited its time: the line says for how long.
            const auto within = line.find(" within ");
            ASSERT_NE(within, std::string::npos) << line;
            EXPECT_GE(std::stoi(line.substr(within + 8)), c.timeoutMs) << line;
        }
        QDBusConnection::disconnectFromBus(name);  // its bus name goes with it
    }
    EXPECT_EQ(f.reopens, 0);
}

// ---- The desktop's colour scheme --------------------------------------------------------------

namespace {

// The desktop portal's settings, as far as the colour scheme and animations go.
class FakePortal final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 1;
    std::optional<bool> animations;  // none: the desktop has no such key
public slots:
    // The answer is a variant inside a variant, as the portal gives it.
    Q_SCRIPTABLE QDBusVariant Read(const QString& group, const QString& key) {
        if (group == "org.gnome.desktop.interface" && key == "enable-animations") {
            if (animations) return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(*animations))));
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        if (group != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QVariant(QString()));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme))));
    }
};

}  // namespace

TEST(Appearance, SystemFollowsThePortalAndItsChanges) {
    EXPECT_EQ(ColorSchemePortal::schemeFromValue(1), Appearance::dark);
    EXPECT_EQ(ColorSchemePortal::schemeFromValue(2), Appearance::light);
    EXPECT_EQ(ColorSchemePortal::schemeFromValue(0), std::nullopt);

    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    QDBusConnection portalBus = connect(bus.address(), "portal");
    FakePortal fake;
    ASSERT_TRUE(portalBus.registerObject("/org/freedesktop/portal/desktop", &fake, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(portalBus.registerService("org.freedesktop.portal.Desktop"));
    {
        HubFixture hub;
        AppState state(hub.services());
        MainWindowController window(hub.settings);
        ColorSchemePortal portal(connect(bus.address(), "app"));
        ShellDesktopHooks hooks(window, &portal);
        hooks.applyAppearance(AppAppearance::system);
        ASSERT_TRUE(pumpMainThreadUntil([&] { return portal.hasAnswered(); }, 10s));
        EXPECT_EQ(hooks.appliedAppearance(), Appearance::dark);
        EXPECT_EQ(Theme::appearanceOf(QApplication::palette()), Appearance::dark);

        // The desktop turns light.
        QDBusMessage changed = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                          "org.freedesktop.portal.Settings", "SettingChanged");
        changed << QString("org.freedesktop.appearance") << QString("color-scheme")
                << QVariant::fromValue(QDBusVariant(QVariant(uint(2))));
        portalBus.send(changed);
        EXPECT_TRUE(pumpMainThreadUntil([&] { return hooks.appliedAppearance() == Appearance::light; }, 10s));
        // A fixed choice ignores the desktop.
        hooks.applyAppearance(AppAppearance::dark);
        changed = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                             "SettingChanged");
        changed << QString("org.freedesktop.appearance") << QString("color-scheme")
                << QVariant::fromValue(QDBusVariant(QVariant(uint(2))));
        portalBus.send(changed);
        // For a while after, the appearance stays the chosen one.
        pumpMainThreadFor(100ms);
        EXPECT_EQ(hooks.appliedAppearance(), Appearance::dark);
    }
    QApplication::setPalette(QPalette());
    QDBusConnection::disconnectFromBus("app");
    QDBusConnection::disconnectFromBus("portal");
}

TEST(Appearance, ReducedMotionFollowsTheDesktopsAnimationSetting) {
    struct RestoreTestDefault {
        ~RestoreTestDefault() { Motion::setReduced(true); }
    } restore;
    Motion::setReduced(false);
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    QDBusConnection portalBus = connect(bus.address(), "motion-portal");
    FakePortal fake;
    fake.animations = false;
    ASSERT_TRUE(portalBus.registerObject("/org/freedesktop/portal/desktop", &fake, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(portalBus.registerService("org.freedesktop.portal.Desktop"));
    {
        ColorSchemePortal portal(connect(bus.address(), "motion-app"));
        ASSERT_TRUE(pumpMainThreadUntil([&] { return portal.animationsEnabled().has_value(); }, 10s));
        EXPECT_TRUE(Motion::reduced());

        QDBusMessage changed = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                          "org.freedesktop.portal.Settings", "SettingChanged");
        changed << QString("org.gnome.desktop.interface") << QString("enable-animations")
                << QVariant::fromValue(QDBusVariant(QVariant(true)));
        portalBus.send(changed);
        EXPECT_TRUE(pumpMainThreadUntil([&] { return !Motion::reduced(); }, 10s));
    }
    // A desktop without the setting leaves motion as it is.
    fake.animations.reset();
    Motion::setReduced(false);
    {
        ColorSchemePortal portal(connect(bus.address(), "motion-app-2"));
        ASSERT_TRUE(pumpMainThreadUntil([&] { return portal.hasAnswered(); }, 10s));
        ASSERT_TRUE(drainMainThread());
        EXPECT_EQ(portal.animationsEnabled(), std::nullopt);
        EXPECT_FALSE(Motion::reduced());
    }
    for (const char* name : {"motion-portal", "motion-app", "motion-app-2"}) QDBusConnection::disconnectFromBus(name);
}

// ---- Pictures ------------------------------------------------------------------------------------

TEST(Screenshots, TrayIconsAndTheEmptyWindowLightAndDark) {
    QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
    SystemMetrics m;
    m.cpu.totalUsage = 0.62;
    m.memory.used = 9'000'000'000;
    m.memory.total = 16'000'000'000;
    m.thermal.cpuTemperature = 58;
    m.network.downloadSpeed = 1'200'000;
    m.network.localIP = "10.0.0.2";
    std::vector<std::vector<MenuBarItem>> firsts = {{},
                                                    {MenuBarItem::cpuUsage},
                                                    {MenuBarItem::memory},
                                                    {MenuBarItem::cpuTemp},
                                                    {MenuBarItem::networkDown},
                                                    {MenuBarItem::ip}};
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QPalette palette = Theme::palette(appearance);
        // The tray's pictures on a light and a dark panel (xfce's default dark panel is #353535).
        const QColor panel = appearance == Appearance::dark ? QColor(0x35, 0x35, 0x35) : QColor(0xf0, 0xf0, 0xf0);
        const std::vector<int> sides = {16, 22, 44};
        QImage sheet(16 + static_cast<int>(firsts.size()) * 56, 16 + static_cast<int>(sides.size()) * 56,
                     QImage::Format_ARGB32_Premultiplied);
        sheet.fill(panel);
        {
            QPainter p(&sheet);
            for (size_t col = 0; col < firsts.size(); ++col) {
                const auto line = statusLine(m, firsts[col], [](MenuBarItem) { return true; });
                for (size_t row = 0; row < sides.size(); ++row) {
                    p.drawImage(QPoint(16 + static_cast<int>(col) * 56, 16 + static_cast<int>(row) * 56),
                                paintTrayIcon(line.empty() ? nullptr : &line.front(), sides[row]));
                }
            }
        }
        const QString suffix = appearance == Appearance::dark ? "dark" : "light";
        const QString trayPath = QStringLiteral(VEXLOR_SCREENSHOTS "/tray-icons-") + suffix + ".png";
        ASSERT_TRUE(sheet.save(trayPath));

        HubFixture hub;
        AppState state(hub.services());
        MainWindowController controller(hub.settings);
        controller.configure(&state);
        controller.showWindow(std::nullopt);
        controller.window()->setPalette(palette);
        QApplication::processEvents();
        const QImage window = controller.window()->grab().toImage();
        const QString windowPath = QStringLiteral(VEXLOR_SCREENSHOTS "/main-window-empty-") + suffix + ".png";
        ASSERT_TRUE(window.save(windowPath));
        EXPECT_EQ(window.size(), QSize(1120, 780));
        // The tab bar's place on top, the window colour below.
        const QColor below = window.pixelColor(500, 400);
        EXPECT_NEAR(below.redF(), Theme::color(Theme::Role::window, appearance).redF(), 0.01);
        EXPECT_NE(window.pixelColor(500, 10), below);
    }
}

// ---- The real executable under Xvfb -----------------------------------------------------------------

namespace {

// Top-level windows named "Vexlor" that are mapped, on a display.
int viewableVexlorWindows(xcb_connection_t* c, std::vector<xcb_window_t>* found = nullptr) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    if (!tree) return 0;
    int count = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_property_reply_t* name =
            xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr);
        const bool named = name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                               xcb_get_property_value_length(name)) == "Vexlor";
        std::free(name);
        if (!named) continue;
        xcb_get_window_attributes_reply_t* attrs =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE) {
            ++count;
            if (found) found->push_back(children[i]);
        }
        std::free(attrs);
    }
    std::free(tree);
    return count;
}

// Asks a window to close, as a window manager's close button does.
void requestClose(xcb_connection_t* c, xcb_window_t window) {
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// The real executable on an X server and a session bus of its own, with throw-away settings and
// data folders.
struct AppUnderTest {
    VirtualDisplay x;
    PrivateBus bus;
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess app;
    xcb_connection_t* c = nullptr;

    AppUnderTest() {
        for (const char* sub : {"config/Vexlor", "data", "cache", "run"}) QDir(home.path()).mkpath(sub);
        ::chmod((home.path() + "/run").toLocal8Bit().constData(), 0700);
        useX11(env, x.display);
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.address()));
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_CACHE_HOME", home.path() + "/cache");
        env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~AppUnderTest() {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
        if (c) xcb_disconnect(c);
    }
    bool ready() const { return !x.display.isEmpty() && !bus.address().empty(); }
    // A later launch: past the first run, the window left closed at launch.
    void settleSettings() {
        QFile ini(home.path() + "/config/Vexlor/Vexlor.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nv4init=true\nopenWindowAtLaunch=false\n");
    }
    bool start() {
        app.start(VEXLOR_BINARY, {});
        if (!app.waitForStarted(10000)) return false;
        c = xcb_connect(x.display.toLocal8Bit().constData(), nullptr);
        return !xcb_connection_has_error(c);
    }
    int windows(std::vector<xcb_window_t>* found = nullptr) { return viewableVexlorWindows(c, found); }
    bool quitOverTheBus(const QString& connection) {
        QDBusConnection test = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), connection);
        const bool served = pumpMainThreadUntil(
            [&] { return test.interface()->isServiceRegistered(SingleInstance::kServiceName).value(); }, 20s);
        if (served) {
            test.call(QDBusMessage::createMethodCall(SingleInstance::kServiceName, SingleInstance::kObjectPath,
                                                     SingleInstance::kInterface, "Quit"));
        }
        QDBusConnection::disconnectFromBus(connection);
        return served && app.waitForFinished(20000) && app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0;
    }
};

// The sizes of the pictures in a window's _NET_WM_ICON, which title bars and taskbars show.
std::vector<int> windowIconSizes(xcb_connection_t* c, xcb_window_t window) {
    const char* name = "_NET_WM_ICON";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    std::vector<int> sizes;
    if (!atom) return sizes;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1 << 20), nullptr);
    std::free(atom);
    if (!reply) return sizes;
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    const size_t count = static_cast<size_t>(xcb_get_property_value_length(reply)) / 4;
    for (size_t i = 0; i + 2 <= count;) {
        sizes.push_back(static_cast<int>(values[i]));
        i += 2 + static_cast<size_t>(values[i]) * values[i + 1];
    }
    std::free(reply);
    return sizes;
}

}  // namespace

TEST(EndToEnd, TheApplicationStartsShowsItsWindowOnASecondLaunchAndQuitsOverTheBus) {
    AppUnderTest t;
    if (t.x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(t.ready());
    FakeTrayHost tray(t.bus.address());
    ASSERT_TRUE(tray.ok());
    ASSERT_TRUE(t.start());

    // A first run opens the window at launch, with the logo as its icon; the item goes to the tray.
    EXPECT_TRUE(pumpMainThreadUntil([&] { return t.windows() == 1; }, 20s));
    std::vector<xcb_window_t> windows;
    t.windows(&windows);
    ASSERT_FALSE(windows.empty());
    const std::vector<int> iconSizes = windowIconSizes(t.c, windows.front());
    for (const int side : {16, 32, 48}) EXPECT_NE(std::find(iconSizes.begin(), iconSizes.end(), side), iconSizes.end()) << side;
    EXPECT_TRUE(pumpMainThreadUntil([&] { return tray.registrationCount() == 1; }, 10s));

    // With a tray, closing only hides it.
    requestClose(t.c, windows.front());
    EXPECT_TRUE(pumpMainThreadUntil([&] { return t.windows() == 0; }, 10s));
    EXPECT_EQ(t.app.state(), QProcess::Running);

    // A second launch leaves at once and the first shows its window again.
    QDBusConnection test = connect(t.bus.address(), "e2e");
    ASSERT_TRUE(pumpMainThreadUntil([&] { return test.interface()->isServiceRegistered(SingleInstance::kServiceName).value(); }, 20s));
    QProcess second;
    second.setProcessEnvironment(t.env);
    second.start(VEXLOR_BINARY, {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(pumpMainThreadUntil([&] { return t.windows() == 1; }, 10s));
    QDBusConnection::disconnectFromBus("e2e");

    // One that shares the runtime folder but not the bus (another session) cannot reach it: it
    // runs beside it, answering on its own bus, and quits by it; the first stays as it is.
    PrivateBus otherSession;
    ASSERT_FALSE(otherSession.address().empty());
    QProcessEnvironment elsewhere = t.env;
    elsewhere.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(otherSession.address()));
    QProcess third;
    third.setProcessEnvironment(elsewhere);
    third.start(VEXLOR_BINARY, {});
    ASSERT_TRUE(third.waitForStarted(10000));
    QDBusConnection there = connect(otherSession.address(), "e2e-beside");
    EXPECT_TRUE(pumpMainThreadUntil(
        [&] { return there.interface()->isServiceRegistered(SingleInstance::kServiceName).value(); }, 20s));
    there.call(QDBusMessage::createMethodCall(SingleInstance::kServiceName, SingleInstance::kObjectPath,
                                              SingleInstance::kInterface, "Quit"));
    QDBusConnection::disconnectFromBus("e2e-beside");
    ASSERT_TRUE(third.waitForFinished(20000));
    EXPECT_EQ(third.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(t.app.state(), QProcess::Running);

    // Quit through the same channel.
    EXPECT_TRUE(t.quitOverTheBus("e2e-quit"));
}

TEST(EndToEnd, ATrayThatStartsAfterTheApplicationGetsTheItemAndAgainAfterARestart) {
    AppUnderTest t;
    if (t.x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(t.ready());
    t.settleSettings();
    ASSERT_TRUE(t.start());
    // The panel starts a moment after the application, as at login.
    pumpMainThreadFor(1s);
    QElapsedTimer sinceTray;
    sinceTray.start();
    FakeTrayHost tray(t.bus.address());
    ASSERT_TRUE(tray.ok());
    EXPECT_TRUE(pumpMainThreadUntil([&] { return tray.registrationCount() == 1; }, 10s));
    // A tray came within the grace: the window stays closed past it.
    pumpMainThreadFor(std::chrono::milliseconds(std::max<qint64>(0, 6000 - sinceTray.elapsed())));
    EXPECT_EQ(t.windows(), 0);
    // The panel restarts: the item registers again.
    tray.stop();
    tray.start();
    EXPECT_TRUE(pumpMainThreadUntil([&] { return tray.registrationCount() == 2; }, 10s));
    EXPECT_TRUE(t.quitOverTheBus("e2e-late"));
}

TEST(EndToEnd, WithoutATrayTheWindowOpensAndClosingItQuits) {
    AppUnderTest t;
    if (t.x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(t.ready());
    t.settleSettings();
    ASSERT_TRUE(t.start());
    // Left closed by its settings, the window opens once no tray has come.
    EXPECT_TRUE(pumpMainThreadUntil([&] { return t.windows() == 1; }, 20s));
    std::vector<xcb_window_t> windows;
    t.windows(&windows);
    ASSERT_FALSE(windows.empty());
    requestClose(t.c, windows.front());
    ASSERT_TRUE(t.app.waitForFinished(20000));
    EXPECT_EQ(t.app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(t.app.exitCode(), 0);
}

namespace {

// Every entry under a folder with its kind, identity, size and last change: two are equal only
// when nothing was made, replaced, written or removed there in between. `except` names entries
// left out.
std::map<std::string, std::string> folderState(const std::string& root, const std::set<std::string>& except = {}) {
    std::map<std::string, std::string> state;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        if (except.count(it->path().filename().string())) continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        state[path.substr(root.size())] = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
                                          std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                          std::to_string(st.st_mtim.tv_nsec);
    }
    return state;
}

// Whether an application sampling into `data` has taken its first minute: saved in the history
// and learnt by the baseline.
bool firstSampleStored(const std::string& data) {
    std::error_code error;
    return std::filesystem::exists(data + "/Vexlor/olvane-baseline.json", error) &&
           std::filesystem::file_size(data + "/Vexlor/system-history.jsonl", error) > 0 && !error;
}

// Whether a launch's log lines go to its standard error (no journal on this machine).
bool logsOnStandardError() { return ::access("/run/systemd/journal/socket", F_OK) != 0; }

// The environment of an offscreen application whose home is `home`, with its settings, data,
// cache and runtime folders made there, on `bus`.
QProcessEnvironment offscreenLogin(const QString& home, const std::string& bus) {
    for (const char* sub : {"config", "data", "cache", "run"}) QDir(home).mkpath(sub);
    ::chmod((home + "/run").toLocal8Bit().constData(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus));
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    return env;
}

// The environment of a login of the same user with a runtime folder of its own (`runtime` in the
// home): the same home, settings and data, on `bus`.
QProcessEnvironment anotherLogin(QProcessEnvironment env, const QString& home, const std::string& bus,
                                 const QString& runtime = "run2") {
    QDir(home).mkpath(runtime);
    ::chmod((home + "/" + runtime).toLocal8Bit().constData(), 0700);
    env.insert("XDG_RUNTIME_DIR", home + "/" + runtime);
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus));
    return env;
}

// Whether process `pid` holds an flock on the file at `path`, as /proc/locks lists it (looking
// takes no lock of its own, which the application could find taken).
bool holdsLock(qint64 pid, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("FLOCK") != std::string::npos && line.find(" " + std::to_string(pid) + " ") != std::string::npos &&
            line.find(inode) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The DataFolder the application on `connection`'s bus answers; nothing without an answer.
std::optional<QString> dataFolderOnBus(QDBusConnection& connection) {
    const QDBusMessage reply = connection.call(QDBusMessage::createMethodCall(
        SingleInstance::kServiceName, SingleInstance::kObjectPath, SingleInstance::kInterface, "DataFolder"));
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    return reply.arguments().value(0).toString();
}

// When the reading in the shared metrics file of the runtime folder `runtime` was taken; nothing
// without one.
std::optional<Date> sharedReadingTime(const QString& runtime) {
    const std::string file = runtime.toStdString() + "/" + AppConstants::kAppGroupID + "/metrics.json";
    if (!std::filesystem::exists(file)) return std::nullopt;
    LogCapture quiet;  // a file caught in its replacement is no news
    const auto reading = DataSharingManager::readMetrics(file);
    if (!reading) return std::nullopt;
    return reading->timestamp;
}

// Whether the application that writes the shared file of `runtime` takes in a reading taken
// after `after`, waiting up to 40 s (it writes every 15 s).
bool readsAfter(const QString& runtime, Date after) {
    return pumpMainThreadUntil([&] {
        const auto at = sharedReadingTime(runtime);
        return at && *at > after;
    }, 40s);
}

// The value of `key` in a settings file, as its line says it; empty without one.
std::string iniLine(const QString& file, const std::string& key) {
    std::ifstream in(file.toStdString());
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) == 0) return line;
    }
    return {};
}

// Today's byte counts as the settings file holds them.
std::string dailyCounts(const QString& home) {
    const QString ini = home + "/config/Vexlor/Vexlor.ini";
    return iniLine(ini, "dailyNetworkCounter") + "\n" + iniLine(ini, "dailyDiskCounter");
}

// The tooltip of the tray item the host registered, as a tray reads it (the title of the item's
// ToolTip); nothing while it cannot be read.
std::optional<QString> trayToolTipOn(QDBusConnection& bus, const FakeTrayHost& tray) {
    const auto items = tray.registrations();
    if (items.empty()) return std::nullopt;
    const std::string& item = items.back();
    const auto slash = item.find('/');
    const QString service = QString::fromStdString(item.substr(0, slash));
    const QString path = slash == std::string::npos ? QStringLiteral("/StatusNotifierItem")
                                                     : QString::fromStdString(item.substr(slash));
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
    call << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("ToolTip");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    const QDBusArgument tip = reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    QString icon, title, text;
    tip.beginStructure();
    tip >> icon;
    tip.beginArray();
    while (!tip.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        tip.beginStructure();
        tip >> width >> height >> pixels;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    return title;
}

}  // namespace

TEST(EndToEnd, ALaunchWhoseDataFolderIsHeldInAnotherSessionRunsBesideItLiveAndWritesNothingThere) {
    // Two logins of one user, each with its runtime folder, once both ran: two samples a minute
    // in one history, and both rewrote the baseline and the settings. Then the second left
    // without a window, and its session had no Vexlor at all.
    VirtualDisplay x;
    if (x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not start";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    PrivateBus otherSession;
    ASSERT_FALSE(otherSession.address().empty());
    QTemporaryDir home;
    QProcessEnvironment env = offscreenLogin(home.path(), bus.address());
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(VEXLOR_BINARY, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    const std::string data = home.path().toStdString() + "/data";
    QDBusConnection test = connect(bus.address(), "data-folder");
    ASSERT_TRUE(pumpMainThreadUntil(
        [&] { return test.interface()->isServiceRegistered(SingleInstance::kServiceName).value(); }, 20s));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return firstSampleStored(data); }, 30s));

    // Held still, the first writes nothing more: whatever changes is the later launch's.
    ::kill(static_cast<pid_t>(first.processId()), SIGSTOP);
    const auto dataBefore = folderState(data);
    const std::string countsBefore = dailyCounts(home.path());
    ASSERT_NE(countsBefore, "\n");
    FakeTrayHost tray(otherSession.address());
    ASSERT_TRUE(tray.ok());
    QProcessEnvironment beside = anotherLogin(env, home.path(), otherSession.address());
    useX11(beside, x.display);
    QProcess later;
    later.setProcessEnvironment(beside);
    later.start(VEXLOR_BINARY, {});
    ASSERT_TRUE(later.waitForStarted(10000));
    QDBusConnection there = connect(otherSession.address(), "beside-it");
    const bool answers = pumpMainThreadUntil(
        [&] { return dataFolderOnBus(there) == QString::fromStdString(data + "/Vexlor"); }, 20s);
    // Its tray item says so, and its readings go on (its shared file lies in its own runtime
    // folder, and is its to write).
    std::optional<QString> tip;
    const bool says = pumpMainThreadUntil([&] {
        tip = trayToolTipOn(there, tray);
        return tip && tip->contains("\nHistory kept by another Vexlor\n");
    }, 20s);
    const auto firstRead = sharedReadingTime(home.path() + "/run2");
    const bool live = firstRead && readsAfter(home.path() + "/run2", *firstRead);
    EXPECT_EQ(folderState(data), dataBefore);
    // Quit, it writes nothing there either, nor today's byte counts.
    there.call(QDBusMessage::createMethodCall(SingleInstance::kServiceName, SingleInstance::kObjectPath,
                                              SingleInstance::kInterface, "Quit"));
    const bool ended = later.waitForFinished(20000);
    if (!ended) {
        later.kill();
        later.waitForFinished(5000);
    }
    EXPECT_EQ(folderState(data), dataBefore);
    EXPECT_EQ(dailyCounts(home.path()), countsBefore);
    ::kill(static_cast<pid_t>(first.processId()), SIGCONT);
    QDBusConnection::disconnectFromBus("beside-it");
    const QString err = QString::fromUtf8(later.readAllStandardError());
    EXPECT_TRUE(answers) << "it does not answer on its own bus:\n" << err.toStdString();
    EXPECT_TRUE(says) << (tip ? tip->toStdString() : "no tooltip");
    EXPECT_TRUE(live) << "its readings stopped";
    ASSERT_TRUE(ended) << "it did not quit";
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0);
    if (logsOnStandardError()) {
        EXPECT_TRUE(err.contains("Another Vexlor uses the data folder " + home.path() +
                                 "/data/Vexlor, but no Vexlor answers on this session bus"))
            << err.toStdString();
        EXPECT_TRUE(err.contains("this Vexlor runs beside it with live readings and writes nothing there"))
            << err.toStdString();
    }

    // The first runs on, and quits as ever.
    test.call(QDBusMessage::createMethodCall(SingleInstance::kServiceName, SingleInstance::kObjectPath,
                                             SingleInstance::kInterface, "Quit"));
    QDBusConnection::disconnectFromBus("data-folder");
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);
}

namespace {

// A running Vexlor of a login (`env`) with its log on a pipe of the test's, and the tray of its
// session answering on `bus`.
struct Login {
    Login(const QProcessEnvironment& env, const std::string& bus) : tray(bus), connection(QStringLiteral("login-%1").arg(++count)) {
        app.setProcessEnvironment(env);
        there = QDBusConnection::connectToBus(QString::fromStdString(bus), connection);
    }
    ~Login() {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
        QDBusConnection::disconnectFromBus(connection);
    }
    bool start() {
        app.start(VEXLOR_BINARY, {});
        return app.waitForStarted(10000);
    }
    // What its tray item's tooltip says about the history: nothing while it cannot be read.
    std::optional<bool> saysAnotherKeepsTheHistory() {
        const auto tip = trayToolTipOn(there, tray);
        if (!tip) return std::nullopt;
        return tip->contains("\nHistory kept by another Vexlor\n");
    }
    QString log() {
        logged += QString::fromUtf8(app.readAllStandardError());
        return logged;
    }

    static inline int count = 0;
    FakeTrayHost tray;
    QString connection;
    QDBusConnection there{QString()};
    QProcess app;
    QString logged;
};

}  // namespace

TEST(EndToEnd, WhenTheFoldersHolderQuitsTheVexlorBesideItKeepsTheFolderFromItsNextReading) {
    // The user logged out of the first session and worked on in the second: nobody kept the
    // history (0 of 5 minutes stored, no lock held), and the Vexlor left said another did.
    VirtualDisplay x;
    if (x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not start";
    PrivateBus firstSession;
    PrivateBus secondSession;
    ASSERT_FALSE(firstSession.address().empty());
    ASSERT_FALSE(secondSession.address().empty());
    QTemporaryDir home;
    QProcessEnvironment first = offscreenLogin(home.path(), firstSession.address());
    useX11(first, x.display);
    QProcessEnvironment second = anotherLogin(first, home.path(), secondSession.address());
    const std::string data = home.path().toStdString() + "/data";
    const std::string folder = data + "/Vexlor";
    const std::string lock = folder + "/app.lock";
    const std::string history = folder + "/" + HistoricalMetricHistoryStore::fileName;

    // The first session's holder, here the test: a history whose newest minute is two minutes
    // old, and the folder's lock.
    ASSERT_EQ(createDirectories(folder), 0);
    HistoricalMetricSample stored;
    stored.timestamp = Date::fromSystemClock(std::chrono::system_clock::now()).addingSeconds(-120);
    stored.cpuUsage = 0.5;
    const std::string storedLine = *encodeHistoryLine(stored);
    std::ofstream(history, std::ios::binary) << storedLine;
    auto holder = std::make_unique<FileLock>(lock, FileLock::Wait::no);
    ASSERT_TRUE(holder->held());
    const auto before = folderState(data);

    // The second session's Vexlor runs beside it, at once, writing nothing there.
    Login b(second, secondSession.address());
    ASSERT_TRUE(b.tray.ok());
    ASSERT_TRUE(b.start());
    EXPECT_TRUE(pumpMainThreadUntil([&] { return dataFolderOnBus(b.there) == QString::fromStdString(folder); }, 20s));
    EXPECT_TRUE(pumpMainThreadUntil([&] { return b.saysAnotherKeepsTheHistory() == std::optional<bool>(true); }, 20s));
    EXPECT_EQ(folderState(data), before);

    // The holder quits: at its next reading it holds the lock, its tooltip no longer says
    // another keeps the history, and it samples the next minute after the stored one.
    holder.reset();
    EXPECT_TRUE(pumpMainThreadUntil([&] { return holdsLock(b.app.processId(), lock); }, 20s));
    EXPECT_TRUE(pumpMainThreadUntil([&] { return b.saysAnotherKeepsTheHistory() == std::optional<bool>(false); }, 20s));
    const auto historyText = [&] {
        std::ifstream in(history, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(pumpMainThreadUntil(
        [&] {
            const std::string text = historyText();
            return text.size() > storedLine.size() && text.compare(0, storedLine.size(), storedLine) == 0;
        },
        30s))
        << historyText();

    // Now a Vexlor of the first session runs beside it; the second one quits (logout): the
    // first session's takes the folder at its next reading, as the other did.
    Login a(first, firstSession.address());
    ASSERT_TRUE(a.start());
    EXPECT_TRUE(pumpMainThreadUntil([&] { return a.saysAnotherKeepsTheHistory() == std::optional<bool>(true); }, 20s));
    EXPECT_FALSE(holdsLock(a.app.processId(), lock));
    ::kill(static_cast<pid_t>(b.app.processId()), SIGTERM);
    ASSERT_TRUE(b.app.waitForFinished(20000));
    EXPECT_EQ(b.app.exitCode(), 0);
    EXPECT_TRUE(pumpMainThreadUntil([&] { return holdsLock(a.app.processId(), lock); }, 20s));
    EXPECT_TRUE(pumpMainThreadUntil([&] { return a.saysAnotherKeepsTheHistory() == std::optional<bool>(false); }, 20s));
    ::kill(static_cast<pid_t>(a.app.processId()), SIGTERM);
    ASSERT_TRUE(a.app.waitForFinished(20000));
    EXPECT_EQ(a.app.exitCode(), 0);
    // Each said so once (read in full once it has ended).
    if (logsOnStandardError()) {
        for (Login* login : {&b, &a}) {
            EXPECT_EQ(login->log().count("The data folder " + QString::fromStdString(folder) +
                                         " is free again: this Vexlor keeps the history, the baseline and the insight "
                                         "log there from now on"),
                      1)
                << login->log().toStdString();
        }
    }
}

TEST(EndToEnd, AVexlorWhoseSessionBusGoesAwayQuitsAsAtLogoutAndLetsGoOfTheDataFolder) {
    // Its tray and window out of reach, it kept the folder, and later launches could only run
    // beside it.
    std::optional<PrivateBus> bus(std::in_place);
    ASSERT_FALSE(bus->address().empty());
    QTemporaryDir home;
    QProcess app;
    app.setProcessEnvironment(offscreenLogin(home.path(), bus->address()));
    app.start(VEXLOR_BINARY, {});
    ASSERT_TRUE(app.waitForStarted(10000));
    const std::string data = home.path().toStdString() + "/data";
    const std::string lock = data + "/Vexlor/app.lock";
    ASSERT_TRUE(pumpMainThreadUntil([&] { return firstSampleStored(data); }, 30s));
    ASSERT_TRUE(holdsLock(app.processId(), lock));
    bus.reset();
    const bool quit = app.waitForFinished(20000);
    if (!quit) app.kill();
    ASSERT_TRUE(quit) << "it runs on without its session";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_FALSE(holdsLock(app.processId(), lock));
    const FileLock next(lock, FileLock::Wait::no);
    EXPECT_TRUE(next.held()) << "a later launch takes the folder";
    if (logsOnStandardError()) {
        const QString err = QString::fromUtf8(app.readAllStandardError());
        EXPECT_TRUE(err.contains("The session bus went away: this Vexlor quits as at the end of its session"))
            << err.toStdString();
    }
}

TEST(EndToEnd, ALaunchWithARuntimeFolderOfItsOwnHandsOverToTheApplicationOfItsDataFolder) {
    AppUnderTest t;
    if (t.x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(t.ready());
    FakeTrayHost tray(t.bus.address());
    ASSERT_TRUE(tray.ok());
    t.settleSettings();
    ASSERT_TRUE(t.start());
    EXPECT_TRUE(pumpMainThreadUntil([&] { return tray.registrationCount() == 1; }, 20s));
    const std::string data = t.home.path().toStdString() + "/data";
    ASSERT_TRUE(pumpMainThreadUntil([&] { return firstSampleStored(data); }, 30s));
    EXPECT_EQ(t.windows(), 0);

    // The first's insight log may change at any reading; its history and baseline not for a
    // minute.
    const auto before = folderState(data, {"insights.json"});
    QProcess later;
    later.setProcessEnvironment(anotherLogin(t.env, t.home.path(), t.bus.address()));
    later.start(VEXLOR_BINARY, {});
    const bool ended = later.waitForFinished(20000);
    if (!ended) {
        later.kill();
        later.waitForFinished(5000);
    }
    EXPECT_EQ(folderState(data, {"insights.json"}), before);
    ASSERT_TRUE(ended) << "the later launch kept running";
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_TRUE(pumpMainThreadUntil([&] { return t.windows() == 1; }, 10s));
    EXPECT_TRUE(t.quitOverTheBus("data-folder-quit"));
}

TEST(EndToEnd, WhateverBecomesOfTheDataFolderOnlyOneApplicationWritesThere) {
    // A user deleted the data folder while Vexlor ran, and a later launch with a runtime folder of
    // its own took a fresh lock in the folder it made: both sampled into it, two samples a minute.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    PrivateBus otherSession;
    ASSERT_FALSE(otherSession.address().empty());
    QTemporaryDir home;
    const QProcessEnvironment env = offscreenLogin(home.path(), bus.address());
    const std::string data = home.path().toStdString() + "/data";
    const std::string folder = data + "/Vexlor";
    const std::string lock = folder + "/app.lock";
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(VEXLOR_BINARY, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    QDBusConnection test = connect(bus.address(), "one-writer");
    ASSERT_TRUE(pumpMainThreadUntil([&] { return dataFolderOnBus(test).has_value(); }, 20s));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return firstSampleStored(data); }, 30s));

    // On its bus a later launch hands over, and the first holds the lock in the folder it makes
    // again.
    std::filesystem::remove_all(folder);
    QProcess later;
    later.setProcessEnvironment(anotherLogin(env, home.path(), bus.address()));
    later.start(VEXLOR_BINARY, {});
    const bool handedOver = later.waitForFinished(20000);
    if (!handedOver) later.kill();
    ASSERT_TRUE(handedOver) << "the later launch ran beside the first";
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_TRUE(pumpMainThreadUntil([&] { return holdsLock(first.processId(), lock); }, 20s));

    // On another bus it cannot: the first, held still meanwhile, finds the lock taken at its next
    // reading and gives the folder up, but not its readings (it once showed the last one for
    // good): a reading taken after it went on was checked, and reaches its shared file.
    ::kill(static_cast<pid_t>(first.processId()), SIGSTOP);
    std::filesystem::remove_all(folder);
    QProcess elsewhere;
    elsewhere.setProcessEnvironment(anotherLogin(env, home.path(), otherSession.address(), "run3"));
    elsewhere.start(VEXLOR_BINARY, {});
    ASSERT_TRUE(elsewhere.waitForStarted(10000));
    const bool taken = pumpMainThreadUntil([&] { return holdsLock(elsewhere.processId(), lock); }, 20s);
    const Date resumed = Date::fromSystemClock(std::chrono::system_clock::now());
    ::kill(static_cast<pid_t>(first.processId()), SIGCONT);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(readsAfter(home.path() + "/run", resumed));
    EXPECT_EQ(dataFolderOnBus(test), QString::fromStdString(folder));

    // From then on it writes nothing there, nor today's byte counts, while its readings go on,
    // not even as it quits.
    ::kill(static_cast<pid_t>(elsewhere.processId()), SIGSTOP);
    const auto before = folderState(data);
    const std::string counts = dailyCounts(home.path());
    const auto lastRead = sharedReadingTime(home.path() + "/run");
    EXPECT_TRUE(lastRead && readsAfter(home.path() + "/run", *lastRead));
    EXPECT_EQ(folderState(data), before);
    test.call(QDBusMessage::createMethodCall(SingleInstance::kServiceName, SingleInstance::kObjectPath,
                                             SingleInstance::kInterface, "Quit"));
    const bool quit = first.waitForFinished(20000);
    EXPECT_EQ(folderState(data), before);
    EXPECT_EQ(dailyCounts(home.path()), counts);
    ::kill(static_cast<pid_t>(elsewhere.processId()), SIGCONT);
    ASSERT_TRUE(quit);
    EXPECT_EQ(first.exitCode(), 0);
    if (logsOnStandardError()) {
        const QString err = QString::fromUtf8(first.readAllStandardError());
        EXPECT_TRUE(err.contains(QString::fromStdString("The data folder's lock file " + lock +
                                                        " had gone: this Vexlor made it again and holds it")))
            << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromStdString(
            "Another Vexlor now holds the data folder " + folder +
            " (its lock file was deleted or replaced while this one ran): this Vexlor goes on with live readings and "
            "writes nothing more there")))
            << err.toStdString();
    }
    ::kill(static_cast<pid_t>(elsewhere.processId()), SIGTERM);
    EXPECT_TRUE(elsewhere.waitForFinished(20000));
    QDBusConnection::disconnectFromBus("one-writer");
}

TEST(EndToEnd, TheApplicationHoldingTheDataFolderRemovesWhatInterruptedWritesLeftThere) {
    // The history, the baseline and the insight log are each replaced through a temporary file:
    // a process ended part way left it there for good, and no later start removed it.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    QTemporaryDir home;
    QProcess app;
    app.setProcessEnvironment(offscreenLogin(home.path(), bus.address()));
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const std::string data = home.path().toStdString() + "/data";
    const std::string folder = data + "/Vexlor";
    ASSERT_EQ(createDirectories(folder), 0);
    for (const char* name : {".system-history.jsonl.stale0000000.tmp", ".olvane-baseline.json.stale0000000.tmp",
                             ".insights.json.stale0000000.tmp"}) {
        std::ofstream(folder + "/" + name) << "[{";
    }
    app.start(VEXLOR_BINARY, {});
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return firstSampleStored(data); }, 30s));
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().extension() == ".tmp") left.insert(e.path().filename());
    }
    EXPECT_EQ(left, std::set<std::string>{});
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitCode(), 0);
}

TEST(EndToEnd, AnAppendPastTheFileSizeLimitIsLoggedWithItsCauseAndTheApplicationStaysUp) {
    // At the limit the write of the rest of a line raises SIGXFSZ, which ends a process that does
    // not ignore it; and the log once said "Input/output error" for "File too large".
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    QTemporaryDir home;
    QProcess app;
    app.setProcessEnvironment(offscreenLogin(home.path(), bus.address()));
    const auto [program, arguments] = underFileSizeLimit(512, VEXLOR_BINARY, {});
    QStringList list;
    for (const auto& a : arguments) list << QString::fromStdString(a);
    app.start(QString::fromStdString(program), list);
    ASSERT_TRUE(app.waitForStarted(10000));
    const std::string data = home.path().toStdString() + "/data";
    const QString line = "system history could not be appended: File too large";
    QString err;
    // The first minute's line is longer than the limit; the baseline's first sample is not.
    ASSERT_TRUE(pumpMainThreadUntil(
        [&] {
            err += QString::fromUtf8(app.readAllStandardError());
            return logsOnStandardError() ? err.contains(line)
                                         : std::filesystem::exists(data + "/Vexlor/olvane-baseline.json");
        },
        30s))
        << err.toStdString();
    // It stays up and quits as ever.
    QDBusConnection test = connect(bus.address(), "size-limit");
    EXPECT_TRUE(dataFolderOnBus(test).has_value());
    QDBusConnection::disconnectFromBus("size-limit");
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_FALSE(err.contains("Input/output error")) << err.toStdString();
}

// ---- The tray's presence ----------------------------------------------------------------------------

TEST(TrayHost, FollowsTheWatcherAndItsHostOnTheSessionBus) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    {
        TrayHostWatcher watcher(connect(bus.address(), "tray-watch"));
        std::vector<bool> changes;
        QObject::connect(&watcher, &TrayHostWatcher::presenceChanged, [&](bool present) { changes.push_back(present); });
        // With no watcher on the bus, no tray for a while.
        pumpMainThreadFor(200ms);
        EXPECT_FALSE(watcher.isPresent());

        // A watcher that has no host yet is no tray.
        FakeTrayHost tray(bus.address(), false);
        ASSERT_TRUE(tray.ok());
        pumpMainThreadFor(300ms);
        EXPECT_FALSE(watcher.isPresent());
        tray.setHostRegistered(true);
        EXPECT_TRUE(pumpMainThreadUntil([&] { return watcher.isPresent(); }, 5s));
        tray.setHostRegistered(false);
        EXPECT_TRUE(pumpMainThreadUntil([&] { return !watcher.isPresent(); }, 5s));
        tray.setHostRegistered(true);
        EXPECT_TRUE(pumpMainThreadUntil([&] { return watcher.isPresent(); }, 5s));
        // The panel quits and comes back.
        tray.stop();
        EXPECT_TRUE(pumpMainThreadUntil([&] { return !watcher.isPresent(); }, 5s));
        tray.start();
        EXPECT_TRUE(pumpMainThreadUntil([&] { return watcher.isPresent(); }, 5s));
        EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false, true}));
        EXPECT_TRUE(watcher.hasStatusNotifierHost());
    }
    QDBusConnection::disconnectFromBus("tray-watch");
}

// ---- What X11 says of the window and the tray ---------------------------------------------------------

namespace {

xcb_atom_t atomOn(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// Whether a request of `type` about `window`, sent to the root window as requests to the window
// manager are, reaches the stand-in manager listening there on `c`.
bool receivesRequest(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type) {
    return pumpMainThreadUntil(
        [&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
                const bool match = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && m->window == window &&
                                   m->type == type;
                std::free(event);
                if (match) return true;
            }
            return false;
        },
        10s);
}

}  // namespace

TEST(X11, CoveredOrHiddenWindowsCountAsHiddenAndXEmbedTraysAreSeen) {
    if (QGuiApplication::platformName() != "xcb") {
        VirtualDisplay x;
        if (x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not start";
        runAgainOnX11(x.display, "X11.CoveredOrHiddenWindowsCountAsHiddenAndXEmbedTraysAreSeen");
        return;
    }
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    {
        HubFixture hub;
        AppState state(hub.services());
        MainWindowController controller(hub.settings);
        controller.configure(&state);
        controller.showWindow(std::nullopt);
        ASSERT_TRUE(pumpMainThreadUntil([&] { return state.selection().isMainWindowVisible(); }, 10s));
        const auto id = static_cast<xcb_window_t>(controller.window()->winId());

        // Another window over the whole screen: the server reports ours fully obscured.
        const xcb_window_t cover = xcb_generate_id(other);
        const uint32_t overrideRedirect = 1;
        xcb_create_window(other, XCB_COPY_FROM_PARENT, cover, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        xcb_map_window(other, cover);
        xcb_flush(other);
        EXPECT_TRUE(pumpMainThreadUntil([&] { return !state.selection().isMainWindowVisible(); }, 10s));
        EXPECT_TRUE(controller.window()->isFullyCovered());
        xcb_unmap_window(other, cover);
        xcb_flush(other);
        EXPECT_TRUE(pumpMainThreadUntil([&] { return state.selection().isMainWindowVisible(); }, 10s));

        // The window manager marks it hidden, then shown again.
        const xcb_atom_t netWmState = atomOn(other, "_NET_WM_STATE");
        const xcb_atom_t hidden = atomOn(other, "_NET_WM_STATE_HIDDEN");
        xcb_change_property(other, XCB_PROP_MODE_REPLACE, id, netWmState, XCB_ATOM_ATOM, 32, 1, &hidden);
        xcb_flush(other);
        EXPECT_TRUE(pumpMainThreadUntil([&] { return !state.selection().isMainWindowVisible(); }, 10s));
        EXPECT_TRUE(controller.window()->isHiddenByWindowManager());
        xcb_change_property(other, XCB_PROP_MODE_REPLACE, id, netWmState, XCB_ATOM_ATOM, 32, 0, nullptr);
        xcb_flush(other);
        EXPECT_TRUE(pumpMainThreadUntil([&] { return state.selection().isMainWindowVisible(); }, 10s));
        xcb_destroy_window(other, cover);
    }
    {
        // An XEmbed tray takes the screen's selection and announces it; later it goes.
        TrayHostWatcher watcher{QDBusConnection(QString())};
        EXPECT_FALSE(watcher.isPresent());
        const xcb_window_t trayWindow = xcb_generate_id(other);
        xcb_create_window(other, XCB_COPY_FROM_PARENT, trayWindow, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_atom_t selection = atomOn(other, "_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(other, trayWindow, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen->root;
        manager.type = atomOn(other, "MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = trayWindow;
        xcb_send_event(other, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
        xcb_flush(other);
        EXPECT_TRUE(pumpMainThreadUntil([&] { return watcher.isPresent(); }, 10s));
        EXPECT_FALSE(watcher.hasStatusNotifierHost());
        xcb_destroy_window(other, trayWindow);
        xcb_flush(other);
        EXPECT_TRUE(pumpMainThreadUntil([&] { return !watcher.isPresent(); }, 10s));
        // A tray already there at start is found without its announcement.
        const xcb_window_t second = xcb_generate_id(other);
        xcb_create_window(other, XCB_COPY_FROM_PARENT, second, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_set_selection_owner(other, second, selection, XCB_CURRENT_TIME);
        xcb_flush(other);
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));  // a round trip: the server has it
        TrayHostWatcher later{QDBusConnection(QString())};
        EXPECT_TRUE(later.isPresent());
    }
    xcb_disconnect(other);
}

// On a display of two X screens whose second is $DISPLAY's default (":N.1"), the window manager,
// the tray and the windows Qt makes are on the second one: every request goes to its root.
TEST(X11, RequestsGoToTheRootOfTheDisplaysDefaultScreen) {
    if (QGuiApplication::platformName() != "xcb") {
        VirtualDisplay x(2);
        if (x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not start";
        runAgainOnX11(x.display + ".1", "X11.RequestsGoToTheRootOfTheDisplaysDefaultScreen");
        return;
    }
    int screenNumber = -1;
    xcb_connection_t* wm = xcb_connect(nullptr, &screenNumber);
    ASSERT_FALSE(xcb_connection_has_error(wm));
    ASSERT_EQ(screenNumber, 1);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(wm));
    xcb_screen_next(&it);
    const xcb_screen_t* screen = it.data;
    // A stand-in window manager: it hears the requests sent to the root and lists one client
    // window, of this process, and says it closes windows on request.
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(wm, screen->root, XCB_CW_EVENT_MASK, &events);
    const xcb_window_t client = xcb_generate_id(wm);
    xcb_create_window(wm, XCB_COPY_FROM_PARENT, client, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const auto pid = static_cast<uint32_t>(QCoreApplication::applicationPid());
    xcb_change_property(wm, XCB_PROP_MODE_REPLACE, client, atomOn(wm, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    const xcb_atom_t closeWindow = atomOn(wm, "_NET_CLOSE_WINDOW");
    xcb_change_property(wm, XCB_PROP_MODE_REPLACE, screen->root, atomOn(wm, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 1,
                        &closeWindow);
    xcb_change_property(wm, XCB_PROP_MODE_REPLACE, screen->root, atomOn(wm, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                        1, &client);
    // An XEmbed tray of the second screen.
    const xcb_window_t tray = xcb_generate_id(wm);
    xcb_create_window(wm, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_set_selection_owner(wm, tray, atomOn(wm, "_NET_SYSTEM_TRAY_S1"), XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(wm, xcb_get_input_focus(wm), nullptr));  // a round trip: the server has it all

    EXPECT_TRUE(TrayHostWatcher{QDBusConnection(QString())}.isPresent());

    QWidget window;
    setSkipTaskbar(&window, true);  // withdrawn: the window carries the state itself
    EXPECT_TRUE(skipsTaskbar(&window));
    window.show();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10s));
    setSkipTaskbar(&window, false);  // mapped: the window manager is asked
    EXPECT_TRUE(receivesRequest(wm, static_cast<xcb_window_t>(window.winId()), atomOn(wm, "_NET_WM_STATE")));

    RunningApplication app;
    app.pid = static_cast<int32_t>(pid);
    const auto apps = desktopRunningApplications();
    EXPECT_TRUE(apps->hasClosableWindows(app));
    EXPECT_TRUE(apps->closeWindows(app));
    EXPECT_TRUE(receivesRequest(wm, client, closeWindow));
    xcb_disconnect(wm);
}

// ---- The application's icon --------------------------------------------------------------------------

TEST(ApplicationIcon, TheMarkAtDesktopSizesOnTheWindowAndAsIconThemeFiles) {
    const QIcon icon = applicationIcon();
    for (const int side : kApplicationIconSizes) EXPECT_TRUE(icon.availableSizes().contains(QSize(side, side))) << side;
    {
        HubFixture hub;
        AppState state(hub.services());
        MainWindowController controller(hub.settings);
        controller.configure(&state);
        controller.showWindow(std::nullopt);
        EXPECT_EQ(controller.window()->windowIcon().availableSizes(), icon.availableSizes());
    }

    QTemporaryDir dir;
    const std::string theme = dir.path().toStdString() + "/icons/hicolor";
    ASSERT_EQ(writeApplicationIconFiles(theme), 0);
    for (const int side : kApplicationIconSizes) {
        const std::string path = theme + "/" + std::to_string(side) + "x" + std::to_string(side) + "/apps/vexlor.png";
        const QImage png(QString::fromStdString(path));
        EXPECT_EQ(png.size(), QSize(side, side)) << path;
        EXPECT_EQ(modeOf(path), 0644u) << path;
    }
    // The drawing as SVG shows the same mark.
    QSvgRenderer svg(dir.path() + "/icons/hicolor/scalable/apps/vexlor.svg");
    ASSERT_TRUE(svg.isValid());
    QImage rendered(64, 64, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    {
        QPainter p(&rendered);
        svg.render(&p, QRectF(0, 0, 64, 64));
    }
    const QImage painted = VexlorMark::image(64);
    double difference = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QColor a = rendered.pixelColor(x, y), b = painted.pixelColor(x, y);
            difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) +
                          std::abs(a.alpha() - b.alpha());
        }
    }
    EXPECT_LT(difference / (64 * 64 * 4), 4.0);
    // A folder that cannot be made says so.
    EXPECT_NE(writeApplicationIconFiles("/proc/self/no-such-folder/hicolor"), 0);
}

TEST(EndToEnd, SigtermAndSigintQuitThroughTheApplicationsOwnSteps) {
    // Told to end (a logout, systemd, Ctrl+C in a terminal), the application leaves as from its
    // Quit command, with status 0, instead of dying on the signal with its writes still queued.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        QTemporaryDir home;
        const QProcessEnvironment env = offscreenLogin(home.path(), bus.address());
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(VEXLOR_BINARY, {});
        ASSERT_TRUE(app.waitForStarted(10000));
        // Running once it answers on the bus, with its window open (no tray here).
        QDBusConnection test = connect(bus.address(), "signals");
        ASSERT_TRUE(pumpMainThreadUntil(
            [&] { return test.interface()->isServiceRegistered(SingleInstance::kServiceName).value(); }, 20s));
        ::kill(static_cast<pid_t>(app.processId()), signalNumber);
        ASSERT_TRUE(app.waitForFinished(20000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        QDBusConnection::disconnectFromBus("signals");
    }
}

TEST(EndToEnd, ASettingsFileThatIsAFifoOrHugeIsLeftAloneAndTheApplicationRuns) {
    // Either once held the application before its window, deaf to SIGTERM.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    for (const auto kind : {HostileSettings::fifo, HostileSettings::huge}) {
        SCOPED_TRACE(describe(kind));
        QTemporaryDir home;
        const QProcessEnvironment env = offscreenLogin(home.path(), bus.address());
        const std::string ini = home.path().toStdString() + "/config/Vexlor/Vexlor.ini";
        ASSERT_TRUE(makeHostileSettings(ini, kind));
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(VEXLOR_BINARY, {});
        ASSERT_TRUE(app.waitForStarted(10000));
        QDBusConnection test = connect(bus.address(), "hostile-settings");
        const bool served = pumpMainThreadUntil(
            [&] { return test.interface()->isServiceRegistered(SingleInstance::kServiceName).value(); }, 20s);
        QDBusConnection::disconnectFromBus("hostile-settings");
        EXPECT_TRUE(served);
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        ASSERT_TRUE(app.waitForFinished(20000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        EXPECT_TRUE(isUntouched(ini, kind));
    }
}

#include "DesktopTests.moc"
