/*
 * Checks how listening ports are printed and how a process is stopped by its port. Tests of whole
 * commands fill a CommandLineHarness with made-up listeners, typed input and a stop result, run
 * one command line, then compare the exit status, the output streams and the recorded scans, lines
 * read and stops. A stop passes through a fixed order: the port is parsed, the ports are scanned,
 * --pid is parsed, one process is singled out, the typed confirmation is read, and only then is a
 * stop requested.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CommandLineHarness.h"
#include "Heltor/Services/CommandLine/CommandLineOutput.h"

using namespace heltor;
using nlohmann::json;

namespace {

// Builds a listener whose project name decides isDevServer: given one, it counts as a development
// server. startTicks has a default because a stop needs it together with the pid; tests that want
// a listener without one reset the field afterwards.
ListeningPortInfo listener(int32_t pid, std::string command, int64_t port, std::string address,
                           std::optional<std::string> project = std::nullopt, uint64_t startTicks = 777) {
    ListeningPortInfo p;
    p.pid = pid;
    p.command = std::move(command);
    p.port = port;
    p.address = std::move(address);
    p.projectName = std::move(project);
    p.isDevServer = p.projectName.has_value();
    p.startTicks = startTicks;
    return p;
}

TEST(Ports, TableColumnsCountCharactersAsSeen) {
    // The port column is five characters plus a space, so 123456 is cut to 12345; process and
    // project are 23 plus a space. The name on port 8080 is six characters in ten bytes and gets
    // 18 spaces to reach 24. The tab and the escape character are each replaced by one R. Wildcard
    // addresses give the scope network, loopback ones this computer.
    const std::vector<ListeningPortInfo> ports = {
        listener(10, "node", 3000, "*", "shop-api"),
        listener(11, "a-command-of-thirty-chars-long", 5432, "127.0.0.1"),
        listener(12, "caf\xC3\xA9-\xF0\x9F\x9A\x80", 8080, "[::1]", "proj\xC3\xA9t-with-a-very-long-name-here"),
        listener(13, "evil\t\x1B[2J", 65535, "[::]"),
        listener(14, "v6", 22, "::"),
        listener(15, "any", 123456, "0.0.0.0"),
    };
    const auto sp = [](std::size_t n) { return std::string(n, ' '); };
    const std::string dash = "\u2014" + sp(23);
    EXPECT_EQ(CommandLineOutput::portsText(ports),
              "PORT  PROCESS                 PROJECT                 SCOPE\n"
              "3000  node" + sp(20) + "shop-api" + sp(16) + "network\n"
              "5432  a-command-of-thirty-cha " + dash + "this computer\n"
              "8080  caf\xC3\xA9-\xF0\x9F\x9A\x80" + sp(18) + "proj\xC3\xA9t-with-a-very-long this computer\n"
              "65535 evil" + R + R + "[2J" + sp(15) + dash + "network\n"
              "22    v6" + sp(22) + dash + "network\n"
              "12345 any" + sp(21) + dash + "network\n");
    EXPECT_EQ(CommandLineOutput::portsText({}), "No listening TCP ports found.\n");
}

TEST(Ports, EveryOutputFormScansAfresh) {
    CommandLineHarness json;
    json.ports = {listener(10, "node", 3000, "*", "shop/api"), listener(11, "postgres", 5432, "127.0.0.1")};
    json.ports[1].status = ListeningPortInfo::PortStatus::conflict;
    EXPECT_EQ(json.run({"ports", "--json"}), 0);
    EXPECT_EQ(json.portScans, 1);
    // Comparing parsed documents ignores spacing and key order, and parsing also turns an escaped
    // slash back into a plain one, which is why the raw text is searched below.
    EXPECT_EQ(json::parse(json.out),
              json::parse(R"([{"address":"*","isDevelopmentServer":true,"pid":10,"port":3000,"process":"node",
                  "project":"shop/api","status":"Listening"},
                 {"address":"127.0.0.1","isDevelopmentServer":false,"pid":11,"port":5432,"process":"postgres",
                  "project":null,"status":"Shared port"}])"));
    EXPECT_NE(json.out.find("\"shop\\/api\""), std::string::npos);

    CommandLineHarness csv;
    csv.ports = json.ports;
    EXPECT_EQ(csv.run({"ports", "--csv"}), 0);
    EXPECT_EQ(csv.out,
              "address,isDevelopmentServer,pid,port,process,project,status\n"
              "*,true,10,3000,node,shop/api,Listening\n"
              "127.0.0.1,false,11,5432,postgres,,Shared port\n");

    CommandLineHarness none;
    EXPECT_EQ(none.run({"ports", "--csv"}), 0);
    EXPECT_EQ(none.out, "No data.\n");
}

TEST(Stop, UsageErrors) {
    const std::string usage = "Usage: Vexlor --cli stop <port> [--pid PID]\n";
    // 0 and 65536 sit just outside the accepted range. In the last list --pid stands where the
    // port belongs, so the command is refused although 3000 follows.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"stop"}, {"stop", "0"}, {"stop", "65536"}, {"stop", "-80"}, {"stop", "web"}, {"stop", " 80"},
             {"stop", "--pid", "10", "3000"}}) {
        CommandLineHarness h;
        EXPECT_EQ(h.run(args), 2) << args.back();
        EXPECT_EQ(h.err, usage);
        EXPECT_EQ(h.portScans, 0) << "the port is checked before the scan";
    }
    // Unlike the port, the pid is checked after the scan, hence one scan and no line read.
    // 2147483648 is one more than the largest int32_t, the type the tests keep a pid in.
    for (const char* pid : {"x", "1.5", "2147483648", ""}) {
        CommandLineHarness h;
        h.ports = {listener(10, "node", 3000, "*")};
        EXPECT_EQ(h.run({"stop", "3000", "--pid", pid}), 2) << pid;
        EXPECT_EQ(h.err, "--pid must be a valid process ID.\n");
        EXPECT_EQ(h.portScans, 1);
        EXPECT_EQ(h.linesRead, 0u);
    }
}

TEST(Stop, TypedConfirmation) {
    const std::string dialogue = "This sends SIGTERM to node (PID 10) on port 3000.\nType `stop 3000` to confirm: ";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> input;
        // What the harness answers if a stop is requested. The cancelled cases leave it at stopped
        // to show that it has no effect without a confirmation.
        StopResult result;
        int status;
        std::string out, err;
        // Whether a stop was requested, not whether the process ended: the stillRunning and
        // notPermitted cases are true as well.
        bool stopped;
    };
    // +3000 and 010 are read as decimal, so they mean port 3000 and PID 10. The typed line must
    // equal the prompted text exactly: a trailing space, a capital letter or the zeros of 003000
    // cancel. Cancelling ends with status 0, while a process that keeps running or may not be
    // signalled gives 1.
    const Case cases[] = {
        {{"stop", "3000"}, {"stop 3000"}, StopResult::stopped, 0, dialogue + "The process exited.\n", "", true},
        // Leading zeros are read, and the confirmation names the port without them.
        {{"stop", "003000", "--json"}, {"stop 3000"}, StopResult::stopped, 0, dialogue + "The process exited.\n", "",
         true},
        {{"stop", "+3000", "--pid", "010"}, {"stop 3000"}, StopResult::notFound, 0,
         dialogue + "The process had already exited.\n", "", true},
        {{"stop", "3000"}, {"stop 3000"}, StopResult::stillRunning, 1, dialogue,
         "PID 10: The process received the stop request but is still running. It may be shutting down or ignoring "
         "the request.\n",
         true},
        {{"stop", "3000"}, {"stop 3000"}, StopResult::notPermitted, 1, dialogue,
         "PID 10: Vexlor can only stop processes that you own.\n", true},
        {{"stop", "3000"}, {"stop 3000 "}, StopResult::stopped, 0, dialogue + "Cancelled.\n", "", false},
        {{"stop", "3000"}, {"Stop 3000"}, StopResult::stopped, 0, dialogue + "Cancelled.\n", "", false},
        {{"stop", "3000"}, {"stop 003000"}, StopResult::stopped, 0, dialogue + "Cancelled.\n", "", false},
        {{"stop", "3000"}, {""}, StopResult::stopped, 0, dialogue + "Cancelled.\n", "", false},
        {{"stop", "3000"}, {}, StopResult::stopped, 0, dialogue + "Cancelled.\n", "", false},
    };
    for (const auto& c : cases) {
        CommandLineHarness h;
        // The listener on 3001 must be neither offered nor stopped. 4242 differs from the default
        // of 777 in listener(), so finding it in stops proves the value was carried over from the
        // scanned entry.
        h.ports = {listener(10, "node", 3000, "127.0.0.1", std::nullopt, 4242), listener(11, "other", 3001, "*")};
        h.input = c.input;
        h.stopResult = c.result;
        const std::string shown = c.args[1] + (c.input.empty() ? std::string(" <end>") : " [" + c.input[0] + "]");
        EXPECT_EQ(h.run(c.args), c.status) << shown;
        EXPECT_EQ(h.out, c.out) << shown;
        EXPECT_EQ(h.err, c.err) << shown;
        // One read at most: a wrong answer is not asked for again, and end of input counts as no
        // line and cancels.
        EXPECT_EQ(h.linesRead, c.input.size());
        if (c.stopped) {
            EXPECT_EQ(h.stops, (std::vector<std::pair<int32_t, uint64_t>>{{10, 4242}})) << shown;
        } else {
            EXPECT_TRUE(h.stops.empty()) << shown;
        }
    }
}

TEST(Stop, AListenerWhoseStartWasNotReadIsNotSignalled) {
    CommandLineHarness h;
    h.ports = {listener(10, "node", 3000, "*")};
    // A pid alone could by now belong to another process, so without a start time to go with it no
    // stop is requested. The user is still asked to confirm, then gets the same answer and status
    // as for a process that has exited.
    h.ports[0].startTicks.reset();
    h.input = {"stop 3000"};
    EXPECT_EQ(h.run({"stop", "3000"}), 0);
    EXPECT_TRUE(h.stops.empty());
    EXPECT_NE(h.out.find("\nType `stop 3000` to confirm: The process had already exited.\n"), std::string::npos)
        << h.out;
}

TEST(Stop, NoneOrSeveralListeners) {
    const std::string choose = "More than one process is listening on port 3000. Choose one with --pid:\n"
                               "10\tnode\t127.0.0.1:3000\n"
                               "11\tev" + R + "l\t[::1]:3000\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"stop", "3000"}, choose},
        // A pid that matches no listener lists them all, even a single one.
        {{"stop", "3000", "--pid", "12"}, choose},
        {{"stop", "4000"}, "No process is currently listening on port 4000.\n"},
        {{"stop", "4000", "--pid", "10"}, "No process is currently listening on port 4000.\n"},
    };
    for (const auto& c : cases) {
        CommandLineHarness h;
        h.ports = {listener(10, "node", 3000, "127.0.0.1"), listener(11, "ev\x1Bl", 3000, "[::1]"),
                   listener(12, "db", 5432, "*")};
        // Failing to single out a process is reported on standard output with status 0, before any
        // confirmation is read.
        EXPECT_EQ(h.run(c.args), 0) << c.args.back();
        EXPECT_EQ(h.out, c.out) << c.args.back();
        EXPECT_EQ(h.err, "");
        EXPECT_EQ(h.linesRead, 0u);
        EXPECT_TRUE(h.stops.empty());
    }

    CommandLineHarness one;
    one.ports = {listener(10, "node", 3000, "127.0.0.1"), listener(11, "node", 3000, "[::1]")};
    one.input = {"stop 3000"};
    EXPECT_EQ(one.run({"stop", "3000", "--pid", "11"}), 0);
    EXPECT_EQ(one.out,
              "This sends SIGTERM to node (PID 11) on port 3000.\nType `stop 3000` to confirm: The process exited.\n");
    EXPECT_EQ(one.stops.size(), 1u);
}

// One process listening on 127.0.0.1 and [::1] is one candidate: it is stopped after the same
// confirmation, with or without --pid. Two processes on one port still have to be told apart.
TEST(Stop, OneProcessOnSeveralAddressesIsOneCandidate) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"stop", "9300"}, {"stop", "9300", "--pid", "10"}}) {
        CommandLineHarness h;
        // Candidates are told apart by pid and startTicks together. Both node entries carry 10 and
        // 4242, so they merge into one, and stops must hold a single entry for the two sockets.
        h.ports = {listener(10, "node", 9300, "127.0.0.1", std::nullopt, 4242),
                   listener(10, "node", 9300, "[::1]", std::nullopt, 4242), listener(12, "db", 5432, "*")};
        h.input = {"stop 9300"};
        EXPECT_EQ(h.run(args), 0) << args.size();
        EXPECT_EQ(h.out, "This sends SIGTERM to node (PID 10) on port 9300.\n"
                         "Type `stop 9300` to confirm: The process exited.\n");
        EXPECT_EQ(h.stops, (std::vector<std::pair<int32_t, uint64_t>>{{10, 4242}}));
    }
    // A pid reused by another process between two sockets' reads is two processes.
    CommandLineHarness reused;
    reused.ports = {listener(10, "node", 9300, "127.0.0.1", std::nullopt, 4242),
                    listener(10, "node", 9300, "[::1]", std::nullopt, 5555)};
    EXPECT_EQ(reused.run({"stop", "9300"}), 0);
    EXPECT_EQ(reused.out.rfind("More than one process is listening on port 9300.", 0), 0u) << reused.out;
    EXPECT_TRUE(reused.stops.empty());
}

// Another user's listener is listed without its process; it cannot be stopped, and saying so is
// a failure, never "no process is listening".
TEST(Stop, AnotherUsersListenerIsRefused) {
    const auto other = [](const std::string& address) {
        ListeningPortInfo p = listener(0, "", 8080, address);
        // listener() fills in startTicks, so it has to be cleared to describe a process that could
        // not be identified, as pid 0 and the empty command do.
        p.startTicks.reset();
        p.uid = 0;
        return p;
    };
    CommandLineHarness h;
    h.ports = {other("*")};
    EXPECT_EQ(h.run({"stop", "8080"}), 1);
    EXPECT_EQ(h.out, "");
    EXPECT_EQ(h.err, "Port 8080: Vexlor can only stop processes that you own.\n");
    EXPECT_EQ(h.linesRead, 0u);
    EXPECT_TRUE(h.stops.empty());

    // Beside a process of one's own on another address: two processes to choose from.
    CommandLineHarness both;
    both.ports = {other("192.0.2.7"), listener(10, "node", 8080, "127.0.0.1")};
    EXPECT_EQ(both.run({"stop", "8080"}), 0);
    EXPECT_EQ(both.out, "More than one process is listening on port 8080. Choose one with --pid:\n"
                        "0\t\u2014\t192.0.2.7:8080\n"
                        "10\tnode\t127.0.0.1:8080\n");
    CommandLineHarness chosen;
    chosen.ports = both.ports;
    // 0 passes as a process ID and matches the listed row, so this ends in the refusal and not in
    // the choice list that a pid without a match would get.
    EXPECT_EQ(chosen.run({"stop", "8080", "--pid", "0"}), 1);
    EXPECT_EQ(chosen.err, "Port 8080: Vexlor can only stop processes that you own.\n");

    // Every output form shows the port without a process.
    const std::vector<ListeningPortInfo> list = {other("*")};
    EXPECT_EQ(CommandLineOutput::portsText(list),
              "PORT  PROCESS                 PROJECT                 SCOPE\n"
              "8080  \u2014" + std::string(23, ' ') + "\u2014" + std::string(23, ' ') + "network\n");
    CommandLineHarness csv;
    csv.ports = list;
    EXPECT_EQ(csv.run({"ports", "--csv"}), 0);
    EXPECT_EQ(csv.out, "address,isDevelopmentServer,pid,port,process,project,status\n*,false,0,8080,,,Listening\n");
}

// A list that could not be read is not an empty one.
TEST(Ports, AnUnreadableListFails) {
    const std::string reason = "sock_diag: Operation not permitted; lsof: No such file or directory";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"ports"}, {"ports", "--json"}, {"ports", "--csv"}, {"stop", "3000"}}) {
        CommandLineHarness h;
        // The failure comes from the scan that these commands all depend on, so message and status
        // are the same in every format. Standard output stays empty, so a reader of the JSON or
        // CSV cannot take the failure for an empty list.
        h.portFailure = reason;
        EXPECT_EQ(h.run(args), 1) << args.back();
        EXPECT_EQ(h.out, "") << args.back();
        EXPECT_EQ(h.err, "Could not read the listening ports: " + reason + "\n") << args.back();
    }
}

}  // namespace
