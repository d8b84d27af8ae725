#include "Heltor/Platform/PlatformTexts.h"

#include <cstddef>

namespace heltor {

namespace {

struct Words {
    std::string_view written;
    std::string_view shown;
};

// Texts whose words mean something else inside a sentence: shown so only when they are the
// whole text.
constexpr Words kWholeTexts[] = {
    // The machine's model, when neither DMI nor the device tree names one.
    {"Mac", "Computer"},
    // The group of the system's processes; a row label naming the operating system.
    {"macOS", "System"},
    // Titles.
    {"This Mac", "This Computer"},
    {"This Mac\u2019s Baseline", "This Computer\u2019s Baseline"},
    // The processor's name, when /proc/cpuinfo and the device tree name none.
    {"Apple Silicon", "Processor"},
    // Architecture badges and the raw value the command line and the MCP server print: the host's
    // own code, and x86 code a translator (box64, FEX, qemu-user) runs on an aarch64 host.
    {"Apple silicon", "Native"},
    {"Intel (Rosetta)", "x86_64 (emulated)"},
    {"Rosetta 2", "x86_64 (emulated)"},
    {"Intel code translated for Apple silicon", "x86_64 code translated for this processor"},
    // BlueZ refused us: access is granted by the service running, rfkill and group membership.
    {"Bluetooth access is denied. Enable it in System Settings \u2192 Privacy & Security \u2192 Bluetooth.",
     "Bluetooth access is denied. Check that the bluetooth service is running and that you may use it "
     "(rfkill, the bluetooth group)."},
    // The login item is an XDG autostart entry: the desktop turns it off (Hidden, or
    // X-GNOME-Autostart-enabled=false) in its startup-applications settings; writing it anew
    // turns it back on.
    {"Approve Vexlor in System Settings \u2192 General \u2192 Login Items.",
     "Vexlor is turned off in your desktop's startup applications. Turn it on there, or turn this off and on again."},
    // Freedesktop notifications ask no permission: they are off only when no service runs.
    {"Notifications are turned off for Vexlor in System Settings.",
     "Notifications are off for Vexlor: no notification service is running in this session."},
    // Others' processes show their CPU and memory in /proc; their I/O, sockets and GPU use need root.
    {"Not measurable without a privileged helper", "CPU and memory only; disk, network and GPU need root"},
    // The status footer's note on processes the scan could not read: on Linux the kernel hides
    // them (hidepid, security modules), not a privilege the system hands out to tools.
    {"macOS only reports CPU and memory for processes owned by other users (mostly root daemons) to "
     "privileged tools. Vexlor runs without a privileged helper, so the macOS group covers only the system "
     "processes it can read.",
     "Linux lets only privileged programs read the CPU and memory of some processes owned by other users "
     "(mostly root daemons), for example when /proc is mounted with hidepid. Vexlor runs without a "
     "privileged helper, so the System group covers only the system processes it can read."},
    // The Battery tab's list of what keeps the computer awake, and where this build reads it.
    {"Keeping This Mac Awake", "Keeping This Computer Awake"},
    {"From macOS power assertions.", "From logind's and the session manager's inhibitors."},
};

// Phrases replaced inside any written text.
constexpr Words kPhrases[] = {
    // The machine.
    {"this Mac", "this computer"},
    {"your Mac", "your computer"},
    {"the Mac", "the computer"},
    {"a Mac", "a computer"},
    {"my Mac", "my computer"},
    {"Mac\u2019s", "computer\u2019s"},
    {"Mac output volume", "output volume"},
    {"Mac model", "computer model"},
    {"macOS version", "system version"},
    {"Mac Olvane baseline", "Olvane baseline"},
    // The operating system, as the one that acts or reports, or as the owner of system processes.
    {"macOS system processes", "system processes"},
    {"macOS processes", "system processes"},
    // The memory-pressure figure here is the kernel's available memory, not a free share.
    {"free per macOS", "available, as the kernel reports it"},
    {"macOS", "the system"},
    // Its tools.
    {"Activity Monitor", "the system monitor"},
    {"Show in Finder", "Show in Files"},
    {"Reveal in Finder", "Show in Files"},
    {"Finder", "the file manager"},
    {"in System Settings", "in your desktop's settings"},
    {"Dock", "taskbar"},
    {"Safari", "Firefox"},  // an example of an app's name
    // Its hardware: translated x86 code.
    {"runs through Rosetta", "runs through an emulator"},
    {"native Apple silicon version", "native version"},
    {"Rosetta apps", "emulated apps"},
    // There is no system language model: the assistant asks a model server the user runs here.
    {"Apple\u2019s on-device model", "a language-model server on this computer"},
    {"macOS 26 or later with Apple Intelligence", "a language-model server on this computer"},
    // The developer caches measured here: pip, npm, Yarn, pnpm and Cargo (no Xcode or CocoaPods).
    {"Xcode DerivedData and package-manager caches", "the caches of pip, npm, Yarn, pnpm and Cargo"},
    // Container engines that exist only on the Mac.
    {"Docker Desktop, OrbStack, or Podman", "Docker or Podman"},
    {"Docker, OrbStack, or Podman", "Docker or Podman"},
    {"Docker, OrbStack and Podman", "Docker and Podman"},
    {"Docker, OrbStack or Podman", "Docker or Podman"},
    // A tray click carries no modifier keys here; the middle button is the second gesture. (Key
    // bindings are labelled with Qt's native text, not through this table.)
    {"Option-click", "Middle-click"},
};

bool isWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
char upper(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// A phrase whose first word is an ordinary word ("this Mac") is written in small letters and
// capitalised by the text it stands in; one whose first word is a name ("Finder", "macOS") is
// always written one way.
bool beginsWithName(std::string_view phrase) {
    if (!isLower(phrase[0])) return true;
    for (const char c : phrase.substr(0, phrase.find(' '))) {
        if (c >= 'A' && c <= 'Z') return true;
    }
    return false;
}

// The phrase stands at `at` as whole words; an ordinary first word may have a capital.
bool matchesAt(std::string_view text, std::size_t at, std::string_view phrase) {
    if (text.size() - at < phrase.size()) return false;
    const char first = text[at];
    if (first != phrase[0] && !(!beginsWithName(phrase) && first == upper(phrase[0]))) return false;
    if (text.compare(at + 1, phrase.size() - 1, phrase.substr(1)) != 0) return false;
    const std::size_t end = at + phrase.size();
    return end == text.size() || !isWordChar(text[end]) || !isWordChar(phrase.back());
}

bool beginsSentence(std::string_view text, std::size_t at) {
    if (at == 0 || text[at - 1] == '\n') return true;
    return at >= 2 && text[at - 1] == ' ' && (text[at - 2] == '.' || text[at - 2] == '!' || text[at - 2] == '?');
}

}  // namespace

std::string platformText(std::string_view written) {
    for (const auto& [whole, shown] : kWholeTexts) {
        if (written == whole) return std::string(shown);
    }
    std::string out;
    out.reserve(written.size());
    std::size_t i = 0;
    while (i < written.size()) {
        const Words* best = nullptr;
        if (i == 0 || !isWordChar(written[i - 1])) {
            for (const auto& words : kPhrases) {
                if ((!best || words.written.size() > best->written.size()) && matchesAt(written, i, words.written))
                    best = &words;
            }
        }
        if (!best) {
            out += written[i++];
            continue;
        }
        const std::size_t start = out.size();
        out += best->shown;
        // An ordinary word keeps the text's capital; a name's replacement takes one where it
        // begins a sentence ("macOS may…" → "The system may…").
        const bool capital = beginsWithName(best->written) ? beginsSentence(written, i) : written[i] != best->written[0];
        if (capital && out.size() > start) out[start] = upper(out[start]);
        i += best->written.size();
    }
    return out;
}

std::string platformText(const char* written) { return platformText(std::string_view(written)); }

QString platformText(const QString& written) {
    const QByteArray utf8 = written.toUtf8();
    return QString::fromStdString(platformText(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))));
}

const std::string& platformModelFallback() {
    static const std::string text = platformText("Mac");
    return text;
}

const std::string& platformSystemName() {
    static const std::string text = platformText("macOS");
    return text;
}

}  // namespace heltor
