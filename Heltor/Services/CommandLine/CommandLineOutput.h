#pragma once
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
};

// A row object of JSON and CSV output: text keys, values of text, whole numbers, floating
// numbers, flags, lists or null. Null is explicit: the key is always present.
using RowObject = nlohmann::json;

namespace CommandLineOutput {

// Pretty JSON: two spaces per level, " : " between key and value, keys in code-point order,
// "/" written as "\/", floating numbers in the shortest form that reads back to the same value.
// Text that is not valid UTF-8 has the bad bytes replaced, so text never makes it fail; a
// floating number that is not finite does (nothing, with the reason in *error).
std::optional<std::string> prettyJSON(const nlohmann::json& value, std::string* error = nullptr);
// The same without spaces or line breaks.
std::optional<std::string> compactJSON(const nlohmann::json& value, std::string* error = nullptr);

// The whole reading, dates as ISO 8601 texts, absent optional values left out.
void writeJSON(const SystemMetrics& metrics, const CommandLineStreams& streams);
// A row object or a list of them.
void writeJSON(const nlohmann::json& value, const CommandLineStreams& streams);

// One CSV field: null empty, lists and maps as compact JSON, everything else as plain text,
// quoted when it holds a comma, a line feed or a double quote.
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

}  // namespace CommandLineOutput
}  // namespace heltor
