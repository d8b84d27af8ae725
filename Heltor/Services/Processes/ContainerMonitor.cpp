/*
 * Asks an installed container engine's command-line tool for its containers and turns the printed
 * text into one sorted snapshot. snapshot() walks the candidate tools in order, and runEngine()
 * runs each command with a small environment, a time limit and an output cap. The listing passes
 * through a TAB or a JSON parser into one common row type; containersFromRows() then joins the
 * rows with the resource sample by id, fills in fallback texts and sorts. A failed listing becomes
 * a sentence for the user and the next engine is tried, while a failed resource sample only leaves
 * the figures out.
 */
#include "Heltor/Services/Processes/ContainerMonitor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QChar>
#include <QList>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Heltor/Platform/ChildProcess.h"
#include "Heltor/Platform/HomeFolder.h"
#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Shared/NameOrder.h"
#include "Shared/TextParsing.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

// Non-empty lines, each cut at every TAB with empty fields kept.
template <class Row>
void forEachRow(std::string_view output, Row&& row) {
    // The fields are views into `output`, so a callback must copy whatever it keeps beyond the
    // life of that text.
    std::string_view rest = output;
    while (!rest.empty()) {
        const std::string_view line = takeLine(rest);
        if (line.empty()) continue;
        std::vector<std::string_view> fields;
        std::size_t start = 0;
        for (;;) {
            const auto tab = line.find('\t', start);
            // Adjacent TABs give an empty field, so later columns keep their index: "a\t\tb"
            // becomes "a", "", "b".
            fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        row(fields);
    }
}

// The engine prints "/web" for a name, or several names with commas; the first one is shown.
std::string firstName(std::string_view field) {
    const auto trimmed = [](char c) { return c == '[' || c == ']' || c == '/' || c == ' '; };
    while (!field.empty() && trimmed(field.front())) field.remove_prefix(1);
    while (!field.empty() && trimmed(field.back())) field.remove_suffix(1);
    // Empty pieces are skipped: ",web" gives "web". A field of nothing but commas, brackets and
    // slashes gives an empty name, which containersFromRows() replaces with the id.
    while (!field.empty()) {
        const auto comma = field.find(',');
        const std::string_view piece = field.substr(0, comma);
        if (!piece.empty()) return std::string(piece);
        // Needed before the cut below: npos + 1 wraps to 0, so nothing would be removed and the
        // loop would not end.
        if (comma == std::string_view::npos) break;
        field.remove_prefix(comma + 1);
    }
    return {};
}

// The first `count` characters (not bytes) of valid UTF-8 text.
std::string leadingCharacters(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    // Each round takes one lead byte and then its continuation bytes (10xxxxxx), so a character is
    // never split. For "é1" and a count of 1, `end` goes to 1, then to 2 over the second byte of
    // "é".
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    // The regular-file test is needed because a directory can pass X_OK too. stat() follows
    // symbolic links, so a link to the tool is accepted.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A status of 0 means the command ran to its end and succeeded; -1 means it could not be started,
// and `output` then holds the system's error message.
struct CommandResult {
    int status = 0;
    std::string output;
};

CommandResult runEngine(const std::string& executable, std::vector<std::string> arguments,
                        std::chrono::milliseconds timeout, const std::string& home) {
    ChildProcessRequest request;
    request.program = executable;
    request.arguments = std::move(arguments);
    // Built from nothing rather than copied from this process: the map holds PATH, HOME when
    // known, and the variables of kPassedVariables that are set.
    std::map<std::string, std::string> environment{{"PATH", std::string(ContainerMonitor::kChildPath)}};
    if (!home.empty()) environment["HOME"] = home;
    for (const auto name : ContainerMonitor::kPassedVariables) {
        if (const char* value = std::getenv(std::string(name).c_str())) environment[std::string(name)] = value;
    }
    request.environment = std::move(environment);
    // Error messages arrive in the same text as the listing, which is where containerEngineError()
    // looks for the cause.
    request.standardError = ChildProcessRequest::StandardError::mergeIntoOutput;
    request.timeout = timeout;
    request.outputCap = ContainerMonitor::kOutputCap;

    const ChildProcessResult r = runChildProcess(request);
    // The message takes the place of the output, so a start refused with "Permission denied" is
    // still sorted by containerEngineError() as a lack of access.
    if (!r.started) return {-1, std::system_category().message(r.errorNumber)};
    // A time-out or a signal counts as a failure like a non-zero exit.
    const int status = r.exitStatus ? *r.exitStatus : 128 + r.signal.value_or(0);
    std::string output = r.output;
    // The cap cuts the last line short, and a figure or a port list read from it would be wrong.
    if (r.outputTruncated) {
        // Keeps everything up to the last line break: "a\nb\nhal" becomes "a\nb\n". Without a
        // break there is no whole line, and all of it goes.
        const auto lastBreak = output.rfind('\n');
        output.erase(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    }
    // A command that hit the time limit may still exit with 0; it is given 1 so that its partial
    // output is not taken for a full answer.
    return {r.timedOut && status == 0 ? 1 : status, std::move(output)};
}

}  // namespace

bool DevContainer::isRunning() const {
    return QString::fromUtf8(state.data(), static_cast<qsizetype>(state.size())).toLower() == QLatin1String("running");
}

std::vector<ContainerListingRow> parseContainerListing(std::string_view output) {
    std::vector<ContainerListingRow> rows;
    forEachRow(output, [&](const std::vector<std::string_view>& f) {
        // Also drops warnings mixed in from the error stream: a line without TABs has one field.
        // Fields after the sixth are ignored.
        if (f.size() < 6 || f[0].empty()) return;
        rows.push_back({std::string(f[0]), firstName(f[1]), std::string(f[2]), std::string(f[3]), std::string(f[4]),
                        std::string(f[5])});
    });
    return rows;
}

namespace {

// A missing key, a null or a value of another type all read as empty text, so one odd member does
// not cost the whole row or raise an exception.
std::string textMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON integer counts; a port written as the string "80" reads as 0.
int64_t wholeMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// Podman's text form of its port mappings: "0.0.0.0:8080->80/tcp", a range as
// "127.0.0.1:9000-9001->9000-9001/udp", joined by ", ".
std::string podmanPorts(const nlohmann::json& ports) {
    std::string out;
    if (!ports.is_array()) return out;
    for (const auto& p : ports) {
        if (!p.is_object()) continue;
        std::string host = textMember(p, "host_ip");
        if (host.empty()) host = "0.0.0.0";
        const int64_t hostPort = wholeMember(p, "host_port");
        const int64_t containerPort = wholeMember(p, "container_port");
        // A missing or zero range means a single port.
        const int64_t range = std::max<int64_t>(wholeMember(p, "range"), 1);
        const std::string protocolText = textMember(p, "protocol");
        std::string_view protocols = protocolText.empty() ? std::string_view("tcp") : std::string_view(protocolText);
        while (true) {
            const auto comma = protocols.find(',');
            const std::string_view protocol = protocols.substr(0, comma);
            if (!out.empty()) out += ", ";
            if (range > 1) {
                // `range` counts ports, so the last one is first + range - 1: 9000 with a range of
                // 2 ends at 9001.
                out += host + ":" + std::to_string(hostPort) + "-" + std::to_string(hostPort + range - 1) + "->" +
                       std::to_string(containerPort) + "-" + std::to_string(containerPort + range - 1) + "/" +
                       std::string(protocol);
            } else {
                out += host + ":" + std::to_string(hostPort) + "->" + std::to_string(containerPort) + "/" +
                       std::string(protocol);
            }
            if (comma == std::string_view::npos) break;
            protocols.remove_prefix(comma + 1);
        }
    }
    return out;
}

}  // namespace

std::optional<std::vector<ContainerListingRow>> parsePodmanListing(std::string_view output) {
    // With exceptions off, broken text gives a discarded value, which is no array and so ends as
    // nothing. An empty array is different: it gives zero rows, and snapshot() reports an engine
    // that answered without containers.
    const auto listing = nlohmann::json::parse(toValidUTF8(output), nullptr, /*allow_exceptions=*/false);
    if (!listing.is_array()) return std::nullopt;
    std::vector<ContainerListingRow> rows;
    for (const auto& c : listing) {
        if (!c.is_object()) continue;
        // The cut must match the id length in the resource sample, since the join in
        // containersFromRows() compares whole ids.
        const std::string id = leadingCharacters(textMember(c, "Id"), 12);
        if (id.empty()) continue;
        std::string name;
        if (const auto names = c.find("Names"); names != c.end() && names->is_array()) {
            for (const auto& n : *names) {
                if (n.is_string()) name = firstName(n.get<std::string>());
                // Stops at the first usable name, so ["", "web"] gives "web".
                if (!name.empty()) break;
            }
        }
        rows.push_back({id, name, textMember(c, "Image"), textMember(c, "State"), textMember(c, "Status"),
                        c.contains("Ports") ? podmanPorts(c.at("Ports")) : std::string()});
    }
    return rows;
}

std::unordered_map<std::string, ContainerUsageText> parseContainerStats(std::string_view output) {
    std::unordered_map<std::string, ContainerUsageText> usage;
    forEachRow(output, [&](const std::vector<std::string_view>& f) {
        if (f.size() < 5 || f[0].empty()) return;
        // The second field, the name, is not kept because the join needs only the id. try_emplace
        // leaves an existing entry untouched when an id repeats.
        usage.try_emplace(std::string(f[0]), ContainerUsageText{std::string(f[2]), std::string(f[3]), std::string(f[4])});
    });
    return usage;
}

// Signs, spaces and grouping commas are dropped before the number is read, so "1,234.5%" is read
// as 1234.5.
std::optional<double> containerNumber(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const QString decoded = QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
    std::string kept;
    for (const char32_t c : decoded.toUcs4()) {
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
            kept.push_back(static_cast<char>(c));
        } else if (QChar::isNumber(c)) {
            // A digit of another script, a fraction or a superscript would be kept and then not
            // read as a number.
            return std::nullopt;
        }
    }
    return parseNumber<double>(kept);
}

// The order of the tests decides when a text matches twice: output with both "connection refused"
// and "permission denied" is reported as an engine that isn't running. Text without a known
// phrase, including none at all after a time-out, gets the general sentence.
std::string containerEngineError(std::string_view output) {
    const std::string lower =
        QString::fromUtf8(output.data(), static_cast<qsizetype>(output.size())).toLower().toStdString();
    const auto has = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
    if (has("cannot connect") || has("is the docker daemon running") || has("connection refused")) {
        return std::string(kContainerEngineNotRunning);
    }
    if (has("permission denied") || has("operation not permitted")) return std::string(kContainerEngineNoAccess);
    return std::string(kContainerEngineQueryFailed);
}

// Takes a listing in the TAB-separated form; rows read from JSON go straight to
// containersFromRows().
std::vector<DevContainer> containersFromOutput(std::string_view listing, std::optional<std::string_view> stats) {
    return containersFromRows(parseContainerListing(toValidUTF8(listing)), stats);
}

std::vector<DevContainer> containersFromRows(const std::vector<ContainerListingRow>& rows,
                                             std::optional<std::string_view> stats) {
    // Without a sample the map is empty, so each container is still listed, with its three figures
    // unset.
    const auto usage = stats ? parseContainerStats(toValidUTF8(*stats))
                             : std::unordered_map<std::string, ContainerUsageText>{};

    std::vector<DevContainer> containers;
    containers.reserve(rows.size());
    for (const auto& row : rows) {
        DevContainer c;
        c.id = row.id;
        c.name = row.name.empty() ? leadingCharacters(row.id, 12) : row.name;
        c.image = row.image.empty() ? "Unknown image" : row.image;
        c.state = row.state.empty() ? "unknown" : row.state;
        // Falls back to the row's own state, not to the "unknown" set above, so a row with neither
        // has an empty status.
        c.status = row.status.empty() ? row.state : row.status;
        c.ports = row.ports;
        // A container missing from the sample keeps its figures absent, which differs from a
        // measured 0.
        if (const auto it = usage.find(row.id); it != usage.end()) {
            c.cpuPercent = containerNumber(it->second.cpu);
            c.memoryUsage = it->second.memory;
            c.memoryPercent = containerNumber(it->second.memoryPercent);
        }
        containers.push_back(std::move(c));
    }

    // Worked out once per container, because isRunning() decodes and lower-cases its text at each
    // call and the sort compares many times.
    std::vector<bool> running;
    running.reserve(containers.size());
    for (const auto& c : containers) running.push_back(c.isRunning());
    std::vector<std::size_t> order(containers.size());
    // Positions are sorted instead of the containers, so that `running` stays aligned. With b
    // stopped, a running and c running, 0, 1, 2 becomes 1, 2, 0.
    std::iota(order.begin(), order.end(), std::size_t{0});
    const NameOrder names;
    // Being stable, the sort keeps containers with equal state and equal names in the order the
    // engine listed them.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (running[a] != running[b]) return static_cast<bool>(running[a]);
        return names.compareText(containers[a].name, containers[b].name) < 0;
    });
    std::vector<DevContainer> sorted;
    sorted.reserve(containers.size());
    // Each position occurs once in `order`, so no container is moved from twice.
    for (const auto i : order) sorted.push_back(std::move(containers[i]));
    return sorted;
}

// The order is the preference, and the names matter too: snapshot() skips later entries with the
// name of an engine that failed. "Docker / OrbStack" is a name of its own, so it is still tried
// after "Docker" failed.
std::vector<ContainerEngine> ContainerMonitor::defaultCandidates() {
    return {
        {"Docker", "/usr/bin/docker"},
        {"Docker", "/usr/local/bin/docker"},
        {"Podman", "/usr/bin/podman", ContainerEngine::Listing::podmanJSON},
        {"Podman", "/usr/local/bin/podman", ContainerEngine::Listing::podmanJSON},
        {"Docker", "/opt/homebrew/bin/docker"},
        {"Docker", "/Applications/Docker.app/Contents/Resources/bin/docker"},
        {"Docker / OrbStack", "/Applications/OrbStack.app/Contents/MacOS/bin/docker"},
        {"Podman", "/opt/homebrew/bin/podman", ContainerEngine::Listing::podmanJSON},
    };
}

ContainerMonitor::ContainerMonitor() : ContainerMonitor(Environment{}) {}

ContainerMonitor::ContainerMonitor(Environment environment) : env_(std::move(environment)) {}

// Returns at the first engine whose listing succeeds, even if that listing is empty; engines
// further down are then not asked.
ContainerSnapshot ContainerMonitor::snapshot() const {
    std::optional<ContainerSnapshot> firstFailure;
    std::vector<std::string> failedNames;
    std::optional<std::string> home;
    for (const ContainerEngine& engine : env_.executableCandidates) {
        if (!isExecutableFile(engine.executablePath)) continue;
        // Another copy of an engine that failed talks to the same daemon and fails alike.
        if (std::find(failedNames.begin(), failedNames.end(), engine.name) != failedNames.end()) continue;
        // Looked up when the first usable tool is found and reused for the later commands of this
        // call.
        if (!home) home = env_.home ? env_.home() : homeFolder();

        const bool json = engine.listing == ContainerEngine::Listing::podmanJSON;
        const auto listing = runEngine(
            engine.executablePath,
            {"ps", "-a", "--format", json ? std::string("json") : std::string(kContainerListTemplate)},
            env_.listTimeout, *home);
        std::optional<std::vector<ContainerListingRow>> rows;
        // A TAB listing with status 0 counts as an answer even without rows, while a JSON listing
        // can still fail here when its text is no array.
        if (listing.status == 0) {
            rows = json ? parsePodmanListing(listing.output) : parseContainerListing(toValidUTF8(listing.output));
        }
        if (!rows) {
            // Carries the engine's name, so isAvailable() is true for an engine that is installed
            // but did not answer.
            if (!firstFailure) firstFailure = ContainerSnapshot{engine.name, {}, containerEngineError(listing.output)};
            failedNames.push_back(engine.name);
            continue;
        }

        // Run only after the listing succeeded; its failure or time-out does not move on to
        // another engine.
        const auto stats = runEngine(engine.executablePath,
                                     {"stats", "--no-stream", "--format", std::string(kContainerStatsTemplate)},
                                     env_.statsTimeout, *home);
        ContainerSnapshot result{
            engine.name,
            containersFromRows(*rows, stats.status == 0 ? std::optional<std::string_view>(stats.output) : std::nullopt),
            std::nullopt};
        if (result.containers.empty()) result.detail = std::string(kNoContainersFound);
        return result;
    }
    if (firstFailure) return *firstFailure;
    // Reached when no candidate was an executable file. The absent name makes isAvailable() false.
    return {std::nullopt, {}, platformText(kContainerInstallHint)};
}

}  // namespace heltor

// Takes in each field that operator== compares. A field added to DevContainer can be added here as
// well; equal containers must keep giving equal hashes.
size_t std::hash<heltor::DevContainer>::operator()(const heltor::DevContainer& c) const noexcept {
    using heltor::detail::hashCombine;
    using heltor::detail::hashOptional;
    size_t h = std::hash<std::string>{}(c.id);
    hashCombine(h, std::hash<std::string>{}(c.name));
    hashCombine(h, std::hash<std::string>{}(c.image));
    hashCombine(h, std::hash<std::string>{}(c.state));
    hashCombine(h, std::hash<std::string>{}(c.status));
    hashCombine(h, std::hash<std::string>{}(c.ports));
    hashCombine(h, hashOptional(c.cpuPercent));
    hashCombine(h, hashOptional(c.memoryUsage));
    hashCombine(h, hashOptional(c.memoryPercent));
    return h;
}
