#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HistoryFixture.h"
#include "support/ExecutableRunner.h"
#include "support/FolderChanges.h"
#include "support/MainThreadPump.h"
#include "support/ThreadNames.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// The settings' private folders in the runtime folder: one for each store alive, or left by a
// store that could not remove its own.
std::vector<std::string> copyFolders(const QTemporaryDir& runtime) {
    std::vector<std::string> names;
    for (const auto& name : QDir(runtime.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (name.startsWith(".vexlor-settings-")) names.push_back(name.toStdString());
    }
    return names;
}

std::vector<std::pair<std::string, std::string>> inRuntime(const QTemporaryDir& runtime) {
    return {{"XDG_RUNTIME_DIR", runtime.path().toStdString()}};
}

// The names of a folder's hidden temporary files.
std::vector<std::string> temporaryFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = e.path().filename();
        if (name.starts_with(".") && name.ends_with(".tmp")) names.push_back(name);
    }
    return names;
}

// Whether the process has the file open.
bool holdsOpen(pid_t pid, const std::string& path) {
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        if (std::filesystem::read_symlink(e.path(), error) == path) return true;
    }
    return false;
}

std::string wholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(SignalEnd, ARunEndedByASignalLeavesNoCopyOfTheSettingsAndEndsByThatSignal) {
    // MCP clients end their server with a signal, Ctrl+C ends a command: each run left a copy of
    // the settings in the runtime folder until logout. They read the settings in memory now, and
    // make nothing there at all.
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int signal;
    } cases[] = {
        {"MCP server, SIGTERM", {"--mcp"}, SIGTERM},
        {"MCP server, SIGINT", {"--mcp"}, SIGINT},
        {"MCP server, SIGHUP", {"--mcp"}, SIGHUP},
        {"command line, SIGINT", {"--cli", "status", "--watch"}, SIGINT},
        {"command line, SIGTERM", {"--cli", "status", "--watch"}, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir runtime;
        FolderChanges changes({runtime.path().toStdString()});
        ASSERT_TRUE(changes.ok());
        RunningExecutable run(VEXLOR_BINARY, c.arguments, inRuntime(runtime));
        ASSERT_TRUE(run.started());
        // Its settings are open once their worker is there.
        ASSERT_TRUE(pumpMainThreadUntil([&] { return threadsNamed("vexlor-settings", run.pid()) == 1; }));
        run.signal(c.signal);
        const ExecutableResult result = run.waitForEnd();
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(result.status, -1);
        EXPECT_EQ(copyFolders(runtime), std::vector<std::string>{});
        EXPECT_EQ(changes.seen(), std::vector<std::string>{});
    }
}

TEST(SignalEnd, TheCopyOfARunKilledOutrightGoesAtTheNextStartALiveOnesStays) {
    // kill -9 cannot be caught: the next run to start removes what such a run left (the
    // application's copy, or a reader's where memory could not be used), telling it by the lock
    // a live run holds on its folder, here another process's.
    QTemporaryDir runtime;
    const auto leftCopy = [&](const std::string& name) {
        const std::string folder = runtime.path().toStdString() + "/" + name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/copy-0.ini", std::ios::binary) << "[General]\nupdateInterval=5\n";
        std::ofstream(folder + "/copy-0.ini.lock", std::ios::binary) << "1\n";
        return folder;
    };
    // A killed run's lock went with it; its folder stayed.
    const std::string killedCopy = ".vexlor-settings-Killed", liveCopy = ".vexlor-settings-Living";
    leftCopy(killedCopy);
    const std::string liveFolder = leftCopy(liveCopy);
    // Held by flock itself, not by the command it runs (which ends once its input is closed).
    RunningExecutable live("/usr/bin/flock", {"--close", liveFolder, "cat"});
    ASSERT_TRUE(live.started());
    ASSERT_TRUE(pumpMainThreadUntil([&] {
        const int fd = ::open(liveFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    }));

    const ExecutableResult next = runExecutable(VEXLOR_BINARY, {"--cli", "status"}, inRuntime(runtime));
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(copyFolders(runtime), std::vector<std::string>{liveCopy});

    live.signal(SIGKILL);
    EXPECT_EQ(live.waitForEnd().signal, SIGKILL);
    EXPECT_EQ(runExecutable(VEXLOR_BINARY, {"--mcp"}, inRuntime(runtime)).status, 0);
    EXPECT_EQ(copyFolders(runtime), std::vector<std::string>{});
}

TEST(SignalEnd, AWritePastTheFileSizeLimitIsReportedInsteadOfEndingTheRun) {
    // Output to a file that reaches the size limit once ended the run by SIGXFSZ, part written and
    // with no word, at the write that followed a short one.
    QTemporaryDir dir;
    const std::string out = dir.path().toStdString() + "/status.txt";
    const auto [program, arguments] = underFileSizeLimit(64, VEXLOR_BINARY, {"--cli", "status"});
    const ExecutableResult r = runExecutable(program, arguments, {}, 30000, out);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    // The settings, held to the limit too, may say so as well.
    EXPECT_NE(r.err.find("Could not write to standard output: File too large\n"), std::string::npos) << r.err;
}

TEST(SignalEnd, AHistoryCommandEndedWhileItReadsLeavesTheHistoryAsItWasAndNothingBesideIt) {
    // `--cli history` condensed the samples older than 30 days and rewrote the history; ended by
    // Ctrl+C or SIGTERM part way through, it left its new file of tens of megabytes beside the
    // history for good. It only reads the history now, and leaves it as it was however it ends.
    QTemporaryDir fixture;
    bench::HistoryFixtureOptions options;
    options.now = Date::fromSystemClock(std::chrono::system_clock::now());
    options.minuteDays = 35;
    options.hourlyDays = 0;
    options.appsPerMinute = 2;
    const auto made = bench::writeHistoryFixture(fixture.path().toStdString(), options);
    ASSERT_GT(made.lines, 0u);
    const std::string original = wholeFile(made.path);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QTemporaryDir home;
        const std::string folder = home.path().toStdString() + "/data/Vexlor";
        std::filesystem::create_directories(folder);
        const std::string history = folder + "/system-history.jsonl";
        std::filesystem::copy_file(made.path, history);
        RunningExecutable run(VEXLOR_BINARY, {"--cli", "history"},
                              {{"XDG_DATA_HOME", home.path().toStdString() + "/data"},
                               {"XDG_RUNTIME_DIR", home.path().toStdString()}});
        ASSERT_TRUE(run.started());
        // Held still as soon as its read has begun, then told to end.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!holdsOpen(run.pid(), history) && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        run.signal(SIGSTOP);
        ASSERT_TRUE(holdsOpen(run.pid(), history)) << "no read was seen under way";
        run.signal(signal);
        run.signal(SIGCONT);
        const ExecutableResult result = run.waitForEnd();
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.signal, signal);
        EXPECT_EQ(temporaryFiles(folder), std::vector<std::string>{});
        EXPECT_EQ(wholeFile(history), original);
    }
}
