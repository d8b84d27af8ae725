#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Services/Processes/ProcessRecords.h"

namespace heltor {

// A folder with a project marker in which processes of known development runtimes work.
struct DevProject {
    std::string id;  // the root folder, as `path`
    std::string name;  // the root's last component
    std::string path;
    int64_t processCount = 0;
    uint64_t memoryBytes = 0;
    double cpuPercent = 0;
    std::optional<double> powerMilliwatts;  // 0 rather than absent when nobody measured power
    std::vector<int64_t> openPorts;
    std::vector<ProcessUsageItem> processes;  // largest memory first
    std::vector<std::string> runtimes;        // distinct, ascending
    std::optional<std::string> marker;

    bool operator==(const DevProject&) const = default;
};

// One coding-agent tool working in one folder.
struct CodingAgentSession {
    std::string id;  // "<toolName>|<path>"
    std::string toolName;
    std::string path;
    int64_t processCount = 0;
    double cpuPercent = 0;
    uint64_t memoryBytes = 0;
    std::optional<double> powerMilliwatts;

    bool operator==(const CodingAgentSession&) const = default;
};

}  // namespace heltor

template <> struct std::hash<heltor::DevProject> {
    size_t operator()(const heltor::DevProject& p) const noexcept;
};
template <> struct std::hash<heltor::CodingAgentSession> {
    size_t operator()(const heltor::CodingAgentSession& s) const noexcept;
};
