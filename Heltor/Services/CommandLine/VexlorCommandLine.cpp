/*
 * Carries out the command line mode. run checks the flags, takes out --watch and --csv and hands
 * the rest to runOnce, which looks up the first word in kCommands and calls that entry's function.
 * The command functions get their data through the callbacks of the CommandLineContext and pass it
 * to CommandLineOutput or straight to the context's streams. kCommands also supplies the help text
 * and the commands --watch accepts, so these cannot drift apart. CommandLineContext::standard
 * binds the callbacks to the real machine.
 */
#include "Heltor/Services/CommandLine/VexlorCommandLine.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>

#include <QString>

#include <fmt/format.h>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Platform/QSettingsStore.h"
#include "Heltor/Services/Collectors/SystemMonitor.h"
#include "Heltor/Services/Stores/HistoricalMetricHistoryStore.h"
#include "Shared/SystemMetricsJSON.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace VexlorCommandLine {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}

// Since this never returns, callers may dereference an optional right after the check that leads
// here, as runHistory does with window.
[[noreturn]] void usageError(const CommandLineContext& context, const std::string& message) {
    context.streams.err(message);
    throw CommandLineExit{2};
}

// Checks every character before converting, because from_chars alone would stop quietly at the
// first one it cannot use. "+42" gives 42 and "-7" gives -7, while "", "4x" and " 4" give nothing.
template <class I>
std::optional<I> readWhole(std::string_view text) {
    std::string_view digits = text;
    // Only one sign is dropped, so the second one in "+-5" fails the digit test.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // Digits that are not empty also mean that text is not empty, which text.front() below relies
    // on.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars takes a minus sign but no plus sign.
    if (text.front() == '+') text.remove_prefix(1);
    I value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The characters are known to be right here, so what is left to catch is a number outside the
    // type: 2147483648 can be read as int64_t but gives nothing as int32_t.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void runStatus(bool json, bool csv, const CommandLineContext& context) {
    const ReadingSource monitor = context.makeSystemMonitor();
    // The first reading only sets the starting point of CPU usage and the rates.
    (void)monitor();
    // This second is the span the rates are measured over. It also lengthens each pass under
    // --watch, which makes a new monitor every time: 1 s here plus the 2 s pause in run.
    context.sleep(1.0);
    const SystemMetrics metrics = monitor();
    if (json) CommandLineOutput::writeJSON(metrics, context.streams);
    else if (csv) CommandLineOutput::writeCSV(CommandLineOutput::statusRows(metrics), context.streams);
    else CommandLineOutput::printStatus(metrics, context.streams);
}

// Lower case as the user's text reads, not only ASCII.
std::string lowercased(const std::string& text) {
    // QString::toLower ignores the user's locale, so "I" becomes "i" under a Turkish locale too
    // and the keys compare the same everywhere.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// Writes nothing when neither flag is set, so callers must handle text output themselves. JSON
// wins if both are set, though run refuses that pair. With no rows the JSON is still an array, [].
void writeRows(bool json, bool csv, const std::vector<RowObject>& rows, const CommandLineContext& context) {
    if (json) CommandLineOutput::writeJSON(nlohmann::json(rows), context.streams);
    else if (csv) CommandLineOutput::writeCSV(rows, context.streams);
}

void runTop(const std::vector<std::string>& list, bool json, bool csv, const CommandLineContext& context) {
    const std::string key = lowercased(value("--by", list).value_or("memory"));
    ProcessMonitor::Options options;
    // Network figures are asked for only when they decide the order.
    options.includeNetwork = key == "network";
    const ProcessMonitor::FullSnapshot snapshot = context.scanProcesses(options);
    if (key != "memory" && key != "cpu" && key != "power" && key != "network") {
        usageError(context, "Unknown top sort: " + sanitizeForDisplay(key) + ". Use memory, cpu, power, or network.\n");
    }
    // Stays in force when the text after --limit is no whole number.
    int64_t limit = 10;
    // A number out of range is moved to the nearest end, not refused: 0 gives 1 and 200 gives 50,
    // while "abc" leaves the 10.
    if (const auto read = readInt64(value("--limit", list).value_or("10"))) limit = std::clamp<int64_t>(*read, 1, 50);

    // The whole list is sorted before the cut; the other way round, the largest apps could be
    // among those dropped.
    std::vector<AppGroup> shown = sortedApps(snapshot.appGroups, key);
    // resize would pad a short list with empty groups, so it runs only when there is something to
    // cut: 3 apps under a limit of 10 stay 3.
    if (shown.size() > static_cast<std::size_t>(limit)) shown.resize(static_cast<std::size_t>(limit));

    std::vector<RowObject> rows;
    if (json || csv) {
        for (const auto& app : shown) rows.push_back(CommandLineOutput::appObject(app));
    }
    if (json) {
        // totalProcesses comes from the whole scan, not just from the apps listed, and measuredAt
        // is read from the clock after the scan has finished.
        CommandLineOutput::writeJSON(RowObject{{"measuredAt", iso8601(context.clock->now())},
                                               {"totalProcesses", snapshot.totalProcessCount},
                                               {"sort", key},
                                               {"apps", rows}},
                                     context.streams);
    } else if (csv) {
        CommandLineOutput::writeCSV(rows, context.streams);
    } else {
        // The number of groups before the cut goes along, as shown no longer tells how many there
        // were.
        CommandLineOutput::printTop(shown, snapshot.appGroups.size(), key, context.streams);
    }
}

// One scan holds the data for both commands. The flag picks the part that becomes rows and, for
// text output, the matching column names and empty-list message.
void runProjectsOrAgents(bool projects, bool json, bool csv, const CommandLineContext& context) {
    const ProcessMonitor::FullSnapshot snapshot = context.scanProcesses(ProcessMonitor::Options{});
    std::vector<RowObject> rows;
    if (projects) {
        for (const auto& p : snapshot.projects) rows.push_back(CommandLineOutput::projectRow(p));
    } else {
        for (const auto& s : snapshot.codingAgentSessions) rows.push_back(CommandLineOutput::agentRow(s));
    }
    if (json || csv) return writeRows(json, csv, rows, context);
    if (projects) {
        CommandLineOutput::printNamedRows(rows, "No active developer projects found.", "name", "path", context.streams);
    } else {
        CommandLineOutput::printNamedRows(rows, "No coding agent sessions detected.", "tool", "path", context.streams);
    }
}

// The period is checked before the history is loaded, so a misspelt one fails without touching the
// store.
void runHistory(const std::vector<std::string>& list, bool json, bool csv, const CommandLineContext& context) {
    const std::string period = value("--period", list).value_or("day");
    const auto window = historyWindow(period);
    if (!window) usageError(context, "Unknown history period: " + sanitizeForDisplay(period) + "\n");
    // A history that could not be read is no empty one: the user is told, and the command fails.
    auto stored = context.loadHistory();
    if (stored.failure) {
        context.streams.err("Could not read the stored history: " + sanitizeForDisplay(*stored.failure) + "\n");
        throw CommandLineExit{1};
    }
    // The period goes on as the user wrote it: "24H" selects a window of 86,400 seconds and stays
    // "24H" in the summary.
    const auto summary = summarizeHistory(std::move(stored.samples), period, *window, context.clock->now());
    // The summary is one object, so JSON gets it alone and CSV as a list with a single row.
    if (json) CommandLineOutput::writeJSON(CommandLineOutput::historyObject(summary), context.streams);
    else if (csv) CommandLineOutput::writeCSV({CommandLineOutput::historyObject(summary)}, context.streams);
    else context.streams.out(CommandLineOutput::historyText(summary));
}

// A list that could not be read is no empty list: the user is told, and the command fails.
std::vector<ListeningPortInfo> listeningPorts(const CommandLineContext& context) {
    PortManager::PortScan scan = context.scanPorts();
    if (scan.failure) {
        context.streams.err("Could not read the listening ports: " + sanitizeForDisplay(*scan.failure) + "\n");
        throw CommandLineExit{1};
    }
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // list would be copied.
    return std::move(scan.ports);
}

void runPorts(bool json, bool csv, const CommandLineContext& context) {
    const auto ports = listeningPorts(context);
    std::vector<RowObject> rows;
    if (json || csv) {
        for (const auto& p : ports) rows.push_back(CommandLineOutput::portObject(p));
        return writeRows(json, csv, rows, context);
    }
    context.streams.out(CommandLineOutput::portsText(ports));
}

// Narrows the scan in two steps: listeners holds the sockets on the port, candidates the distinct
// processes behind them, filtered by --pid if given. Only a single candidate leads to the prompt
// and the signal; in the other cases nothing is signalled.
void runStop(const std::vector<std::string>& list, const CommandLineContext& context) {
    const auto port = list.size() > 1 ? readInt64(list[1]) : std::nullopt;
    // The command word is list[0], so the port is list[1]. Past this line port holds a value from
    // 1 to 65535.
    if (!port || *port < 1 || *port > 65'535) usageError(context, "Usage: Vexlor --cli stop <port> [--pid PID]\n");

    std::vector<ListeningPortInfo> listeners;
    // The returned vector lives until the loop ends, so its elements can be moved out instead of
    // copied.
    for (auto& p : listeningPorts(context)) {
        if (p.port == *port) listeners.push_back(std::move(p));
    }
    const auto pidText = value("--pid", list);
    std::optional<int32_t> pid;
    if (pidText) {
        pid = readInt32(*pidText);
        if (!pid) usageError(context, "--pid must be a valid process ID.\n");
    }
    // The candidates are processes, not sockets: one server on 127.0.0.1 and [::1] is one.
    std::vector<const ListeningPortInfo*> candidates;
    // The candidates point into listeners, so that vector must not grow or be reordered from here
    // on.
    for (const auto& l : listeners) {
        if (pid && l.pid != *pid) continue;
        // A pid can be reused, so the start is compared as well. Two starts that could not be read
        // compare equal, so several listeners with pid 0 and no start become one candidate.
        const bool known = std::any_of(candidates.begin(), candidates.end(), [&l](const ListeningPortInfo* c) {
            return c->pid == l.pid && c->startTicks == l.startTicks;
        });
        if (!known) candidates.push_back(&l);
    }

    const std::string portText = fmt::format("{}", *port);
    if (candidates.size() == 1 && candidates.front()->pid == 0) {
        // Another user's listener: its process cannot even be seen.
        context.streams.err("Port " + portText + ": " + message(StopResult::notPermitted) + "\n");
        throw CommandLineExit{1};
    }
    if (candidates.size() == 1) {
        const ListeningPortInfo& target = *candidates.front();
        context.streams.out("This sends SIGTERM to " + sanitizeForDisplay(target.command) + " (PID " +
                            fmt::format("{}", target.pid) + ") on port " + portText + ".\n");
        context.streams.out("Type `stop " + portText + "` to confirm: ");
        const auto answer = context.readLine();
        // The match is exact: for port 8080 only "stop 8080" goes on, while "STOP 8080", a
        // trailing blank, an empty line and the end of input cancel. Cancelling returns normally
        // and is not reported as a failure.
        if (!answer || *answer != "stop " + portText) {
            context.streams.out("Cancelled.\n");
            return;
        }
        // The pid may name another process by now: only the one the scan saw is signalled. A
        // listener whose start could not be read right after the scan had already gone.
        const StopResult result =
            target.startTicks ? context.stopProcess(target.pid, *target.startTicks) : StopResult::notFound;
        // Only these two results make the command fail. The others, notFound included, are printed
        // to standard output and the command ends normally.
        if (result == StopResult::stillRunning || result == StopResult::notPermitted) {
            context.streams.err(fmt::format("PID {}: {}\n", target.pid, message(result)));
            throw CommandLineExit{1};
        }
        context.streams.out(std::string(message(result)) + "\n");
        return;
    }
    if (!listeners.empty()) {
        std::string out = "More than one process is listening on port " + portText + ". Choose one with --pid:\n";
        // Lists sockets, not candidates, so one PID can take several lines with different
        // addresses.
        for (const auto& l : listeners) {
            out += fmt::format("{}\t{}\t{}:{}\n", l.pid, l.command.empty() ? "\u2014" : sanitizeForDisplay(l.command),
                               sanitizeForDisplay(l.address), portText);
        }
        context.streams.out(out);
        return;
    }
    context.streams.out("No process is currently listening on port " + portText + ".\n");
}

void runContainers(bool json, bool csv, const CommandLineContext& context) {
    const ContainerSnapshot snapshot = context.containerSnapshot();
    // JSON is built from the whole snapshot, while CSV uses the container rows alone.
    if (json) return CommandLineOutput::writeJSON(CommandLineOutput::containersObject(snapshot), context.streams);
    std::vector<RowObject> rows;
    for (const auto& c : snapshot.containers) rows.push_back(CommandLineOutput::containerObject(c));
    if (csv) return CommandLineOutput::writeCSV(rows, context.streams);
    // Rows exist here, so the message passed along is not the one an empty list shows. That case
    // falls through to the last line, where the snapshot's own detail, if there is one, takes the
    // place of the stock text.
    if (!rows.empty()) {
        return CommandLineOutput::printNamedRows(rows, "No containers found.", "name", "status", context.streams);
    }
    context.streams.out(sanitizeForDisplay(snapshot.detail.value_or("No containers found.")) + "\n");
}

using Arguments = std::vector<std::string>;

// The commands, in the order the help lists them: the name and the options after it, what it does
// (none for a usage too long to share its line), whether --watch repeats it, and how it runs.
struct Command {
    std::string_view name;
    std::string_view options;
    std::string_view description;
    bool watch;
    // A plain function pointer, so the lambdas in the table must capture nothing. runTop and
    // runHistory already have this signature; the lambdas drop the parameters their functions do
    // not take.
    void (*run)(const Arguments& list, bool json, bool csv, const CommandLineContext& context);
};

// A new entry is found by runOnce and listed in the help without further changes. "help" and
// "--help" have no entry, because runOnce answers them before it looks here.
const Command kCommands[] = {
    {"status", "", "Current system readings", true,
     [](const Arguments&, bool json, bool csv, const CommandLineContext& c) { runStatus(json, csv, c); }},
    {"top", "[--by memory|cpu|power|network] [--limit N]", "", true, runTop},
    {"ports", "", "Listening TCP ports and project names", true,
     [](const Arguments&, bool json, bool csv, const CommandLineContext& c) { runPorts(json, csv, c); }},
    {"stop", "<port> [--pid N]", "Stop a listener after typed confirmation", false,
     [](const Arguments& list, bool, bool, const CommandLineContext& c) { runStop(list, c); }},
    {"projects", "", "Active local developer projects", false,
     [](const Arguments&, bool json, bool csv, const CommandLineContext& c) { runProjectsOrAgents(true, json, csv, c); }},
    {"agents", "", "Detected coding-agent CLI sessions", false,
     [](const Arguments&, bool json, bool csv, const CommandLineContext& c) { runProjectsOrAgents(false, json, csv, c); }},
    {"containers", "", "Docker, OrbStack and Podman containers", false,
     [](const Arguments&, bool json, bool csv, const CommandLineContext& c) { runContainers(json, csv, c); }},
    {"history", "[--period hour|day|week|month|year]", "", false, runHistory},
};

// Compares exact bytes, so "Status" is not found. The pointer leads into the constant table and
// stays valid for the whole run.
const Command* command(std::string_view name) {
    for (const Command& c : kCommands) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// The commands --watch repeats, as a sentence lists them: "status, top, and ports".
std::string watchedCommands(std::string_view conjunction) {
    std::vector<std::string_view> names;
    for (const Command& c : kCommands) {
        if (c.watch) names.push_back(c.name);
    }
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With three names the commas stay and the last one also gets the word: "status, top, or
        // ports". Two names would give "status or top", and a single one stands alone.
        if (i > 0) out += names.size() > 2 ? ", " : " ";
        if (i > 0 && i + 1 == names.size()) out += std::string(conjunction) + " ";
        out += names[i];
    }
    return out;
}

std::string writtenHelpText() {
    std::string text = "Vexlor command line\n\nUsage: Vexlor --cli <command> [options]\n\n";
    // A usage fills a column of 23 characters, at least two spaces before its description.
    constexpr std::size_t kUsageWidth = 23;
    for (const Command& c : kCommands) {
        const std::string usage = std::string(c.name) + (c.options.empty() ? "" : " ") + std::string(c.options);
        text += "  " + usage;
        if (!c.description.empty()) {
            // "status" has 6 characters and gets 17 spaces; "stop <port> [--pid N]" has 21 and
            // gets 2. Capping the length at 21 keeps the unsigned subtraction from wrapping on a
            // longer usage, whose description would then start further right.
            text += std::string(kUsageWidth - std::min(kUsageWidth - 2, usage.size()), ' ');
            text += c.description;
        }
        text += "\n";
    }
    text += "\nAdd --json or --csv to export structured output. Use --watch with " + watchedCommands("or") +
            " for live updates.\nCommands inspect local data; stop sends SIGTERM only after typed confirmation.\n";
    return text;
}

}  // namespace

const std::string& helpText() {
    // Built at the first call and kept to the end of the program, which is why a reference to it
    // can be handed out.
    static const std::string text = platformText(writtenHelpText());
    return text;
}

// apps is the function's own value, sorted in place through the reference that by captures. Any
// key but the three named below sorts by memory, so runTop has to refuse unknown keys before it
// calls.
std::vector<AppGroup> sortedApps(std::vector<AppGroup> apps, const std::string& key) {
    const auto by = [&apps](auto figure) {
        // The comparison must stay strict: stable_sort requires it to be false for equal figures,
        // and that also keeps ties in the order they came in.
        std::stable_sort(apps.begin(), apps.end(), [&](const AppGroup& a, const AppGroup& b) { return figure(a) > figure(b); });
    };
    if (key == "cpu") by([](const AppGroup& a) { return a.cpuPercent; });
    else if (key == "power") by([](const AppGroup& a) { return a.powerMilliwatts.value_or(-1.0); });
    else if (key == "network") by([](const AppGroup& a) { return a.networkDownloadBytesPerSec.value_or(0); });
    else by([](const AppGroup& a) { return a.memoryBytes; });
    return apps;
}

// The result is in seconds, as summarizeHistory subtracts it from the time now. A month is fixed
// at 30 days and a year at 365, whatever the calendar says.
std::optional<double> historyWindow(const std::string& period) {
    const std::string key = lowercased(period);
    if (key == "hour" || key == "1h") return 3'600;
    if (key == "day" || key == "24h") return 86'400;
    if (key == "week" || key == "7d") return 604'800;
    if (key == "month" || key == "30d") return 2'592'000;
    if (key == "year" || key == "1y") return 31'536'000;
    return std::nullopt;
}

// Works in a single pass and relies on samples being ordered oldest first, since from and to are
// simply the first and the last one accepted.
CommandLineOutput::HistorySummary summarizeHistory(const std::vector<HistoricalMetricSample>& samples,
                                                   const std::string& period, double window, Date now) {
    CommandLineOutput::HistorySummary h;
    h.period = period;
    const Date start = now.addingSeconds(-window);
    double cpuSum = 0, memorySum = 0, cpuPeak = 0, memoryPeak = 0;
    for (const auto& s : samples) {
        // A sample exactly at the start still counts. With now at 12:00 and a window of 3,600, one
        // from 11:00 is kept and one from 10:59 is skipped.
        if (s.timestamp < start) continue;
        // The first accepted sample seeds the peaks, so they are values that were really stored
        // and not the zeros above.
        if (h.sampleCount == 0) {
            h.from = s.timestamp;
            cpuPeak = s.cpuUsage;
            memoryPeak = s.memoryUsage;
        }
        h.to = s.timestamp;
        ++h.sampleCount;
        cpuSum += s.cpuUsage;
        memorySum += s.memoryUsage;
        cpuPeak = std::max(cpuPeak, s.cpuUsage);
        memoryPeak = std::max(memoryPeak, s.memoryUsage);
    }
    // With no sample in the window there is nothing to divide by, so the averages and peaks are
    // left as the summary was created.
    if (h.sampleCount > 0) {
        const auto n = static_cast<double>(h.sampleCount);
        // Samples hold fractions and the summary holds percentages: CPU values of 0.2 and 0.4 give
        // an average of 30 and a peak of 40.
        h.averageCPUPercent = cpuSum / n * 100;
        h.peakCPUPercent = cpuPeak * 100;
        h.averageMemoryPercent = memorySum / n * 100;
        h.peakMemoryPercent = memoryPeak * 100;
    }
    return h;
}

void printHelp(const std::function<void(std::string_view)>& output) { output(helpText()); }

std::optional<std::string> value(std::string_view option, const std::vector<std::string>& list) {
    const auto it = std::find(list.begin(), list.end(), option);
    // An option at the very end has nothing after it and counts as absent, so "top --limit" shows
    // 10 apps.
    if (it == list.end() || std::next(it) == list.end()) return std::nullopt;
    return *std::next(it);
}

std::optional<int64_t> readInt64(std::string_view text) { return readWhole<int64_t>(text); }
std::optional<int32_t> readInt32(std::string_view text) { return readWhole<int32_t>(text); }

void run(const std::vector<std::string>& arguments, const CommandLineContext& context) {
    const bool json = contains(arguments, "--json");
    const bool csv = contains(arguments, "--csv");
    const bool watch = contains(arguments, "--watch");

    // The flag checks come before any command runs, so a refused combination reads no data.
    if (csv && json) usageError(context, "Choose either --json or --csv.\n");
    if (watch && (csv || json)) usageError(context, "--watch writes live text output; remove --json or --csv.\n");

    std::vector<std::string> commandList;
    for (const auto& a : arguments) {
        // --json stays in the list because runOnce looks for it there, while csv travels as a
        // parameter. The command must be the first element left: "--watch top" and "--csv top"
        // work, but --json has to follow the command word.
        if (a != "--watch" && a != "--csv") commandList.push_back(a);
    }

    if (watch) {
        // --watch on its own ends up here with an empty list, and "--watch help" finds no entry;
        // both are refused.
        const Command* c = commandList.empty() ? nullptr : command(commandList.front());
        if (!c || !c->watch) usageError(context, "--watch is supported for " + watchedCommands("and") + ".\n");
    }

    runOnce(commandList, csv, context);
    if (!watch) return;

    // Each pass prints below the last one; nothing is cleared.
    for (;;) {
        context.streams.out("Updated " + iso8601(context.clock->now()) + " \u00B7 refreshing in 2s\n\n");
        context.sleep(2.0);
        // Nothing in the loop ends it but an exception, such as the CommandLineExit a failed port
        // scan throws.
        runOnce(commandList, csv, context);
    }
}

void runOnce(const std::vector<std::string>& commandList, bool csv, const CommandLineContext& context) {
    // Giving no command counts as asking for help and ends normally, unlike an unknown word.
    if (commandList.empty() || commandList.front() == "help" || commandList.front() == "--help") {
        printHelp(context.streams.out);
        return;
    }
    const bool json = contains(commandList, "--json");
    const std::string& word = commandList.front();
    if (const Command* c = command(word)) return c->run(commandList, json, csv, context);
    // The word is the user's (or a script's) own bytes: escapes in it must not reach the terminal.
    context.streams.err("Unknown command: " + sanitizeForDisplay(word) + "\n\n" + helpText());
    throw CommandLineExit{2};
}

}  // namespace VexlorCommandLine

// The callbacks own shares of the given services, so these stay alive as long as the context or a
// copy of it.
CommandLineContext CommandLineContext::standard(Services services) {
    CommandLineContext context;
    context.streams = CommandLineStreams::standard();
    context.makeSystemMonitor = [] {
        // The application's own settings, so today's byte counts start from the ones it keeps. They
        // are counted on for this run's replies alone: only the data folder's keeper stores them.
        PlatformContext platform;
        platform.settings = QSettingsStore::readOnly();
        auto monitor = SystemMonitor::create(platform);
        // The source captures the monitor by value, which keeps it alive and lets both readings of
        // runStatus reach the same one.
        return ReadingSource([monitor] { return monitor->collectMetrics(); });
    };
    context.sleep = [](double seconds) {
        // steady_clock is the monotonic clock; a signal that interrupts the sleep is resumed by
        // the library, and cancellation does not exist here.
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
    context.clock = SystemClock::shared();
    context.scanProcesses = [](ProcessMonitor::Options options) {
        ProcessMonitor monitor;
        return monitor.scan(options);
    };
    context.loadHistory = [history = std::move(services.history)] {
        StoredHistory stored{history->load(), std::nullopt};
        // Asked only after the load, so that a problem met while loading can still be reported.
        // The text is the file, a colon and the reason.
        if (const auto why = history->readFailure()) stored.failure = history->fileURL().value_or("") + ": " + *why;
        return stored;
    };
    // This copy must come before the next callback moves the pointer out of services; with the two
    // swapped, this one would hold an empty pointer.
    context.scanPorts = [ports = services.ports] { return ports->scan(true); };
    context.stopProcess = [ports = std::move(services.ports)](int32_t pid, uint64_t startTicks) {
        return ports->stop(pid, false, PortManager::kDefaultStopTimeout, startTicks);
    };
    context.containerSnapshot = [containers = std::move(services.containers)] { return containers->snapshot(); };
    context.readLine = []() -> std::optional<std::string> {
        // The prompt before it has no line break: it must be on the screen before we wait.
        std::fflush(stdout);
        std::string line;
        // Tells an empty line from the end of input: a lone line break gives an empty string,
        // input that ends at once gives nothing.
        bool any = false;
        // c is an int because EOF lies outside the values of a byte; in a char it could be
        // mistaken for a real one. A last line without a line break is still returned.
        for (int c; (c = std::getchar()) != EOF;) {
            any = true;
            if (c == '\n') break;
            line += static_cast<char>(c);
        }
        if (!any) return std::nullopt;
        // With "\r\n" line ends the "\r" would stay behind and spoil the exact match in runStop.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    };
    return context;
}

}  // namespace heltor
