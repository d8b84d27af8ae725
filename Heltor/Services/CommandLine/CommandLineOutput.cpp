/*
 * Turns readings, process lists, ports, containers and history into the text, JSON or CSV that a
 * command prints. The row builders make JSON values with fixed keys, which then go either through
 * JSONWriter or, field by field, through csvField, while the text functions build their lines
 * directly from the structs. Writers finish the whole text before they hand it to
 * CommandLineStreams, so an encoding failure prints no partial result. Such a failure, or a failed
 * write to standard output, is reported on standard error first and then thrown as
 * CommandLineExit. The shared state is stdio's stdout, with its buffer and error flag, and errno.
 */
#include "Heltor/Services/CommandLine/CommandLineOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include <QString>
#include <QTextBoundaryFinder>

#include "Heltor/Platform/PlatformTexts.h"
#include "Shared/Formatters.h"
#include "Shared/JSONString.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"
#include "Shared/ReadingFields.h"
#include "Shared/SystemMetricsJSON.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

// Writes straight to the descriptor, without a stdio buffer. A write may take just part of the
// text: if 60 of 100 bytes are accepted, the loop goes on with the remaining 40. An interrupted
// call is repeated; on another error the rest is dropped, as there is no further place to report
// it.
void writeAllToStandardError(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// JSON printed to a terminal carries no control sequence and no text turned around; where the
// text must read back exactly, a bidirectional control is written as its escape.
void appendEscaped(std::string& out, std::string_view raw, bool escapeBidi = false) {
    appendJSONString(out, raw, escapeBidi ? JSONStringStyle::terminalExact() : JSONStringStyle::terminal());
}

// Shortest text that reads back to the same double; a whole value keeps ".0"; exponent form
// for very large and very small magnitudes.
std::string floatingText(double v) {
    // These two cases must come before dump(), which writes a number that is not finite as "null"
    // and would lose which of the three it was.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    return nlohmann::json(v).dump();
}

// Walks a value recursively and appends its JSON to `out`. When write returns false, `error` has
// the reason and `out` may hold half a document, so the caller must discard it, as serialize does.
struct JSONWriter {
    bool pretty;
    // Command output writes null for a figure that is not finite; a CSV field's list fails
    // instead and is written as plain text.
    bool strict;
    bool escapeBidi;
    std::string out;
    std::string error;

    bool write(const nlohmann::json& v, int depth) {
        using T = nlohmann::json::value_t;
        switch (v.type()) {
            case T::null: out += "null"; return true;
            case T::boolean: out += v.get<bool>() ? "true" : "false"; return true;
            // nlohmann keeps signed and unsigned integers as separate kinds. Reading each with its
            // own type keeps the whole range: 18446744073709551615 read as int64_t would come out
            // as -1.
            case T::number_integer: out += fmt::format("{}", v.get<int64_t>()); return true;
            case T::number_unsigned: out += fmt::format("{}", v.get<uint64_t>()); return true;
            case T::number_float: {
                // A figure that is not finite has no JSON form: null, as for an absent one, so
                // one damaged value does not fail the whole command.
                const double d = v.get<double>();
                if (!std::isfinite(d) && strict) {
                    error = "a floating number is not finite (" + floatingText(d) + ")";
                    return false;
                }
                out += std::isfinite(d) ? floatingText(d) : "null";
                return true;
            }
            case T::string: appendEscaped(out, v.get_ref<const std::string&>(), escapeBidi); return true;
            case T::array: {
                // An empty list is closed at once, so pretty output shows "[]" on one line instead
                // of a bracket pair split over two.
                if (v.empty()) { out += "[]"; return true; }
                out += '[';
                bool first = true;
                for (const auto& e : v) {
                    if (!first) out += ',';
                    first = false;
                    // Elements sit one level deeper than their brackets, and the closing bracket
                    // returns to the list's own depth. At depth 0 in pretty form, [1,2] becomes
                    // "[", then "1," and "2" on lines indented by two spaces, then "]" at the
                    // margin.
                    newline(depth + 1);
                    if (!write(e, depth + 1)) return false;
                }
                newline(depth);
                out += ']';
                return true;
            }
            case T::object: {
                if (v.empty()) { out += "{}"; return true; }
                out += '{';
                bool first = true;
                // nlohmann's object is an ordered map of byte strings: code-point order for UTF-8.
                for (auto it = v.begin(); it != v.end(); ++it) {
                    if (!first) out += ',';
                    first = false;
                    newline(depth + 1);
                    appendEscaped(out, it.key(), escapeBidi);
                    out += pretty ? " : " : ":";
                    // A failure further down stops the walk at once and passes up through each
                    // level, with `error` still as the innermost call set it.
                    if (!write(it.value(), depth + 1)) return false;
                }
                newline(depth);
                out += '}';
                return true;
            }
            // These kinds fail whether or not `strict` is set, unlike a number that is not finite,
            // which fails in strict mode alone.
            case T::binary:
            case T::discarded:
                error = "a value has no JSON form";
                return false;
        }
        return false;
    }

    // Does nothing in compact form, so write can call it in both forms. In pretty form depth 2
    // gives a line feed and four spaces.
    void newline(int depth) {
        if (!pretty) return;
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
};

// Runs one JSONWriter from depth 0 and drops its partial text on failure. `error` may be null when
// the caller has no use for the reason, and it is left untouched on success.
std::optional<std::string> serialize(const nlohmann::json& value, bool pretty, std::string* error,
                                     bool strict = false, bool escapeBidi = false) {
    JSONWriter w{pretty, strict, escapeBidi, {}, {}};
    if (!w.write(value, 0)) {
        if (error) *error = w.error;
        return std::nullopt;
    }
    // A member of a local object is not moved on return by itself; the explicit move saves copying
    // the whole document.
    return std::move(w.out);
}

// The message goes out before the throw because CommandLineExit carries a status and no text.
// Being [[noreturn]], it lets callers use their optional right after the check without another
// branch.
[[noreturn]] void failEncoding(const std::string& reason, const CommandLineStreams& streams) {
    streams.err("Could not encode command output: " + reason + "\n");
    throw CommandLineExit{1};
}

// A text with non-finite values written as plain text: the fall-back for a list or map that
// has no JSON form.
std::string plainListText(const nlohmann::json& v) {
    // Floats are handled here rather than in serialize so that "nan", "inf" and "-inf" survive: a
    // list of 1.5 and NaN becomes "[1.5,nan]".
    if (v.is_number_float()) return floatingText(v.get<double>());
    if (v.is_array()) {
        std::string s = "[";
        bool first = true;
        for (const auto& e : v) {
            if (!first) s += ',';
            first = false;
            s += plainListText(e);
        }
        return s + "]";
    }
    if (v.is_object()) {
        std::string s = "{";
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) s += ',';
            first = false;
            appendEscaped(s, it.key());
            s += ':';
            s += plainListText(it.value());
        }
        return s + "}";
    }
    // The remaining scalars have the same form as in JSON. A binary value has none and becomes an
    // empty text.
    return serialize(v, false, nullptr).value_or("");
}

}  // namespace

// Writes to the descriptor directly instead of through the `err` function, which would first flush
// the standard output that has just failed.
void CommandLineStreams::reportStandardOutputFailure(int error) {
    writeAllToStandardError("Could not write to standard output: " +
                            std::error_code(error, std::generic_category()).message() + "\n");
}

bool CommandLineStreams::finishStandardOutput() {
    // Cleared so that a value left by some earlier call is not reported as the reason. If the
    // flush succeeds but the stream's error flag is set from an earlier write, errno can still be
    // 0, and EIO stands in for it.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    reportStandardOutputFailure(errno != 0 ? errno : EIO);
    return false;
}

CommandLineStreams CommandLineStreams::standard() {
    return CommandLineStreams{
        [](std::string_view text) {
            errno = 0;
            // Both steps must succeed: fwrite may just fill the buffer, and a full disk then shows
            // up at the flush.
            if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return;
            reportStandardOutputFailure(errno != 0 ? errno : EIO);
            throw CommandLineExit{1};
        },
        [](std::string_view text) {
            // Pushes out buffered results first, so that a message appears after the output that
            // preceded it when both go to the same terminal. The flush result is not examined
            // here; a failure leaves the stream's error flag set, which finishStandardOutput
            // checks.
            std::fflush(stdout);
            writeAllToStandardError(text);
        },
    };
}

namespace CommandLineOutput {

std::optional<std::string> prettyJSON(const nlohmann::json& value, std::string* error) {
    return serialize(value, true, error);
}

// The `false` keeps the lenient handling of numbers, so NaN becomes null here too; the `true`
// turns on exact escapes for bidirectional controls.
std::optional<std::string> compactJSON(const nlohmann::json& value, std::string* error) {
    return serialize(value, false, error, false, true);
}

// Encodes the reading to a JSON value and passes it to the overload below, so that both share the
// same formatting and the same failure path.
void writeJSON(const SystemMetrics& metrics, const CommandLineStreams& streams) {
    std::string error;
    const auto json = encodeSystemMetrics(metrics, JSONDateStyle::iso8601, &error);
    if (!json) failEncoding(error, streams);
    writeJSON(*json, streams);
}

void writeJSON(const nlohmann::json& value, const CommandLineStreams& streams) {
    std::string error;
    const auto text = prettyJSON(value, &error);
    if (!text) failEncoding(error, streams);
    streams.out(*text + "\n");
}

// Works in a fixed order: plain text for the kind of value, then sanitising, then the apostrophe,
// then quoting. The apostrophe must go in before the quotes so that it ends up inside them: the
// text "=1,2" is written as "'=1,2" with the double quotes around it.
std::string csvField(const nlohmann::json& value) {
    std::string text;
    if (value.is_null()) {
        text = "";
    } else if (value.is_array() || value.is_object()) {
        // Strict mode makes a list with a number that is not finite fail in serialize, which
        // selects plainListText. Without it the number would be written as null and look like an
        // absent one.
        text = serialize(value, false, nullptr, true).value_or(plainListText(value));
    } else if (value.is_string()) {
        text = value.get<std::string>();
    } else if (value.is_boolean()) {
        // is_number_integer() is also true for unsigned values, so they are excluded here and
        // reach the next branch, where large ones keep their value.
        text = value.get<bool>() ? "true" : "false";
    } else if (value.is_number_integer() && !value.is_number_unsigned()) {
        text = fmt::format("{}", value.get<int64_t>());
    } else if (value.is_number_unsigned()) {
        text = fmt::format("{}", value.get<uint64_t>());
    } else if (value.is_number_float()) {
        text = floatingText(value.get<double>());
    }
    // Names of processes, projects and folders are anyone's bytes: an escape or an invalid
    // sequence in them must not reach the terminal or the spreadsheet, as in the text form.
    text = sanitizeForDisplay(text);
    // A spreadsheet runs a cell that begins with one of these as a formula ("=HYPERLINK(…)" as a
    // process name): text that does gets an apostrophe before it, which shows it as text.
    // Numbers, negative ones too, are written as they are.
    if (value.is_string() && !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        // Only a value stored as text gets here: the string "-5" becomes "'-5", while the number
        // -5 stays -5 and can still be summed.
        text.insert(text.begin(), '\'');
    }
    if (text.find_first_of(",\n\"") == std::string::npos) return text;
    // Inside a quoted field a double quote is written twice: a"b becomes "a""b".
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// The first row alone fixes the columns. A key that appears just in a later row is left out, and a
// key that a later row lacks gives an empty field, so rows passed together should share one set of
// keys.
std::string csvText(const std::vector<RowObject>& rows) {
    if (rows.empty()) return "No data.\n";
    // A row that is not an object has no keys, whether it comes first or later.
    std::vector<std::string> header;
    if (rows.front().is_object()) {
        for (auto it = rows.front().begin(); it != rows.front().end(); ++it) header.push_back(it.key());
    }
    std::string out;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (i) out += ',';
        // Column names go through csvField as well, so a key with a comma is quoted and does not
        // shift the columns.
        out += csvField(header[i]);
    }
    out += '\n';
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (i) out += ',';
            // For a row that is not an object the lookup is skipped and end() stands for "not
            // found"; the null then passed to csvField is written as an empty field.
            const auto found = row.is_object() ? row.find(header[i]) : row.end();
            out += csvField(found != row.end() ? *found : nlohmann::json());
        }
        out += '\n';
    }
    return out;
}

void writeCSV(const std::vector<RowObject>& rows, const CommandLineStreams& streams) {
    streams.out(csvText(rows));
}

std::vector<RowObject> statusRows(const SystemMetrics& m) {
    std::vector<RowObject> rows;
    for (auto& f : statusFigures(m)) {
        // nlohmann reads a braced list of pairs that each start with a text as an object. Its keys
        // are kept sorted, so the CSV columns come out as metric, unit, value, not in the order
        // written here.
        rows.push_back(RowObject{{"metric", f.metric}, {"value", std::move(f.value)}, {"unit", f.unit}});
    }
    return rows;
}

std::string statusText(const SystemMetrics& m) {
    using ReadingFields::figure;
    // A missing figure becomes an empty text, so the line and its label are still printed.
    const auto shown = [&m](ReadingFields::FigureName f) { return ReadingFields::text(m, f).value_or(""); };
    // A percent that is absent or can't be printed.
    const auto percent = [&m](ReadingFields::FigureName f) {
        // Two cases end as "Unavailable": no text at all, and the placeholder that Percent uses
        // for a value it can't show.
        const auto text = ReadingFields::text(m, f);
        return text && *text != Percent::kNoValue ? *text : std::string("Unavailable");
    };
    std::string out;
    // Labels are padded to ten characters so that the values line up; a new label needs the same
    // width.
    out += "CPU       " + percent(figure("cpu.totalUsage")) + " \u00B7 " + shown(figure("cpu.chipModel")) + ", " +
           shown(figure("cpu.totalCores")) + " cores\n";
    out += "Memory    " + shown(figure("memory.used")) + " of " + shown(figure("memory.total")) + " \u00B7 " +
           shown(figure("memory.pressure")) + "\n";
    out += "GPU       " + percent(figure("gpu.utilization")) + "\n";
    out += "Disk      " + shown(figure("disk.freeSpace")) + " free of " + shown(figure("disk.totalSpace")) + "\n";
    out += "Network   \u2193 " + shown(figure("network.downloadSpeed")) + " \u00B7 \u2191 " +
           shown(figure("network.uploadSpeed")) + "\n";
    if (m.battery) {
        // "On battery" only when it is true: a laptop on its charger at a charge limit, or full,
        // is not running on its battery.
        const BatteryMetrics& b = *m.battery;
        // The first true condition wins, so a battery flagged both charging and fully charged
        // reads "Charging". "Charged" needs the adapter as well as a full battery.
        const char* state = b.isCharging                          ? "Charging"
                            : b.isPluggedIn && b.isFullyCharged ? "Charged"
                            : b.isPluggedIn                      ? "On power adapter, not charging"
                                                                 : "On battery";
        out += "Battery   " + fmt::format("{}", b.percentage) + "% \u00B7 " + state + "\n";
    }
    std::string temperature = "Temperature unavailable";
    // A temperature that is absent, NaN or infinite keeps the default text set above.
    if (const auto celsius = ReadingFields::number(m, figure("thermal.cpuTemperature")); celsius && std::isfinite(*celsius)) {
        temperature = fmt::format("{}\u00B0C", truncateOrZero<int64_t>(*celsius));
    }
    out += "Thermal   " + shown(figure("thermal.stateLabel")) + " \u00B7 " + temperature + " \u00B7 " +
           ReadingFields::text(m, figure("thermal.fanRPM")).value_or("Fan telemetry unavailable") + "\n";
    return out;
}

void printStatus(const SystemMetrics& metrics, const CommandLineStreams& streams) {
    streams.out(statusText(metrics));
}

namespace {

// Lets the row builders keep a key present when its value is absent. A NaN inside the optional is
// stored as a number, so it later becomes null in JSON but "nan" in CSV.
template <class T>
nlohmann::json orNull(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
}

const char* const kDash = "\u2014";

// "%.1f%%"; a figure that is not a number is shown as absent rather than as "nan%".
std::string oneDecimalPercent(double percent) {
    return std::isfinite(percent) ? fmt::format("{:.1f}%", percent) : std::string(kDash);
}

// The dash stands for an absent rate; a rate of 0 is a measurement and is formatted like the
// others.
std::string rateOrDash(const std::optional<uint64_t>& rate) {
    return rate ? Formatters::formatBytesPerSec(*rate) : std::string(kDash);
}

}  // namespace

// The key names are what scripts reading the JSON or CSV depend on, so renaming one changes the
// output format. Figures stay raw numbers here; units and rounding belong to topText.
RowObject appObject(const AppGroup& app) {
    return RowObject{
        {"name", app.name},
        {"bundleIdentifier", orNull(app.bundleId)},
        {"cpuPercent", app.cpuPercent},
        {"memoryBytes", app.memoryBytes},
        {"processCount", app.processCount},
        {"architecture", platformText(rawValue(app.architecture))},
        {"readBytesPerSecond", app.readBytesPerSec},
        {"writeBytesPerSecond", app.writeBytesPerSec},
        {"downloadBytesPerSecond", orNull(app.networkDownloadBytesPerSec)},
        {"uploadBytesPerSecond", orNull(app.networkUploadBytesPerSec)},
        {"powerMilliwatts", orNull(app.powerMilliwatts)},
    };
}

// openPorts goes in as a list. With ports 3000 and 8080 the JSON holds a list of two numbers,
// while CSV puts "[3000,8080]" in one field, quoted because of its comma.
RowObject projectRow(const DevProject& project) {
    return RowObject{
        {"name", project.name},
        {"path", project.displayPath()},
        {"cpuPercent", project.cpuPercent},
        {"memoryBytes", project.memoryBytes},
        {"processCount", project.processCount},
        {"openPorts", project.openPorts},
    };
}

RowObject agentRow(const CodingAgentSession& session) {
    return RowObject{
        {"tool", session.toolName},
        {"path", session.displayPath()},
        {"processCount", session.processCount},
        {"cpuPercent", session.cpuPercent},
        {"memoryBytes", session.memoryBytes},
        {"powerMilliwatts", orNull(session.powerMilliwatts)},
    };
}

// An unknown process stays an empty text here, whereas portsText shows a dash for it. An absent
// project is null.
RowObject portObject(const ListeningPortInfo& port) {
    return RowObject{
        {"pid", port.pid},
        {"process", port.command},
        {"port", port.port},
        {"address", port.address},
        {"project", orNull(port.projectName)},
        {"isDevelopmentServer", port.isDevServer},
        {"status", rawValue(port.status)},
    };
}

RowObject containerObject(const DevContainer& c) {
    return RowObject{
        {"id", c.id},
        {"name", c.name},
        {"image", c.image},
        {"state", c.state},
        {"status", c.status},
        {"ports", c.ports},
        {"cpuPercent", orNull(c.cpuPercent)},
        {"memoryUsage", orNull(c.memoryUsage)},
        {"memoryPercent", orNull(c.memoryPercent)},
    };
}

RowObject containersObject(const ContainerSnapshot& snapshot) {
    // Starts as an explicit array, so that no containers gives "[]"; a default-constructed value
    // would stay null.
    nlohmann::json containers = nlohmann::json::array();
    for (const auto& c : snapshot.containers) containers.push_back(containerObject(c));
    return RowObject{
        {"available", snapshot.isAvailable()},
        {"engine", orNull(snapshot.engineName)},
        {"detail", orNull(snapshot.detail)},
        {"containers", std::move(containers)},
    };
}

// The local text is static because the function returns a pointer into it, which must outlive the
// call.
const char* portScope(const std::string& address) {
    // lsof writes IPv6 addresses in brackets: "[::]" is every interface too.
    static const std::string local = platformText("this Mac");
    return address == "*" || address == "0.0.0.0" || address == "::" || address == "[::]" ? "network" : local.c_str();
}

namespace {

// The text in a column of `width` characters as the user sees them: padded with spaces, or cut
// to width - 1 characters and one space when it does not fit.
std::string column(const std::string& raw, std::size_t width) {
    // Sanitising comes before counting, since it can change the text and the width must hold for
    // what is printed.
    const std::string text = sanitizeForDisplay(raw);
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Counts graphemes, not bytes or code units, so an "é" made of a letter and a combining accent
    // takes one place. The finder's positions are indexes into `q`, which is why the cut is made
    // there and converted back afterwards.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, q);
    std::size_t count = 0;
    qsizetype cut = 0;
    while (graphemes.toNextBoundary() != -1) {
        ++count;
        // Remembers where character width - 1 ends while the count goes on. For width 24 that is
        // the end of the 23rd.
        if (count == width - 1) cut = graphemes.position();
    }
    // A text of exactly `width` characters is cut too, which leaves room for the space that
    // separates it from the next column. In width 6, "8080" gets two spaces and "65535" gets one.
    if (count >= width) return q.left(cut).toStdString() + " ";
    return text + std::string(width - count, ' ');
}

}  // namespace

std::string portsText(const std::vector<ListeningPortInfo>& ports) {
    if (ports.empty()) return "No listening TCP ports found.\n";
    // The header is spaced by hand to the widths 6, 24 and 24 used in the loop; change both
    // together.
    std::string out = "PORT  PROCESS                 PROJECT                 SCOPE\n";
    for (const auto& p : ports) {
        // Another user's listener: the port is known, its process is not.
        const std::string process = p.command.empty() ? std::string(kDash) : p.command;
        out += column(fmt::format("{}", p.port), 6) + column(process, 24) +
               column(p.projectName.value_or(kDash), 24) + portScope(p.address) + "\n";
    }
    return out;
}

// Prints the apps in the order given and does no sorting itself; `sort` selects just the columns
// and the closing line. `total` is separate from apps.size(), so the count can cover apps that are
// not listed. A key other than cpu, power or network gets the memory layout.
std::string topText(const std::vector<AppGroup>& apps, std::size_t total, const std::string& sort) {
    std::string out;
    if (sort == "cpu") out += "APP\tCPU\tMEMORY\tPROCESSES\n";
    else if (sort == "power") out += "APP\tPOWER\tMEMORY\tPROCESSES\n";
    else if (sort == "network") out += "APP\tDOWNLOAD\tUPLOAD\tPROCESSES\n";
    else out += "APP\tMEMORY\tCPU\tPROCESSES\n";
    for (const AppGroup& app : apps) {
        // A tab or an escape in a process name would break the columns or steer the terminal.
        std::string second, third;
        // These branches must match the header branches above, or figures would land under the
        // wrong titles.
        if (sort == "cpu") {
            second = oneDecimalPercent(app.cpuPercent);
            third = Formatters::formatBytes(app.memoryBytes);
        } else if (sort == "power") {
            // Absent and non-finite power both show a dash; otherwise the figure is rounded to
            // whole milliwatts, so 12.7 prints as "13 mW".
            second = app.powerMilliwatts && std::isfinite(*app.powerMilliwatts)
                         ? fmt::format("{:.0f} mW", *app.powerMilliwatts)
                         : std::string(kDash);
            third = Formatters::formatBytes(app.memoryBytes);
        } else if (sort == "network") {
            second = rateOrDash(app.networkDownloadBytesPerSec);
            third = rateOrDash(app.networkUploadBytesPerSec);
        } else {
            second = Formatters::formatBytes(app.memoryBytes);
            third = oneDecimalPercent(app.cpuPercent);
        }
        out += sanitizeForDisplay(app.name) + "\t" + second + "\t" + third + "\t" +
               fmt::format("{}", app.processCount) + "\n";
    }
    out += fmt::format("\n{} apps \u00B7 sorted by {}\n", total, sanitizeForDisplay(sort));
    return out;
}

void printTop(const std::vector<AppGroup>& apps, std::size_t total, const std::string& sort,
              const CommandLineStreams& streams) {
    streams.out(topText(apps, total, sort));
}

std::string namedRowsText(const std::vector<RowObject>& rows, const std::string& emptyMessage,
                          const std::string& nameKey, const std::string& detailKey) {
    if (rows.empty()) return emptyMessage + "\n";
    const auto field = [](const RowObject& row, const std::string& key) {
        if (!row.is_object()) return std::string(kDash);
        const auto found = row.find(key);
        // The type is checked before get_ref, which throws when the value is not a string. A
        // number under the key therefore shows as a dash.
        if (found == row.end() || !found->is_string()) return std::string(kDash);
        return sanitizeForDisplay(found->get_ref<const std::string&>());
    };
    std::string out;
    for (const auto& row : rows) out += field(row, nameKey) + "\t" + field(row, detailKey) + "\n";
    return out;
}

void printNamedRows(const std::vector<RowObject>& rows, const std::string& emptyMessage, const std::string& nameKey,
                    const std::string& detailKey, const CommandLineStreams& streams) {
    streams.out(namedRowsText(rows, emptyMessage, nameKey, detailKey));
}

// The period is repeated as typed, so it is made valid UTF-8 before it enters the JSON value.
// Dates become ISO 8601 texts, or null when no sample was kept.
RowObject historyObject(const HistorySummary& h) {
    const auto date = [](const std::optional<Date>& d) { return d ? nlohmann::json(iso8601(*d)) : nlohmann::json(); };
    return RowObject{
        {"period", toValidUTF8(h.period)},
        {"sampleCount", h.sampleCount},
        {"from", date(h.from)},
        {"to", date(h.to)},
        {"averageCPUPercent", orNull(h.averageCPUPercent)},
        {"peakCPUPercent", orNull(h.peakCPUPercent)},
        {"averageMemoryPercent", orNull(h.averageMemoryPercent)},
        {"peakMemoryPercent", orNull(h.peakMemoryPercent)},
    };
}

std::string historyText(const HistorySummary& h) {
    const std::string period = sanitizeForDisplay(h.period);
    if (h.sampleCount == 0) return "No stored readings for the last " + period + ".\n";
    // NAN serves as the mark for an absent figure: oneDecimalPercent turns it into a dash, the
    // same as for a stored value that is not finite.
    const auto figure = [](const std::optional<double>& v) { return oneDecimalPercent(v.value_or(NAN)); };
    return "History \u00B7 last " + period + " \u00B7 " + fmt::format("{}", h.sampleCount) + " readings\n" +
           "CPU       " + figure(h.averageCPUPercent) + " average \u00B7 " + figure(h.peakCPUPercent) + " peak\n" +
           "Memory    " + figure(h.averageMemoryPercent) + " average \u00B7 " + figure(h.peakMemoryPercent) +
           " peak\n";
}

}  // namespace CommandLineOutput
}  // namespace heltor
