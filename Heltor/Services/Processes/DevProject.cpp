#include "Heltor/Services/Processes/DevProject.h"

using heltor::detail::hashCombine;
using heltor::detail::hashDouble;
using heltor::detail::hashOptional;

size_t std::hash<heltor::DevProject>::operator()(const heltor::DevProject& p) const noexcept {
    size_t h = std::hash<std::string>{}(p.id);
    hashCombine(h, std::hash<std::string>{}(p.name));
    hashCombine(h, std::hash<std::string>{}(p.path));
    hashCombine(h, std::hash<int64_t>{}(p.processCount));
    hashCombine(h, std::hash<uint64_t>{}(p.memoryBytes));
    hashCombine(h, hashDouble(p.cpuPercent));
    hashCombine(h, hashOptional(p.powerMilliwatts));
    for (const auto port : p.openPorts) hashCombine(h, std::hash<int64_t>{}(port));
    for (const auto& item : p.processes) hashCombine(h, std::hash<heltor::ProcessUsageItem>{}(item));
    for (const auto& r : p.runtimes) hashCombine(h, std::hash<std::string>{}(r));
    hashCombine(h, hashOptional(p.marker));
    return h;
}

size_t std::hash<heltor::CodingAgentSession>::operator()(const heltor::CodingAgentSession& s) const noexcept {
    size_t h = std::hash<std::string>{}(s.id);
    hashCombine(h, std::hash<std::string>{}(s.toolName));
    hashCombine(h, std::hash<std::string>{}(s.path));
    hashCombine(h, std::hash<int64_t>{}(s.processCount));
    hashCombine(h, hashDouble(s.cpuPercent));
    hashCombine(h, std::hash<uint64_t>{}(s.memoryBytes));
    hashCombine(h, hashOptional(s.powerMilliwatts));
    return h;
}
