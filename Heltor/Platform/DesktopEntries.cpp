/*
 * Works out which desktop application a process belongs to, and reads and writes the values of
 * desktop entry files. One path takes the text of a process's cgroup, walks its parts from the
 * root and turns the first application unit name into an id. The other starts in
 * DesktopEntryIndex::build, which walks the "applications" folders, parses the entries and then
 * maps the programs they launch, and their install folders, back to them. Lookups afterwards only
 * read that index; isCurrent compares the folder times kept by build to tell when a new one is
 * needed.
 */
#include "Heltor/Platform/DesktopEntries.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "Heltor/Platform/HomeFolder.h"
#include "Shared/TextParsing.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

// substr clamps its length, so a text shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
// The size test must come first: without it the subtraction would wrap around for a short text and
// substr would throw.
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Gives 0 to 15, or -1 for any other character; callers test the sign to tell a digit from
// ordinary text.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// systemd writes a character that may not stand in a unit name as \xNN.
std::string unescapeUnitName(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must be present, so a cut-off or malformed escape is copied as it stands.
        // "\x2d" gives 2 * 16 + 13 = 45, which is "-".
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hexDigit(s[i + 2]) >= 0 && hexDigit(s[i + 3]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 2]) * 16 + hexDigit(s[i + 3]));
            // Skips three of the four characters; the loop's own step takes the last.
            i += 3;
        } else {
            out += s[i];
        }
    }
    // Repaired only after the whole name is joined, because one multi-byte character arrives as
    // several \xNN escapes and its single bytes are not valid UTF-8.
    return toValidUTF8(out);
}

// Checks the 8-4-4-4-12 layout: 32 hex digits of either case and four dashes make 36 characters.
bool isUUID(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : hexDigit(s[i]) < 0) return false;
    }
    return true;
}

// The caller must have checked for "snap.", as the prefix is cut off unseen.
// "snap.foo.bar-<uuid>.scope" gives the id "foo_bar", the form in which snapd names its desktop
// files, with "foo" beside it.
std::optional<AppUnit> parseSnapUnit(std::string_view unit) {
    std::string_view body = unit.substr(5);  // after "snap."
    if (!endsWith(body, ".scope")) return std::nullopt;
    body.remove_suffix(6);
    // 37 is the dash plus the 36 characters of the UUID. This is tried before the plain cut below,
    // since a UUID holds dashes itself and a cut at the last one would remove just its final
    // group. The strict ">" leaves at least one character of name.
    if (body.size() > 37 && body[body.size() - 37] == '-' && isUUID(body.substr(body.size() - 36))) {
        body.remove_suffix(37);
    } else {
        // With any other suffix, what follows the last dash is dropped; a name without a dash is
        // refused.
        const auto dash = body.rfind('-');
        if (dash == std::string_view::npos) return std::nullopt;
        body = body.substr(0, dash);
    }
    // The first dot parts the snap from its app, and both sides must be non-empty.
    const auto dot = body.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == body.size()) return std::nullopt;
    const std::string name = unescapeUnitName(body.substr(0, dot));
    const std::string app = unescapeUnitName(body.substr(dot + 1));
    return AppUnit{std::string(unit), name + "_" + app, name};
}

// Undoes the escapes of a desktop-entry string value.
std::string unescapeValue(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (v[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default:
                // An unknown escape keeps its backslash. That is how "\;" survives this pass for
                // splitList to read.
                out += '\\';
                out += v[i];
        }
    }
    return out;
}

// "1" is accepted beside "true"; the comparison is case-sensitive and every other value counts as
// false.
bool isTrue(std::string_view v) { return v == "true" || v == "1"; }

// A list value ("System;Monitor;"): items end at a ";" that is not escaped as "\;".
std::vector<std::string> splitList(std::string_view v) {
    std::vector<std::string> out;
    std::string item;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == ';') {
            item += ';';
            ++i;
        } else if (v[i] == ';') {
            // Empty items are dropped, so ";;" adds nothing.
            if (!item.empty()) out.push_back(toValidUTF8(item));
            item.clear();
        } else {
            item += v[i];
        }
    }
    // The last item counts even when no ";" closes it.
    if (!item.empty()) out.push_back(toValidUTF8(item));
    return out;
}

// Name[...] keys to look for, best first: lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang.
std::vector<std::string> localeKeys(std::string_view locale) {
    std::vector<std::string> keys;
    // These locales ask for untranslated text, so no keys are given and the plain Name is used.
    if (locale.empty() || locale == "C" || locale == "POSIX") return keys;
    std::string_view modifier;
    // The modifier is cut before the encoding because it stands behind it. "sr_RS.UTF-8@latin"
    // first loses "latin", then ".UTF-8", and gives sr_RS@latin, sr_RS, sr@latin, sr.
    if (const auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (const auto dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
    std::string_view lang = locale;
    std::string_view country;
    if (const auto us = locale.find('_'); us != std::string_view::npos) {
        lang = locale.substr(0, us);
        country = locale.substr(us + 1);
    }
    if (lang.empty()) return keys;
    const std::string l(lang);
    if (!country.empty() && !modifier.empty()) keys.push_back(l + "_" + std::string(country) + "@" + std::string(modifier));
    if (!country.empty()) keys.push_back(l + "_" + std::string(country));
    if (!modifier.empty()) keys.push_back(l + "@" + std::string(modifier));
    keys.push_back(l);
    return keys;
}

// Splits a colon-separated variable and keeps absolute folders only: empty and relative items are
// dropped. An unset variable gives an empty list, which callers replace with their defaults.
// Trailing slashes go, so that joining with "/" gives no doubled one, but "/" itself stays.
std::vector<std::string> splitPathList(const char* value) {
    std::vector<std::string> out;
    if (!value) return out;
    std::string_view rest(value);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // Without a colon the count is npos, which takes all that is left.
        std::string_view item = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        while (item.size() > 1 && item.back() == '/') item.remove_suffix(1);
        if (!item.empty() && item.front() == '/') out.emplace_back(item);
    }
    return out;
}

// The folder's change time to the nanosecond, so two changes within one second can still be told
// apart. Nothing when the path is missing or is not a folder, which isCurrent compares as a state
// of its own.
std::optional<std::pair<int64_t, int64_t>> modifiedTime(const SysRoot& root, const std::string& path) {
    struct stat st {};
    if (::stat(root.path(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return std::make_pair(static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec));
}

}  // namespace

// Finds the file behind a program name and returns its path with links resolved, the form used as
// key in the index. A bare name is looked up in searchPath in order, and the first regular file
// wins.
std::optional<std::string> resolveProgram(const SysRoot& root, const std::string& program,
                                          const std::vector<std::string>& searchPath) {
    if (program.find('/') != std::string::npos) {
        // A relative path with a slash depends on a working folder that is not known here, so it
        // is refused.
        if (program.front() != '/') return std::nullopt;
        return root.realPath(program);
    }
    for (const auto& dir : searchPath) {
        const std::string candidate = dir + "/" + program;
        struct stat st {};
        // stat follows links, so a link to a regular file is accepted, while a folder of the same
        // name is passed over.
        if (::stat(root.path(candidate).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return root.realPath(candidate);
    }
    return std::nullopt;
}

// Reads the unit names systemd uses for desktop applications. "app-gnome-org.foo.Bar-1234.scope"
// loses its prefix, suffix and "1234", and then splits into the launcher "gnome" and the id
// "org.foo.Bar".
std::optional<AppUnit> parseAppUnitName(std::string_view unit) {
    if (startsWith(unit, "snap.")) return parseSnapUnit(unit);
    if (!startsWith(unit, "app-")) return std::nullopt;
    std::string_view body = unit.substr(4);
    if (endsWith(body, ".scope")) {
        body.remove_suffix(6);
        // The random part follows the last unescaped "-"; an escaped one is "\x2d".
        if (const auto dash = body.rfind('-'); dash != std::string_view::npos) body = body.substr(0, dash);
    } else if (endsWith(body, ".service")) {
        body.remove_suffix(8);
        if (const auto at = body.find('@'); at != std::string_view::npos) body = body.substr(0, at);
    } else {
        return std::nullopt;
    }
    // "[<launcher>-]<AppID>": an unescaped "-" ends the launcher.
    const auto dash = body.find('-');
    // The split comes before unescaping; done the other way round, a "\x2d" inside the id would
    // turn into a dash and be taken for the separator.
    const std::string_view appID = dash == std::string_view::npos ? body : body.substr(dash + 1);
    if (body.empty() || appID.empty()) return std::nullopt;
    // The whole body is kept beside the id because a dash may belong to the id itself:
    // "app-foo-bar.service" gives "bar" and also "foo-bar".
    return AppUnit{std::string(unit), unescapeUnitName(appID), unescapeUnitName(body)};
}

namespace {

// The path of the cgroup v2 line ("0::<path>"); nothing without one.
std::optional<std::string_view> unifiedCgroupPath(std::string_view cgroup) {
    // The returned view points into the caller's text, which must outlive it. Lines of v1
    // hierarchies begin with another number and are passed over.
    while (!cgroup.empty()) {
        const std::string_view line = takeLine(cgroup);
        if (startsWith(line, "0::")) return line.substr(3);
    }
    return std::nullopt;
}

// Takes the part before the next slash and shortens `path` past it. The leading slash of a cgroup
// path yields one empty part, which the callers' tests simply do not match.
std::string_view nextPathPart(std::string_view& path) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    return part;
}

}  // namespace

// The walk goes from the root down, so the outermost application unit wins and groups an
// application makes below its own unit do not matter.
std::optional<AppUnit> parseAppUnitFromCgroup(std::string_view cgroup) {
    auto path = unifiedCgroupPath(cgroup);
    while (path && !path->empty()) {
        if (auto unit = parseAppUnitName(nextPathPart(*path))) return unit;
    }
    return std::nullopt;
}

bool isUserServiceCgroup(std::string_view cgroup) {
    auto path = unifiedCgroupPath(cgroup);
    bool underManager = false;
    while (path && !path->empty()) {
        const std::string_view part = nextPathPart(*path);
        if (!underManager) {
            // The manager's own part also ends in ".service", so it is used only as the starting
            // point and not judged itself.
            underManager = startsWith(part, "user@") && endsWith(part, ".service");
            continue;
        }
        // Must precede the ".service" test: application units can be services too and would
        // otherwise be counted as background ones.
        if (parseAppUnitName(part)) return false;
        if (part == "init.scope" || endsWith(part, ".service")) return true;
    }
    return false;
}

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string_view locale) {
    const std::vector<std::string> wanted = localeKeys(locale);
    DesktopEntry e;
    bool inGroup = false;
    bool sawGroup = false;
    std::optional<std::string> type;
    // With the keys de_DE and de, the rank is 3 before any name is met, 2 for the plain Name, 1
    // for Name[de] and 0 for Name[de_DE].
    std::size_t nameRank = wanted.size() + 1;  // lower is better; wanted.size() is the plain Name
    while (!text.empty()) {
        const std::string_view line = trimSpaces(takeLine(text));
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (inGroup) break;  // only the first group tells the app
            inGroup = line == "[Desktop Entry]";
            sawGroup = true;
            // When the first group is another one, reading stops with inGroup false, and the entry
            // is refused at the end.
            if (!inGroup) break;
            continue;
        }
        if (!inGroup) continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trimSpaces(line.substr(0, eq));
        // Unescaped here once for all keys; splitList and execArguments then apply their own
        // second level of escapes.
        const std::string value = unescapeValue(trimSpaces(line.substr(eq + 1)));
        if (key == "Type") {
            type = value;
        } else if (key == "Name") {
            // Taken only while no name is known, so neither a later plain Name nor one that
            // follows a translation replaces it.
            if (nameRank > wanted.size()) {
                e.name = value;
                nameRank = wanted.size();
            }
        } else if (startsWith(key, "Name[") && endsWith(key, "]")) {
            // The 6 characters removed are "Name[" and "]"; the test above guarantees that they
            // are there.
            const std::string_view tag = key.substr(5, key.size() - 6);
            // Stopping at nameRank lets only a better match replace the name, whatever the order
            // of the lines in the file.
            for (std::size_t i = 0; i < wanted.size() && i < nameRank; ++i) {
                if (tag == wanted[i]) {
                    e.name = value;
                    nameRank = i;
                    break;
                }
            }
        } else if (key == "NoDisplay") {
            e.noDisplay = isTrue(value);
        } else if (key == "Hidden") {
            e.hidden = isTrue(value);
        } else if (key == "X-GNOME-Autostart-enabled") {
            // Enabled unless switched off in so many words, the opposite default to the other
            // flags.
            e.autostartEnabled = !(value == "false" || value == "0");
        } else if (key == "Terminal") {
            e.terminal = isTrue(value);
        } else if (key == "Exec") {
            e.exec = value;
        } else if (key == "TryExec") {
            e.tryExec = value;
        } else if (key == "Categories") {
            e.categories = splitList(value);
        } else if (key == "OnlyShowIn") {
            e.onlyShowIn = splitList(value);
        } else if (key == "NotShowIn") {
            e.notShowIn = splitList(value);
        }
    }
    e.name = toValidUTF8(e.name);
    // A deleted entry still hides the same id further down the search path, whatever its type.
    if (e.hidden && sawGroup) return e;
    // A missing Type compares unequal as well, so such an entry is refused like a link or a
    // folder.
    if (!sawGroup || !inGroup || type != "Application") return std::nullopt;
    return e;
}

namespace {

// Field codes of the Desktop Entry rules, deprecated ones included.
bool isFieldCode(char c) {
    static constexpr std::string_view codes = "fFuUdDnNickvm";
    return codes.find(c) != std::string_view::npos;
}

}  // namespace

// Splits an Exec value, already unescaped by unescapeValue, into arguments. "%c" and "%k" are
// replaced by `name` and `path`, and other field codes vanish. The inserted text is not split
// again: "--title=%c" with the name "Foo Bar" stays one argument.
std::vector<std::string> execArguments(std::string_view exec, std::string_view name, std::string_view path) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < exec.size()) {
        while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t' || exec[i] == '\n')) ++i;
        if (i == exec.size()) break;
        std::string word;
        bool quoted = false;
        bool expandedAway = false;  // a field code stood here
        // Handles a "%" at position i, in or out of quotes. It moves i on by at least one in every
        // branch, which the loops below rely on to end.
        const auto takePercent = [&] {
            if (i + 1 < exec.size() && exec[i + 1] == '%') {
                word += '%';
                i += 2;
            } else if (i + 1 < exec.size() && isFieldCode(exec[i + 1])) {
                if (exec[i + 1] == 'c') word += name;
                if (exec[i + 1] == 'k') word += path;
                expandedAway = true;
                i += 2;
            } else {
                // A "%" at the end or before an unknown letter is kept as plain text.
                word += exec[i++];
            }
        };
        // Quotes count only at the start of a word; further on they are ordinary characters.
        if (exec[i] == '"') {
            quoted = true;
            ++i;
            while (i < exec.size() && exec[i] != '"') {
                // Inside quotes a backslash escapes only these four characters; before any other
                // it is kept.
                if (exec[i] == '\\' && i + 1 < exec.size() &&
                    std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                    word += exec[i + 1];
                    i += 2;
                } else if (exec[i] == '%') {
                    takePercent();
                } else {
                    word += exec[i++];
                }
            }
            // Without a closing quote the word runs to the end of the text, and there is nothing
            // to step over.
            if (i < exec.size()) ++i;  // the closing quote
        } else {
            while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t' && exec[i] != '\n') {
                if (exec[i] == '%') {
                    takePercent();
                } else {
                    word += exec[i++];
                }
            }
        }
        // "foo %U" gives just "foo", as the unused code must not leave an empty argument behind. A
        // quoted "" was written on purpose and stays.
        if (word.empty() && expandedAway && !quoted) continue;
        words.push_back(std::move(word));
    }
    return words;
}

// The program that really runs, with a leading env stepped over. For "env -u A B=1 /usr/bin/foo"
// the position goes from 0 to 1, to 3 past the option and its value, to 4 past the assignment, and
// gives "/usr/bin/foo".
std::optional<std::string> execProgram(std::string_view exec) {
    const std::vector<std::string> words = execArguments(exec);
    std::size_t w = 0;
    const auto fileName = [](const std::string& s) {
        const auto slash = s.rfind('/');
        return slash == std::string::npos ? std::string_view(s) : std::string_view(s).substr(slash + 1);
    };
    if (w < words.size() && fileName(words[w]) == "env") {
        ++w;
        while (w < words.size()) {
            const std::string& word = words[w];
            if (word == "-u" || word == "--unset" || word == "-C" || word == "--chdir") {
                // These options take the next word as their value. The step may go past the end,
                // which the test after the loop catches.
                w += 2;
            } else if (word.find('=') != std::string::npos || (!word.empty() && word.front() == '-')) {
                ++w;
            } else {
                break;
            }
        }
    }
    if (w >= words.size() || words[w].empty()) return std::nullopt;
    return words[w];
}

// The reverse of execArguments: every argument is quoted, so spaces and empty arguments survive,
// and "%" is doubled so that it is not read as a field code. The arguments "a b" and "50%" become
// "a b" "50%%". Before it goes into a file the line still needs escapeDesktopValue, because its
// backslashes would be unescaped once more on reading.
std::string execLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += ' ';
        line += '"';
        for (const char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') {
                line += '\\';
                line += c;
            } else if (c == '%') {
                line += "%%";
            } else {
                line += c;
            }
        }
        line += '"';
    }
    return line;
}

// The counterpart of unescapeValue. Escaping line breaks keeps the value on its one line, so its
// text cannot begin another key or group.
std::string escapeDesktopValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// Expects a bare file name, not a path. A program listed here runs many different applications, so
// finding it says nothing about which one.
bool isLauncherOrInterpreter(std::string_view name) {
    static constexpr std::string_view exact[] = {
        "sh",       "bash",     "dash",      "zsh",        "fish",     "ksh",     "mksh",     "csh",
        "tcsh",     "busybox",  "env",       "node",       "nodejs",   "java",    "javaw",    "gjs",
        "mono",     "dotnet",   "wine",      "wine64",     "flatpak",  "snap",    "gio",      "xdg-open",
        "gtk-launch", "kioclient", "kioclient5", "kioclient6", "exo-open", "sudo",   "pkexec",   "systemd-run",
        "bwrap",    "firejail", "nohup",     "nice",       "ionice",   "taskset", "setsid",   "dbus-launch",
        "dbus-run-session", "electron", "qmlscene", "deno", "bun",     "uv",      "uvx",      "pipx",
    };
    for (const auto e : exact) {
        if (name == e) return true;
    }
    // Versioned interpreters: python3.11, perl5.36, ruby3.1, php8.2, lua5.4, tclsh8.6, wish8.6,
    // electron25, node18.
    static constexpr std::string_view families[] = {"python", "pypy", "perl", "ruby", "php", "lua", "luajit",
                                                     "tclsh", "wish", "electron", "node"};
    for (const auto f : families) {
        if (!startsWith(name, f)) continue;
        const std::string_view rest = name.substr(f.size());
        // True for an empty rest too, so plain "python" matches as well as "python3.11", while
        // "phpstorm" does not match "php".
        if (std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) return true;
    }
    return false;
}

XDGDataDirs XDGDataDirs::fromEnvironment(const std::string& home) {
    XDGDataDirs d;
    // Qualified because the member of the same name would hide the function.
    d.dataHome = heltor::dataHome(home);
    d.dataDirs = splitPathList(std::getenv("XDG_DATA_DIRS"));
    // Used when the variable is unset and also when it holds no absolute folder.
    if (d.dataDirs.empty()) d.dataDirs = {"/usr/local/share", "/usr/share"};
    return d;
}

// The first variable that is set and not empty wins, in the order of precedence POSIX gives them.
std::string messagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(name); v && v[0]) return v;
    }
    return {};
}

std::vector<std::string> programSearchPath() {
    auto dirs = splitPathList(std::getenv("PATH"));
    if (dirs.empty()) dirs = {"/usr/local/bin", "/usr/bin", "/bin"};
    return dirs;
}

// The application's own folder below /opt or /snap, with its closing slash: "/opt/foo/bin/foo"
// gives "/opt/foo/". Empty for any other place, and for a path that ends at "/opt/foo" with
// nothing below it.
std::string installFolder(std::string_view path) {
    for (const std::string_view top : {std::string_view("/opt/"), std::string_view("/snap/")}) {
        if (!startsWith(path, top)) continue;
        const auto slash = path.find('/', top.size());
        if (slash == std::string_view::npos || slash == top.size()) return {};
        return std::string(path.substr(0, slash + 1));
    }
    return {};
}

std::shared_ptr<const DesktopEntryIndex> DesktopEntryIndex::build(const SysRoot& root, const XDGDataDirs& dirs,
                                                                  std::string_view locale,
                                                                  const std::vector<std::string>& searchPath) {
    auto index = std::make_shared<DesktopEntryIndex>();
    // Taken before any folder is read, so that a change made during the walk counts as recent in
    // the check below.
    const auto builtAt = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
    std::vector<std::string> bases;
    // The user's folder goes first, so its entries take precedence over system ones with the same
    // id.
    if (!dirs.dataHome.empty()) bases.push_back(dirs.dataHome);
    for (const auto& d : dirs.dataDirs) bases.push_back(d);

    std::unordered_map<std::string, bool> seen;  // ids met so far: the first one found wins
    for (const auto& base : bases) {
        const std::string top = base + "/applications";
        // Each folder is read with the id prefix its place below the top gives ("kde4-").
        std::function<void(const std::string&, const std::string&, int)> walk =
            [&](const std::string& dir, const std::string& prefix, int depth) {
                // Recorded even when the folder is missing, so that isCurrent notices when it
                // appears later.
                index->folders_.push_back(Folder{dir, modifiedTime(root, dir)});
                if (!index->folders_.back().modified) return;
                const auto names = root.listDir(dir);
                if (!names) return;
                for (const auto& name : *names) {
                    const std::string path = dir + "/" + name;
                    if (endsWith(name, ".desktop")) {
                        const std::string id = prefix + name.substr(0, name.size() - 8);
                        // The id is claimed before the file is read. A hidden, unreadable or
                        // refused entry in the user's folder therefore still masks the system
                        // entry with the same id.
                        if (!seen.emplace(id, true).second) continue;
                        const auto text = root.readFile(path, nullptr, 256 * 1024);
                        if (!text) continue;
                        auto entry = parseDesktopEntry(*text, locale);
                        if (!entry || entry->hidden) continue;
                        entry->id = id;
                        entry->path = path;
                        if (entry->name.empty()) entry->name = id;
                        // Positions are stored, not pointers, because entries_ is still growing
                        // and may move its elements.
                        index->byID_.emplace(id, index->entries_.size());
                        index->entries_.push_back(std::move(*entry));
                    } else if (depth < 4 && root.isDirectory(path)) {
                        // "applications/kde4/foo.desktop" gets the id "kde4-foo". The depth limit
                        // bounds the recursion.
                        walk(path, prefix + name + "-", depth + 1);
                    }
                }
            };
        walk(top, "", 0);
    }

    // A folder changed so recently could change again and show the same time, which isCurrent
    // could not see. With a build at second 1000, a folder time of 998 or later leaves the index
    // unsettled, and 997 does not.
    for (const auto& f : index->folders_) {
        if (f.modified && f.modified->first >= static_cast<int64_t>(builtAt) - 2) index->settled_ = false;
    }

    // The programs the apps launch, and the install folders they live in.
    for (std::size_t i = 0; i < index->entries_.size(); ++i) {
        const DesktopEntry& e = index->entries_[i];
        if (e.terminal) continue;  // the terminal that shows it is the app
        std::vector<std::string> programs;
        if (e.exec) {
            if (auto p = execProgram(*e.exec)) programs.push_back(std::move(*p));
        }
        if (e.tryExec && !e.tryExec->empty()) programs.push_back(*e.tryExec);
        for (const auto& program : programs) {
            const auto slash = program.rfind('/');
            const std::string_view written = slash == std::string::npos ? std::string_view(program)
                                                                         : std::string_view(program).substr(slash + 1);
            // Mapping an interpreter would credit every script it runs to this one application.
            if (isLauncherOrInterpreter(written)) continue;
            // A snap's command (/snap/bin/<name>[.<app>]) is a link to the snap launcher; its
            // programs live in /snap/<name>/.
            if (startsWith(program, "/snap/bin/") && !written.empty()) {
                // "/snap/bin/foo.bar" is cut at the dot and mapped as "/snap/foo/". Following the
                // link instead would lead to the launcher shared by all snaps.
                const std::string snap(written.substr(0, written.find('.')));
                index->byInstallFolder_.try_emplace("/snap/" + snap + "/", i);
                continue;
            }
            const auto real = resolveProgram(root, program, searchPath);
            if (!real) continue;
            // Tested again on the resolved path, because a harmless-looking name may be a link to
            // an interpreter.
            if (isLauncherOrInterpreter(std::string_view(*real).substr(real->rfind('/') + 1))) continue;
            // try_emplace keeps the first entry, so when two launch the same program, the one from
            // the earlier folder holds it.
            index->byProgram_.try_emplace(*real, i);
            if (const std::string folder = installFolder(*real); !folder.empty()) {
                index->byInstallFolder_.try_emplace(folder, i);
            }
        }
    }
    return index;
}

// The pointer leads into the index and is valid only while the index lives; an unknown id gives
// nullptr.
const DesktopEntry* DesktopEntryIndex::entry(std::string_view id) const {
    const auto it = byID_.find(std::string(id));
    return it == byID_.end() ? nullptr : &entries_[it->second];
}

// An exact program match goes first. The install folder then catches helper processes:
// "/opt/foo/lib/helper" finds the entry that launches "/opt/foo/foo". The path must have its links
// resolved, as the keys have.
const DesktopEntry* DesktopEntryIndex::appForExecutable(std::string_view path) const {
    if (const auto it = byProgram_.find(std::string(path)); it != byProgram_.end()) return &entries_[it->second];
    const std::string folder = installFolder(path);
    if (folder.empty()) return nullptr;
    const auto it = byInstallFolder_.find(folder);
    return it == byInstallFolder_.end() ? nullptr : &entries_[it->second];
}

// Costs at most one stat per recorded folder and reads no entry. A folder that appeared or
// vanished differs too, since its time is then present on one side only.
bool DesktopEntryIndex::isCurrent(const SysRoot& root) const {
    // The folder times of an unsettled index prove nothing, so it is reported as outdated at once.
    if (!settled_) return false;
    for (const auto& f : folders_) {
        if (modifiedTime(root, f.path) != f.modified) return false;
    }
    return true;
}

}  // namespace heltor
