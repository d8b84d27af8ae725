#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Shared/Date.h"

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

    // The earliest start among the processes that know theirs.
    std::optional<Date> startedAt() const;
    // The path with the home folder shown as "~" (the user's home, read at each call).
    std::string displayPath() const;
    std::string displayPath(std::string_view home) const;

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

    std::string displayPath() const;
    std::string displayPath(std::string_view home) const;

    bool operator==(const CodingAgentSession&) const = default;
};

// The files that mark a project's root, in the order they are looked for in each folder.
inline constexpr std::array<std::string_view, 16> kProjectMarkers{
    ".git",         "package.json", "Cargo.toml",  "go.mod",        "pyproject.toml", "requirements.txt",
    "Gemfile",      "Package.swift", "pom.xml",    "build.gradle",  "composer.json",  "deno.json",
    "mix.exs",      "Pipfile",      "setup.py",    "Makefile"};

// The development runtime a process name stands for ("python3.12" → "Python"), by its
// lower-cased name.
std::optional<std::string> runtimeFor(std::string_view processName);
// The coding-agent tool a process name stands for ("codex" → "Codex CLI").
std::optional<std::string> codingAgentTool(std::string_view processName);

struct ProjectRoot {
    std::string root;
    std::string marker;
    bool operator==(const ProjectRoot&) const = default;
};
// The nearest folder from `folder` up to (not including) the home folder that holds a marker.
// Only below the home folder, never in a hidden folder or below one, never in ~/Library.
std::optional<ProjectRoot> projectRootFor(std::string_view folder, std::string_view home,
                                          const std::function<bool(const std::string&)>& fileExists);

}  // namespace heltor

template <> struct std::hash<heltor::DevProject> {
    size_t operator()(const heltor::DevProject& p) const noexcept;
};
template <> struct std::hash<heltor::CodingAgentSession> {
    size_t operator()(const heltor::CodingAgentSession& s) const noexcept;
};
