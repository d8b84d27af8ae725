#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Heltor/Platform/SysRoot.h"

namespace heltor {

// Which app a process was started as, from its systemd user unit. Desktops start each app in
// a unit of its own: app-[<launcher>-]<AppID>-<random>.scope, app-[<launcher>-]<AppID>[@<random>].service,
// app-flatpak-<id>-<n>.scope, snap.<name>.<app>-<uuid>.scope. In an AppID a "-" is written \x2d.
struct AppUnit {
    std::string unit;    // the unit's name as the cgroup path has it
    std::string appID;   // "firefox-esr" (a snap's: "<name>_<app>", its desktop-file id)
    std::string fullID;  // the id with its launcher part ("gnome-firefox-esr"; a snap's: "<name>")

    bool operator==(const AppUnit&) const = default;
};

// The app unit a unit name stands for; nothing for other units.
std::optional<AppUnit> parseAppUnitName(std::string_view unit);
// The app unit of a process from its /proc/PID/cgroup text: the first app unit on the path of
// the cgroup v2 line ("0::/user.slice/user-1000.slice/user@1000.service/app.slice/<unit>").
std::optional<AppUnit> parseAppUnitFromCgroup(std::string_view cgroup);
// The user's service manager runs the process as one of its services ("…/user@1000.service/
// session.slice/pipewire.service"), or is the process (its init.scope): the session's own
// plumbing, not a program the user started. App units and scopes (a login, a terminal's
// shell) are not services.
bool isUserServiceCgroup(std::string_view cgroup);

// The facts of one .desktop file that tell an app.
struct DesktopEntry {
    std::string id;    // the desktop-file id without ".desktop" ("org.gnome.Terminal")
    std::string name;  // localized, else the plain Name
    std::string path;  // the .desktop file
    bool noDisplay = false;  // kept out of menus: an accessory
    bool terminal = false;   // runs inside a terminal: the terminal is the app
    bool hidden = false;     // deleted: hides entries of the same id further down the search path
    bool autostartEnabled = true;  // X-GNOME-Autostart-enabled: false when the desktop turned it off
    std::optional<std::string> exec;     // the Exec line, value escapes undone
    std::optional<std::string> tryExec;
    std::vector<std::string> categories;  // the menu categories ("System", "Monitor")
    std::vector<std::string> onlyShowIn;  // desktops it is shown in; empty: every one
    std::vector<std::string> notShowIn;   // desktops it is kept out of

    bool operator==(const DesktopEntry&) const = default;
};

// The [Desktop Entry] group of a .desktop file. Nothing unless it is of type Application.
// `locale` is a POSIX locale name ("de_DE.UTF-8@euro") choosing the Name[...] key.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string_view locale);
// The arguments of an Exec line (value escapes already undone), by the Desktop Entry rules:
// words split at unquoted blanks; "..." quotes a word, inside which \" \` \$ \\ stand for the
// character; "%%" is a literal "%"; %c is the entry's name and %k its file, when given; the other
// field codes (%f, %U, %i, …) stand for files and URLs this reader never passes, so they expand to
// nothing and a word made only of codes that expand to nothing is dropped. An unclosed quote runs
// to the end of the line. The result is an argument vector, never a shell line.
std::vector<std::string> execArguments(std::string_view exec, std::string_view name = {}, std::string_view path = {});
// The program an Exec line starts: its first argument, after "env" and its VAR=value words.
// Nothing for an empty line.
std::optional<std::string> execProgram(std::string_view exec);
// An Exec line that starts exactly these arguments: each one quoted and escaped so that
// execArguments gives it back whole (blanks, quotes, "$", "\\", "%" and all).
std::string execLine(const std::vector<std::string>& arguments);
// A string value as a .desktop file holds it: "\\", line feeds, tabs and carriage returns
// escaped, the inverse of what parseDesktopEntry undoes.
std::string escapeDesktopValue(std::string_view value);
// Shells, interpreters and launchers (sh, env, python3.11, node, java, flatpak, xdg-open, ...):
// programs that run other programs, so they are no app of their own. By file name.
bool isLauncherOrInterpreter(std::string_view fileName);

// Where .desktop files are looked for: $XDG_DATA_HOME/applications first, then each
// $XDG_DATA_DIRS/applications.
struct XDGDataDirs {
    std::string dataHome;               // "" when unknown
    std::vector<std::string> dataDirs;  // most important first

    static XDGDataDirs fromEnvironment(const std::string& home);
};
// The locale of messages: LC_ALL, else LC_MESSAGES, else LANG.
std::string messagesLocale();
// The folders of $PATH (absolute ones only), else /usr/local/bin, /usr/bin, /bin.
std::vector<std::string> programSearchPath();
// A program as an Exec line names it (a path, or a name looked up in `searchPath`), as the
// regular file it really is under `root`; nothing when there is none.
std::optional<std::string> resolveProgram(const SysRoot& root, const std::string& program,
                                          const std::vector<std::string>& searchPath);

// The installed apps by desktop-file id, and the programs they launch. Built once; asks
// whether the folders it read have changed since.
class DesktopEntryIndex {
public:
    static std::shared_ptr<const DesktopEntryIndex> build(const SysRoot& root, const XDGDataDirs& dirs,
                                                          std::string_view locale,
                                                          const std::vector<std::string>& searchPath);

    const DesktopEntry* entry(std::string_view id) const;
    // The app whose program this executable is: an entry that launches exactly this file
    // (links followed), else one that launches a program in the same /opt/<dir>/ or
    // /snap/<name>/ folder. Shells, interpreters, launchers and terminal entries are not indexed.
    const DesktopEntry* appForExecutable(std::string_view path) const;
    std::size_t size() const { return entries_.size(); }
    // Every indexed entry, the first of each id found on the search path.
    const std::vector<DesktopEntry>& entries() const { return entries_; }

    // False once a folder it read has changed, appeared or gone, and while a folder's change
    // lies within 2 s before the build (a change in the same clock tick would go unseen).
    bool isCurrent(const SysRoot& root) const;

private:
    struct Folder {
        std::string path;
        std::optional<std::pair<int64_t, int64_t>> modified;  // nothing: missing
    };
    std::vector<DesktopEntry> entries_;
    std::unordered_map<std::string, std::size_t> byID_;
    std::unordered_map<std::string, std::size_t> byProgram_;
    std::unordered_map<std::string, std::size_t> byInstallFolder_;
    std::vector<Folder> folders_;
    bool settled_ = true;
};

// "/opt/<dir>/" or "/snap/<name>/" for a path inside one; "" otherwise.
std::string installFolder(std::string_view path);

}  // namespace heltor
