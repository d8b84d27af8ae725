#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <string>
#include <vector>

#include "support/ExecutableRunner.h"
#include "support/MainThreadPump.h"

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

}  // namespace

TEST(SignalEnd, ARunEndedByASignalLeavesNoCopyOfTheSettingsAndEndsByThatSignal) {
    // MCP clients end their server with a signal, Ctrl+C ends a command: each run left a copy of
    // the settings in the runtime folder until logout.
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
        RunningExecutable run(VEXLOR_BINARY, c.arguments, inRuntime(runtime));
        ASSERT_TRUE(run.started());
        // Its settings are open once their copy is there.
        ASSERT_TRUE(pumpMainThreadUntil([&] { return copyFolders(runtime).size() == 1; }));
        run.signal(c.signal);
        const ExecutableResult result = run.waitForEnd();
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(result.status, -1);
        EXPECT_EQ(copyFolders(runtime), std::vector<std::string>{});
    }
}

TEST(SignalEnd, TheCopyOfARunKilledOutrightGoesAtTheNextStartALiveOnesStays) {
    // kill -9 cannot be caught: the next run to start removes what such a run left, telling it by
    // the lock a live run holds on its folder.
    QTemporaryDir runtime;
    QTemporaryDir config;
    std::string killedCopy;
    {
        RunningExecutable killed(VEXLOR_BINARY, {"--mcp"}, inRuntime(runtime), config.path().toStdString());
        ASSERT_TRUE(killed.started());
        ASSERT_TRUE(pumpMainThreadUntil([&] { return copyFolders(runtime).size() == 1; }));
        killedCopy = copyFolders(runtime).front();
        killed.signal(SIGKILL);
        EXPECT_EQ(killed.waitForEnd().signal, SIGKILL);
    }
    EXPECT_EQ(copyFolders(runtime), std::vector<std::string>{killedCopy});

    RunningExecutable live(VEXLOR_BINARY, {"--mcp"}, inRuntime(runtime), config.path().toStdString());
    ASSERT_TRUE(live.started());
    // It may have removed the killed one's already: it starts too.
    std::string liveCopy;
    ASSERT_TRUE(pumpMainThreadUntil([&] {
        for (const auto& name : copyFolders(runtime)) {
            if (name != killedCopy) liveCopy = name;
        }
        return !liveCopy.empty();
    }));

    const ExecutableResult next = runExecutable(VEXLOR_BINARY, {"--cli", "status"}, inRuntime(runtime));
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(copyFolders(runtime), std::vector<std::string>{liveCopy});

    live.signal(SIGTERM);
    EXPECT_EQ(live.waitForEnd().signal, SIGTERM);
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
