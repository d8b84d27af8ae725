#include "Heltor/Services/CommandLine/VexlorCommandLine.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

#include "Heltor/Platform/QSettingsStore.h"
#include "Heltor/Services/Collectors/SystemMonitor.h"
#include "Shared/SystemMetricsJSON.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace VexlorCommandLine {

const std::string_view kHelpText =
    "Vexlor command line\n"
    "\n"
    "Usage: Vexlor --cli <command> [options]\n"
    "\n"
    "  status                 Current system readings\n"
    "  top [--by memory|cpu|power|network] [--limit N]\n"
    "  ports                  Listening TCP ports and project names\n"
    "  stop <port> [--pid N]  Stop a listener after typed confirmation\n"
    "  projects               Active local developer projects\n"
    "  agents                 Detected coding-agent CLI sessions\n"
    "  containers             Docker, OrbStack and Podman containers\n"
    "  history [--period hour|day|week|month|year]\n"
    "\n"
    "Add --json or --csv to export structured output. Use --watch with status, top, or ports for live updates.\n"
    "Commands inspect local data; stop sends SIGTERM only after typed confirmation.\n";

namespace {

bool contains(const std::vector<std::string>& list, std::string_view element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}

[[noreturn]] void usageError(const CommandLineContext& context, const std::string& message) {
    context.streams.err(message);
    throw CommandLineExit{2};
}

template <class I>
std::optional<I> readWhole(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars takes a minus sign but no plus sign.
    if (text.front() == '+') text.remove_prefix(1);
    I value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The commands this build does not have yet end with a plain failure rather than a made-up result.
[[noreturn]] void notAvailable(const CommandLineContext& context, const std::string& word) {
    context.streams.err("The " + word + " command is not available in this build yet.\n");
    throw CommandLineExit{1};
}

void runStatus(bool json, bool csv, const CommandLineContext& context) {
    const ReadingSource monitor = context.makeSystemMonitor();
    // The first reading only sets the starting point of CPU usage and the rates.
    (void)monitor();
    context.sleep(1.0);
    const SystemMetrics metrics = monitor();
    if (json) CommandLineOutput::writeJSON(metrics, context.streams);
    else if (csv) CommandLineOutput::writeCSV(CommandLineOutput::statusRows(metrics), context.streams);
    else CommandLineOutput::printStatus(metrics, context.streams);
}

}  // namespace

void printHelp(const std::function<void(std::string_view)>& output) { output(kHelpText); }

std::optional<std::string> value(std::string_view option, const std::vector<std::string>& list) {
    const auto it = std::find(list.begin(), list.end(), option);
    if (it == list.end() || std::next(it) == list.end()) return std::nullopt;
    return *std::next(it);
}

std::optional<int64_t> readInt64(std::string_view text) { return readWhole<int64_t>(text); }
std::optional<int32_t> readInt32(std::string_view text) { return readWhole<int32_t>(text); }

void run(const std::vector<std::string>& arguments, const CommandLineContext& context) {
    const bool json = contains(arguments, "--json");
    const bool csv = contains(arguments, "--csv");
    const bool watch = contains(arguments, "--watch");

    if (csv && json) usageError(context, "Choose either --json or --csv.\n");
    if (watch && (csv || json)) usageError(context, "--watch writes live text output; remove --json or --csv.\n");

    std::vector<std::string> commandList;
    for (const auto& a : arguments) {
        if (a != "--watch" && a != "--csv") commandList.push_back(a);
    }

    if (watch) {
        const std::string word = commandList.empty() ? std::string() : commandList.front();
        if (word != "status" && word != "top" && word != "ports") {
            usageError(context, "--watch is supported for status, top, and ports.\n");
        }
    }

    runOnce(commandList, csv, context);
    if (!watch) return;

    // Each pass prints below the last one; nothing is cleared.
    for (;;) {
        context.streams.out("Updated " + iso8601(context.clock->now()) + " \u00B7 refreshing in 2s\n\n");
        context.sleep(2.0);
        runOnce(commandList, csv, context);
    }
}

void runOnce(const std::vector<std::string>& commandList, bool csv, const CommandLineContext& context) {
    if (commandList.empty() || commandList.front() == "help" || commandList.front() == "--help") {
        printHelp(context.streams.out);
        return;
    }
    const bool json = contains(commandList, "--json");
    const std::string& word = commandList.front();

    if (word == "status") {
        runStatus(json, csv, context);
        return;
    }
    for (const char* known : {"top", "ports", "stop", "projects", "agents", "containers", "history"}) {
        if (word == known) notAvailable(context, word);
    }
    // The word is the user's (or a script's) own bytes: escapes in it must not reach the terminal.
    context.streams.err("Unknown command: " + sanitizeForDisplay(word) + "\n\n" + std::string(kHelpText));
    throw CommandLineExit{2};
}

}  // namespace VexlorCommandLine

CommandLineContext CommandLineContext::standard() {
    CommandLineContext context;
    context.streams = CommandLineStreams::standard();
    context.makeSystemMonitor = [] {
        // The application's own settings, so the daily byte counters are the ones it keeps.
        PlatformContext platform;
        platform.settings = std::make_shared<QSettingsStore>();
        auto monitor = SystemMonitor::create(platform);
        return ReadingSource([monitor] { return monitor->collectMetrics(); });
    };
    context.sleep = [](double seconds) {
        // steady_clock is the monotonic clock; a signal that interrupts the sleep is resumed by
        // the library, and cancellation does not exist here.
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
    context.clock = SystemClock::shared();
    return context;
}

}  // namespace heltor
