/*
 * Runs the built executable against real surroundings: this machine's processes and containers,
 * history files in temporary folders, and child processes that listen on real ports. Where the
 * host decides the values, the tests check shapes and limits; where a test supplies the data
 * itself, they check exact text. HistoryFixture writes samples and points the program at them
 * through XDG_DATA_HOME. Listener forks a process that the stop command may end, and later tells
 * whether and how it ended. The port tests need lsof and are skipped without it.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "support/ExecutableRunner.h"
#include "support/HeldDataFolder.h"
#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Shared/Date.h"

using nlohmann::json;

namespace {

// This machine's processes: only what holds on any host.
TEST(LiveCommands, TopOnThisMachine) {
    struct Case {
        std::vector<std::string> args;
        std::string header, key;
    };
    // A limit that is not a number is no error: the run succeeds and may show up to 10 rows. The
    // sort name is accepted in any case, as "Power" shows, and the footer gives it in lower case.
    const Case cases[] = {
        {{"--cli", "top", "--limit", "abc"}, "APP\tMEMORY\tCPU\tPROCESSES", "memory"},
        {{"--cli", "top", "--by", "Power", "--limit", "1"}, "APP\tPOWER\tMEMORY\tPROCESSES", "power"},
        {{"--cli", "top", "--by", "network"}, "APP\tDOWNLOAD\tUPLOAD\tPROCESSES", "network"},
    };
    for (const auto& c : cases) {
        const auto r = runVexlor(c.args);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, 0) << r.err;
        const auto l = lines(r.out);
        // Three lines are the least possible: the header, the blank line and the footer. The index
        // arithmetic below relies on this.
        ASSERT_GE(l.size(), 3u) << r.out;
        EXPECT_EQ(l.front(), c.header);
        EXPECT_EQ(l[l.size() - 2], "");
        EXPECT_TRUE(std::regex_match(l.back(), std::regex("\\d+ apps \xC2\xB7 sorted by " + c.key))) << l.back();
        const std::size_t rows = l.size() - 3;
        EXPECT_LE(rows, c.key == "power" ? 1u : 10u);
        // std::stoul reads the leading digits of the footer and stops at the space. The footer may
        // count more apps than the limit let through.
        EXPECT_GE(std::stoul(l.back()), rows);
        for (std::size_t i = 1; i <= rows; ++i) {
            // Three tabs make the four columns of the header, so a name holding a tab would fail
            // here.
            EXPECT_EQ(std::count(l[i].begin(), l[i].end(), '\t'), 3) << l[i];
            EXPECT_EQ(l[i].find('\x1B'), std::string::npos);
        }
    }

    const auto bad = runVexlor({"--cli", "top", "--by", "Size"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    // The message shows the sort name already lowered, "size" for the typed "Size".
    EXPECT_EQ(bad.err, "Unknown top sort: size. Use memory, cpu, power, or network.\n");

    // A limit with a plus sign is accepted as the number 3.
    const auto j = runVexlor({"--cli", "top", "--json", "--limit", "+3"});
    EXPECT_EQ(j.status, 0) << j.err;
    const json doc = json::parse(j.out);
    EXPECT_EQ(doc.at("sort"), "memory");
    EXPECT_GE(doc.at("totalProcesses").get<int64_t>(), 1);
    EXPECT_LE(doc.at("apps").size(), 3u);
    for (const auto& a : doc.at("apps")) {
        // Eleven keys, as many as the CSV header below has columns; values that were not measured
        // stay as null.
        EXPECT_EQ(a.size(), 11u);
        EXPECT_TRUE(a.at("downloadBytesPerSecond").is_null()) << "network figures only when sorting by network";
    }

    const auto csv = runVexlor({"--cli", "top", "--csv", "--limit", "2"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(lines(csv.out).front(),
              "architecture,bundleIdentifier,cpuPercent,downloadBytesPerSecond,memoryBytes,name,powerMilliwatts,"
              "processCount,readBytesPerSecond,uploadBytesPerSecond,writeBytesPerSecond");
}

TEST(LiveCommands, ProjectsAgentsAndContainersOnThisMachine) {
    for (const char* command : {"projects", "agents"}) {
        const auto r = runVexlor({"--cli", command, "--json"});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(json::parse(r.out).is_array()) << r.out;
        const auto text = runVexlor({"--cli", command});
        EXPECT_EQ(text.status, 0) << text.err;
        // Even a machine with no projects or agents must get some text, not silence.
        EXPECT_FALSE(text.out.empty());
    }
    const auto containers = runVexlor({"--cli", "containers", "--json"}, 60000);
    EXPECT_EQ(containers.status, 0) << containers.err;
    const json doc = json::parse(containers.out);
    EXPECT_EQ(doc.size(), 4u);
    // The two fields must agree on any host: an engine name is there exactly when containers are
    // available.
    EXPECT_EQ(doc.at("available").get<bool>(), doc.at("engine").is_string());
    EXPECT_TRUE(doc.at("containers").is_array());
}

// A history file written the way the application writes it, in a data folder of the test's own.
class HistoryFixture {
public:
    // Takes ages in minutes, newest first, since the CPU figure follows the index: {10, 120} gives
    // 10 % to the sample 10 minutes old and 20 % to the one 2 hours old. A negative age dates a
    // sample in the future.
    explicit HistoryFixture(const std::vector<double>& minutesAgo) {
        const std::string folder = dir_.path().toStdString() + "/Vexlor";
        ::mkdir(folder.c_str(), 0700);
        // An empty list leaves the folder without a history file, so a test can check that case or
        // put something else in its place.
        if (minutesAgo.empty()) return;
        std::ofstream file(folder + "/system-history.jsonl");
        const heltor::Date now = heltor::Date::fromSystemClock(std::chrono::system_clock::now());
        // Oldest first, as the store appends them; CPU 10 %, 20 %, ... from the newest back.
        for (std::size_t i = minutesAgo.size(); i-- > 0;) {
            heltor::HistoricalMetricSample s;
            // Minutes become seconds and the sign is turned: an age of 10 means 600 seconds before
            // now.
            s.timestamp = now.addingSeconds(-minutesAgo[i] * 60);
            s.cpuUsage = 0.1 * static_cast<double>(i + 1);
            s.memoryUsage = 0.5;
            // No separator is added here, so the encoded line has to bring its own newline. The
            // stream closes at the end of the constructor, which puts the samples on disk before
            // any run.
            file << *heltor::encodeHistoryLine(s);
        }
    }
    ExecutableResult run(const std::vector<std::string>& arguments) const {
        // With XDG_DATA_HOME set to the temporary folder, the program looks in its Vexlor
        // subfolder and leaves the user's own history alone.
        return runExecutable(VEXLOR_BINARY, arguments, {{"XDG_DATA_HOME", dir_.path().toStdString()}});
    }
    std::string file() const { return dir_.path().toStdString() + "/Vexlor/system-history.jsonl"; }

private:
    // Removes the folder and everything in it when the fixture goes, so the fixture has to outlive
    // its runs.
    QTemporaryDir dir_;
};

TEST(LiveCommands, HistoryFromTheStoredFile) {
    // 10 minutes, 2 hours, 3 days, 20 days and 200 days ago.
    const HistoryFixture fixture({10, 120, 3 * 1440, 20 * 1440, 200 * 1440});
    // Each longer period takes in one more sample: the hour holds the one from 10 minutes ago, the
    // day adds the one from 2 hours ago, and the year reaches all five. Both spellings of a period
    // work in any case.
    const std::pair<std::string, int> periods[] = {
        {"hour", 1}, {"1H", 1}, {"day", 2}, {"24h", 2}, {"Week", 3}, {"7d", 3},
        {"month", 4}, {"30D", 4}, {"year", 5}, {"1y", 5},
    };
    for (const auto& [period, count] : periods) {
        const auto r = fixture.run({"--cli", "history", "--period", period});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, 0) << period << r.err;
        const auto l = lines(r.out);
        ASSERT_EQ(l.size(), 3u) << period << r.out;
        // The heading repeats the period as it was typed, so "1H" is not turned into "hour".
        EXPECT_EQ(l[0], "History \xC2\xB7 last " + period + " \xC2\xB7 " + std::to_string(count) + " readings");
        EXPECT_EQ(l[2], "Memory    50.0% average \xC2\xB7 50.0% peak");
    }
    const auto day = fixture.run({"--cli", "history"});
    // Without --period the last day is used. It holds the samples of 10 % and 20 %, so the average
    // is 15 % and the peak 20 %.
    EXPECT_EQ(lines(day.out).at(1), "CPU       15.0% average \xC2\xB7 20.0% peak");

    const auto j = fixture.run({"--cli", "history", "--json", "--period", "WEEK"});
    EXPECT_EQ(j.status, 0);
    const json doc = json::parse(j.out);
    EXPECT_EQ(doc.at("period"), "WEEK");
    EXPECT_EQ(doc.at("sampleCount"), 3);
    // The week holds 10 %, 20 % and 30 %. The 40 % sample from 20 days ago must not raise the
    // peak.
    EXPECT_DOUBLE_EQ(doc.at("peakCPUPercent").get<double>(), 30.0);

    const auto bad = fixture.run({"--cli", "history", "--period", "Fortnight"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "Unknown history period: Fortnight\n");
}

TEST(LiveCommands, HistoryIsReadWhileAnotherProcessHoldsItsLock) {
    // A process that holds the lock and never lets go (stuck, or stopped in a debugger) once
    // kept the command waiting for it.
    const HistoryFixture fixture({10, 20, 30});
    // The lock belongs to this test process and is kept until the end of the test, so the command,
    // a separate process, meets a lock that is not released while it runs.
    const heltor::FileLock holder(fixture.file() + ".lock");
    ASSERT_TRUE(holder.held());
    const auto r = fixture.run({"--cli", "history", "--period", "hour"});
    // A command that waited for the lock would not finish, and fails here.
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).at(0), "History \xC2\xB7 last hour \xC2\xB7 3 readings");
}

TEST(LiveCommands, HistoryOnlyReadsTheFolderAndLeavesMinutesDatedAheadOfTheClockOut) {
    // The command rewrote the history it read: a line dated ten years ahead and one past the
    // year went, the file was replaced, and what interrupted rewrites had left was removed,
    // though only the application keeping the folder writes there.
    const HistoryFixture fixture({10, 20, 400 * 1440, -10 * 365 * 1440.0});
    const std::string folder = fixture.file().substr(0, fixture.file().rfind('/'));
    // A half-written temporary file, as an interrupted rewrite leaves it. The command has to leave
    // it where it is.
    std::ofstream(folder + "/.system-history.jsonl.0123456789ab.tmp") << "{\"apps\":[";
    std::ofstream(fixture.file() + ".lock");  // made by the keeper's appends
    // Both baselines, this listing and the file's status below, are taken after the last write of
    // the setup. Taken earlier, they would report the test's own changes.
    const auto before = heltor::testing::filesIn(folder);
    struct stat was {};
    ASSERT_EQ(::stat(fixture.file().c_str(), &was), 0);
    const struct {
        std::vector<std::string> arguments;
        std::function<void(const std::string& out)> check;
    } cases[] = {
        {{"--cli", "history", "--period", "hour"},
         [](const std::string& out) {
             EXPECT_EQ(lines(out).at(0), "History \xC2\xB7 last hour \xC2\xB7 2 readings");
             EXPECT_EQ(lines(out).at(1), "CPU       15.0% average \xC2\xB7 20.0% peak");
         }},
        {{"--cli", "history", "--json", "--period", "year"},
         [](const std::string& out) {
             const json doc = json::parse(out);
             EXPECT_EQ(doc.at("sampleCount"), 2);
             EXPECT_DOUBLE_EQ(doc.at("peakCPUPercent").get<double>(), 20.0);
         }},
    };
    for (const auto& c : cases) {
        // The argument at index 2 is "--period" in one case and "--json" in the other, enough to
        // tell the two apart.
        SCOPED_TRACE(c.arguments.at(2));
        const auto r = fixture.run(c.arguments);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, 0) << r.err;
        c.check(r.out);
        EXPECT_EQ(heltor::testing::filesIn(folder), before);
        struct stat is {};
        ASSERT_EQ(::stat(fixture.file().c_str(), &is), 0);
        // The modification time, down to the nanosecond, also reveals a rewrite that puts back the
        // same content. It is compared with the time from before the first run, so no run may
        // touch the file.
        EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);
        EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    }
}

TEST(LiveCommands, HistoryWithoutStoredReadings) {
    const HistoryFixture fixture({});
    const auto text = fixture.run({"--cli", "history", "--period", "1h"});
    EXPECT_EQ(text.status, 0);
    // An empty history is a success with a sentence of its own, unlike a history that cannot be
    // read, which ends with 1.
    EXPECT_EQ(text.out, "No stored readings for the last 1h.\n");
    const auto j = fixture.run({"--cli", "history", "--json"});
    const json doc = json::parse(j.out);
    EXPECT_EQ(doc.at("sampleCount"), 0);
    for (const char* key : {"from", "to", "averageCPUPercent", "peakCPUPercent", "averageMemoryPercent",
                            "peakMemoryPercent"}) {
        // Without samples there is no average or peak, and a zero would look like a real reading;
        // these fields are null while sampleCount is 0.
        EXPECT_TRUE(doc.at(key).is_null()) << key;
    }
}

TEST(LiveCommands, AHistoryThatCannotBeReadIsSaidAndTheCommandFails) {
    // A FIFO, a folder or a link in the history's place gave "No stored readings for the last
    // day." and success: a failure reported as an empty history.
    struct Case {
        const char* what;
        std::function<bool(const std::string& file)> put;
        std::string why;
    } cases[] = {
        {"a FIFO", [](const std::string& file) { return ::mkfifo(file.c_str(), 0600) == 0; }, "not a regular file"},
        {"a folder", [](const std::string& file) { return ::mkdir(file.c_str(), 0700) == 0; }, "not a regular file"},
        {"a link to a history",
         [](const std::string& file) {
             // The link leads to a valid history with one sample, so the refusal must come from
             // the link itself and not from bad content behind it.
             std::ofstream(file + ".real") << *heltor::encodeHistoryLine(heltor::HistoricalMetricSample{});
             return ::symlink((file + ".real").c_str(), file.c_str()) == 0;
         },
         "a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with a folder that has no history file, because mkfifo, mkdir and
        // symlink all fail when the name is already taken.
        const HistoryFixture fixture({});
        ASSERT_TRUE(c.put(fixture.file()));
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--cli", "history"}, {"--cli", "history", "--json"}}) {
            const auto r = fixture.run(arguments);
            // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
            // A command that tried it would hang and fail at this check.
            ASSERT_TRUE(r.finished);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            // Its last line; the store's log line may come before it, without a journal.
            const std::string said = "Could not read the stored history: " + fixture.file() + ": " + c.why + "\n";
            ASSERT_GE(r.err.size(), said.size()) << r.err;
            EXPECT_EQ(r.err.substr(r.err.size() - said.size()), said) << r.err;
            // The message must fill a line of its own: either it is all there is, or a newline
            // stands right before it.
            EXPECT_TRUE(r.err.size() == said.size() || r.err[r.err.size() - said.size() - 1] == '\n') << r.err;
        }
    }
}

// A child process that listens on 127.0.0.1 and waits to be stopped. Forked from this test, it
// calls only async-signal-safe functions.
class Listener {
public:
    // Port 0: any free port.
    explicit Listener(int port = 0, bool reusePort = false) {
        // The pipe carries the port from the child to the parent. If it cannot be made, pid_ stays
        // -1 and port_ stays 0, which the tests notice by asserting on the port.
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            ::prctl(PR_SET_NAME, "cli-listener");
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            const int one = 1;
            // Two sockets can share a port this way only if both set the option before they bind,
            // so the first listener needs it as much as the second.
            if (reusePort) ::setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            socklen_t length = sizeof a;
            // Stays 0 if binding, listening or reading back the address fails. It is sent even
            // then, so the parent learns of the failure at once.
            int got = 0;
            if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s, 4) == 0 &&
                ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
                // With port 0 the kernel picks the port during bind, and getsockname is how the
                // child finds out which one.
                got = ntohs(a.sin_port);
            }
            (void)::write(fds[1], &got, sizeof got);
            // The child must never leave this loop: it would return from the constructor and carry
            // on with the test as a second copy. A signal with its default action, such as
            // SIGTERM, still ends it.
            for (;;) ::pause();
        }
        ::close(fds[1]);
        // The read waits for the child's answer, so a port above 0 means that the socket is
        // already listening. The parent closes its own write end first; otherwise a child that
        // died early would leave this read waiting forever instead of seeing the end of the pipe.
        if (pid_ > 0 && ::read(fds[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
        ::close(fds[0]);
    }
    ~Listener() {
        // Once the child has been reaped, its number may belong to another process, so no signal
        // is sent to it then.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    // Still running (not ended, not a zombie).
    bool running() {
        int status = 0;
        if (reaped_) return false;
        // With WNOHANG waitpid returns 0 while the child runs and its pid once it has ended. That
        // call also reaps it, so the outcome is stored at once and later calls answer from
        // reaped_.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            endedBy_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return false;
        }
        return true;
    }
    // The number of the signal that ended the child, or 0 after a normal exit. It is filled in by
    // running(), so call that first; until it has returned false, the 0 says nothing.
    int endedBy() const { return endedBy_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool reaped_ = false;
    int endedBy_ = 0;
};

bool lsofInstalled() { return ::access("/usr/bin/lsof", X_OK) == 0 || ::access("/usr/sbin/lsof", X_OK) == 0; }

// An absent input and an empty one are different values here; the port tests use the absent one
// for a question that gets no answer.
ExecutableResult runWithInput(const std::vector<std::string>& arguments, const std::optional<std::string>& input) {
    return runExecutable(VEXLOR_BINARY, arguments, {}, 30000, {}, input);
}

TEST(LivePorts, PortsAndStopAgainstARealListener) {
    if (!lsofInstalled()) GTEST_SKIP() << "lsof is not installed";
    Listener child;
    ASSERT_GT(child.port(), 0);
    const std::string port = std::to_string(child.port());
    const std::string pid = std::to_string(child.pid());

    const auto table = runVexlor({"--cli", "ports"});
    EXPECT_EQ(table.status, 0) << table.err;
    // The port column is 6 wide: a five-digit port gets one space. A port has at most five digits,
    // so the subtraction cannot go below 1.
    std::string padded = port + std::string(6 - port.size(), ' ');
    // The next two columns are 24 wide: "cli-listener" has 12 characters and 12 spaces, the dash 1
    // and 23. The newline in front ties the match to the start of a row.
    EXPECT_NE(table.out.find("\n" + padded + "cli-listener" + std::string(12, ' ') + "\u2014" + std::string(23, ' ') +
                             "this computer\n"),
              std::string::npos)
        << table.out;

    // The prompt ends without a newline, so whatever the command prints next follows on the same
    // line, as "Cancelled." does below.
    const std::string dialogue =
        "This sends SIGTERM to cli-listener (PID " + pid + ") on port " + port + ".\nType `stop " + port + "` to confirm: ";
    // The confirmation has to match exactly. A trailing space, capital letters or no answer at all
    // each cancel, with status 0 and the listener untouched.
    for (const std::optional<std::string>& answer :
         {std::optional<std::string>("stop " + port + " \n"), std::optional<std::string>("STOP " + port + "\n"),
          std::optional<std::string>()}) {
        const auto r = runWithInput({"--cli", "stop", port}, answer);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, dialogue + "Cancelled.\n");
        EXPECT_TRUE(child.running());
    }

    const auto badPid = runVexlor({"--cli", "stop", port, "--pid", "x"});
    EXPECT_EQ(badPid.status, 2);
    EXPECT_EQ(badPid.err, "--pid must be a valid process ID.\n");
    // 65536 is one above the highest port number, so it is refused as a usage error and not cut
    // down to 16 bits.
    const auto badPort = runVexlor({"--cli", "stop", "65536"});
    EXPECT_EQ(badPort.status, 2);
    EXPECT_EQ(badPort.err, "Usage: Vexlor --cli stop <port> [--pid PID]\n");
    EXPECT_TRUE(child.running());

    const auto stopped = runWithInput({"--cli", "stop", port, "--pid", pid}, "stop " + port + "\n");
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_EQ(stopped.out, dialogue + "The process exited.\n");
    // The order matters: running() collects the child's exit status, and endedBy() reports it
    // afterwards.
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.endedBy(), SIGTERM);
}

TEST(LivePorts, TwoListenersOnOnePortAreListedNotStopped) {
    if (!lsofInstalled()) GTEST_SKIP() << "lsof is not installed";
    // The first listener takes a free port and the second asks for that same one. Both pass true,
    // since the kernel refuses the shared port otherwise.
    Listener first(0, true);
    ASSERT_GT(first.port(), 0);
    Listener second(first.port(), true);
    ASSERT_EQ(second.port(), first.port());
    const std::string port = std::to_string(first.port());

    // The right confirmation is waiting on standard input, so if the command asked and went on, a
    // listener would die and the checks below would fail.
    const auto r = runWithInput({"--cli", "stop", port}, "stop " + port + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto l = lines(r.out);
    // A heading and two rows, with no question after them.
    ASSERT_EQ(l.size(), 3u) << r.out;
    EXPECT_EQ(l[0], "More than one process is listening on port " + port + ". Choose one with --pid:");
    // The rows are sorted on both sides, because the order in which the two processes are listed
    // is not part of what is tested.
    std::vector<std::string> rows(l.begin() + 1, l.end());
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> expected = {std::to_string(first.pid()) + "\tcli-listener\t127.0.0.1:" + port,
                                         std::to_string(second.pid()) + "\tcli-listener\t127.0.0.1:" + port};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(second.running());
}

}  // namespace

TEST(LiveCommands, NothingRunsWithStandardOutputClosed) {
    // `Vexlor --cli status >&-` once took a reading into /dev/null and ended with 0, --watch went
    // on forever and stop asked a question nobody saw before it sent SIGTERM.
    Listener child;
    ASSERT_GT(child.port(), 0);
    const std::string port = std::to_string(child.port());
    // Both stop cases supply the correct confirmation. A command that got as far as reading it
    // would end the child, which the running() check at the end of each round would show.
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> input;
    } cases[] = {
        {{"--cli", "status"}, std::nullopt},
        {{"--cli", "status", "--json"}, std::nullopt},
        {{"--cli"}, std::nullopt},
        {{"--cli", "status", "--watch"}, std::nullopt},
        {{"--cli", "top", "--watch"}, std::nullopt},
        {{"--cli", "stop", port}, "stop " + port + "\n"},
        {{"--cli", "stop", port, "--pid", std::to_string(child.pid())}, "stop " + port + "\n"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        // The descriptor itself is closed, unlike the /dev/full case where it is open and the
        // writes fail. Hence the different system error, "Bad file descriptor".
        const auto r = runExecutable(VEXLOR_BINARY, c.arguments, {}, 30000, {}, c.input, StandardOutput::closed);
        EXPECT_TRUE(r.finished) << shown;  // a watch loop would go on until it is killed
        EXPECT_EQ(r.status, 1) << shown;
        // Said once, and nothing before it: no command ran.
        EXPECT_EQ(r.err, "Could not write to standard output: Bad file descriptor\n") << shown;
        EXPECT_TRUE(child.running()) << shown;
    }
}
