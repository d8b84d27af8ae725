#pragma once
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Services/Processes/ContainerMonitor.h"
#include "Heltor/Services/Processes/PortManager.h"
#include "Heltor/Services/Processes/ProcessMonitor.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// Everything the server reaches outside itself, so tests run it over pipes of their own with
// canned readings.
struct MCPContext {
    // One line of input without its line break; nothing at the end of input.
    std::function<std::optional<std::string>()> readLine;
    // Writes one reply and its line break, before the next line is read: 0, or the errno of a
    // reply that could not be written whole.
    std::function<int(std::string_view)> writeLine;
    // One reading of the server's own system monitor (rates against its previous reading).
    std::function<SystemMetrics()> collectMetrics;
    // Sleeps on the monotonic clock; an interrupted sleep just returns.
    std::function<void(double seconds)> sleep;
    // One scan of the server's own process monitor (it keeps its short cache between calls).
    std::function<ProcessMonitor::FullSnapshot(ProcessMonitor::Options)> scanProcesses;
    // A fresh scan of the listening ports (never the cached list), or why it failed.
    std::function<PortManager::PortScan()> scanPorts;
    std::function<ContainerSnapshot()> containerSnapshot;

    // Standard input, and replies to `outputFd` (the process's real standard output, kept
    // apart from descriptor 1, which then carries nothing); the server's own monitors, and the
    // port manager and container service the process made for it.
    static MCPContext standard(int outputFd, std::shared_ptr<PortManager> ports,
                               std::shared_ptr<const ContainerMonitor> containers);
    // Moves standard output to a private descriptor (closed on exec) for the replies and points
    // descriptor 1 at standard error, so nothing else (a log line, a Qt message, a child's
    // output) can reach the client. The private descriptor, or -1 with errno set.
    static int takeStandardOutput();
};

// The `--mcp` mode: line-delimited JSON-RPC 2.0 with six read-only tools.
class MCPServer {
public:
    using json = nlohmann::json;

    explicit MCPServer(MCPContext context);

    // Primes two readings one second apart, then answers one line at a time until input ends
    // (0) or a reply cannot be written (its errno): a client that lost a reply is not served on.
    int run();

    // One line of input: the serialized reply, or nothing when none is due (a blank line, a
    // notification, JSON that is no object or array). A line that is not JSON is answered
    // -32700 "Parse error", one over the cap -32600 "Invalid Request", both with id null.
    std::optional<std::string> answerLine(std::string_view line);
    // One decoded message (an object, or a batch array): the reply, or nothing.
    std::optional<json> handleMessage(const json& message);
    // One request object with a text method: the reply, or nothing.
    std::optional<json> handle(const json& request, const std::string& method);
    json callTool(const std::optional<json>& id, const json& params);

    static json success(const std::optional<json>& id, json result);
    static json failure(const std::optional<json>& id, int code, const std::string& message);

    static const json& toolDefinitions();
    static json tool(const std::string& name, const std::string& description, json properties);
    static json metricsObject(const SystemMetrics& metrics);
    // The list_apps count from its arguments: an integral number clamped to 1...50, else 25.
    static int appLimit(const json& arguments);

    // The protocol versions answered as asked, oldest first; any other gets the latest, and an
    // initialize that names none the default.
    static const std::vector<std::string>& supportedProtocolVersions();
    static constexpr const char* kDefaultProtocolVersion = "2025-03-26";

    // Bytes of one input line past which it is not read: it is answered -32600 with id null.
    // The reader keeps one byte more than this and drops the rest of the line, so the server
    // never holds unbounded input.
    static constexpr std::size_t kMaxLineBytes = 16u << 20;

    // Compact reply text, keys sorted, "/" as "\/". Total: bad UTF-8 is replaced and a number
    // that is not finite is written as null.
    static std::string serializeReply(const json& reply);
    // The tool result around a payload, pretty-printed with the same rules.
    static json toolResult(const json& payload);
    // A tool's failure told to the model: its text, marked as an error.
    static json toolError(const std::string& text);

private:
    std::optional<json> handleSingle(const json& message);
    std::optional<json> dispatch(const std::optional<json>& id, const json& request, const std::string& method);

    MCPContext context_;
};

}  // namespace heltor
