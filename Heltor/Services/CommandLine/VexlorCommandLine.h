#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Services/CommandLine/CommandLineOutput.h"
#include "Heltor/Services/Processes/ProcessMonitor.h"
#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

class HistoricalMetricHistoryStore;

// Takes one complete reading; successive calls on one source form a sequence, so rates and CPU
// usage come from the change since the previous call.
using ReadingSource = std::function<SystemMetrics()>;

// Everything the command line reaches outside itself, so tests can run it with canned readings,
// a fake clock and captured streams.
struct CommandLineContext {
    CommandLineStreams streams;
    // A fresh system monitor for one command run.
    std::function<ReadingSource()> makeSystemMonitor;
    // Sleeps on the monotonic clock; an interrupted sleep just returns.
    std::function<void(double seconds)> sleep;
    // The wall clock of the watch loop's "Updated" line, of top's time of output and of the
    // history window.
    std::shared_ptr<Clock> clock;
    // One scan of a fresh process monitor.
    std::function<ProcessMonitor::FullSnapshot(ProcessMonitor::Options)> scanProcesses;
    // Every stored minute sample, oldest first, or why the history could not be read.
    struct StoredHistory {
        std::vector<HistoricalMetricSample> samples;
        std::optional<std::string> failure;  // the file and why; nothing when read, or not there yet
    };
    std::function<StoredHistory()> loadHistory;
    // One line of standard input without its line break; nothing at the end of input.
    std::function<std::optional<std::string>()> readLine;
    // A fresh scan of the listening ports (never the cached list), or why it failed.
    std::function<PortManager::PortScan()> scanPorts;
    // SIGTERM to the process with this pid and start, watched for the default time-out.
    std::function<StopResult(int32_t pid, uint64_t startTicks)> stopProcess;
    std::function<ContainerSnapshot()> containerSnapshot;

    // What the process that runs the command line made for it: the commands share these
    // instead of making their own.
    struct Services {
        std::shared_ptr<PortManager> ports;
        std::shared_ptr<const ContainerMonitor> containers;
        std::shared_ptr<HistoricalMetricHistoryStore> history;
    };
    // This machine: standard streams, a fresh monitor per command, and the given services.
    static CommandLineContext standard(Services services);
};

// The `--cli` mode: flag checks, the command word, the watch loop. Usage errors and failures
// write their message to standard error and throw CommandLineExit with status 2 or 1.
namespace VexlorCommandLine {

// The exact help text as shown, 693 bytes.
const std::string& helpText();

// Runs the arguments that followed the first "--cli". Returns when the work is done.
void run(const std::vector<std::string>& arguments, const CommandLineContext& context);

// Runs one command once: the command list (the arguments without "--watch" and "--csv") and
// the csv flag.
void runOnce(const std::vector<std::string>& commandList, bool csv, const CommandLineContext& context);

void printHelp(const std::function<void(std::string_view)>& output);

// The element right after the first occurrence of `option`, taken as it stands; nothing when
// the option is absent or last.
std::optional<std::string> value(std::string_view option, const std::vector<std::string>& list);

// A whole number written as an optional sign and decimal digits only (leading zeros allowed);
// nothing for any other text or a number outside the type.
std::optional<int64_t> readInt64(std::string_view text);
std::optional<int32_t> readInt32(std::string_view text);

// The apps in top's order for a sort key (a stable sort, largest first): "memory", "cpu",
// "power" (no figure below every measured one), "network" (download only; no figure as 0).
std::vector<AppGroup> sortedApps(std::vector<AppGroup> apps, const std::string& key);

// The length of a history period ("hour" or "1h", ... "year" or "1y"), by its lower-case form.
std::optional<double> historyWindow(const std::string& period);
// The samples of the window that ends at `now`, summed up.
CommandLineOutput::HistorySummary summarizeHistory(const std::vector<HistoricalMetricSample>& samples,
                                                   const std::string& period, double window, Date now);

}  // namespace VexlorCommandLine
}  // namespace heltor
