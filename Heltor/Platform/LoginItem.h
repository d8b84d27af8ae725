#pragma once
#include <optional>
#include <string>
#include <vector>

namespace heltor {

// What the desktop will do with the application's login item.
enum class LoginItemStatus {
    notRegistered,     // no entry, or one that starts another program
    enabled,           // the entry starts this program at login
    requiresApproval,  // the entry is there, but the desktop has turned it off
    notFound,          // the program to start is not there: nothing can be registered
};

// The application's own login item: an XDG autostart entry, <config home>/autostart/vexlor.desktop,
// that starts a program with its arguments at login. Reads and writes files: call it off the
// main thread.
class LoginItem {
public:
    struct Location {
        std::string configHome;              // absolute: $XDG_CONFIG_HOME, else ~/.config
        std::string program;                 // absolute path of the program the entry starts
        std::vector<std::string> arguments;  // after the program
    };

    static constexpr const char* kEntryName = "vexlor.desktop";

    explicit LoginItem(Location location) : location_(std::move(location)) {}

    // The program named `name` in the folder of the running executable (/proc/self/exe); empty
    // when the executable's path is unknown.
    static std::string siblingProgram(const std::string& name);

    std::string entryPath() const;
    LoginItemStatus status() const;
    // Writes the entry (atomically, mode 0644), or nothing and the reason it failed.
    std::optional<std::string> registerItem() const;
    // Removes the entry; an entry already gone is no failure.
    std::optional<std::string> unregisterItem() const;

    // The whole file for a command line.
    static std::string entryText(const std::vector<std::string>& commandLine);

private:
    std::vector<std::string> commandLine() const;

    Location location_;
};

}  // namespace heltor
