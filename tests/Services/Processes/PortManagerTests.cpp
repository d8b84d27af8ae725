/*
 * Tests how listening TCP ports are found, judged and acted on. Listeners come from the kernel's
 * socket list joined with the descriptors under /proc, or from lsof's output when the kernel
 * refuses. Either way they become raw listeners, which classification turns into ordered entries
 * with a status and, for development servers, a project. The scanning tests run against a scripted
 * lsof or a fixture /proc with a hand-moved clock, so reuse of an earlier list can be told from a
 * new read. The live tests fork real processes and need the children ready before the scan and
 * reaped after it.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <fstream>
#include <limits>
#include <thread>
#include <map>

#include "Heltor/Services/Processes/PortManager.h"
#include "support/FixtureTree.h"
#include "support/LogCapture.h"

using namespace heltor;
using namespace heltor::testing;
using Status = ListeningPortInfo::PortStatus;
using Raw = PortManager::RawListener;

// ---- Parsing ----------------------------------------------------------------------------------

TEST(PortManagerParse, Cases) {
    struct Case {
        const char* what;
        std::string output;
        std::vector<Raw> expected;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"one process", "p412\ncnode\nu501\nLalice\nd777\nn*:3000\n", {{412, "node", 501, "alice", "*", 3000, {777}}}},
        {"n before p", "n*:80\np5\ncx\nn*:81\n", {{5, "x", 0, "", "*", 81, {}}}},
        {"pid 0, negative, not a number, too big",
         "p0\nn*:1\np-4\nn*:2\npx\nn*:3\np99999999999\nn*:4\np+7\nn*:5\n",
         {{7, "", 0, "", "*", 5, {}}}},
        {"bad names", "p9\nn*\nn*:\nn*:http\nn127.0.0.1:8080x\nn[::1]:8080\n", {{9, "", 0, "", "[::1]", 8080, {}}}},
        {"IPv6 with a zone", "p9\nn[fe80::1%lo0]:631\n", {{9, "", 0, "", "[fe80::1%lo0]", 631, {}}}},
        {"duplicates and two addresses",
         "p9\nd1\nn*:3000\nd2\nn*:3000\nn127.0.0.1:3000\n",
         {{9, "", 0, "", "*", 3000, {1, 2}}, {9, "", 0, "", "127.0.0.1", 3000, {}}}},
        {"the uid stays until the next u; the rest is reset by p",
         "p1\nc\xC3\xA9t\xC3\xA9\nu501\nLa\nn*:1\np2\nn*:2\n",
         {{1, "\xC3\xA9t\xC3\xA9", 501, "a", "*", 1, {}}, {2, "", 501, "", "*", 2, {}}}},
        {"every newline character", "p3\r\nn*:1\rn*:2\vn*:3\fn*:4\xC2\x85n*:5\xE2\x80\xA8n*:6\xE2\x80\xA9n*:7",
         {{3, "", 0, "", "*", 1, {}}, {3, "", 0, "", "*", 2, {}}, {3, "", 0, "", "*", 3, {}}, {3, "", 0, "", "*", 4, {}},
          {3, "", 0, "", "*", 5, {}}, {3, "", 0, "", "*", 6, {}}, {3, "", 0, "", "*", 7, {}}}},
        {"unknown tags and a bad inode", "p3\nf12\ntIPv4\ndzz\nn*:9\n", {{3, "", 0, "", "*", 9, {}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(PortManager::parseLsof(c.output), c.expected) << c.what;
}

// ---- Classification ---------------------------------------------------------------------------

namespace {
// Pids 40 and 41 work in /home/u/src/shop/web and no other pid has a known folder, so the tests
// can tell "no project" from "folder unknown".
PortManager::ClassifyContext context() {
    PortManager::ClassifyContext c;
    c.home = "/home/u";
    c.workingFolder = [](int32_t pid) -> std::optional<std::string> {
        if (pid == 40 || pid == 41) return std::string("/home/u/src/shop/web");
        return std::nullopt;
    };
    // The marker file lies one level above the working folder, so a project is found only if the
    // search climbs from web to shop.
    c.fileExists = [](const std::string& p) { return p == "/home/u/src/shop/package.json"; };
    c.startTicks = [](int32_t pid) { return std::optional<uint64_t>(static_cast<uint64_t>(pid) * 10); };
    return c;
}
// Leaving `sockets` empty stands for a listener whose inode is not known, in which case the pid
// has to tell the holders apart.
Raw raw(int32_t pid, std::string command, int64_t port, std::string address, std::vector<uint64_t> sockets = {}) {
    return Raw{pid, std::move(command), 1000, "u", std::move(address), port, std::move(sockets)};
}
}  // namespace

// The status is settled per port number, over all its addresses. Several pids stay active only
// when shared inodes tie them all together, directly or through another process. With {5, 6}, {6}
// and {5} the last two have nothing in common, yet both are tied to the first, so all three are
// active. With {5}, {5} and {6} the third stands apart, and the whole port is a conflict, the two
// related processes included.
TEST(PortManagerClassify, StatusOfEachPort) {
    struct Case {
        const char* what;
        std::vector<Raw> listeners;
        std::vector<Status> expected;  // in result order
    };
    const Case cases[] = {
        {"two processes on one port, whatever their addresses",
         {raw(1, "sshd", 3000, "*"), raw(2, "sshd", 3000, "127.0.0.1")}, {Status::conflict, Status::conflict}},
        {"one process on several addresses", {raw(1, "sshd", 22, "*"), raw(1, "sshd", 22, "127.0.0.1")},
         {Status::active, Status::active}},
        {"a server and the workers it forked share one socket",
         {raw(10, "sshd", 8000, "*", {5}), raw(11, "sshd", 8000, "*", {5}), raw(12, "sshd", 8000, "*", {5})},
         {Status::active, Status::active, Status::active}},
        {"a master with IPv4 and IPv6 sockets, workers holding one of them",
         {raw(10, "sshd", 8000, "*", {5, 6}), raw(11, "sshd", 8000, "*", {6}), raw(12, "sshd", 8000, "*", {5})},
         {Status::active, Status::active, Status::active}},
        {"two sockets on one port (SO_REUSEPORT)", {raw(10, "sshd", 8000, "*", {5}), raw(11, "sshd", 8000, "*", {6})},
         {Status::conflict, Status::conflict}},
        {"forked workers beside a second server", 
         {raw(10, "sshd", 8000, "*", {5}), raw(11, "sshd", 8000, "*", {5}), raw(12, "sshd", 8000, "*", {6})},
         {Status::conflict, Status::conflict, Status::conflict}},
        {"no inode: pids tell", {raw(10, "sshd", 8000, "*", {5}), raw(11, "sshd", 8000, "*")},
         {Status::conflict, Status::conflict}},
    };
    for (const auto& c : cases) {
        std::vector<Status> got;
        // Only the statuses are compared, so each expected list has to follow the order of the
        // result and not that of the input.
        for (const auto& p : PortManager::classify(c.listeners, context())) got.push_back(p.status);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(PortManagerClassify, DevelopmentServersProjectsAndOrder) {
    const auto ports = PortManager::classify(
        {raw(1, "sshd", 22, "*"), raw(40, "node", 8080, "127.0.0.1"), raw(41, "python3", 5173, "*"),
         raw(42, "node", 3000, "[::1]"), raw(42, "node", 3000, "*"), raw(43, "cupsd", 631, "127.0.0.1"),
         raw(44, "cupsd", 631, "*")},
        context());
    std::vector<std::string> ids;
    for (const auto& p : ports) ids.push_back(p.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"42:3000:*", "42:3000:[::1]", "41:5173:*", "40:8080:127.0.0.1", "1:22:*",
                                             "44:631:*", "43:631:127.0.0.1"}));
    EXPECT_TRUE(ports[2].isDevServer);
    // The folder of pid 41 is /home/u/src/shop/web, and the path reported is the parent that holds
    // package.json.
    EXPECT_EQ(ports[2].projectPath, "/home/u/src/shop");
    EXPECT_EQ(ports[2].projectName, "shop");
    EXPECT_FALSE(ports[0].projectPath);  // a runtime whose folder is unknown
    EXPECT_FALSE(ports[4].isDevServer);
    EXPECT_FALSE(ports[4].projectName);
    // Entry 3 is pid 40, and the context gives a process ten ticks per pid: 40 * 10 = 400.
    EXPECT_EQ(ports[3].startTicks, 400u);
}

TEST(PortManagerClassify, AFolderWhoseNameIsNotUTF8HoldsAProject) {
    auto c = context();
    c.workingFolder = [](int32_t) { return std::optional<std::string>("/home/u/caf\xe9/web"); };
    c.fileExists = [](const std::string& p) { return p == "/home/u/caf\xe9/package.json"; };
    const auto ports = PortManager::classify({raw(40, "node", 8080, "*")}, c);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].projectPath, "/home/u/caf\xEF\xBF\xBD");
    EXPECT_EQ(ports[0].projectName, "caf\xEF\xBF\xBD");
}

// The folder does hold a package.json according to the context, so it is the command alone that
// keeps the project from being reported.
TEST(PortManagerClassify, NotADevelopmentRuntimeGetsNoProject) {
    auto c = context();
    c.workingFolder = [](int32_t) { return std::optional<std::string>("/home/u/src/shop"); };
    const auto ports = PortManager::classify({raw(40, "postgres", 5432, "127.0.0.1")}, c);
    EXPECT_FALSE(ports.at(0).isDevServer);
    EXPECT_FALSE(ports.at(0).projectPath);
}

TEST(ListeningPortInfo, DerivedValuesAndStatusTexts) {
    const std::pair<const char*, bool> addresses[] = {
        {"*", true}, {"127.0.0.1", true}, {"127.0.0.53", true}, {"[::1]", true}, {"[::]", true}, {"localhost", true},
        {"192.168.1.10", false}, {"[fe80::1%en0]", false}, {"0.0.0.0", false}, {"", false}};
    for (const auto& [address, reachable] : addresses) {
        ListeningPortInfo p;
        p.address = address;
        EXPECT_EQ(p.isLocallyReachable(), reachable) << address;
    }
    ListeningPortInfo p;
    p.pid = 4211;
    p.port = 3000;
    p.address = "*";
    EXPECT_EQ(p.id(), "4211:3000:*");
    p.uid = static_cast<uint32_t>(::getuid());
    EXPECT_TRUE(p.isOwnedByCurrentUser());
    // One more than the own uid is certain to be a different user, whoever runs the test.
    p.uid += 1;
    EXPECT_FALSE(p.isOwnedByCurrentUser());

    // Each status must survive the trip to its text and back. The reverse lookup is exact: the two
    // refusals below differ from a valid text only by the case of a letter or by a trailing space.
    for (const Status s : {Status::active, Status::conflict, Status::idle, Status::zombie}) {
        EXPECT_EQ(portStatusFromRaw(rawValue(s)), s);
    }
    EXPECT_STREQ(rawValue(Status::conflict), "Shared port");
    EXPECT_STREQ(rawValue(Status::active), "Listening");
    EXPECT_FALSE(portStatusFromRaw("listening"));
    EXPECT_FALSE(portStatusFromRaw("Shared port "));
}

// ---- Scanning with a stand-in lsof -------------------------------------------------------------

namespace {

// A shell script in a temporary folder that plays lsof. Each run appends its arguments as one line
// to `counter` and then prints the file `output`, so a test can change the listing between scans
// without touching the script, and count the runs afterwards.
struct FakeLsof {
    FakeLsof() {
        counter = dir.path().toStdString() + "/runs";
        output = dir.path().toStdString() + "/output";
        script = dir.path().toStdString() + "/lsof";
        std::ofstream{counter};
        setOutput("p42\ncnode\nu1000\nLu\nd9\nn*:3000\n");
        // The three paths must be set before this, because they are written into the script's
        // text.
        write("cat '" + output + "'\n");
    }
    void setOutput(const std::string& text) const { std::ofstream(output, std::ios::trunc) << text; }
    // Replaces what the script does after the logging line, which is put in front of every body so
    // that runs() keeps counting. The mode has to be set because a file made by a stream is not
    // executable.
    void write(const std::string& body) const {
        std::ofstream(script, std::ios::trunc) << "#!/bin/sh\necho \"$@\" >> '" << counter << "'\n" << body;
        ::chmod(script.c_str(), 0755);
    }
    // Counts the lines logged so far and checks on the way that each run was given exactly the
    // expected arguments; a change to the lsof command line therefore fails every test that calls
    // this.
    int runs() const {
        std::ifstream in(counter);
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            EXPECT_EQ(line, "-nP -iTCP -sTCP:LISTEN -F pcuLnd");
            ++n;
        }
        return n;
    }
    // A sandbox where the kernel refuses the socket list: lsof is run instead.
    PortManager::Environment environment(const std::shared_ptr<FakeClock>& clock) const {
        PortManager::Environment env;
        env.listeningSockets = [](int* error) -> std::optional<std::vector<TCPListeningSocket>> {
            *error = EPERM;
            return std::nullopt;
        };
        // The first candidate does not exist, so the script is reached only if the search goes on
        // past a missing one.
        env.lsofCandidates = {dir.path().toStdString() + "/missing", script};
        env.clock = clock;
        // The temporary folder has no proc in it, so facts about pid 42 cannot come from whatever
        // process has that pid on the host.
        env.root = std::make_shared<SysRoot>(dir.path().toStdString());
        env.home = [] { return std::string("/home/u"); };
        return env;
    }
    QTemporaryDir dir;
    std::string counter, output, script;
};

}  // namespace

TEST(PortManagerScan, UnforcedScansReuseTheListForTwoSeconds) {
    FakeLsof lsof;
    auto clock = std::make_shared<FakeClock>();
    PortManager ports(lsof.environment(clock));
    const auto first = ports.scanPorts();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].id(), "42:3000:*");
    EXPECT_TRUE(first[0].isDevServer);

    // The script would now print nothing, so a list equal to the first one can only be the kept
    // one.
    lsof.setOutput("");
    clock->advance(1.9);
    EXPECT_EQ(ports.scanPorts(), first);
    EXPECT_EQ(lsof.runs(), 1);
    EXPECT_TRUE(ports.scanPorts(true).empty());  // forced: always runs
    EXPECT_EQ(lsof.runs(), 2);
    // The forced scan at 1.9 s started a new period, and this is 2.0 s after it: at the limit
    // itself the list is already too old.
    clock->advance(2.0);
    ports.scanPorts();
    EXPECT_EQ(lsof.runs(), 3);
}

// Neither the kernel nor lsof gave the list: that is said, never "nothing is listening"; the
// last list read stands for those who keep it, and the failure too for 2 s.
TEST(PortManagerScan, AListThatCannotBeReadIsAFailureAndTheLastListStands) {
    FakeLsof lsof;
    auto clock = std::make_shared<FakeClock>();
    auto env = lsof.environment(clock);
    PortManager ports(env);
    const auto first = ports.scanPorts();
    ASSERT_EQ(first.size(), 1u);

    ::unlink(lsof.script.c_str());
    // Capturing starts after the first scan, which had to fall back to lsof too, so the log holds
    // only what the later scans wrote.
    LogCapture log;
    auto failed = ports.scan(true);
    EXPECT_EQ(failed.failure, "sock_diag: Operation not permitted; lsof: No such file or directory");
    EXPECT_EQ(failed.ports, first);
    EXPECT_EQ(ports.scan().failure, failed.failure);
    EXPECT_EQ(ports.scanPorts(), first);
    // Three scans have run since capturing began, but only the forced one tried to read; the other
    // two repeated its result and logged nothing. Once the 2 s are over the next attempt fails
    // again and adds its own two lines, which makes four.
    EXPECT_EQ(log.errors("app"), (std::vector<std::string>{"sock_diag could not list the listening sockets: Operation not permitted",
                                                           "lsof could not run: No such file or directory"}));
    clock->advance(2);
    ports.scanPorts();
    EXPECT_EQ(log.errors("app").size(), 4u);

    // Nothing read yet: the list is empty, and still a failure.
    env.lsofCandidates = {lsof.dir.path().toStdString() + "/missing"};
    EXPECT_TRUE(PortManager(env).scan().failure);
}

TEST(PortManagerScan, AHungLsofIsGivenUpAfterItsTimeOut) {
    FakeLsof lsof;
    // The whole list is printed before the hang, so this also shows that output from a run that
    // timed out is not taken for an answer. With exec the sleep takes over the script's own pid,
    // and ending that pid leaves no child behind that holds the output pipe open.
    lsof.write("cat '" + lsof.output + "'\nexec sleep 30\n");
    auto env = lsof.environment(std::make_shared<FakeClock>());
    env.lsofTimeout = std::chrono::milliseconds(300);
    PortManager ports(env);
    LogCapture log;
    EXPECT_EQ(ports.scan().failure, "sock_diag: Operation not permitted; lsof: timed out after 0.3 s");
    EXPECT_EQ(log.errors("app").back(), "lsof could not run: timed out after 0.3 s");
}

TEST(PortManagerScan, OutputPastTheCapKeepsWholeLinesOnly) {
    FakeLsof lsof;
    lsof.setOutput("p42\ncnode\nn*:3000\nn*:30001\n");
    auto env = lsof.environment(std::make_shared<FakeClock>());
    // The first three lines take 4 + 6 + 8 = 18 bytes, so the cap falls inside the fourth line,
    // which must be dropped and not read as a shorter port.
    env.lsofOutputCap = 20;  // cuts "n*:30001" to "n*:3"
    PortManager ports(env);
    const auto found = ports.scanPorts();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].port, 3000);
}

// ---- Scanning from the kernel -----------------------------------------------------------------

namespace {

// A fake /proc with processes holding sockets, and the kernel's list of listening sockets.
struct KernelPorts {
    // The inodes tie the two halves together. Pid 200 holds four sockets, two of them on *:3000,
    // which must become one entry. Inode 21 is in two processes, 31 in none, and 41 in one that
    // has a descriptor link but no stat. Each socket row is inode, uid, address and port.
    KernelPorts() {
        holder(200, "node", 1000, {11, 12, 13, 14});
        holder(300, "nginx", 0, {21});
        holder(301, "nginx", 33, {21});  // a worker the master forked: the same socket
        tree.link("/proc/400/fd/3", "socket:[41]");  // ended since: its stat is gone
        tree.write("/proc/500/stat", "500 (postgres) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5000 0 0");  // no fd folder
        sockets = {{11, 1000, "127.0.0.1", 9300}, {12, 1000, "[::1]", 9300}, {13, 1000, "*", 3000},
                   {14, 1000, "*", 3000},         {21, 0, "*", 8080},         {31, 54321, "*", 5432},
                   {41, 1000, "*", 7000}};
    }
    // Writes what a scan reads about a process. The start time is the 22nd field of stat and is
    // set to ten times the pid, so pid 200 starts at 2000. The Uid line repeats the uid for the
    // real, effective, saved and file system ids.
    void holder(int32_t pid, const std::string& comm, uint32_t uid, const std::vector<uint64_t>& inodes) {
        const std::string dir = "/proc/" + std::to_string(pid);
        tree.write(dir + "/stat", std::to_string(pid) + " (" + comm + ") S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                                      std::to_string(pid * 10) + " 0 0");
        const std::string u = std::to_string(uid);
        tree.write(dir + "/status", "Name:\t" + comm + "\nUid:\t" + u + "\t" + u + "\t" + u + "\t" + u + "\n");
        // A descriptor that is no socket, which the search for holders has to pass over.
        tree.link(dir + "/fd/0", "/dev/null");
        int fd = 3;
        for (const uint64_t inode : inodes) tree.link(dir + "/fd/" + std::to_string(fd++), "socket:[" + std::to_string(inode) + "]");
    }
    PortManager::Environment environment() {
        PortManager::Environment env;
        // The list is copied at each call, so sockets added by a test appear in the next scan. The
        // lambda keeps a pointer to this object, which must outlive any manager made from the
        // environment.
        env.listeningSockets = [this](int*) { return std::optional(sockets); };
        env.lsofCandidates = {tree.rootPath() + "/no-lsof"};
        env.clock = clock;
        env.root = tree.root();
        env.home = [] { return std::string("/home/u"); };
        return env;
    }
    // Forces each scan, so the 2 s reuse of the list plays no part and only the rules for finding
    // holders decide what is seen.
    std::vector<std::string> idsOn(PortManager& ports, int64_t port) {
        std::vector<std::string> ids;
        for (const auto& p : ports.scan(true).ports) {
            if (p.port == port) ids.push_back(p.id());
        }
        return ids;
    }
    FixtureTree tree;
    std::vector<TCPListeningSocket> sockets;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

}  // namespace

// Every user's listeners come from the kernel; the processes behind them from the descriptors
// that can be read. What no readable process holds is listed with its port and address, pid 0
// and no command. lsof is never run.
TEST(PortManagerScan, ListenersFromTheKernelWithTheirProcesses) {
    KernelPorts kernel;
    PortManager ports(kernel.environment());
    LogCapture log;
    const auto scan = ports.scan(true);
    EXPECT_FALSE(scan.failure);
    EXPECT_TRUE(log.errors("app").empty());
    struct Row { std::string id; std::string command; uint32_t uid; Status status; std::optional<uint64_t> start; };
    // The uid is that of the process where one is known: pid 301 shows 33 although its socket
    // belongs to 0. Without a process the socket's own uid is used, as for port 5432. The three
    // node entries come first as development servers, the others follow by port.
    const Row expected[] = {
        {"200:3000:*", "node", 1000, Status::active, 2000},
        {"200:9300:127.0.0.1", "node", 1000, Status::active, 2000},
        {"200:9300:[::1]", "node", 1000, Status::active, 2000},
        {"0:5432:*", "", 54321, Status::active, std::nullopt},
        {"0:7000:*", "", 1000, Status::active, std::nullopt},
        {"300:8080:*", "nginx", 0, Status::active, 3000},
        {"301:8080:*", "nginx", 33, Status::active, 3010},
    };
    // Must stop the test when the sizes differ, because the loop below indexes `expected` by the
    // position in the result.
    ASSERT_EQ(scan.ports.size(), std::size(expected));
    for (std::size_t i = 0; i < scan.ports.size(); ++i) {
        const auto& p = scan.ports[i];
        EXPECT_EQ(p.id(), expected[i].id) << i;
        EXPECT_EQ(p.command, expected[i].command) << p.id();
        EXPECT_EQ(p.uid, expected[i].uid) << p.id();
        EXPECT_EQ(p.status, expected[i].status) << p.id();
        EXPECT_EQ(p.startTicks, expected[i].start) << p.id();
    }
    EXPECT_TRUE(scan.ports[0].isDevServer);
    EXPECT_EQ(scan.ports[3].user, "54321");  // no login name for that uid here: its number, as lsof shows it
    EXPECT_EQ(scan.ports[5].user, "root");

    // A second process on a port one already holds shares it.
    kernel.holder(600, "python3", 1000, {61});
    // The new listener is on [::1] and the existing one on *, so this also shows that a port is
    // shared regardless of the address, and that the earlier holder's entry changes with it.
    kernel.sockets.push_back({61, 1000, "[::1]", 3000});
    for (const auto& p : ports.scan(true).ports) {
        if (p.port == 3000) {
            EXPECT_EQ(p.status, Status::conflict) << p.id();
        }
    }
}

// Between full looks only new processes and the last holders are read: a worker forked since is
// found, one that ended is gone. A process seen before that is handed an existing socket shows at
// the next full look: a minute on while the list is watched (scans seconds apart), ten minutes on
// while it is refreshed every two minutes, and at once when the socket's holders have all ended.
TEST(PortManagerScan, HoldersAreFollowedBetweenFullLooks) {
    using Ids = std::vector<std::string>;
    const Ids before{"300:8080:*", "301:8080:*"};
    const Ids between{"300:8080:*", "302:8080:*"};
    const Ids after{"300:8080:*", "302:8080:*", "700:8080:*"};
    struct Case {
        const char* name;
        double spacing;  // seconds between scans
        int scansBetween;  // after the change, before the full look
    };
    const Case cases[] = {
        {"watched", 5, static_cast<int>(PortManager::kHolderRefresh / 5) - 1},
        {"refreshed every two minutes", 120, static_cast<int>(PortManager::kUnwatchedHolderRefresh / 120) - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KernelPorts kernel;
        // Pid 700 has to exist without a socket before the first scan; otherwise it would count as
        // a new process later and be read at once.
        kernel.holder(700, "idle", 1000, {});
        PortManager ports(kernel.environment());
        EXPECT_EQ(kernel.idsOn(ports, 8080), before);

        // Three changes at once: a new pid with the socket, a holder that ends, and a known
        // process that receives the socket. The first two must show in the very next scan, the
        // third only at the full look.
        kernel.holder(302, "nginx", 33, {21});
        kernel.tree.remove("/proc/301");
        kernel.tree.link("/proc/700/fd/3", "socket:[21]");
        for (int i = 0; i < c.scansBetween; ++i) {
            kernel.clock->advance(c.spacing);
            EXPECT_EQ(kernel.idsOn(ports, 8080), between) << i;
        }
        kernel.clock->advance(c.spacing);
        EXPECT_EQ(kernel.idsOn(ports, 8080), after);
    }

    // The listening socket's holders ended; a process that inherited it holds it on.
    KernelPorts kernel;
    kernel.holder(700, "idle", 1000, {});
    PortManager ports(kernel.environment());
    EXPECT_EQ(kernel.idsOn(ports, 8080), before);
    kernel.tree.remove("/proc/300");
    kernel.tree.remove("/proc/301");
    kernel.tree.link("/proc/700/fd/3", "socket:[21]");
    // At this spacing the case above waits ten minutes for a full look, so finding pid 700 now can
    // only come from the loss of both holders.
    kernel.clock->advance(120);
    EXPECT_EQ(kernel.idsOn(ports, 8080), Ids{"700:8080:*"});
}

// Sockets with the same process, address and port become one listener that carries all their
// inodes, and a socket with two holders gives one listener for each. Inodes 4 and 5 share [::1]:60
// without a living holder, so they merge under pid 0 with the uid of the first, 30. The result is
// ordered by pid and then port: 70 before 80 for pid 20.
TEST(PortManagerScan, ListenersFromSocketsMergeAsLsofDoes) {
    const std::unordered_map<uint64_t, std::vector<int32_t>> holders{{1, {20}}, {2, {20}}, {3, {10, 20}}, {4, {30}}};
    const auto process = [](int32_t pid) -> std::optional<PortManager::HolderProcess> {
        if (pid == 30) return std::nullopt;  // ended meanwhile
        return PortManager::HolderProcess{"p" + std::to_string(pid), static_cast<uint32_t>(pid)};
    };
    const auto user = [](uint32_t uid) { return "u" + std::to_string(uid); };
    const std::vector<TCPListeningSocket> sockets{
        {1, 20, "*", 80}, {2, 20, "*", 80}, {3, 10, "127.0.0.1", 70}, {4, 30, "[::1]", 60}, {5, 7, "[::1]", 60}};
    EXPECT_EQ(PortManager::listenersFromSockets(sockets, holders, process, user),
              (std::vector<Raw>{{0, "", 30, "u30", "[::1]", 60, {4, 5}},
                                {10, "p10", 10, "u10", "127.0.0.1", 70, {3}},
                                {20, "p20", 20, "u20", "127.0.0.1", 70, {3}},
                                {20, "p20", 20, "u20", "*", 80, {1, 2}}}));
}

// ---- The real lsof ----------------------------------------------------------------------------

namespace {

// Listens on loopback and returns the socket, or -1 if it cannot bind or listen. Port 0 lets the
// kernel pick a free port, which portOf() then reads back. The caller owns the socket.
int listenOn(uint16_t port, bool reusePort) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    // Has to come before bind: the kernel lets two sockets share a port only if each had the
    // option set by then.
    if (reusePort) ::setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 4) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

uint16_t portOf(int s) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// A child that runs `setup` (async-signal-safe calls only), reports on `ready`, then waits
// until the test closes the write end of `hold`.
template <class F>
pid_t child(int ready, const int (&hold)[2], F setup) {
    // The child first closes its own copy of the write end of `hold`. While any copy stays open
    // its read would never see the end of the pipe, and the child would not exit.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::close(hold[1]);
    const char ok = setup() ? 'y' : 'n';
    // _exit leaves without running the exit handlers and buffered output that the child copied
    // from the test process.
    if (::write(ready, &ok, 1) != 1) ::_exit(1);
    char c;
    ::read(hold[0], &c, 1);
    ::_exit(0);
}

}  // namespace

// A server that forked a worker holds one socket with it: one listener. Two processes with a
// socket each on one port (SO_REUSEPORT) share the port.
TEST(PortManagerScan, LiveListenersForkedAndReusedPorts) {
    int ready[2], hold[2];
    // Close-on-exec keeps the pipe ends out of the lsof that is started further down.
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    // Opened before the fork, so that the worker inherits this very socket and both processes show
    // the same inode.
    const int forked = listenOn(0, false);
    ASSERT_GE(forked, 0);
    const uint16_t forkedPort = portOf(forked);
    const pid_t worker = child(ready[1], hold, [] { return true; });

    // Serves only to obtain a free port number. It is closed before the children listen there, or
    // the test process would be a third holder of the shared port.
    const int probe = listenOn(0, true);
    const uint16_t sharedPort = portOf(probe);
    ::close(probe);
    // Each of these children inherits `forked` as well and must close it first; otherwise it would
    // be found as a holder of the forked port, and the check for two holders would fail.
    const pid_t first = child(ready[1], hold, [&] { ::close(forked); return listenOn(sharedPort, true) >= 0; });
    const pid_t second = child(ready[1], hold, [&] { ::close(forked); return listenOn(sharedPort, true) >= 0; });
    // One byte arrives from each child once its setup is done, so the scans start only when all
    // the listeners are up.
    for (int i = 0; i < 3; ++i) {
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ASSERT_EQ(c, 'y');
    }

    // From the kernel, and from lsof as a sandbox without netlink gets them: the same listeners.
    PortManager::Environment lsofOnly;
    lsofOnly.listeningSockets = [](int* error) -> std::optional<std::vector<TCPListeningSocket>> {
        *error = EPERM;
        return std::nullopt;
    };
    for (const bool viaLsof : {false, true}) {
        SCOPED_TRACE(viaLsof ? "lsof" : "sock_diag");
        LogCapture quiet;
        const auto ports = viaLsof ? PortManager(lsofOnly).scanPorts(true) : PortManager().scanPorts(true);
        // The maps point into `ports`, which lives until the end of this round, and keep one entry
        // per pid.
        std::map<pid_t, const ListeningPortInfo*> onShared, onForked;
        for (const auto& p : ports) {
            if (p.port == sharedPort) onShared[p.pid] = &p;
            if (p.port == forkedPort) onForked[p.pid] = &p;
        }
        ASSERT_EQ(onForked.size(), 2u);
        // Checked before the lookups below, because operator[] on a pid that is not there would
        // insert a null pointer that is then followed.
        ASSERT_TRUE(onForked.contains(worker) && onForked.contains(::getpid()));
        EXPECT_EQ(onForked[worker]->status, Status::active);
        EXPECT_EQ(onForked[::getpid()]->status, Status::active);
        EXPECT_EQ(onForked[worker]->address, "127.0.0.1");
        EXPECT_TRUE(onForked[worker]->startTicks);
        ASSERT_EQ(onShared.size(), 2u);
        ASSERT_TRUE(onShared.contains(first) && onShared.contains(second));
        EXPECT_EQ(onShared[first]->status, Status::conflict);
        EXPECT_EQ(onShared[second]->status, Status::conflict);
    }

    ::close(hold[1]);
    // With the last write end closed, the children's reads return and they exit by themselves, so
    // these waits end and leave no zombies.
    for (const pid_t pid : {worker, first, second}) ::waitpid(pid, nullptr, 0);
    for (const int fd : {ready[0], ready[1], hold[0], forked}) ::close(fd);
}

// ---- Stopping ---------------------------------------------------------------------------------

namespace {

// A forked child that pauses until a signal ends it; `ignoreTerm` makes it shrug SIGTERM off,
// `uid` runs it as another user (root only). Reaped by the destructor.
class PausedChild {
public:
    explicit PausedChild(bool ignoreTerm = false, std::optional<uid_t> uid = std::nullopt) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            // The disposition must be in place before the write end of `ready` is closed, since
            // the parent may send a signal as soon as that happens.
            if (ignoreTerm) ::signal(SIGTERM, SIG_IGN);
            if (uid && ::setuid(*uid) != 0) ::_exit(1);
            ::close(ready[1]);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        // Nothing is ever written to the pipe; the read returns when the child's write end closes.
        // The parent has to close its own copy first, or it would wait for ever. A child that
        // fails to change its user closes it too, by exiting.
        char c;
        ::read(ready[0], &c, 1);  // until the child has set itself up
        ::close(ready[0]);
    }
    ~PausedChild() {
        // After a failed fork pid_ is -1, and kill with -1 would signal every process the user may
        // signal. SIGKILL also ends a child that ignores SIGTERM.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Only valid while the process has an entry under /proc, which a child keeps until it is
    // reaped.
    uint64_t startTicks() const { return readProcessInfo(SysRoot("/"), pid_)->startTicks; }
    // An ended child keeps its entry as a zombie until it is reaped, so having one is not enough
    // to be alive.
    bool alive() const {
        const auto info = readProcessInfo(SysRoot("/"), pid_);
        return info && !info->isZombie();
    }

private:
    pid_t pid_ = -1;
};

constexpr std::chrono::milliseconds kShort{400};

}  // namespace

TEST(PortManagerStop, RefusedPidsNeverGetASignal) {
    PortManager::Environment env;
    int sent = 0;
    env.sendSignal = [&](const PidFD&, int) {
        ++sent;
        return 0;
    };
    PortManager ports(env);
    // To kill(), 0 and negative numbers mean process groups or everyone and not one process. The
    // smallest int32 is included because it has no positive counterpart.
    for (const int32_t pid : {0, 1, -1, -2, std::numeric_limits<int32_t>::min(), static_cast<int32_t>(::getpid())}) {
        EXPECT_EQ(ports.stop(pid, false), StopResult::notPermitted) << pid;
        EXPECT_EQ(ports.stop(pid, true), StopResult::notPermitted) << pid;
    }
    EXPECT_EQ(sent, 0);

    // Another user's process: refused before any signal.
    if (::getuid() == 0) {
        // Only root can start a child as another user. The refusal holds although root would be
        // permitted to send the signal.
        PausedChild other(false, 65534);
        EXPECT_EQ(ports.stop(other.pid(), true), StopResult::notPermitted);
        EXPECT_EQ(sent, 0);
    }
}

TEST(PortManagerStop, GoneAndZombieProcessesAreNotFound) {
    PortManager ports;
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    EXPECT_EQ(ports.stop(gone, false), StopResult::notFound);

    const pid_t zombie = ::fork();
    if (zombie == 0) ::_exit(0);
    // The child is left unreaped on purpose; the loop waits until /proc shows state Z, since right
    // after the fork it may still be running.
    for (auto i = readProcessInfo(SysRoot("/"), zombie); !i || i->state != 'Z'; i = readProcessInfo(SysRoot("/"), zombie)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ports.stop(zombie, true), StopResult::notFound);
    ::waitpid(zombie, nullptr, 0);

    // A pid that names another process than the one the caller saw is left alone.
    PausedChild child;
    // One tick more than the real start time stands for a pid that was reused: the numbers differ,
    // so even a forced stop must not touch the child.
    EXPECT_EQ(ports.stop(child.pid(), true, kShort, child.startTicks() + 1), StopResult::notFound);
    EXPECT_TRUE(child.alive());
}

TEST(PortManagerStop, StopRequestsAndKills) {
    PortManager ports;
    {
        PausedChild child;
        EXPECT_EQ(ports.stop(child.pid(), false, PortManager::kDefaultStopTimeout, child.startTicks()),
                  StopResult::stopped);
    }
    PausedChild stubborn(true);
    // A timeout of zero still sends the request but does not wait for its effect.
    EXPECT_EQ(ports.stop(stubborn.pid(), false, std::chrono::milliseconds(0)), StopResult::stillRunning);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ports.stop(stubborn.pid(), false, kShort), StopResult::stillRunning);
    // The answer that it is still running may come only after the full time given, not at the
    // first look.
    EXPECT_GE(std::chrono::steady_clock::now() - start, kShort);
    // The forced stop succeeds on the same child because SIGKILL, unlike SIGTERM, cannot be
    // ignored.
    EXPECT_EQ(ports.stop(stubborn.pid(), true, kShort), StopResult::stopped);
    EXPECT_EQ(std::string(message(StopResult::stopped)), "The process exited.");
    EXPECT_EQ(std::string(message(StopResult::notPermitted)), "Vexlor can only stop processes that you own.");
    EXPECT_EQ(std::string(message(StopResult::notFound)), "The process had already exited.");
    EXPECT_EQ(std::string(message(StopResult::stillRunning)),
              "The process received the stop request but is still running. It may be shutting down or ignoring the "
              "request.");
}

TEST(PortManagerStop, ASignalMakesTheNextScanRunLsofAgain) {
    FakeLsof lsof;
    // This clock is never advanced, so the list cannot grow old, and a further lsof run can only
    // be due to the signal.
    auto env = lsof.environment(std::make_shared<FakeClock>());
    env.root = std::make_shared<SysRoot>("/");  // the processes stopped are real
    PortManager ports(env);
    ports.scanPorts();
    ports.scanPorts();
    EXPECT_EQ(lsof.runs(), 1);
    EXPECT_EQ(ports.stop(1, false), StopResult::notPermitted);  // nothing sent: the list stays
    ports.scanPorts();
    EXPECT_EQ(lsof.runs(), 1);
    PausedChild stubborn(true);
    // The process survives, yet the kept list is dropped: what counts is that a signal was sent,
    // not how it ended.
    EXPECT_EQ(ports.stop(stubborn.pid(), false, std::chrono::milliseconds(0)), StopResult::stillRunning);
    ports.scanPorts();
    EXPECT_EQ(lsof.runs(), 2);
}

TEST(PortManagerStop, OpenInBrowserBuildsTheURLFromThePortAlone) {
    PortManager::Environment env;
    std::vector<std::string> opened;
    std::vector<std::optional<std::string>> told;
    env.openURL = [&](const std::string& url, PortManager::URLOpened done) {
        opened.push_back(url);
        // The opener answers with a failure at once, so `told` is already filled when
        // openInBrowser returns.
        done("Could not open " + url + ".");
    };
    PortManager ports(env);
    // How it went reaches the caller, as the opener tells it.
    ports.openInBrowser(5173, [&](std::optional<std::string> failure) { told.push_back(failure); });
    EXPECT_EQ(told, (std::vector<std::optional<std::string>>{"Could not open http://localhost:5173."}));
    // These lie just outside the valid range of 1 to 65535 and must not reach the opener, so
    // `opened` still holds the one URL.
    for (const int64_t bad : {int64_t{0}, int64_t{-1}, int64_t{65536}}) ports.openInBrowser(bad);
    EXPECT_EQ(opened, (std::vector<std::string>{"http://localhost:5173"}));
    PortManager().openInBrowser(5173);  // no opener installed: nothing happens
}
