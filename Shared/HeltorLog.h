#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace heltor {

enum class LogLevel { info, debug, error };

// One format argument, already turned into text by its conversion in the format string.
struct LogArg {
    enum class Kind { integer, unsignedInteger, floating, text } kind;
    int64_t i = 0;
    uint64_t u = 0;
    double f = 0;
    std::string s;
};

// One category's logger. Format strings use the unified-log style: "%{public}d" is shown in
// the clear; a plain "%s"/"%d"/"%f"/"%ld" argument is private and written as "<private>" in the
// journal unless VEXLOR_LOG_PRIVATE=1 is set in the environment. Standard error shows it: only
// the user who started the process reads that, and a failure there names what failed.
class Logger {
public:
    Logger(std::string subsystem, std::string category)
        : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    template <class... A> void info(std::string_view fmt, const A&... a) const { write(LogLevel::info, fmt, {toArg(a)...}); }
    // A debug line that nothing would show (no journal, debug lines not asked for on standard
    // error) is dropped before its arguments are even turned into text.
    template <class... A> void debug(std::string_view fmt, const A&... a) const {
        if (debugLinesGoAnywhere()) write(LogLevel::debug, fmt, {toArg(a)...});
    }
    template <class... A> void error(std::string_view fmt, const A&... a) const { write(LogLevel::error, fmt, {toArg(a)...}); }
    // A debug line written only the first time this category logs this format in the process:
    // for what is simply absent on this machine (no hwmon, no DRM, no DMI), which is no failure
    // and must not fill the log at every reading.
    template <class... A> void debugOncePerProcess(std::string_view fmt, const A&... a) const {
        if (debugLinesGoAnywhere() && firstTimeInProcess(fmt)) write(LogLevel::debug, fmt, {toArg(a)...});
    }

    void write(LogLevel level, std::string_view fmt, const std::vector<LogArg>& args) const;

private:
    static bool debugLinesGoAnywhere();
    bool firstTimeInProcess(std::string_view fmt) const;
    template <class T> static LogArg toArg(const T& v) {
        if constexpr (std::is_same_v<T, bool>) {
            return LogArg{LogArg::Kind::text, 0, 0, 0, v ? "true" : "false"};
        } else if constexpr (std::is_floating_point_v<T>) {
            return LogArg{LogArg::Kind::floating, 0, 0, static_cast<double>(v), {}};
        } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            return LogArg{LogArg::Kind::integer, static_cast<int64_t>(v), 0, 0, {}};
        } else if constexpr (std::is_integral_v<T>) {
            return LogArg{LogArg::Kind::unsignedInteger, 0, static_cast<uint64_t>(v), 0, {}};
        } else if constexpr (std::is_pointer_v<T>) {
            // A null text pointer is logged, not dereferenced.
            return LogArg{LogArg::Kind::text, 0, 0, 0, v ? std::string(v) : std::string("(null)")};
        } else {
            return LogArg{LogArg::Kind::text, 0, 0, 0, std::string(std::string_view(v))};
        }
    }
    std::string subsystem_;
    std::string category_;
};

// A finished log line, as handed to the sink.
struct LogRecord {
    LogLevel level;
    std::string subsystem;
    std::string category;
    std::string message;  // as the journal keeps it: private arguments already redacted
    // Every argument in the clear, for standard error; nothing when it reads as `message`.
    std::optional<std::string> clearMessage = std::nullopt;
};

// The system's loggers, one per category, each made once on first use.
namespace HeltorLog {
inline constexpr const char* kSubsystem = "com.korvadesh.heltor";
const Logger& app();
const Logger& power();
const Logger& sharing();
const Logger& cpu();
const Logger& gpu();
const Logger& processes();
const Logger& memory();
const Logger& battery();
const Logger& thermal();
const Logger& network();
const Logger& wifi();
const Logger& disk();
const Logger& systemInfo();
const Logger& widgets();

// Formats a message: the privacy rule applied, arguments converted as the format says.
std::string format(std::string_view fmt, const std::vector<LogArg>& args, bool showPrivate);

// Where a record goes by default: the systemd journal when its socket exists, else standard
// error; never standard output, which the MCP server owns.
void writeToSystemLog(const LogRecord& record);

// The line written to standard error, newline included, with the record's private arguments in
// the clear. Empty for a debug record unless debug lines are shown (VEXLOR_LOG_DEBUG=1), so the
// command line stays quiet.
std::string standardErrorLine(const LogRecord& record, bool showDebug);

// Tests capture records here instead of the journal or standard error; an empty function
// restores the default sink. Either way the once-per-process lines may be written again.
void setSinkForTesting(std::function<void(const LogRecord&)> sink);
}  // namespace HeltorLog

}  // namespace heltor
