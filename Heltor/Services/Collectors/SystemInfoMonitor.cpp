/*
 * Supplies the descriptive part of a reading: host and user name, system version, hardware model
 * and uptime. Text comes from files below a SysRoot and from two replaceable system calls, and
 * passes through toValidUTF8 before it reaches the metrics. The static helpers parse without
 * keeping state; read() calls them and holds their results in member caches, each with its own
 * expiry measured on the monotonic clock. No lock is taken here, so callers have to serialise
 * read().
 */
#include "Heltor/Services/Collectors/SystemInfoMonitor.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Heltor/Platform/PlatformTexts.h"
#include "Shared/HeltorLog.h"
#include "Shared/TextParsing.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

// Shell-style unquoting of one value.
std::string unquote(std::string_view v) {
    // Quoted and bare pieces are joined as in a shell: My" Box"'es' gives My Boxes. A quote that
    // is never closed runs to the end of the value.
    std::string out;
    std::size_t i = 0;
    while (i < v.size()) {
        const char c = v[i];
        if (c == '"') {
            ++i;
            while (i < v.size() && v[i] != '"') {
                // Inside double quotes a backslash escapes only these four characters. Before
                // anything else it is kept, so "a\nb" stays a, backslash, n, b.
                if (v[i] == '\\' && i + 1 < v.size() && std::string_view("\"\\$`").find(v[i + 1]) != std::string_view::npos) {
                    out += v[i + 1];
                    i += 2;
                } else {
                    out += v[i++];
                }
            }
            ++i;
        } else if (c == '\'') {
            ++i;
            while (i < v.size() && v[i] != '\'') out += v[i++];
            ++i;
        } else if (c == '\\' && i + 1 < v.size()) {
            // Outside quotes the next character is taken literally, whatever it is. A lone
            // backslash at the very end falls to the last branch and is kept.
            out += v[i + 1];
            i += 2;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// The trimmed text of a file; nothing when it is missing (*missing set), unreadable or blank.
std::optional<std::string> readText(const SysRoot& root, std::string_view path, bool* missing = nullptr) {
    int err = 0;
    auto content = root.readFile(path, &err, 64 * 1024);
    // Only ENOENT counts as missing. A file that is blank or fails to read otherwise also returns
    // nothing but leaves this false, and readModelName relies on the difference.
    if (missing) *missing = !content && err == ENOENT;
    if (!content) return std::nullopt;
    // Device-tree strings end in a NUL byte.
    if (const auto nul = content->find('\0'); nul != std::string::npos) content->resize(nul);
    std::string text(trimSpaces(*content));
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

SystemInfoSources SystemInfoSources::live() {
    SystemInfoSources s;
    s.hostName = []() -> std::optional<std::string> {
        // The buffer is zeroed and its last byte withheld from gethostname, so the text stays
        // terminated even if a long name is cut without a NUL.
        char buf[HOST_NAME_MAX + 1] = {};
        if (::gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
        return std::string(buf);
    };
    s.userAccount = []() -> std::optional<UserAccount> {
        const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf returns -1 when it has no size to suggest; 16384 is then the starting size.
        std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
        passwd pw{};
        passwd* result = nullptr;
        for (;;) {
            const int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result);
            // ERANGE means the buffer was too small. It doubles until it has reached 1 MiB (from
            // 16384, six doublings); after that ERANGE counts as failure.
            if (rc == ERANGE && buf.size() < (1u << 20)) {
                buf.resize(buf.size() * 2);
                continue;
            }
            // A user without an entry yields rc 0 and a null result, so both must be checked.
            if (rc != 0 || !result) return std::nullopt;
            // The fields of pw point into buf, so they are copied into strings before buf is
            // destroyed.
            return UserAccount{pw.pw_name ? pw.pw_name : "", pw.pw_gecos ? pw.pw_gecos : ""};
        }
    };
    return s;
}

SystemInfoMonitor::SystemInfoMonitor(const PlatformContext& context, SystemInfoSources sources)
    : root_(context.root), clock_(context.clock), sources_(std::move(sources)) {}

std::map<std::string, std::string> SystemInfoMonitor::parseEnvironmentFile(std::string_view text) {
    std::map<std::string, std::string> values;
    while (!text.empty()) {
        const std::string_view line = trimSpaces(takeLine(text));
        if (line.empty() || line.front() == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        // The split is at the first "=", so A=b=c stores b=c under A. A repeated key keeps its
        // last value.
        values[std::string(line.substr(0, eq))] = unquote(line.substr(eq + 1));
    }
    return values;
}

std::string SystemInfoMonitor::osVersionText(const SysRoot& root) {
    auto text = root.readFile("/etc/os-release", nullptr, 64 * 1024);
    // The second path is tried only when the first read yields nothing, not when the first file
    // merely lacks fields.
    if (!text) text = root.readFile("/usr/lib/os-release", nullptr, 64 * 1024);
    const auto values = text ? parseEnvironmentFile(*text) : std::map<std::string, std::string>{};
    const auto get = [&](const char* key) -> std::string {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : std::string(trimSpaces(it->second));
    };
    if (auto pretty = get("PRETTY_NAME"); !pretty.empty()) return toValidUTF8(pretty);
    // The defaults os-release itself names for missing fields.
    std::string name = get("NAME");
    if (name.empty()) name = "Linux";
    if (const auto version = get("VERSION_ID"); !version.empty()) name += " " + version;
    return toValidUTF8(name);
}

std::optional<std::string> SystemInfoMonitor::prettyHostName(const SysRoot& root) {
    const auto text = root.readFile("/etc/machine-info", nullptr, 64 * 1024);
    if (!text) return std::nullopt;
    const auto values = parseEnvironmentFile(*text);
    const auto it = values.find("PRETTY_HOSTNAME");
    if (it == values.end()) return std::nullopt;
    std::string name(trimSpaces(it->second));
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<std::string> SystemInfoMonitor::readModelName(const SysRoot& root, bool* absent) {
    bool noProduct = false;
    bool noModel = false;
    if (absent) *absent = false;
    if (auto product = readText(root, "/sys/class/dmi/id/product_name", &noProduct)) {
        const auto vendor = readText(root, "/sys/class/dmi/id/sys_vendor");
        // The vendor is put in front unless the product already starts with it: Acme and Book 5
        // give Acme Book 5, while Acme Book 5 stays as it is. The comparison is case-sensitive.
        if (vendor && product->rfind(*vendor, 0) != 0) return toValidUTF8(*vendor + " " + *product);
        return toValidUTF8(*product);
    }
    if (auto model = readText(root, "/sys/firmware/devicetree/base/model", &noModel)) return toValidUTF8(*model);
    if (absent) *absent = noProduct && noModel;
    return std::nullopt;
}

std::string SystemInfoMonitor::fullUserName(const UserAccount& account) {
    std::string_view gecos(account.gecos);
    // Without a comma find returns npos and substr keeps the whole field; "Full Name,Room 4" gives
    // "Full Name".
    const std::string_view full = trimSpaces(gecos.substr(0, gecos.find(',')));
    return toValidUTF8(full.empty() ? std::string_view(account.loginName) : full);
}

SystemInfoMetrics SystemInfoMonitor::read() {
    const double now = clock_->monotonicSeconds();
    // Both names share one timestamp and are replaced together. A failed lookup leaves its name
    // empty, and that too is kept until the record expires.
    if (!cachedNames_ || now - cachedNames_->at > kNamesMaxAge) {
        Names names;
        names.at = now;
        if (auto pretty = prettyHostName(*root_)) {
            names.host = toValidUTF8(*pretty);
        } else if (auto host = sources_.hostName ? sources_.hostName() : std::nullopt) {
            names.host = toValidUTF8(*host);
        }
        if (auto account = sources_.userAccount ? sources_.userAccount() : std::nullopt) {
            names.user = fullUserName(*account);
        }
        cachedNames_ = std::move(names);
    }

    // Neither DMI nor a device tree comes or goes while the machine runs: their absence is
    // looked at again only every 60 s. A failed read is retried at each reading.
    const bool modelDue = !modelAbsentSince_ || now - *modelAbsentSince_ >= kHardwareLayoutMaxAge;
    if (!cachedModelName_ && modelDue) {
        bool absent = false;
        cachedModelName_ = readModelName(*root_, &absent);
        // Clearing the time after a failure other than absence makes modelDue true at the next
        // reading. With absence noted at 100 s, the next look comes at 160 s. A model once found
        // is never read again.
        modelAbsentSince_ = absent ? std::optional<double>(now) : std::nullopt;
        constexpr std::string_view message =
            "/sys/class/dmi/id/product_name and /sys/firmware/devicetree/base/model returned no data";
        if (!cachedModelName_ && absent) {
            // A machine with neither DMI nor a device tree (a virtual machine, a container) is no
            // failure: said once, and retried quietly.
            HeltorLog::systemInfo().debugOncePerProcess(message);
        } else if (!cachedModelName_) {
            HeltorLog::systemInfo().error(message);
        }
    }

    SystemInfoMetrics m;
    m.hostname = cachedNames_->host;
    m.username = cachedNames_->user;
    // The system's version changes with an upgrade, not between readings: read every 60 s.
    if (!osVersion_ || now - osVersionAt_ >= kHardwareLayoutMaxAge) {
        osVersion_ = osVersionText(*root_);
        osVersionAt_ = now;
    }
    m.osVersion = *osVersion_;
    // The fallback is not stored in the cache, so a later successful look still replaces it.
    m.modelName = cachedModelName_.value_or(platformModelFallback());
    m.uptime = timeSinceBoot();
    return m;
}

double SystemInfoMonitor::timeSinceBoot() { return clock_->secondsSinceBoot(); }

}  // namespace heltor
