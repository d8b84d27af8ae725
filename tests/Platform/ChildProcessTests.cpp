#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fstream>
#include <functional>
#include <thread>

#include "Heltor/Platform/ChildProcess.h"
#include "Heltor/Platform/ProcessSignals.h"
#include "Heltor/Platform/SystemMonitorApp.h"
#include "support/ChildSignals.h"
#include "support/MainThreadPump.h"
#include "support/StandInOpener.h"

using namespace heltor;
using namespace std::chrono_literals;

namespace {
ChildProcessRequest shell(const std::string& script) {
    ChildProcessRequest r;
    r.program = "/bin/sh";
    r.arguments = {"-c", script};
    return r;
}

// Neither running nor left as a zombie.
bool isReaped(pid_t pid) { return !readProcessInfo(SysRoot("/"), pid).has_value(); }
}  // namespace

TEST(ChildProcess, ArgumentsReachTheChildUnchanged) {
    ChildProcessRequest r;
    r.program = "/usr/bin/printf";
    r.arguments = {"[%s]\\n", "a b", "it's \"quoted\"", "$HOME;rm -rf x", ""};
    const auto res = runChildProcess(r);
    ASSERT_TRUE(res.started);
    EXPECT_EQ(res.exitStatus, 0);
    EXPECT_EQ(res.output, "[a b]\n[it's \"quoted\"]\n[$HOME;rm -rf x]\n[]\n");
}

TEST(ChildProcess, ChosenEnvironmentOnly) {
    ChildProcessRequest r;
    r.program = "/usr/bin/env";
    r.environment = std::map<std::string, std::string>{{"LC_ALL", "C"}, {"PATH", "/usr/bin:/bin"}};
    EXPECT_EQ(runChildProcess(r).output, "LC_ALL=C\nPATH=/usr/bin:/bin\n");
}

TEST(ChildProcess, StandardErrorDiscardedOrMerged) {
    auto r = shell("echo out; echo err >&2; exit 3");
    auto res = runChildProcess(r);
    EXPECT_EQ(res.output, "out\n");
    EXPECT_EQ(res.exitStatus, 3);
    r.standardError = ChildProcessRequest::StandardError::mergeIntoOutput;
    res = runChildProcess(r);
    EXPECT_EQ(res.output, "out\nerr\n");
}

TEST(ChildProcess, OutputCapKeepsTheStartAndStillReadsToTheEnd) {
    auto r = shell("head -c 100000 /dev/zero | tr '\\0' 'x'; echo done >&2");
    r.outputCap = 1000;
    const auto res = runChildProcess(r);
    EXPECT_EQ(res.output, std::string(1000, 'x'));
    EXPECT_TRUE(res.outputTruncated);
    EXPECT_EQ(res.exitStatus, 0);  // the child was not blocked on a full pipe
}

TEST(ChildProcess, TimeOutKillsAndReapsTheChild) {
    auto r = shell("echo $$; exec sleep 30");
    r.timeout = 300ms;
    const auto res = runChildProcess(r);
    EXPECT_TRUE(res.timedOut);
    EXPECT_EQ(res.signal, SIGKILL);
    const pid_t pid = std::stoi(res.output);
    // Reaped: neither running nor left as a zombie.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// A child that runs on what it started for the user (xdg-open, on some desktops, waits for the
// application it found) is left running at the time-out: nothing it started is killed, what it
// writes afterwards still goes somewhere (a closed pipe would end it with SIGPIPE), and it is
// reaped when it ends.
TEST(ChildProcess, ATimeOutCanLeaveTheChildRunning) {
    QTemporaryDir tmp;
    const std::string marker = tmp.path().toStdString() + "/went-on";
    const std::string pidFile = tmp.path().toStdString() + "/pid";
    auto r = shell("echo $$ > '" + pidFile + "'; sleep 1; echo more; echo more >&2; touch '" + marker + "'");
    r.standardError = ChildProcessRequest::StandardError::mergeIntoOutput;
    r.timeout = 200ms;
    r.atTimeout = ChildProcessRequest::AtTimeout::leaveRunning;
    const auto res = runChildProcess(r);
    EXPECT_TRUE(res.timedOut);
    EXPECT_FALSE(res.signal.has_value());
    EXPECT_FALSE(res.exitStatus.has_value());
    EXPECT_EQ(res.output, "");  // its streams lead nowhere of ours
    ASSERT_TRUE(heltor::testing::pumpMainThreadUntil([&] { return heltor::testing::standin::pidIn(pidFile).has_value(); }));
    const pid_t pid = *heltor::testing::standin::pidIn(pidFile);
    // It ends by itself, having written past the wait, and is reaped: no zombie is left.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        std::this_thread::sleep_for(50ms);
        gone = ::kill(pid, 0) == -1 && errno == ESRCH;
    }
    EXPECT_TRUE(gone);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(marker)));
}

// An opener (xdg-open) starts an application for the user and exits, or, on some desktops, runs
// it itself until it ends. Its exit, not the end of its output, ends the wait, and it is reaped
// then; still running at the time-out it counts as left running. Either way what it started
// holds no descriptor of the process that opened: that process quits (here a child of the test
// that opens, as Vexlor does, and quits) without waiting for the application, which goes on
// writing to its standard error, unharmed by SIGPIPE.
TEST(ChildProcess, WhatAnOpenerStartedOutlivesTheProcessThatOpened) {
    using heltor::testing::StandInApplication;
    struct Case {
        const char* how;
        bool openerRunsIt;  // else the opener starts the application and exits at once
        std::chrono::milliseconds timeout;
    };
    for (const Case& c : {Case{"the opener starts it and exits", false, 10s},
                          Case{"the opener runs it past the time-out", true, 200ms}}) {
        SCOPED_TRACE(c.how);
        const StandInApplication application;
        QTemporaryDir tmp;
        const std::string opener = tmp.path().toStdString() + "/xdg-open";
        std::ofstream(opener) << "#!/bin/sh\necho $$ > \"$0.pid\"\n'" << application.program() << "' &\nexit 0\n";
        ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(opener), QFile::ReadOwner | QFile::ExeOwner));
        ChildProcessRequest r;
        r.program = c.openerRunsIt ? application.program() : opener;
        r.standardError = ChildProcessRequest::StandardError::mergeIntoOutput;  // gives it no pipe either
        r.timeout = c.timeout;
        r.atTimeout = ChildProcessRequest::AtTimeout::leaveRunning;

        const pid_t opening = ::fork();
        ASSERT_GE(opening, 0);
        if (opening == 0) {
            const ChildProcessResult res = runChildProcess(r);
            // Each check its own bit, for the parent to name.
            if (c.openerRunsIt) ::_exit(res.timedOut && !res.exitStatus ? 0 : 1);
            const auto openerPid = heltor::testing::standin::pidIn(opener + ".pid");
            ::_exit((!res.timedOut && res.exitStatus == 0 ? 0 : 2) | (openerPid && isReaped(*openerPid) ? 0 : 4));
        }
        int status = -1;
        EXPECT_TRUE(heltor::testing::pumpMainThreadUntil([&] { return ::waitpid(opening, &status, WNOHANG) == opening; }));
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not left running at the time-out; 2: not its exit status; 4: not reaped";

        ASSERT_TRUE(heltor::testing::pumpMainThreadUntil([&] { return application.pid().has_value(); }));
        EXPECT_EQ(application.streams(), "/dev/null\n/dev/null\n");
        application.letGo();
        EXPECT_TRUE(heltor::testing::pumpMainThreadUntil([&] { return application.finished(); }, 20s));
    }
}

TEST(ChildProcess, MissingProgramIsReportedNotRun) {
    ChildProcessRequest r;
    r.program = "/nonexistent/tool";
    const auto res = runChildProcess(r);
    EXPECT_FALSE(res.started);
    EXPECT_EQ(res.errorNumber, ENOENT);
}

TEST(ChildProcess, EveryChildStartsWithTheDefaultSignalDispositions) {
    // A program started detached (the desktop's system monitor from the quick panel) kept SIGXFSZ
    // ignored, as this process has it, and handed it on to whatever it started in turn.
    const heltor::testing::ParentSignals parent({SIGXFSZ, SIGPIPE, SIGHUP}, {SIGUSR2});
    QTemporaryDir tmp;
    const std::string folder = tmp.path().toStdString();
    struct Case {
        const char* how;
        // Starts `cp /proc/self/status <copy>`.
        std::function<void(const std::string& copy)> start;
    } cases[] = {
        {"run and waited for",
         [](const std::string& copy) {
             ChildProcessRequest r;
             r.program = "/bin/cp";
             r.arguments = {"/proc/self/status", copy};
             EXPECT_EQ(runChildProcess(r).exitStatus, 0);
         }},
        {"started detached",
         [](const std::string& copy) { EXPECT_EQ(startDetachedProcess("/bin/cp", {"/proc/self/status", copy}), 0); }},
        {"the system monitor",
         [](const std::string& copy) {
             EXPECT_TRUE(startSystemMonitor({"monitor.desktop", "Monitor", {"/bin/cp", "/proc/self/status", copy}}));
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string copy = folder + "/status-" + std::to_string(n++);
        c.start(copy);
        const auto masks = heltor::testing::signalMasksCopiedTo(copy);
        ASSERT_TRUE(masks.has_value());
        EXPECT_EQ(masks->ignoredByPrograms(), 0u) << std::hex << masks->ignored;
        EXPECT_EQ(masks->blocked, 0u) << std::hex << masks->blocked;
    }
}

TEST(ChildProcess, ADetachedProgramThatCannotStartSaysWhy) {
    EXPECT_EQ(startDetachedProcess("/nonexistent/tool", {}), ENOENT);
    QTemporaryDir tmp;
    EXPECT_EQ(startDetachedProcess(tmp.path().toStdString(), {}), EACCES);
}
