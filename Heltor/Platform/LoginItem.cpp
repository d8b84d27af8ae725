/*
 * Keeps a desktop autostart entry for one program: finds out its state, writes it and removes it.
 * entryPath says where the entry lives, and commandLine with entryText says what it holds. status
 * reads the file afresh at each call and undoes what entryText did, first parsing the entry and
 * then splitting its Exec line, so the two have to stay in step. Nothing is cached between calls.
 */
#include "Heltor/Platform/LoginItem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/DesktopEntries.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

constexpr std::size_t kEntryCap = 64 * 1024;

std::string describe(int err) { return std::generic_category().message(err); }

// Our entry, when it is a regular file of modest size; nothing for a missing or unreadable one.
// A FIFO in its place is not waited on.
std::optional<std::string> readEntry(const std::string& path) { return readRegularFile(path, kEntryCap); }

// The path must be absolute and lead to a regular file; the type is checked because access with
// X_OK also succeeds on a folder that may be searched.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string LoginItem::siblingProgram(const std::string& name) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !self.is_absolute()) return {};
    // Only the folder of the link's target is used, so the executable's own file name has no
    // effect on the result.
    return (self.parent_path() / name).string();
}

std::string LoginItem::entryPath() const {
    return location_.configHome.empty() ? std::string() : location_.configHome + "/autostart/" + kEntryName;
}

std::vector<std::string> LoginItem::commandLine() const {
    std::vector<std::string> line{location_.program};
    line.insert(line.end(), location_.arguments.begin(), location_.arguments.end());
    return line;
}

std::string LoginItem::entryText(const std::vector<std::string>& commandLine) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vexlor\n"
           "Comment=Starts Vexlor at login\n"
           "Exec=" + escapeDesktopValue(execLine(commandLine)) + "\n"
           "Icon=vexlor\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginItemStatus LoginItem::status() const {
    // Checked first, so a program that is gone gives notFound even while its entry is still on
    // disk.
    if (!isExecutableFile(location_.program)) return LoginItemStatus::notFound;
    const std::string path = entryPath();
    if (path.empty()) return LoginItemStatus::notRegistered;
    const auto text = readEntry(path);
    if (!text) return LoginItemStatus::notRegistered;
    const auto entry = parseDesktopEntry(*text, "");
    if (!entry) return LoginItemStatus::notRegistered;
    // An entry the user's session turned off keeps its Exec line, or has none left.
    if (entry->hidden || !entry->autostartEnabled) return LoginItemStatus::requiresApproval;
    if (!entry->exec) return LoginItemStatus::notRegistered;
    const auto arguments = execArguments(*entry->exec);
    // Only the program is compared: an entry that starts it with other arguments still counts as
    // enabled.
    if (arguments.empty() || arguments.front() != location_.program) return LoginItemStatus::notRegistered;
    return LoginItemStatus::enabled;
}

std::optional<std::string> LoginItem::registerItem() const {
    if (!isExecutableFile(location_.program)) {
        return location_.program.empty() ? std::string("The path of the Vexlor program is unknown.")
                                         : "There is no program to start at " + sanitizeForDisplay(location_.program) + ".";
    }
    // A .desktop file is UTF-8: a path that is not cannot be named in it.
    for (const std::string& argument : commandLine()) {
        if (toValidUTF8(argument) != argument) return std::string("The path of the Vexlor program is not valid UTF-8.");
    }
    const std::string path = entryPath();
    if (path.empty()) return describe(ENOENT);
    // The folder has to exist before the file is written; a non-zero result is an errno value and
    // becomes the returned reason.
    if (const int err = createDirectories(location_.configHome + "/autostart", 0700)) return describe(err);
    if (const int err = writeFileAtomically(path, entryText(commandLine()), 0644)) return describe(err);
    return std::nullopt;
}

std::optional<std::string> LoginItem::unregisterItem() const {
    const std::string path = entryPath();
    // The order matters: an empty path never reaches unlink, and errno is read only after unlink
    // has failed.
    if (path.empty() || ::unlink(path.c_str()) == 0 || errno == ENOENT) return std::nullopt;
    return describe(errno);
}

}  // namespace heltor
