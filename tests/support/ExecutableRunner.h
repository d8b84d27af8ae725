#pragma once
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Runs the real Vexlor executable with standard input closed (or holding `standardInput` and then
// closed) and captures both streams and the exit status (standard output goes to
// `standardOutputFile` instead when one is given, or nowhere: descriptor 1 closed, as by `>&-`).
// Its settings go to a throw-away folder, never the user's own.
struct ExecutableResult {
    std::string out;
    std::string err;
    int status = -1;
    bool finished = false;
};

enum class StandardOutput { open, closed };

// Runs any executable the same way; `environment` adds to (or replaces in) the inherited one.
inline ExecutableResult runExecutable(const std::string& program, const std::vector<std::string>& arguments,
                                      const std::vector<std::pair<std::string, std::string>>& environment = {},
                                      int timeoutMs = 30000, const std::string& standardOutputFile = {},
                                      const std::optional<std::string>& standardInput = std::nullopt,
                                      StandardOutput standardOutput = StandardOutput::open) {
    QStringList list;
    for (const auto& a : arguments) list << QString::fromStdString(a);
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    for (const auto& [name, value] : environment) env.insert(QString::fromStdString(name), QString::fromStdString(value));
    QProcess process;
    process.setProcessEnvironment(env);
    if (!standardOutputFile.empty()) process.setStandardOutputFile(QString::fromStdString(standardOutputFile));
    // In the child, after its streams are set up and before the program starts.
    if (standardOutput == StandardOutput::closed) process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    process.start(QString::fromStdString(program), list);
    ExecutableResult r;
    if (!process.waitForStarted(timeoutMs)) return r;
    if (standardInput) {
        process.write(standardInput->data(), static_cast<qint64>(standardInput->size()));
        process.waitForBytesWritten(timeoutMs);
    }
    process.closeWriteChannel();
    r.finished = process.waitForFinished(timeoutMs);
    if (!r.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    r.out = process.readAllStandardOutput().toStdString();
    r.err = process.readAllStandardError().toStdString();
    r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return r;
}

inline ExecutableResult runVexlor(const std::vector<std::string>& arguments, int timeoutMs = 30000,
                                  const std::string& standardOutputFile = {}) {
    return runExecutable(VEXLOR_BINARY, arguments, {}, timeoutMs, standardOutputFile);
}

// What may stand in a settings file's place: a FIFO nobody writes to, or a file of 1 GiB (sparse,
// so it takes no room). Either once held every mode before it started.
enum class HostileSettings { fifo, huge };

inline const char* describe(HostileSettings kind) { return kind == HostileSettings::fifo ? "a FIFO" : "a huge file"; }

inline constexpr off_t kHugeSettingsBytes = off_t{1} << 30;

// Makes one at `path`, with its folders; false when it could not.
inline bool makeHostileSettings(const std::string& path, HostileSettings kind) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    if (kind == HostileSettings::fifo) return ::mkfifo(path.c_str(), 0600) == 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool made = ::ftruncate(fd, kHugeSettingsBytes) == 0;
    ::close(fd);
    return made;
}

// Whether what makeHostileSettings made is still there as it was.
inline bool isUntouched(const std::string& path, HostileSettings kind) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return kind == HostileSettings::fifo ? S_ISFIFO(st.st_mode) : S_ISREG(st.st_mode) && st.st_size == kHugeSettingsBytes;
}

// The help text as users see it, one line per element.
inline std::string expectedHelpText() {
    const char* lines[] = {
        "Vexlor command line",
        "",
        "Usage: Vexlor --cli <command> [options]",
        "",
        "  status                 Current system readings",
        "  top [--by memory|cpu|power|network] [--limit N]",
        "  ports                  Listening TCP ports and project names",
        "  stop <port> [--pid N]  Stop a listener after typed confirmation",
        "  projects               Active local developer projects",
        "  agents                 Detected coding-agent CLI sessions",
        "  containers             Docker and Podman containers",
        "  history [--period hour|day|week|month|year]",
        "",
        "Add --json or --csv to export structured output. Use --watch with status, top, or ports for live updates.",
        "Commands inspect local data; stop sends SIGTERM only after typed confirmation.",
    };
    std::string text;
    for (const char* l : lines) text += std::string(l) + "\n";
    return text;
}
