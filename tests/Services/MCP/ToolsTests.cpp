/*
 * Sends tools/call requests to an in-process server and compares the JSON payload inside each
 * reply with readings, snapshots and ports that the test has put into a harness. The harness also
 * records the scans made, so the tests can check what a call asked for as well as what it
 * answered. A helper wraps the usual path for calls that succeed; a call expected to fail must
 * talk to the server directly. The tests fix the contract a client relies on: absent values are
 * null, limits are clamped and a failure carries its reason.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "MCPHarness.h"

namespace {

using namespace heltor;
using json = nlohmann::json;

// The payload of one tools/call reply, checked for the result's shape.
json callPayload(MCPHarness& h, const std::string& name, const std::string& arguments = "") {
    // The arguments are pasted in as raw JSON text, and an empty string leaves the member out
    // altogether. "list_apps" with {"limit":3} gives params
    // {"name":"list_apps","arguments":{"limit":3}}.
    const std::string request = R"({"id":1,"method":"tools/call","params":{"name":")" + name + "\"" +
                                (arguments.empty() ? "" : R"(,"arguments":)" + arguments) + "}}";
    h.output.clear();
    // Each call gets a new server, so only the harness carries state from one call to the next;
    // its scan records keep growing.
    MCPServer server(h.context());
    const auto reply = server.answerLine(request);
    EXPECT_TRUE(reply);
    const json r = json::parse(reply.value_or("{}"));
    EXPECT_EQ(r["id"], 1);
    EXPECT_EQ(r["result"]["isError"], false);
    EXPECT_EQ(r["result"]["content"].size(), 1u);
    EXPECT_EQ(r["result"]["content"][0]["type"], "text");
    return json::parse(r["result"]["content"][0]["text"].get<std::string>());
}

// An app using more than one core: 150.5 percent has to reach the payload without being cut to
// 100. The memory, 1 << 20, shows up there as 1048576.
AppGroup app(const std::string& name) {
    AppGroup g;
    g.id = name;
    g.name = name;
    g.cpuPercent = 150.5;
    g.memoryBytes = 1 << 20;
    g.processCount = 3;
    g.readBytesPerSec = 7;
    g.writeBytesPerSec = 8;
    return g;
}

TEST(MCPTools, SystemMetricsPayload) {
    MCPHarness h;
    const json full = callPayload(h, "get_system_metrics");
    EXPECT_EQ(full, json::parse(R"({
        "timestamp": "2023-11-14T22:13:20Z",
        "cpu": {"usagePercent": 45.9, "userPercent": 30.0, "systemPercent": 15.9, "coreCount": 8,
                "chip": "Ryzen 7/5800X", "loadAverage1m": 1.5},
        "memory": {"totalBytes": 17179869184, "usedBytes": 1610612736, "availableBytes": 2000000000,
                   "swapUsedBytes": 1048576, "pressure": "warning"},
        "gpu": {"utilizationPercent": 12.0, "memoryUsedBytes": 1000000},
        "disk": {"totalBytes": 1000000000000, "usedBytes": 500000000000, "freeBytes": 500000000000,
                 "readBytesPerSecond": 100, "writeBytesPerSecond": 200},
        "network": {"downloadBytesPerSecond": 1500000, "uploadBytesPerSecond": 999, "totalDownloadedBytes": 20,
                    "totalUploadedBytes": 10},
        "battery": {"percentage": 80, "isCharging": true, "healthPercent": 90, "cycleCount": 120},
        "thermal": {"state": "Nominal", "cpuTemperatureCelsius": 52.9, "gpuTemperatureCelsius": 48.0,
                    "fanRPM": 1200, "systemPowerWatts": 18.75}
    })")) << full.dump();
    // Absent values are null, never left out; a fraction that is not finite is null too.
    SystemMetrics bare = fullReading();
    // Three ways of having no value: a whole section missing, a section whose fields are empty,
    // and a number JSON cannot express, since it has no NaN.
    bare.battery.reset();
    bare.gpu = {};
    bare.thermal.cpuTemperature.reset();
    bare.cpu.totalUsage = NAN;
    MCPHarness h2;
    h2.readings = {bare};
    const json p = callPayload(h2, "get_system_metrics");
    // at() throws when a key is missing, so these lines tell a null that is present from a member
    // that was left out.
    EXPECT_TRUE(p.at("battery").is_null());
    EXPECT_TRUE(p.at("gpu").at("utilizationPercent").is_null());
    EXPECT_TRUE(p.at("gpu").at("memoryUsedBytes").is_null());
    EXPECT_TRUE(p.at("thermal").at("cpuTemperatureCelsius").is_null());
    EXPECT_TRUE(p.at("cpu").at("usagePercent").is_null());
}

TEST(MCPTools, ListAppsLimitAndRows) {
    // The default is 25 and the range 1 to 50. A double counts if it is whole: 10.0 gives 10, but
    // 10.5 falls back to 25 instead of being rounded. Numbers out of range are clamped, not
    // refused: 0 gives 1 and 200 gives 50. The largest unsigned 64-bit value must give 50; read as
    // signed it would be -1 and give 1. 1e300 fits no integer type, so its range has to be settled
    // before any conversion.
    const std::vector<std::pair<std::string, int>> limits = {
        {"", 25},          {"{}", 25},          {R"({"limit":10})", 10},   {R"({"limit":10.0})", 10},
        {R"({"limit":10.5})", 25}, {R"({"limit":"10"})", 25}, {R"({"limit":null})", 25}, {R"({"limit":0})", 1},
        {R"({"limit":-3})", 1},   {R"({"limit":200})", 50}, {R"({"limit":1e300})", 50},
        {R"({"limit":-1e300})", 1}, {R"({"limit":18446744073709551615})", 50}, {"[5]", 25},
    };
    for (const auto& [arguments, expected] : limits) {
        // appLimit is handed an object here in every row; arguments of another type, such as [5],
        // are replaced by an empty one and so lead to the default.
        EXPECT_EQ(MCPServer::appLimit(arguments.empty() ? json::object()
                                                        : json::parse(arguments).is_object() ? json::parse(arguments)
                                                                                              : json::object()),
                  expected)
            << arguments;
    }

    MCPHarness h;
    // 60 groups are more than the highest limit, so every length checked below comes from the
    // limit and not from a short list.
    for (int i = 0; i < 60; ++i) h.snapshot.appGroups.push_back(app("App" + std::to_string(i)));
    h.snapshot.appGroups[0].bundleId = "org.example.app";
    h.snapshot.appGroups[0].powerMilliwatts = 12.5;
    h.snapshot.totalProcessCount = 321;
    h.snapshot.unreadableProcessCount = 4;
    const json p = callPayload(h, "list_apps", R"({"limit":3,"other":true})");
    ASSERT_EQ(h.scans.size(), 1u);
    // list_apps asks for a scan with options of its own, unlike the project, agent and port tools,
    // whose recorded scans must carry the default ones.
    EXPECT_EQ(h.scans[0], (ProcessMonitor::Options{false, true}));
    EXPECT_EQ(p.at("totalProcesses"), 321);
    EXPECT_EQ(p.at("unmeasurableSystemProcesses"), 4);
    EXPECT_EQ(p.at("memoryNote"),
              "memoryBytes is the physical footprint summed over the app's processes, as the system monitor reports it.");
    ASSERT_EQ(p.at("apps").size(), 3u);
    EXPECT_EQ(p.at("apps")[0], json::parse(R"({"name":"App0","bundleIdentifier":"org.example.app","cpuPercent":150.5,
        "memoryBytes":1048576,"readBytesPerSecond":7,"writeBytesPerSecond":8,"powerMilliwatts":12.5,
        "processCount":3,"architecture":"ARM64"})"));
    // Only the first group was given a bundle id and a power reading; the second shows both as
    // null.
    EXPECT_TRUE(p.at("apps")[1].at("bundleIdentifier").is_null());
    EXPECT_TRUE(p.at("apps")[1].at("powerMilliwatts").is_null());
    EXPECT_EQ(callPayload(h, "list_apps").at("apps").size(), 25u);
    h.snapshot.appGroups.resize(2);
    // A limit above the number of groups returns what there is: 2 rows for a limit of 3.
    EXPECT_EQ(callPayload(h, "list_apps", R"({"limit":3})").at("apps").size(), 2u);
}

// The reply a client shows its user: a bidirectional override or mark in an app's name is
// replaced, and no isolation mark of the screens' is added.
TEST(MCPTools, ABidirectionalControlInANameIsReplaced) {
    MCPHarness h;
    h.snapshot.appGroups = {app("rlo\u202Exyz"), app("vxspin\u200F"), app("\u200Elrm\u061Calm")};
    const json p = callPayload(h, "list_apps");
    std::set<std::string> names;
    for (const json& a : p.at("apps")) names.insert(a.at("name").get<std::string>());
    EXPECT_EQ(names, (std::set<std::string>{"rlo\uFFFDxyz", "vxspin\uFFFD", "\uFFFDlrm\uFFFDalm"}));
}

TEST(MCPTools, ProjectsAgentsPortsAndContainers) {
    MCPHarness h;
    // With nothing found the payload is an empty array, not null and not an error.
    EXPECT_EQ(callPayload(h, "list_developer_projects"), json::array());
    EXPECT_EQ(callPayload(h, "list_agent_sessions"), json::array());
    EXPECT_EQ(callPayload(h, "list_open_ports"), json::array());
    for (const auto& o : h.scans) EXPECT_EQ(o, ProcessMonitor::Options{});

    DevProject project;
    project.name = "api";
    project.path = "/srv/api";
    project.cpuPercent = 2.5;
    project.memoryBytes = 4096;
    project.processCount = 2;
    project.openPorts = {3000};
    h.snapshot.projects = {project};
    CodingAgentSession agent;
    agent.toolName = "Codex CLI";
    agent.path = "/srv/api";
    agent.processCount = 1;
    agent.cpuPercent = 0.5;
    agent.memoryBytes = 10;
    h.snapshot.codingAgentSessions = {agent};
    ListeningPortInfo port;
    port.pid = 42;
    port.command = "node";
    port.port = 3000;
    port.address = "*";
    port.isDevServer = true;
    h.ports = {port};

    EXPECT_EQ(callPayload(h, "list_developer_projects"), json::parse(R"([{"name":"api","path":"/srv/api",
        "cpuPercent":2.5,"memoryBytes":4096,"processCount":2,"openPorts":[3000]}])"));
    EXPECT_EQ(callPayload(h, "list_agent_sessions"), json::parse(R"([{"tool":"Codex CLI","path":"/srv/api",
        "processCount":1,"cpuPercent":0.5,"memoryBytes":10,"powerMilliwatts":null}])"));
    // The second port call on this harness, after the empty one above. The port was given no
    // project and no status: the first becomes null, the second reads "Listening".
    EXPECT_EQ(callPayload(h, "list_open_ports"), json::parse(R"([{"pid":42,"process":"node","port":3000,
        "address":"*","project":null,"isDevelopmentServer":true,"status":"Listening"}])"));
    // A fresh port scan for every call.
    EXPECT_EQ(h.portScans, 2);

    // Unlike the other lists this one is an object, so a client can tell a missing engine from an
    // engine without containers.
    const json none = callPayload(h, "list_containers");
    EXPECT_EQ(none.at("available"), false);
    EXPECT_TRUE(none.at("engine").is_null());
    EXPECT_EQ(none.at("containers"), json::array());
}

// Another user's listener has no process; a list that could not be read is a tool error with
// its reason, never an empty list.
TEST(MCPTools, OpenPortsOfOtherUsersAndAnUnreadableList) {
    MCPHarness h;
    ListeningPortInfo other;
    other.port = 5432;
    other.address = "127.0.0.1";
    other.uid = 113;
    h.ports = {other};
    // The missing process shows as pid 0 and an empty name, while the missing project is null.
    EXPECT_EQ(callPayload(h, "list_open_ports"), json::parse(R"([{"pid":0,"process":"","port":5432,
        "address":"127.0.0.1","project":null,"isDevelopmentServer":false,"status":"Listening"}])"));

    // The port set above stays in the harness, so the reply also shows that a failure wins over
    // entries that are there.
    h.portFailure = "sock_diag: Operation not permitted; lsof: No such file or directory";
    // Asked directly, because the helper expects isError to be false.
    MCPServer server(h.context());
    const auto reply = server.answerLine(R"({"id":4,"method":"tools/call","params":{"name":"list_open_ports"}})");
    ASSERT_TRUE(reply);
    // The failure travels inside a normal result with isError set, not as a JSON-RPC error object.
    EXPECT_EQ(json::parse(*reply), json::parse(R"({"id":4,"jsonrpc":"2.0","result":{"isError":true,"content":[
        {"type":"text","text":"Could not read the listening ports: sock_diag: Operation not permitted; lsof: No such file or directory"}]}})"));
}

}  // namespace
