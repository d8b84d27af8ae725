#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace heltor {

// One container as the engine lists it, with its resource figures when the engine gave them.
struct DevContainer {
    std::string id;      // as the engine prints it; never empty
    std::string name;    // the first name, else the first 12 characters of the id
    std::string image;   // or "Unknown image"
    std::string state;   // the engine's state word, or "unknown"
    std::string status;  // the engine's status text, else the state as printed (may be empty)
    std::string ports;   // the port mappings as printed
    std::optional<double> cpuPercent;
    std::optional<std::string> memoryUsage;  // as printed, e.g. "12MiB / 1.9GiB"
    std::optional<double> memoryPercent;

    bool isRunning() const;  // state, lower-cased, is "running"
    bool operator==(const DevContainer&) const = default;
};

struct ContainerSnapshot {
    std::optional<std::string> engineName;  // absent when no engine is installed
    std::vector<DevContainer> containers;   // running first, then by name
    std::optional<std::string> detail;      // a sentence for the user when nothing is listed

    bool isAvailable() const { return engineName.has_value(); }
    bool operator==(const ContainerSnapshot&) const = default;
};

// A container engine's command-line tool, by the name shown for it, and the form its listing is
// asked in: Docker's template gives the raw state word; Podman's template gives its display text
// there ("Up 4 seconds ago"), so Podman is asked for JSON, whose "State" is the raw word.
struct ContainerEngine {
    enum class Listing { dockerTemplate, podmanJSON };
    std::string name;
    std::string executablePath;
    Listing listing = Listing::dockerTemplate;
    bool operator==(const ContainerEngine&) const = default;
};

// As written; a snapshot carries it through platformText.
inline constexpr std::string_view kContainerInstallHint =
    "Install Docker Desktop, OrbStack, or Podman to see local containers here.";
inline constexpr std::string_view kNoContainersFound = "No containers found in the active engine.";
inline constexpr std::string_view kContainerEngineNotRunning =
    "The container engine is installed but isn\u2019t running. Open the engine and refresh.";
inline constexpr std::string_view kContainerEngineNoAccess =
    "Vexlor could not access the container engine. Check its socket permissions and refresh.";
inline constexpr std::string_view kContainerEngineQueryFailed =
    "The container engine could not be queried. Check that it is running, then refresh.";

// The templates handed to the engine (one argument each; the separators are TABs).
inline constexpr std::string_view kContainerListTemplate =
    "{{.ID}}\t{{.Names}}\t{{.Image}}\t{{.State}}\t{{.Status}}\t{{.Ports}}";
inline constexpr std::string_view kContainerStatsTemplate =
    "{{.ID}}\t{{.Name}}\t{{.CPUPerc}}\t{{.MemUsage}}\t{{.MemPerc}}";

// One line of the listing, its fields as printed (the name already reduced to its first name).
struct ContainerListingRow {
    std::string id, name, image, state, status, ports;
    bool operator==(const ContainerListingRow&) const = default;
};
// One line of the resource snapshot, its texts as printed.
struct ContainerUsageText {
    std::string cpu, memory, memoryPercent;
    bool operator==(const ContainerUsageText&) const = default;
};

// The listing's rows: lines of at least six TAB-separated fields with a non-empty id.
std::vector<ContainerListingRow> parseContainerListing(std::string_view output);
// The rows of Podman's JSON listing (`ps -a --format json`): objects with a non-empty "Id",
// shortened to the 12 characters its template and its resource sample print; the port mappings
// written as Podman's own text form ("0.0.0.0:8080->80/tcp"). Nothing for output that is no
// JSON array (a failed run).
std::optional<std::vector<ContainerListingRow>> parsePodmanListing(std::string_view output);
// id → the resource texts, from lines of at least five fields with a non-empty id; the first
// line of an id wins.
std::unordered_map<std::string, ContainerUsageText> parseContainerStats(std::string_view output);
// The containers of the two outputs (stats absent when that command failed): decoded as UTF-8,
// joined by exact id, running ones first, each group by name (case-insensitive, user's locale).
std::vector<DevContainer> containersFromOutput(std::string_view listing, std::optional<std::string_view> stats);
std::vector<DevContainer> containersFromRows(const std::vector<ContainerListingRow>& rows,
                                             std::optional<std::string_view> stats);
// A percentage text as a number: its digits, "." and "-" read as one number ("12.34%" → 12.34,
// "--" → nothing).
std::optional<double> containerNumber(std::optional<std::string_view> text);
// The sentence shown when the listing command failed, from what the engine printed.
std::string containerEngineError(std::string_view output);

// Lists the local containers through the first container engine found that answers, by running
// its tool twice (all containers, then one resource sample) and joining the two by id. An engine
// whose listing fails (a docker client without its daemon) gives way to the next one of another
// name; when none answers, the first one's failure is reported. Nothing is kept between calls,
// so an engine installed or removed is seen at the next one.
//
// It holds no state, so calls may overlap: each runs its own commands. snapshot() blocks while
// the engine answers (up to its time-outs): call it from a worker thread, never the main thread.
class ContainerMonitor {
public:
    struct Environment {
        // Tried in order: the first regular executable file whose listing succeeds is used.
        std::vector<ContainerEngine> executableCandidates = defaultCandidates();
        // A listing that takes longer fails like one the engine refused; a resource sample that
        // takes longer leaves the figures out.
        std::chrono::milliseconds listTimeout{15000};
        std::chrono::milliseconds statsTimeout{20000};
        // The child's HOME; nothing: the user's home folder.
        std::function<std::string()> home;
    };

    // The engines' usual places on Linux, then those of the other desktop installs.
    static std::vector<ContainerEngine> defaultCandidates();
    // PATH of the engine's commands (they may call helpers of their own).
    static constexpr std::string_view kChildPath = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    // Bytes kept of each command's output (thousands of containers fit); a line the cap cuts is dropped.
    static constexpr std::size_t kOutputCap = 4 << 20;
    // Passed on when set: rootless engines and remote contexts cannot be reached without them.
    static constexpr std::string_view kPassedVariables[] = {"XDG_RUNTIME_DIR", "DOCKER_HOST", "DOCKER_CONTEXT",
                                                            "CONTAINER_HOST"};

    ContainerMonitor();
    explicit ContainerMonitor(Environment environment);

    ContainerSnapshot snapshot() const;

    const std::vector<ContainerEngine>& executableCandidates() const { return env_.executableCandidates; }

private:
    Environment env_;
};

}  // namespace heltor

template <> struct std::hash<heltor::DevContainer> {
    size_t operator()(const heltor::DevContainer& c) const noexcept;
};
