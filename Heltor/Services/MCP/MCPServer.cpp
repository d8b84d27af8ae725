#include "Heltor/Services/MCP/MCPServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <unordered_set>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Platform/QSettingsStore.h"
#include "Heltor/Services/CommandLine/CommandLineOutput.h"
#include "Heltor/Services/Collectors/SystemMonitor.h"
#include "Shared/SystemMetricsJSON.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

using json = nlohmann::json;

namespace {

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;

// The value with every number that is not finite made null: an absent reading is null too.
json withFiniteNumbers(const json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>()) ? value : json();
    if (value.is_array()) {
        json out = json::array();
        for (const auto& e : value) out.push_back(withFiniteNumbers(e));
        return out;
    }
    if (value.is_object()) {
        json out = json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = withFiniteNumbers(it.value());
        return out;
    }
    return value;
}

const json& emptyObject() {
    static const json empty = json::object();
    return empty;
}

// JSON-RPC ids are texts, numbers or null; anything else is no valid request.
bool isValidId(const json& id) {
    return id.is_string() || id.is_number() || id.is_null();
}

// 0, or why the bytes could not all be written.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Finds an object that names a member twice (readers disagree on which of the two counts). A
// pass of its own: the library's filtering parser is far slower on long arrays.
struct DuplicateKeyFinder : nlohmann::json_sax<json> {
    std::vector<std::unique_ptr<std::unordered_set<std::string>>> open;  // keys of each open container
    bool duplicate = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        open.push_back(std::make_unique<std::unordered_set<std::string>>());
        return true;
    }
    bool start_array(std::size_t) override {
        open.push_back(nullptr);
        return true;
    }
    bool end_object() override { return pop(); }
    bool end_array() override { return pop(); }
    bool key(string_t& key) override {
        if (open.empty() || !open.back()) return true;
        if (!open.back()->insert(key).second) {
            duplicate = true;
            return false;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool pop() {
        if (!open.empty()) open.pop_back();
        return true;
    }
};

// One JSON value, strictly: no trailing bytes and no object that names a member twice (an
// out-of-range number or a lone surrogate escape fails too). Anything else is discarded.
json decodeMessage(std::string_view line) {
    const std::string text = toValidUTF8(line);
    DuplicateKeyFinder finder;
    if (!json::sax_parse(text, &finder, json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false) ||
        finder.duplicate) {
        return json(json::value_t::discarded);
    }
    return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// A process scan for the lists of projects and agent sessions, without the per-process network
// and GPU figures they don't show.
ProcessMonitor::FullSnapshot projectScan(const MCPContext& context) {
    ProcessMonitor::Options options;
    options.includeNetwork = false;
    options.includeGPU = false;
    return context.scanProcesses(options);
}

template <class Items, class Row>
json rowObjects(const Items& items, Row row) {
    json rows = json::array();
    for (const auto& item : items) rows.push_back(row(item));
    return rows;
}

json appsResult(const MCPContext& context, const json& arguments) {
    const auto count = static_cast<std::size_t>(MCPServer::appLimit(arguments));
    ProcessMonitor::Options options;
    options.includeNetwork = false;
    options.includeGPU = true;
    const auto snapshot = context.scanProcesses(options);
    json apps = json::array();
    for (const auto& app : snapshot.appGroups) {
        if (apps.size() >= count) break;
        json row = CommandLineOutput::appObject(app);
        row.erase("downloadBytesPerSecond");
        row.erase("uploadBytesPerSecond");
        apps.push_back(std::move(row));
    }
    return MCPServer::toolResult(json{
        {"totalProcesses", snapshot.totalProcessCount},
        {"unmeasurableSystemProcesses", snapshot.unreadableProcessCount},
        {"memoryNote", platformText("memoryBytes is the physical footprint summed over the app's processes, "
                                    "as Activity Monitor reports it.")},
        {"apps", std::move(apps)},
    });
}

json openPortsResult(const MCPContext& context, const json&) {
    const PortManager::PortScan scan = context.scanPorts();
    // An unreadable list is not "nothing is listening".
    if (scan.failure) return MCPServer::toolError("Could not read the listening ports: " + *scan.failure);
    json rows = json::array();
    for (const auto& port : scan.ports) rows.push_back(CommandLineOutput::portObject(port));
    return MCPServer::toolResult(rows);
}

// The tools, in the order tools/list gives them: name, description, the properties of the
// arguments object, and what a call answers.
struct MCPTool {
    const char* name;
    const char* description;
    json (*properties)();
    json (*call)(const MCPContext& context, const json& arguments);
};

json noArguments() { return json::object(); }

const MCPTool kMCPTools[] = {
    {"get_system_metrics",
     "Read current CPU, memory, GPU, disk, network, battery, and thermal metrics from this Mac.", noArguments,
     [](const MCPContext& c, const json&) { return MCPServer::toolResult(MCPServer::metricsObject(c.collectMetrics())); }},
    {"list_apps", "List running applications grouped with their CPU, memory, disk activity, and process counts.",
     [] { return json{{"limit", {{"type", "integer"}, {"description", "Maximum number of apps to return (1\u201350)."}}}}; },
     appsResult},
    {"list_developer_projects",
     "List detected local developer projects and their running processes, resource use, and listening ports.",
     noArguments,
     [](const MCPContext& c, const json&) {
         return MCPServer::toolResult(rowObjects(projectScan(c).projects, CommandLineOutput::projectRow));
     }},
    {"list_agent_sessions",
     "List supported locally running AI coding-agent CLI processes grouped by working directory. Prompt and "
     "source contents are not read.",
     noArguments,
     [](const MCPContext& c, const json&) {
         return MCPServer::toolResult(rowObjects(projectScan(c).codingAgentSessions, CommandLineOutput::agentRow));
     }},
    {"list_containers",
     "List local Docker, OrbStack, or Podman containers with read-only CPU, memory, state, and port data.",
     noArguments,
     [](const MCPContext& c, const json&) {
         return MCPServer::toolResult(CommandLineOutput::containersObject(c.containerSnapshot()));
     }},
    {"list_open_ports", "List local listening TCP ports with owning process and development-server classification.",
     noArguments, openPortsResult},
};

}  // namespace

MCPContext MCPContext::standard(int outputFd, std::shared_ptr<PortManager> ports,
                                std::shared_ptr<const ContainerMonitor> containers) {
    MCPContext context;
    context.readLine = []() -> std::optional<std::string> {
        std::string line;
        bool any = false;
        bool tooLong = false;  // past the cap: the rest of the line is read and dropped
        for (int c; (c = std::getchar()) != EOF;) {
            any = true;
            if (c == '\n') break;
            // One byte past the cap is kept: enough for the server to see the line was too long.
            if (line.size() <= MCPServer::kMaxLineBytes) line += static_cast<char>(c);
            else tooLong = true;
        }
        if (!any) return std::nullopt;
        if (!tooLong && !line.empty() && line.back() == '\r') line.pop_back();
        return line;
    };
    context.writeLine = [outputFd](std::string_view reply) {
        std::string bytes(reply);
        bytes += '\n';
        return writeAll(outputFd, bytes);
    };
    // The application's own settings, so today's byte counts start from the ones it keeps. They
    // are counted on for this run's replies alone: only the data folder's keeper stores them.
    PlatformContext platform;
    platform.settings = QSettingsStore::readOnly();
    auto monitor = SystemMonitor::create(platform);
    context.collectMetrics = [monitor] { return monitor->collectMetrics(); };
    context.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    auto processes = std::make_shared<ProcessMonitor>();
    context.scanProcesses = [processes](ProcessMonitor::Options options) { return processes->scan(options); };
    context.scanPorts = [ports = std::move(ports)] { return ports->scan(true); };
    context.containerSnapshot = [containers = std::move(containers)] { return containers->snapshot(); };
    return context;
}

int MCPContext::takeStandardOutput() {
    std::fflush(stdout);
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return -1;
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

MCPServer::MCPServer(MCPContext context) : context_(std::move(context)) {}

int MCPServer::run() {
    context_.collectMetrics();
    context_.sleep(1.0);
    context_.collectMetrics();
    while (const auto line = context_.readLine()) {
        if (auto reply = answerLine(*line)) {
            if (const int error = context_.writeLine(*reply)) return error;
        }
    }
    return 0;
}

std::optional<std::string> MCPServer::answerLine(std::string_view line) {
    // A blank line is no message at all; anything else that cannot be read is answered, so a
    // client never waits forever for a request that went wrong.
    if (line.size() > kMaxLineBytes) return serializeReply(failure(json(), kInvalidRequest, "Invalid Request"));
    if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
    const json message = decodeMessage(line);
    if (message.is_discarded()) return serializeReply(failure(json(), kParseError, "Parse error"));
    // JSON that is no object or array (a bare number or text) is no request: dropped.
    if (!(message.is_object() || message.is_array())) return std::nullopt;
    const auto reply = handleMessage(message);
    if (!reply) return std::nullopt;
    return serializeReply(*reply);
}

std::optional<json> MCPServer::handleMessage(const json& message) {
    if (!message.is_array()) return handleSingle(message);
    // A batch: each element on its own, the replies together.
    if (message.empty()) return failure(json(), kInvalidRequest, "Invalid Request");
    json replies = json::array();
    for (const auto& element : message) {
        if (!element.is_object()) {
            replies.push_back(failure(json(), kInvalidRequest, "Invalid Request"));
        } else if (auto reply = handleSingle(element)) {
            replies.push_back(std::move(*reply));
        }
    }
    if (replies.empty()) return std::nullopt;
    return replies;
}

std::optional<json> MCPServer::handleSingle(const json& message) {
    if (!message.is_object()) return std::nullopt;
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string()) return std::nullopt;
    return handle(message, method->get<std::string>());
}

std::optional<json> MCPServer::handle(const json& request, const std::string& method) {
    const auto idMember = request.find("id");
    // A message without an id is a notification: the protocol forbids any reply to it.
    if (idMember == request.end()) return std::nullopt;
    if (!isValidId(*idMember)) return failure(json(), kInvalidRequest, "Invalid Request");
    const std::optional<json> id = *idMember;
    try {
        return dispatch(id, request, method);
    } catch (...) {
        // A failing tool or an exhausted allocation still gets its answer: never silence.
        return failure(id, kInternalError, "Internal error");
    }
}

std::optional<json> MCPServer::dispatch(const std::optional<json>& id, const json& request, const std::string& method) {
    const auto paramsMember = request.find("params");
    // Referred to, never copied: a client's nesting may be deeper than a recursive copy's stack.
    const json& params = paramsMember != request.end() && paramsMember->is_object() ? *paramsMember : emptyObject();

    if (method == "notifications/initialized") return std::nullopt;
    if (method == "initialize") {
        std::string version = kDefaultProtocolVersion;
        if (const auto asked = params.find("protocolVersion"); asked != params.end()) {
            // A version we do not speak is answered with the latest we do; the client then
            // decides whether it can go on.
            const auto& supported = supportedProtocolVersions();
            const bool known = asked->is_string() && std::find(supported.begin(), supported.end(),
                                                               asked->get<std::string>()) != supported.end();
            version = known ? asked->get<std::string>() : supported.back();
        }
        return success(id, json{{"protocolVersion", version},
                                {"capabilities", {{"tools", {{"listChanged", false}}}}},
                                {"serverInfo", {{"name", "vexlor"}, {"version", "1.0.0"}}}});
    }
    if (method == "ping") return success(id, json::object());
    if (method == "tools/list") return success(id, json{{"tools", toolDefinitions()}});
    if (method == "tools/call") return callTool(id, params);
    return failure(id, kMethodNotFound, "Method not found");
}

json MCPServer::callTool(const std::optional<json>& id, const json& params) {
    const auto nameMember = params.find("name");
    if (nameMember == params.end() || !nameMember->is_string()) {
        return failure(id, kInvalidParams, "Missing tool name");
    }
    const std::string name = nameMember->get<std::string>();
    const auto argumentsMember = params.find("arguments");
    const json& arguments =
        argumentsMember != params.end() && argumentsMember->is_object() ? *argumentsMember : emptyObject();

    for (const MCPTool& t : kMCPTools) {
        if (name == t.name) return success(id, t.call(context_, arguments));
    }
    return failure(id, kInvalidParams, "Unknown tool: " + name);
}

json MCPServer::success(const std::optional<json>& id, json result) {
    return json{{"jsonrpc", "2.0"}, {"id", id.value_or(json())}, {"result", std::move(result)}};
}

json MCPServer::failure(const std::optional<json>& id, int code, const std::string& message) {
    return json{{"jsonrpc", "2.0"}, {"id", id.value_or(json())}, {"error", {{"code", code}, {"message", message}}}};
}

json MCPServer::tool(const std::string& name, const std::string& description, json properties) {
    return json{{"name", name},
                {"description", platformText(description)},
                {"inputSchema",
                 {{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}}}};
}

const json& MCPServer::toolDefinitions() {
    static const json definitions = [] {
        json list = json::array();
        for (const MCPTool& t : kMCPTools) list.push_back(tool(t.name, t.description, t.properties()));
        return list;
    }();
    return definitions;
}

json MCPServer::metricsObject(const SystemMetrics& m) { return metricsSummary(m); }

int MCPServer::appLimit(const json& arguments) {
    const auto limit = arguments.find("limit");
    constexpr int kDefault = 25, kLowest = 1, kHighest = 50;
    if (limit == arguments.end()) return kDefault;
    if (limit->is_number_unsigned()) return limit->get<uint64_t>() >= kHighest ? kHighest : std::max(kLowest, static_cast<int>(limit->get<uint64_t>()));
    if (limit->is_number_integer()) {
        const int64_t v = limit->get<int64_t>();
        return static_cast<int>(std::clamp<int64_t>(v, kLowest, kHighest));
    }
    if (limit->is_number_float()) {
        const double v = limit->get<double>();
        if (!std::isfinite(v) || std::trunc(v) != v) return kDefault;
        return static_cast<int>(std::clamp<double>(v, kLowest, kHighest));
    }
    return kDefault;
}

const std::vector<std::string>& MCPServer::supportedProtocolVersions() {
    static const std::vector<std::string> versions{"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};
    return versions;
}

std::string MCPServer::serializeReply(const json& reply) {
    if (auto text = CommandLineOutput::compactJSON(withFiniteNumbers(reply))) return std::move(*text);
    // Unreachable with finite numbers and repaired text; an answer still beats silence.
    return R"({"error":{"code":-32603,"message":"Internal error"},"id":null,"jsonrpc":"2.0"})";
}

json MCPServer::toolError(const std::string& text) {
    return json{{"content", json::array({json{{"type", "text"}, {"text", toValidUTF8(text)}}})}, {"isError", true}};
}

json MCPServer::toolResult(const json& payload) {
    auto text = CommandLineOutput::prettyJSON(withFiniteNumbers(payload));
    return json{{"content", json::array({json{{"type", "text"}, {"text", text.value_or("[]")}}})},
                {"isError", false}};
}

}  // namespace heltor
