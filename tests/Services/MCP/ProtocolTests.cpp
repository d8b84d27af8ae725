#include <gtest/gtest.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "MCPHarness.h"

namespace {

using heltor::MCPServer;
using json = nlohmann::json;

const char* const kParseError = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";

struct Exchange {
    std::string request;
    std::string reply;  // empty: no reply at all
};

TEST(MCPProtocol, SingleMessagesAnswerExactlyOrNotAtAll) {
    const std::vector<Exchange> table = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":"abc","method":"ping"})", R"({"id":"abc","jsonrpc":"2.0","result":{}})"},
        {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":2.5,"method":"ping"})", R"({"id":2.5,"jsonrpc":"2.0","result":{}})"},
        // Notifications: no id member, no reply, whatever the method.
        {R"({"method":"ping"})", ""},
        {R"({"method":"initialize","params":{}})", ""},
        {R"({"method":"tools/list"})", ""},
        {R"({"method":"tools/call","params":{"name":"list_open_ports"}})", ""},
        {R"({"method":"nope"})", ""},
        {R"({"id":3,"method":"notifications/initialized"})", ""},
        {R"({"method":"notifications/initialized"})", ""},
        {R"({"id":7,"method":"nope"})", R"({"error":{"code":-32601,"message":"Method not found"},"id":7,"jsonrpc":"2.0"})"},
        {R"({"id":null,"method":"nope"})",
         R"({"error":{"code":-32601,"message":"Method not found"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":8,"method":"Ping"})", R"({"error":{"code":-32601,"message":"Method not found"},"id":8,"jsonrpc":"2.0"})"},
        // Ids must be texts, numbers or null.
        {R"({"id":{"a":1},"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":[1],"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        // Blank lines and JSON that is no request are dropped silently.
        {"", ""},
        {" \t ", ""},
        {"42", ""},
        {R"("ping")", ""},
        {R"({"id":1})", ""},
        {R"({"id":1,"method":5})", ""},
        // A line that is not JSON may carry an id the client waits on: it is answered, id null.
        {"hello", kParseError},
        {R"({"id":1,"method":"ping")", kParseError},
        {R"({"id":1,"method":"ping"} x)", kParseError},
        {R"({"id":1e400,"method":"ping"})", kParseError},
        {R"({"id":"\ud800","method":"ping"})", kParseError},
        {R"({"id":1,"method":"ping"},)", kParseError},
        // A member named twice makes the message ambiguous: answered like any undecodable line.
        {R"({"id":1,"method":"ping","method":"tools/list"})", kParseError},
        {R"({"id":1,"method":"tools/call","params":{"name":"list_apps","name":"x"}})", kParseError},
        {R"({"id":1,"method":"ping","params":[{"a":1},{"a":2}]})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        // tools/call entry.
        {R"({"id":4,"method":"tools/call","params":{}})",
         R"({"error":{"code":-32602,"message":"Missing tool name"},"id":4,"jsonrpc":"2.0"})"},
        {R"({"id":4,"method":"tools/call"})",
         R"({"error":{"code":-32602,"message":"Missing tool name"},"id":4,"jsonrpc":"2.0"})"},
        {R"({"id":4,"method":"tools/call","params":{"name":5}})",
         R"({"error":{"code":-32602,"message":"Missing tool name"},"id":4,"jsonrpc":"2.0"})"},
        {R"({"id":5,"method":"tools/call","params":{"name":"x/y"}})",
         R"({"error":{"code":-32602,"message":"Unknown tool: x\/y"},"id":5,"jsonrpc":"2.0"})"},
        {R"({"id":5,"method":"tools/call","params":{"name":"List_apps"}})",
         R"({"error":{"code":-32602,"message":"Unknown tool: List_apps"},"id":5,"jsonrpc":"2.0"})"},
        // Batches: replies in one array; none when all are notifications.
        {R"([{"id":1,"method":"ping"},{"method":"ping"},5,{"id":2,"method":"nope"}])",
         R"([{"id":1,"jsonrpc":"2.0","result":{}},{"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"},)"
         R"({"error":{"code":-32601,"message":"Method not found"},"id":2,"jsonrpc":"2.0"}])"},
        {R"([{"method":"ping"},{"method":"notifications/initialized"}])", ""},
        {"[]", R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {"[[]]", R"([{"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"}])"},
    };
    for (const auto& e : table) {
        MCPHarness h;
        const auto out = h.run({e.request});
        if (e.reply.empty()) {
            EXPECT_TRUE(out.empty()) << e.request << " -> " << (out.empty() ? "" : out[0]);
        } else {
            ASSERT_EQ(out.size(), 1u) << e.request;
            EXPECT_EQ(out[0], e.reply) << e.request;
        }
    }
}

TEST(MCPProtocol, InitializeNegotiatesTheVersion) {
    const auto versionFor = [](const std::string& params) {
        MCPHarness h;
        const auto out = h.run({R"({"id":1,"method":"initialize")" + params + "}"});
        EXPECT_EQ(out.size(), 1u);
        return json::parse(out.at(0))["result"]["protocolVersion"].get<std::string>();
    };
    for (const char* v : {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"}) {
        EXPECT_EQ(versionFor(std::string(R"(,"params":{"protocolVersion":")") + v + "\"}"), v);
    }
    // A version the server does not speak is answered with the latest it does; an initialize
    // that names none gets the default.
    for (const char* params : {R"(,"params":{"protocolVersion":"1.0.0"})", R"(,"params":{"protocolVersion":""})",
                               R"(,"params":{"protocolVersion":"2099-01-01"})",
                               R"(,"params":{"protocolVersion":20250326})"}) {
        EXPECT_EQ(versionFor(params), "2025-11-25") << params;
    }
    for (const char* params : {R"(,"params":{})", R"(,"params":[1])", ""}) {
        EXPECT_EQ(versionFor(params), "2025-03-26") << params;
    }
    MCPHarness h;
    EXPECT_EQ(h.run({R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"}).at(0),
              R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},)"
              R"("protocolVersion":"2025-06-18","serverInfo":{"name":"vexlor","version":"1.0.0"}}})");
}

// The cap is on the line as read: one byte past it is refused with id null, whatever it holds.
TEST(MCPProtocol, AnOverlongLineIsRefused) {
    std::string atCap = R"({"id":1,"method":"ping","params":{"pad":")";
    atCap += std::string(MCPServer::kMaxLineBytes - atCap.size() - 3, 'x') + "\"}}";
    ASSERT_EQ(atCap.size(), MCPServer::kMaxLineBytes);
    MCPHarness h;
    const auto out = h.run({atCap, atCap + " "});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(out[1], R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})");
}

TEST(MCPProtocol, PrimesTwoReadingsBeforeReadingAndAnswersInOrder) {
    MCPHarness h;
    h.run({R"({"id":1,"method":"ping"})", R"({"id":2,"method":"ping"})"});
    EXPECT_EQ(h.events, (std::vector<std::string>{"reading", "sleep", "reading", "read", "write", "read", "write", "read"}));
    EXPECT_EQ(h.sleeps, std::vector<double>{1.0});
    MCPHarness closed;
    EXPECT_TRUE(closed.run({}).empty());
    EXPECT_EQ(closed.readingsTaken, 2);
}

TEST(MCPProtocol, AReplyThatCannotBeWrittenEndsTheRunWithItsCause) {
    // A lost reply was passed over and the next request read, so a client on a full disk waited
    // for answers that never came while the server ended with success.
    MCPHarness h;
    h.writeFailure = ENOSPC;
    EXPECT_TRUE(h.run({R"({"id":1,"method":"ping"})", R"({"id":2,"method":"ping"})"}).empty());
    EXPECT_EQ(h.runResult, ENOSPC);
    EXPECT_EQ(h.events, (std::vector<std::string>{"reading", "sleep", "reading", "read", "write"}));
    // A notification asks for no reply, so nothing is lost; the end of input is no failure.
    MCPHarness quiet;
    quiet.writeFailure = EPIPE;
    quiet.run({R"({"method":"notifications/initialized"})", ""});
    EXPECT_EQ(quiet.runResult, 0);
}

TEST(MCPProtocol, ToolsListIsByteExact) {
    MCPHarness h;
    const auto out = h.run({R"({"id":1,"method":"tools/list"})"});
    ASSERT_EQ(out.size(), 1u);
    const std::string none = R"("inputSchema":{"additionalProperties":false,"properties":{},"type":"object"})";
    const std::string expected =
        R"({"id":1,"jsonrpc":"2.0","result":{"tools":[)"
        R"({"description":"Read current CPU, memory, GPU, disk, network, battery, and thermal metrics from this computer.",)" +
        none + R"(,"name":"get_system_metrics"},)"
        R"({"description":"List running applications grouped with their CPU, memory, disk activity, and process counts.",)"
        R"("inputSchema":{"additionalProperties":false,"properties":{"limit":{"description":"Maximum number of apps to return (1)"
        "\u2013"
        R"(50).","type":"integer"}},"type":"object"},"name":"list_apps"},)"
        R"({"description":"List detected local developer projects and their running processes, resource use, and listening ports.",)" +
        none + R"(,"name":"list_developer_projects"},)"
        R"({"description":"List supported locally running AI coding-agent CLI processes grouped by working directory. Prompt and source contents are not read.",)" +
        none + R"(,"name":"list_agent_sessions"},)"
        R"({"description":"List local Docker or Podman containers with read-only CPU, memory, state, and port data.",)" +
        none + R"(,"name":"list_containers"},)"
        R"({"description":"List local listening TCP ports with owning process and development-server classification.",)" +
        none + R"(,"name":"list_open_ports"}]}})";
    EXPECT_EQ(out[0], expected);
}

TEST(MCPProtocol, SerializationIsTotal) {
    // Bad UTF-8 in a request is replaced before decoding; a reply echoes it repaired.
    MCPHarness h;
    const auto out = h.run({"{\"id\":\"a\xff\",\"method\":\"ping\"}"});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "{\"id\":\"a\xEF\xBF\xBD\",\"jsonrpc\":\"2.0\",\"result\":{}}");
    // A number that is not finite is null, in the reply and in a payload.
    EXPECT_EQ(MCPServer::serializeReply(json{{"x", NAN}, {"y", json::array({INFINITY, 1})}}),
              R"({"x":null,"y":[null,1]})");
    const auto result = MCPServer::toolResult(json{{"v", -INFINITY}});
    EXPECT_EQ(result["isError"], false);
    EXPECT_EQ(json::parse(result["content"][0]["text"].get<std::string>()), (json{{"v", nullptr}}));
}

TEST(MCPProtocol, AnIdComesBackAsSentEvenWithABidirectionalControl) {
    // JSON-RPC matches replies by id: one holding U+202E is echoed exactly, as an escape, so no
    // raw control reaches a terminal, alone and in a batch.
    MCPHarness h;
    const std::string id = "a\u202Eb";
    const auto out = h.run({R"({"id":"a\u202eb","method":"ping"})", R"([{"id":"a\u202eb","method":"ping"}])"});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], R"({"id":"a\u202eb","jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(json::parse(out[0]).at("id"), id);
    EXPECT_EQ(json::parse(out[1]).at(0).at("id"), id);
}

TEST(MCPProtocol, AToolThatThrowsIsAnInternalError) {
    MCPHarness h;
    auto c = h.context();
    c.scanPorts = []() -> heltor::PortManager::PortScan { throw std::runtime_error("lsof"); };
    c.readLine = [n = 0]() mutable -> std::optional<std::string> {
        if (n++) return std::nullopt;
        return std::string(R"({"id":9,"method":"tools/call","params":{"name":"list_open_ports"}})");
    };
    MCPServer server(c);
    server.run();
    ASSERT_EQ(h.output.size(), 1u);
    EXPECT_EQ(h.output[0], R"({"error":{"code":-32603,"message":"Internal error"},"id":9,"jsonrpc":"2.0"})");
}

}  // namespace
