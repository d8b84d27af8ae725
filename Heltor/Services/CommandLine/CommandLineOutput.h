#pragma once
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Services/Processes/ContainerMonitor.h"
#include "Heltor/Services/Processes/DevProject.h"
#include "Heltor/Services/Processes/PortManager.h"
#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Shared/Date.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// Thrown to end a command-line run with an exit status (1 a failure, 2 a usage error). Its
// message has already been written to standard error; the entry turns it into the process's
// exit status, so every stack frame still unwinds.
struct CommandLineExit {
    int status;
};

// Where the command line writes. Standard output carries results only; messages and errors go
// to standard error.
struct CommandLineStreams {
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;

    // Standard output written as it comes (flushed, so live output shows up through a pipe);
    // standard error as one direct write per message. A write to standard output that fails
    // (a full disk, an I/O error) writes one line to standard error and throws
    // CommandLineExit{1}: a result that did not arrive is no success.
    static CommandLineStreams standard();
    // The last flush of standard output before the process ends; false, after the same one
    // line on standard error, when it fails or an earlier write did.
    static bool finishStandardOutput();
    // The one line on standard error for output that cannot be written, with why (an errno).
    static void reportStandardOutputFailure(int error);
};

// A row object of JSON and CSV output: text keys, values of text, whole numbers, floating
// numbers, flags, lists or null. Null is explicit: the key is always present.
using RowObject = nlohmann::json;

namespace CommandLineOutput {

// Pretty JSON: two spaces per level, " : " between key and value, keys in code-point order,
// "/" written as "\/", floating numbers in the shortest form that reads back to the same value.
// Text that is not valid UTF-8 has the bad bytes replaced and a floating number that is not
// finite is written as null, so neither makes it fail.
std::optional<std::string> prettyJSON(const nlohmann::json& value, std::string* error = nullptr);
// The same without spaces or line breaks, and text that reads back exactly (but made valid
// UTF-8): a bidirectional control is written as its \u escape, not replaced. For envelopes that
// must echo what a peer sent (a JSON-RPC id); outside text inside goes through prettyJSON first.
std::optional<std::string> compactJSON(const nlohmann::json& value, std::string* error = nullptr);

// The whole reading, dates as ISO 8601 texts, absent optional values left out.
void writeJSON(const SystemMetrics& metrics, const CommandLineStreams& streams);
// A row object or a list of them.
void writeJSON(const nlohmann::json& value, const CommandLineStreams& streams);

// One CSV field: null empty, lists and maps as compact JSON, everything else as plain text,
// quoted when it holds a comma, a line feed or a double quote. Text that begins with "=", "+",
// "-", "@", a tab or a carriage return (a formula to a spreadsheet) gets a leading apostrophe.
std::string csvField(const nlohmann::json& value);
// The header from the first row's keys, then one line per row; "No data." for no rows. A row
// that is not an object has no keys (an empty header when it comes first, empty fields later).
std::string csvText(const std::vector<RowObject>& rows);
void writeCSV(const std::vector<RowObject>& rows, const CommandLineStreams& streams);

// The six rows of `status --csv`.
std::vector<RowObject> statusRows(const SystemMetrics& metrics);

// The lines of the status text, each ending in a line break.
std::string statusText(const SystemMetrics& metrics);
void printStatus(const SystemMetrics& metrics, const CommandLineStreams& streams);

// The rows JSON and CSV share. Every key is present; a value the reading lacks is null.
RowObject appObject(const AppGroup& app);
RowObject projectRow(const DevProject& project);
RowObject agentRow(const CodingAgentSession& session);
RowObject portObject(const ListeningPortInfo& port);
RowObject containerObject(const DevContainer& container);
// The whole JSON of containers: availability, engine, detail and the containers.
RowObject containersObject(const ContainerSnapshot& snapshot);

// The ports table: port, process and project in columns of 6, 24 and 24 characters as the user
// sees them (a longer text is cut and followed by one space), then the scope; or "No listening
// TCP ports found.".
std::string portsText(const std::vector<ListeningPortInfo>& ports);
// "network" for an address that takes connections from other machines, else "this computer".
const char* portScope(const std::string& address);

// The lines of top: the header for the sort key, one tab-separated line per app, an empty
// line and "<total> apps · sorted by <key>". Names are shown through the display sanitiser.
std::string topText(const std::vector<AppGroup>& apps, std::size_t total, const std::string& sort);
void printTop(const std::vector<AppGroup>& apps, std::size_t total, const std::string& sort,
              const CommandLineStreams& streams);

// One line per row: the text under the name key, a tab, the text under the detail key ("—"
// for a value that is missing or not text); the empty message alone for no rows.
std::string namedRowsText(const std::vector<RowObject>& rows, const std::string& emptyMessage,
                          const std::string& nameKey, const std::string& detailKey);
void printNamedRows(const std::vector<RowObject>& rows, const std::string& emptyMessage, const std::string& nameKey,
                    const std::string& detailKey, const CommandLineStreams& streams);

// The stored readings of one history period.
struct HistorySummary {
    std::string period;  // as typed, or "day"
    int64_t sampleCount = 0;
    // Present exactly when a sample was kept.
    std::optional<Date> from, to;
    std::optional<double> averageCPUPercent, peakCPUPercent, averageMemoryPercent, peakMemoryPercent;
};
RowObject historyObject(const HistorySummary& summary);
// Three lines with readings, else the one "No stored readings" line.
std::string historyText(const HistorySummary& summary);

}  // namespace CommandLineOutput
}  // namespace heltor
