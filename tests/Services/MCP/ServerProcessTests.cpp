/*
 * Starts the built program with `--mcp` as a child process, feeds it JSON-RPC requests one per
 * line and judges it from outside: by its exit status, its standard output and its standard error.
 * The sessions check that reply lines come back in request order, while the other runs take away
 * or break one thing at a time: the output, the settings file or the length of a line. The last
 * test runs no program of its own for the server. It forks, lets the child take over standard
 * output in-process and reads both pipes from the parent, so the order in which pipe ends are
 * closed matters there.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "support/ExecutableRunner.h"

namespace {

using json = nlohmann::json;

// The real executable over pipes: a whole session, live readings; only shapes are checked.
TEST(MCPServerProcess, ServesASessionAndEndsAtEndOfInput) {
    // Requests are told apart by id. The notifications carry none and get no reply, and the line
    // that is no JSON gets one although it has no id to give back.
    const std::string input =
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"1.0.0"}})" "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
        "not json\n"
        R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_system_metrics"}})" "\n"
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"list_apps","arguments":{"limit":3}}})" "\n"
        R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"list_developer_projects"}})" "\n"
        R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"list_agent_sessions"}})" "\n"
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_containers"}})" "\n"
        R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"list_open_ports"}})" "\n"
        R"([{"jsonrpc":"2.0","id":9,"method":"ping"},{"jsonrpc":"2.0","id":10,"method":"nope"}])" "\n"
        R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"x"}})" "\n"
        R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{}})" "\n"
        R"({"jsonrpc":"2.0","id":13,"method":"nope"})" "\n"
        R"({"jsonrpc":"2.0","method":"nope"})";  // the last line has no line break
    const auto r = runExecutable(VEXLOR_BINARY, {"--mcp"}, {}, 60000, {}, input);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::vector<json> replies;
    for (std::string line; std::getline(lines, line);) {
        // With exceptions turned off, a bad line comes back as a discarded value, so the assertion
        // below can print the line instead of the test dying in a throw.
        const json reply = json::parse(line, nullptr, false);
        ASSERT_FALSE(reply.is_discarded()) << "standard output carries a line that is no JSON: " << line;
        replies.push_back(reply);
    }
    // The ids 0 to 13 make 14 requests. The batch puts 9 and 10 on one reply line, which leaves
    // 13, and the parse error adds one: 14. The notifications add nothing, not even the unknown
    // method on the last line.
    ASSERT_EQ(replies.size(), 14u) << r.out;
    // The last request ended without a line break, but its reply must still end with one, or a
    // client reading by lines would wait for the rest.
    EXPECT_EQ(r.out.back(), '\n');
    // A version the server does not speak is answered with the latest it does.
    EXPECT_EQ(replies[0]["result"]["protocolVersion"], "2025-11-25");
    // A line that is no JSON may have carried an id: the client is told, with id null.
    EXPECT_EQ(replies[1], json::parse(R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"));
    EXPECT_EQ(replies[2], json::parse(R"({"id":1,"jsonrpc":"2.0","result":{}})"));
    EXPECT_EQ(replies[3]["result"]["tools"].size(), 6u);
    // Replies are found by position. The parse error sits at index 1, so id 1 is at index 2 and id
    // n at n + 1, up to id 8 at index 9. The batch at index 10 uses up two ids on one line, and
    // from id 11 on index and id agree again.
    for (int id = 3; id <= 8; ++id) {
        const json& reply = replies[static_cast<std::size_t>(id + 1)];
        EXPECT_EQ(reply["id"], id);
        // This has to stop the test: the reply is const, and operator[] on a const json must not
        // be given a key that is missing.
        ASSERT_TRUE(reply.contains("result")) << reply.dump();
        EXPECT_EQ(reply["result"]["isError"], false);
        // A tool's answer is JSON written into a text item, so it needs a second parse of its own.
        const json payload = json::parse(reply["result"]["content"][0]["text"].get<std::string>(), nullptr, false);
        EXPECT_FALSE(payload.is_discarded()) << id;
        if (id == 3) {
            EXPECT_GE(payload["cpu"]["coreCount"].get<int64_t>(), 1);
            EXPECT_GT(payload["memory"]["totalBytes"].get<uint64_t>(), 0u);
        }
        if (id == 4) {
            EXPECT_LE(payload["apps"].size(), 3u);
            EXPECT_GT(payload["totalProcesses"].get<int64_t>(), 0);
        }
        if (id == 5 || id == 6 || id == 8) {
            EXPECT_TRUE(payload.is_array()) << id;
        }
        // A machine without a container engine must pass as well, so either value of the flag is
        // accepted, as long as it is a boolean.
        if (id == 7) {
            EXPECT_TRUE(payload["available"].is_boolean());
        }
    }
    ASSERT_TRUE(replies[10].is_array());
    EXPECT_EQ(replies[10].size(), 2u);
    // A tool name that does not exist is a protocol error with a code, not a result with isError
    // set. The whole reply is compared, so an extra member would fail too; the order of keys does
    // not count.
    EXPECT_EQ(replies[11], json::parse(R"({"error":{"code":-32602,"message":"Unknown tool: x"},"id":11,"jsonrpc":"2.0"})"));
    EXPECT_EQ(replies[12],
              json::parse(R"({"error":{"code":-32602,"message":"Missing tool name"},"id":12,"jsonrpc":"2.0"})"));
    EXPECT_EQ(replies[13], json::parse(R"({"error":{"code":-32601,"message":"Method not found"},"id":13,"jsonrpc":"2.0"})"));
}

TEST(MCPServerProcess, NothingIsReadWithStandardOutputClosed) {
    // `Vexlor --mcp >&-` once read its requests, answered them into /dev/null and ended with 0
    // (and waited as long as its input stayed open), where a command of the command line ends
    // with 1 and says why.
    const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";
    const std::string said = "Could not write to standard output: Bad file descriptor\n";
    {
        SCOPED_TRACE("a request waiting");
        const auto r = runExecutable(VEXLOR_BINARY, {"--mcp"}, {}, 30000, {}, request, StandardOutput::closed);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, said);
    }
    {
        SCOPED_TRACE("its input left open");
        // No end of input arrives in this run, so the server can only finish by noticing the
        // closed output before it waits for a request.
        RunningExecutable run(VEXLOR_BINARY, {"--mcp"}, {}, {}, StandardOutput::closed);
        ASSERT_TRUE(run.started());
        const auto r = run.waitForEnd(20000);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, said);
    }
}

TEST(MCPServerProcess, AReplyThatCannotBeWrittenEndsTheServerWithItsCause) {
    // Written to /dev/full or to a client that closed its end, the reply was lost and the server
    // ended with 0 and said nothing, where a command ends with 1 and says why.
    const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";
    // An empty file means that no output file is used and the output mode alone makes the write
    // fail.
    struct Case {
        const char* what;
        std::string file;
        StandardOutput output;
        std::string said;
    } cases[] = {
        {"a full disk", "/dev/full", StandardOutput::open, "Could not write to standard output: No space left on device\n"},
        {"a pipe nobody reads", {}, StandardOutput::unread, "Could not write to standard output: Broken pipe\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Where the device is missing or not writable the case is skipped; the pipe case has no
        // file and runs on every system.
        if (!c.file.empty() && ::access(c.file.c_str(), W_OK) != 0) continue;
        // Two requests are sent, so a server that carried on after the first lost reply would have
        // the chance to report the failure twice.
        const auto r = runExecutable(VEXLOR_BINARY, {"--mcp"}, {}, 30000, c.file, request + request, c.output);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, 1);
        // Collector log lines may come first where no journal takes them; the failure is said once, last.
        ASSERT_GE(r.err.size(), c.said.size()) << r.err;
        // The size check above keeps this subtraction of unsigned sizes from wrapping around.
        EXPECT_EQ(r.err.substr(r.err.size() - c.said.size()), c.said) << r.err;
        // find gives the first occurrence. If that is also where the tail starts, the message
        // stands there once: the 48 bytes of the broken pipe message in 100 bytes of errors must
        // first appear at 52.
        EXPECT_EQ(r.err.find("Could not write"), r.err.size() - c.said.size()) << r.err;
    }
}

TEST(MCPServerProcess, ASettingsFileThatIsAFifoOrHugeIsLeftAlone) {
    const std::string input =
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})" "\n"
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_system_metrics"}})" "\n";
    // Opening a FIFO for reading normally blocks until a writer comes, so a server that opened
    // this one plainly would run into the time limit and fail at `finished`.
    for (const auto kind : {HostileSettings::fifo, HostileSettings::huge}) {
        SCOPED_TRACE(describe(kind));
        QTemporaryDir config;
        const std::string ini = config.path().toStdString() + "/Vexlor/Vexlor.ini";
        ASSERT_TRUE(makeHostileSettings(ini, kind));
        const auto r =
            runExecutable(VEXLOR_BINARY, {"--mcp"}, {{"XDG_CONFIG_HOME", config.path().toStdString()}}, 20000, {}, input);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, 0) << r.err;
        std::istringstream lines(r.out);
        std::vector<json> replies;
        for (std::string line; std::getline(lines, line);) replies.push_back(json::parse(line, nullptr, false));
        ASSERT_EQ(replies.size(), 2u) << r.out;
        EXPECT_EQ(replies[1]["result"]["isError"], false) << r.out;
        // Ending well is not enough: the file must also still be what it was, neither replaced nor
        // rewritten by the run.
        EXPECT_TRUE(isUntouched(ini, kind));
    }
}

// A line past the 16 MiB cap is read to its end and refused with id null; the next one is
// answered.
TEST(MCPServerProcess, AnOverlongLineIsRefused) {
    // 17 << 20 is 17825792 bytes, past the cap of 16777216. Spaces are valid before a JSON value,
    // so the line is refused for its length and not for its content.
    std::string input(std::size_t{17} << 20, ' ');
    input += R"({"id":1,"method":"ping"})" "\n" R"({"id":2,"method":"ping"})" "\n";
    const auto r = runExecutable(VEXLOR_BINARY, {"--mcp"}, {}, 60000, {}, input);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0);
    // Here the output is compared byte for byte, so the order of the keys counts. The second
    // request lacks the jsonrpc member just as the first does and is still answered, so that is
    // not what the refusal is about.
    EXPECT_EQ(r.out, R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})" "\n"
                     R"({"id":2,"jsonrpc":"2.0","result":{}})" "\n");
}

}  // namespace

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "Heltor/Services/MCP/MCPServer.h"
#include "Shared/HeltorLog.h"

namespace {

// Reads until the end of the pipe, which comes only when every copy of its write end is closed.
// The caller must close its own copy first, or this blocks for good.
std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

// Once standard output is taken, the replies' descriptor carries the replies alone: a logging
// collector, printf, iostreams and a child process all land on standard error.
TEST(MCPServerProcess, StandardOutputCarriesOnlyReplies) {
    int out[2], err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit at every point, so it never returns into the test runner nor
    // flushes buffers copied from the parent. The statuses 3, 4 and 5 tell which step failed.
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]), ::close(out[1]), ::close(err[0]), ::close(err[1]);
        // Must follow the dup2 calls: what is taken over has to be the pipe, not the test runner's
        // own output.
        const int replies = heltor::MCPContext::takeStandardOutput();
        if (replies < 0) ::_exit(3);
        heltor::HeltorLog::setSinkForTesting({});
        ::setenv("VEXLOR_LOG_DEBUG", "1", 1);
        heltor::HeltorLog::cpu().error("collector could not read %{public}s", "/proc/stat");
        std::printf("stray printf\n");
        // Into a pipe stdio buffers fully, and _exit would throw the text away unflushed.
        std::fflush(stdout);
        std::cout << "stray iostream" << std::endl;
        // The grandchild inherits descriptor 1 as it stands after the takeover, so echo shows
        // where a program started by the server would write.
        if (::fork() == 0) {
            ::execl("/bin/echo", "echo", "stray child", static_cast<char*>(nullptr));
            ::_exit(4);
        }
        ::wait(nullptr);
        if (::write(replies, "reply\n", 6) != 6) ::_exit(5);
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The replies are read to their end before the errors, so what the child writes to standard
    // error must fit the pipe's buffer; otherwise both sides would wait for each other.
    const std::string replies = readAll(out[0]);
    const std::string errors = readAll(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    ::close(err[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(replies, "reply\n");
    for (const char* stray : {"stray printf", "stray iostream", "stray child"}) {
        EXPECT_NE(errors.find(stray), std::string::npos) << stray;
    }
}

}  // namespace
