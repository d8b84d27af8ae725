/*
 * Turns a format string and typed arguments into a log record and delivers it to one place.
 * Logger::write formats the message once with private arguments hidden and, where that changes the
 * text, once more in the clear. The record then goes to the test sink if one is installed,
 * otherwise to the journal, with standard error as the fallback. The sink, the set of once-only
 * lines and the delivery itself share one mutex, while the environment settings are read once and
 * then only read.
 */
#include "Shared/HeltorLog.h"

// The source location would always be this file; the category says more.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <fmt/format.h>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <set>

#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
// Guarded by sinkMutex(). Being a function-local static, it is built on first use, so a message
// logged while other globals are still being initialized finds it ready.
std::function<void(const LogRecord&)>& testSink() {
    static std::function<void(const LogRecord&)> sink;
    return sink;
}
// Whether a test sink is installed, read without the lock on every debug line.
std::atomic<bool> testSinkInstalled{false};
// "category\nformat" of every once-per-process line written; guarded by sinkMutex().
std::set<std::string>& writtenOnce() {
    static std::set<std::string> written;
    return written;
}

bool envSwitchOn(const char* name) {
    const char* v = std::getenv(name);
    return v && std::string_view(v) == "1";
}

// Read once, at the first message; nothing is configured later.
struct LogSettings {
    bool showPrivate = envSwitchOn("VEXLOR_LOG_PRIVATE");
    bool showDebugOnStandardError = envSwitchOn("VEXLOR_LOG_DEBUG");
    bool journalAvailable = ::access("/run/systemd/journal/socket", F_OK) == 0;
};

const LogSettings& settings() {
    static const LogSettings s;
    return s;
}

int journalPriority(LogLevel l) {
    switch (l) {
        case LogLevel::info: return LOG_INFO;
        case LogLevel::debug: return LOG_DEBUG;
        case LogLevel::error: return LOG_ERR;
    }
    return LOG_INFO;
}

const char* levelName(LogLevel l) {
    switch (l) {
        case LogLevel::info: return "info";
        case LogLevel::debug: return "debug";
        case LogLevel::error: return "error";
    }
    return "info";
}

// Only 'f' changes the result, since the argument's own type decides the rest: the integer 3 gives
// "3.000000" under %f and "3" under %d, while 2.5 under %d still reads "2.5". Text ignores the
// conversion.
std::string argText(const LogArg& a, char conv) {
    switch (a.kind) {
        case LogArg::Kind::integer:
            return conv == 'f' ? fmt::format("{:f}", static_cast<double>(a.i)) : fmt::format("{}", a.i);
        case LogArg::Kind::unsignedInteger:
            return conv == 'f' ? fmt::format("{:f}", static_cast<double>(a.u)) : fmt::format("{}", a.u);
        case LogArg::Kind::floating:
            return conv == 'f' ? fmt::format("{:f}", a.f) : fmt::format("{}", a.f);
        case LogArg::Kind::text:
            return a.s;
    }
    return {};
}

void writeStandardError(const LogRecord& r) {
    const std::string line = HeltorLog::standardErrorLine(r, settings().showDebugOnStandardError);
    if (!line.empty()) std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

namespace HeltorLog {

// Copies the format string and replaces each conversion with the next argument in order.
// "%{public}d of %s" with 5 and "disk" gives "5 of <private>", or "5 of disk" with showPrivate
// set.
std::string format(std::string_view f, const std::vector<LogArg>& args, bool showPrivate) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            out += f[i];
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool isPublic = false;
        if (j < f.size() && f[j] == '{') {
            const auto close = f.find('}', j);
            // An annotation that is never closed ends the message here, with the text before it
            // kept.
            if (close == std::string_view::npos) break;
            // Only the exact word "public" reveals an argument; any other annotation leaves it
            // private.
            isPublic = f.substr(j + 1, close - j - 1) == "public";
            j = close + 1;
        }
        // Length modifiers (l, ll, z) carry no meaning once arguments are typed.
        while (j < f.size() && (f[j] == 'l' || f[j] == 'z' || f[j] == 'h' || f[j] == 'q')) ++j;
        if (j >= f.size()) break;
        const char conv = f[j];
        // Leaves i on the conversion character, so the loop's own ++i continues with the text
        // after it.
        i = j;
        // With too few arguments the conversion writes nothing and the following text is kept;
        // surplus arguments are ignored.
        if (next >= args.size()) continue;
        const LogArg& a = args[next++];
        out += (isPublic || showPrivate) ? argText(a, conv) : std::string("<private>");
    }
    return out;
}

std::string standardErrorLine(const LogRecord& r, bool showDebug) {
    if (r.level == LogLevel::debug && !showDebug) return {};
    // A message may carry outside text; control characters must not forge or rewrite lines.
    return fmt::format("{} [{}] {}: {}\n", r.subsystem, r.category, levelName(r.level),
                       sanitizeForDisplay(r.clearMessage ? *r.clearMessage : r.message));
}

void writeToSystemLog(const LogRecord& r) {
    if (settings().journalAvailable) {
        // The journal gets r.message, in which private arguments are hidden, and not clearMessage.
        // The iovec entries below point into these strings, so the array must live until the send
        // returns.
        const std::string fields[] = {"MESSAGE=" + r.message, fmt::format("PRIORITY={}", journalPriority(r.level)),
                                      "SYSLOG_IDENTIFIER=Vexlor", "VEXLOR_SUBSYSTEM=" + r.subsystem,
                                      "VEXLOR_CATEGORY=" + r.category};
        iovec entry[std::size(fields)];
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            // iovec has a non-const pointer even for sending; the cast only satisfies that type,
            // as the journal call reads the bytes.
            entry[i] = {const_cast<char*>(fields[i].data()), fields[i].size()};
        }
        // A negative result means the journal did not take the entry, so the record falls through
        // to standard error, where a debug line is still dropped unless VEXLOR_LOG_DEBUG is 1.
        const int rc = sd_journal_sendv(entry, static_cast<int>(std::size(fields)));
        if (rc >= 0) return;
    }
    // Standard error, never standard output: the MCP server owns that.
    writeStandardError(r);
}

void setSinkForTesting(std::function<void(const LogRecord&)> sink) {
    std::lock_guard lock(sinkMutex());
    // Kept in step with the sink under the lock; debugLinesGoAnywhere() reads this flag without
    // locking.
    testSinkInstalled = static_cast<bool>(sink);
    testSink() = std::move(sink);
    writtenOnce().clear();
}

#define HELTOR_CATEGORY(name)                                     \
    const Logger& name() {                                        \
        static const Logger logger(kSubsystem, #name);            \
        return logger;                                            \
    }
// The macro turns the function's name into the category text, so renaming one of these functions
// also renames its category in the journal.
HELTOR_CATEGORY(app)
HELTOR_CATEGORY(power)
HELTOR_CATEGORY(sharing)
HELTOR_CATEGORY(cpu)
HELTOR_CATEGORY(gpu)
HELTOR_CATEGORY(processes)
HELTOR_CATEGORY(memory)
HELTOR_CATEGORY(battery)
HELTOR_CATEGORY(thermal)
HELTOR_CATEGORY(network)
HELTOR_CATEGORY(wifi)
HELTOR_CATEGORY(disk)
HELTOR_CATEGORY(systemInfo)
HELTOR_CATEGORY(widgets)
#undef HELTOR_CATEGORY

}  // namespace HeltorLog

bool Logger::debugLinesGoAnywhere() {
    const LogSettings& s = settings();
    return s.journalAvailable || s.showDebugOnStandardError || testSinkInstalled;
}

// The category is part of the key, so two categories logging the same format each get their line.
// insert() reports true only for a new key. The lock is released on return, before write() takes
// it again.
bool Logger::firstTimeInProcess(std::string_view fmt) const {
    std::lock_guard lock(sinkMutex());
    return writtenOnce().insert(category_ + '\n' + std::string(fmt)).second;
}

void Logger::write(LogLevel level, std::string_view fmt, const std::vector<LogArg>& args) const {
    const bool showPrivate = settings().showPrivate;
    LogRecord r{level, subsystem_, category_, HeltorLog::format(fmt, args, showPrivate)};
    // The second formatting is skipped when it could not differ. If all arguments are public both
    // texts match, and clearMessage stays empty.
    if (!showPrivate && !args.empty()) {
        if (std::string clear = HeltorLog::format(fmt, args, true); clear != r.message) r.clearMessage = std::move(clear);
    }
    // Formatting is done before this point, but delivery happens under the lock. A test sink must
    // therefore not log or replace the sink itself, because the mutex is not recursive.
    std::lock_guard lock(sinkMutex());
    if (testSink()) {
        testSink()(r);
        return;
    }
    HeltorLog::writeToSystemLog(r);
}

}  // namespace heltor
