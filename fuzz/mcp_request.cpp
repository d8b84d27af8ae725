// One line of MCP input as the server decodes it: any reply is one line of strict JSON in
// valid UTF-8, an object or a non-empty array of objects, each with "jsonrpc" "2.0" and an id
// that is a text, a number or null.
#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "Heltor/Services/MCP/MCPServer.h"
#include "Shared/TextSanitizer.h"

namespace {

heltor::MCPContext fakeContext() {
    heltor::MCPContext c;
    c.readLine = [] { return std::optional<std::string>(); };
    c.writeLine = [](std::string_view) { return 0; };
    c.collectMetrics = [] { return heltor::SystemMetrics::empty(); };
    c.sleep = [](double) {};
    c.scanProcesses = [](heltor::ProcessMonitor::Options) { return heltor::ProcessMonitor::FullSnapshot::empty(); };
    c.scanPorts = [] { return heltor::PortManager::PortScan{}; };
    c.containerSnapshot = [] { return heltor::ContainerSnapshot(); };
    return c;
}

void checkEnvelope(const nlohmann::json& reply) {
    FUZZ_CHECK(reply.is_object());
    FUZZ_CHECK(reply.at("jsonrpc") == "2.0");
    const auto& id = reply.at("id");
    FUZZ_CHECK(id.is_string() || id.is_number() || id.is_null());
    FUZZ_CHECK(reply.contains("result") != reply.contains("error"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static heltor::MCPServer server(fakeContext());
    const std::string_view line = fuzz::asText(data, size);
    const auto reply = server.answerLine(line);
    if (!reply) {
        // Silence only for a blank line or one that is JSON: a client never waits on a line
        // that could not be read.
        FUZZ_CHECK(line.find_first_not_of(" \t\r\n") == std::string_view::npos ||
                   nlohmann::json::accept(heltor::toValidUTF8(line)));
        return 0;
    }
    FUZZ_CHECK(fuzz::isValidUTF8(*reply));
    FUZZ_CHECK(reply->find('\n') == std::string::npos);
    const auto back = nlohmann::json::parse(*reply, nullptr, false);
    FUZZ_CHECK(!back.is_discarded());
    if (back.is_array()) {
        FUZZ_CHECK(!back.empty());
        for (const auto& r : back) checkEnvelope(r);
    } else {
        checkEnvelope(back);
    }
    return 0;
}
