// lsof's field output (-F pcuLnd) as the port scan reads it: decoded to valid UTF-8, parsed into
// listeners, then classified. Each pid, port and address comes once; every listener has a pid
// above 0; classification keeps them all, marks only "Listening" or "Shared port" and sorts
// development servers first, then by port and address.
#include "FuzzSupport.h"
#include "Heltor/Services/Processes/PortManager.h"

#include <set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = heltor::toValidUTF8(fuzz::asText(data, size));
    const auto listeners = heltor::PortManager::parseLsof(text);
    std::set<std::string> ids;
    for (const auto& l : listeners) {
        FUZZ_CHECK(l.pid > 0);
        FUZZ_CHECK(fuzz::isValidUTF8(l.command) && fuzz::isValidUTF8(l.address) && fuzz::isValidUTF8(l.user));
        FUZZ_CHECK(l.address.find('\n') == std::string::npos && l.command.find('\n') == std::string::npos);
        FUZZ_CHECK(ids.insert(std::to_string(l.pid) + ":" + std::to_string(l.port) + ":" + l.address).second);
    }
    heltor::PortManager::ClassifyContext context;
    context.home = "/home/u";
    context.workingFolder = [](int32_t) { return std::optional<std::string>("/home/u/src/app"); };
    context.fileExists = [](const std::string& p) { return p == "/home/u/src/app/package.json"; };
    const auto ports = heltor::PortManager::classify(listeners, context);
    FUZZ_CHECK(ports.size() == listeners.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const auto& p = ports[i];
        FUZZ_CHECK(p.status == heltor::ListeningPortInfo::PortStatus::active ||
                   p.status == heltor::ListeningPortInfo::PortStatus::conflict);
        FUZZ_CHECK(p.projectPath.has_value() == p.projectName.has_value());
        FUZZ_CHECK(!p.projectPath || p.isDevServer);
        if (i > 0) {
            const auto& q = ports[i - 1];
            FUZZ_CHECK(q.isDevServer >= p.isDevServer);
            if (q.isDevServer == p.isDevServer) {
                FUZZ_CHECK(q.port <= p.port);
                if (q.port == p.port) FUZZ_CHECK(q.address <= p.address);
            }
        }
    }
    return 0;
}
