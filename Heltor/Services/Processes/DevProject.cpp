/*
 * Maps process names to development runtimes and coding-agent tools, finds the project folder that
 * a working folder belongs to, and gives the resulting records their derived values. The name
 * lookups work on lower-cased names and return nothing for an unknown one. projectRootFor() first
 * rules out places that cannot hold a project and then climbs towards the home folder, asking the
 * caller's `fileExists` about each marker. The functions keep no state apart from constant tables
 * built at first use.
 */
#include "Heltor/Services/Processes/DevProject.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "Heltor/Platform/HomeFolder.h"

namespace heltor {

namespace {

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for the
// negative values a plain char can hold.
std::string lowerCased(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// substr() clamps the length, so text shorter than the prefix compares unequal instead of failing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<Date> DevProject::startedAt() const {
    std::optional<Date> earliest;
    for (const auto& p : processes) {
        // Processes without a start time are passed over; if none has one, or there are no
        // processes, the result is absent.
        if (p.startTime && (!earliest || *p.startTime < *earliest)) earliest = p.startTime;
    }
    return earliest;
}

std::string DevProject::displayPath() const { return displayPath(homeFolder()); }
std::string DevProject::displayPath(std::string_view home) const { return abbreviateHome(path, home); }
std::string CodingAgentSession::displayPath() const { return displayPath(homeFolder()); }
std::string CodingAgentSession::displayPath(std::string_view home) const { return abbreviateHome(path, home); }

std::optional<std::string> runtimeFor(std::string_view processName) {
    static const std::unordered_map<std::string, std::string> table{
        {"node", "Node.js"},    {"bun", "Bun"},         {"deno", "Deno"},          {"python", "Python"},
        {"python3", "Python"},  {"ruby", "Ruby"},       {"go", "Go"},              {"cargo", "Rust"},
        {"rustc", "Rust"},      {"java", "Java"},       {"php", "PHP"},            {"dotnet", "dotnet"},
        {"elixir", "Elixir"},   {"beam.smp", "Erlang/Elixir"}, {"uvicorn", "Python"}, {"gunicorn", "Python"},
        {"puma", "Ruby"},       {"rails", "Ruby"},      {"air", "Go"},             {"next-server", "Node.js"},
        {"hugo", "Hugo"},       {"jekyll", "Ruby"},     {"esbuild", "Node.js"},    {"turbo", "Node.js"},
        {"nodemon", "Node.js"},
    };
    // The exact name is tried first, then the two prefixes for names that carry a suffix.
    // "python3.12" misses the table and matches "python3."; "python2.7" matches nothing.
    const std::string name = lowerCased(processName);
    if (const auto it = table.find(name); it != table.end()) return it->second;
    if (startsWith(name, "python3.")) return "Python";
    if (startsWith(name, "next-server")) return "Node.js";
    return std::nullopt;
}

std::optional<std::string> codingAgentTool(std::string_view processName) {
    static const std::unordered_map<std::string, std::string> table{
        {"claude", "Claude Code"}, {"codex", "Codex CLI"},        {"gemini", "Gemini CLI"},
        {"aider", "Aider"},        {"opencode", "OpenCode"},      {"goose", "Goose"},
        {"copilot", "GitHub Copilot CLI"}, {"amp", "Amp"},        {"cursor-agent", "Cursor Agent"},
    };
    // Only a whole name counts here: "Codex" is found after lower-casing, "codex-helper" is not.
    const auto it = table.find(lowerCased(processName));
    return it == table.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::optional<ProjectRoot> projectRootFor(std::string_view folder, std::string_view home,
                                          const std::function<bool(const std::string&)>& fileExists) {
    // Must come first, as the steps below take it that `folder` begins with the home folder and a
    // slash.
    if (!isUnderHome(folder, home)) return std::nullopt;
    const std::string homeSlash = std::string(home) + "/";
    if (startsWith(folder, homeSlash + "Library")) return std::nullopt;
    // Hidden folders and everything below them are never projects.
    std::string_view rest = folder.substr(homeSlash.size());
    // Looks at each component below home: "src/.cache/x" passes "src" and is refused at ".cache".
    // Empty pieces from doubled slashes are ignored.
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (!piece.empty() && piece.front() == '.') return std::nullopt;
    }
    std::string candidate(folder);
    // The length test ends the climb at home, so a marker in the home folder itself does not
    // count. With home "/home/u", the folder "/home/u/app/src" is tried, then "/home/u/app", and
    // "/home/u" ends the loop.
    while (candidate.size() > home.size()) {
        // Nearness goes before marker order: a package.json in "app/web" wins over a .git in
        // "app". The order of kProjectMarkers decides only within one folder.
        for (const auto marker : kProjectMarkers) {
            if (fileExists(candidate + "/" + std::string(marker))) return ProjectRoot{candidate, std::string(marker)};
        }
        const auto slash = candidate.rfind('/');
        if (slash == std::string::npos) break;
        // Removes the slash along with the last component, so the path gets shorter each round and
        // the loop ends.
        candidate.erase(slash);
    }
    return std::nullopt;
}

}  // namespace heltor

using heltor::detail::hashCombine;
using heltor::detail::hashDouble;
using heltor::detail::hashOptional;

// Covers the same fields as operator==, so equal projects hash alike; a field that equality
// ignores must not be added.
size_t std::hash<heltor::DevProject>::operator()(const heltor::DevProject& p) const noexcept {
    size_t h = std::hash<std::string>{}(p.id);
    hashCombine(h, std::hash<std::string>{}(p.name));
    hashCombine(h, std::hash<std::string>{}(p.path));
    hashCombine(h, std::hash<int64_t>{}(p.processCount));
    hashCombine(h, std::hash<uint64_t>{}(p.memoryBytes));
    hashCombine(h, hashDouble(p.cpuPercent));
    hashCombine(h, hashOptional(p.powerMilliwatts));
    // Lists are fed in element by element, without their length, so an empty list adds nothing to
    // the hash.
    for (const auto port : p.openPorts) hashCombine(h, std::hash<int64_t>{}(port));
    for (const auto& item : p.processes) hashCombine(h, std::hash<heltor::ProcessUsageItem>{}(item));
    for (const auto& r : p.runtimes) hashCombine(h, std::hash<std::string>{}(r));
    hashCombine(h, hashOptional(p.marker));
    return h;
}

// Follows the same rule as the project's hash: each input is a field that operator== compares.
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
