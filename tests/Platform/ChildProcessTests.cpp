#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "Heltor/Platform/ChildProcess.h"

using namespace heltor;
using namespace std::chrono_literals;

namespace {
ChildProcessRequest shell(const std::string& script) {
    ChildProcessRequest r;
    r.program = "/bin/sh";
    r.arguments = {"-c", script};
    return r;
}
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

TEST(ChildProcess, MissingProgramIsReportedNotRun) {
    ChildProcessRequest r;
    r.program = "/nonexistent/tool";
    const auto res = runChildProcess(r);
    EXPECT_FALSE(res.started);
    EXPECT_EQ(res.errorNumber, ENOENT);
}
