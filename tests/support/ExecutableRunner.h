#pragma once
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Runs the real Vexlor executable with standard input closed (or holding `standardInput` and then
// closed) and captures both streams and the exit status (standard output goes to
// `standardOutputFile` instead when one is given, or nowhere: descriptor 1 closed, as by `>&-`,
// or a pipe whose reading end is closed, as when a client stopped reading).
// Its settings go to a throw-away folder, never the user's own.
struct ExecutableResult {
    std::string out;
    std::string err;
    int status = -1;      // -1 when a signal ended it
    int signal = 0;       // the signal that ended it
    bool finished = false;
};

enum class StandardOutput { open, closed, unread };

// In the child, after its streams are set up and before the program starts.
inline void setStandardOutput(QProcess& process, StandardOutput standardOutput) {
    if (standardOutput == StandardOutput::closed) process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    if (standardOutput == StandardOutput::unread) {
        process.setChildProcessModifier([] {
            int ends[2];
            if (::pipe(ends) != 0) ::_exit(126);
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[0]);
            ::close(ends[1]);
        });
    }
}

// The environment a run gets: the inherited one with its settings in `configHome` and the
// test's own variables added (or replacing).
inline QProcessEnvironment runEnvironment(const QString& configHome,
                                          const std::vector<std::pair<std::string, std::string>>& environment) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    for (const auto& [name, value] : environment) env.insert(QString::fromStdString(name), QString::fromStdString(value));
    return env;
}

// Waits for the end of a started process (killing it after `timeoutMs`) and collects its result.
inline ExecutableResult collectResult(QProcess& process, int timeoutMs) {
    ExecutableResult r;
    r.finished = process.waitForFinished(timeoutMs);
    if (!r.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    r.out = process.readAllStandardOutput().toStdString();
    r.err = process.readAllStandardError().toStdString();
    const bool signalled = process.exitStatus() != QProcess::NormalExit;
    r.status = signalled ? -1 : process.exitCode();
    // Qt gives the signal's number as the exit code of a process a signal ended.
    r.signal = signalled && r.finished ? process.exitCode() : 0;
    return r;
}

// Runs any executable the same way; `environment` adds to (or replaces in) the inherited one.
inline ExecutableResult runExecutable(const std::string& program, const std::vector<std::string>& arguments,
                                      const std::vector<std::pair<std::string, std::string>>& environment = {},
                                      int timeoutMs = 30000, const std::string& standardOutputFile = {},
                                      const std::optional<std::string>& standardInput = std::nullopt,
                                      StandardOutput standardOutput = StandardOutput::open) {
    QStringList list;
    for (const auto& a : arguments) list << QString::fromStdString(a);
    QTemporaryDir config;
    QProcess process;
    process.setProcessEnvironment(runEnvironment(config.path(), environment));
    if (!standardOutputFile.empty()) process.setStandardOutputFile(QString::fromStdString(standardOutputFile));
    setStandardOutput(process, standardOutput);
    process.start(QString::fromStdString(program), list);
    if (!process.waitForStarted(timeoutMs)) return {};
    if (standardInput) {
        process.write(standardInput->data(), static_cast<qint64>(standardInput->size()));
        process.waitForBytesWritten(timeoutMs);
    }
    process.closeWriteChannel();
    return collectResult(process, timeoutMs);
}

// A run the test keeps going while it looks at it and signals it: its standard input stays open
// (the MCP server waits on it) until the process ends. Its settings go to `configHome` (a
// throw-away folder of its own when none is given). Killed when it outlives the object.
class RunningExecutable {
public:
    RunningExecutable(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::pair<std::string, std::string>>& environment = {},
                      const std::string& configHome = {}, StandardOutput standardOutput = StandardOutput::open) {
        QStringList list;
        for (const auto& a : arguments) list << QString::fromStdString(a);
        process_.setProcessEnvironment(
            runEnvironment(configHome.empty() ? config_.path() : QString::fromStdString(configHome), environment));
        setStandardOutput(process_, standardOutput);
        process_.start(QString::fromStdString(program), list);
        started_ = process_.waitForStarted(30000);
    }
    ~RunningExecutable() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }
    RunningExecutable(const RunningExecutable&) = delete;
    RunningExecutable& operator=(const RunningExecutable&) = delete;

    bool started() const { return started_; }
    pid_t pid() const { return static_cast<pid_t>(process_.processId()); }
    void signal(int signalNumber) {
        if (started_) ::kill(static_cast<pid_t>(process_.processId()), signalNumber);
    }
    ExecutableResult waitForEnd(int timeoutMs = 30000) { return collectResult(process_, timeoutMs); }

private:
    QTemporaryDir config_;
    QProcess process_;
    bool started_ = false;
};

// A run's output line by line, without the line ends.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// `program` and `arguments` as a run whose files may grow to at most `bytes` (RLIMIT_FSIZE,
// through util-linux's prlimit): a write that would pass it raises SIGXFSZ.
inline std::pair<std::string, std::vector<std::string>> underFileSizeLimit(long bytes, const std::string& program,
                                                                          std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--fsize=" + std::to_string(bytes), program});
    return {"/usr/bin/prlimit", std::move(arguments)};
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
