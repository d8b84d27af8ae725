#pragma once
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Runs the real Vexlor executable with standard input closed (or holding `standardInput` and then
// closed) and captures both streams and the exit status (standard output goes to
// `standardOutputFile` instead when one is given). Its settings go to a throw-away folder, never
// the user's own.
struct ExecutableResult {
    std::string out;
    std::string err;
    int status = -1;
    bool finished = false;
};

// Runs any executable the same way; `environment` adds to (or replaces in) the inherited one.
inline ExecutableResult runExecutable(const std::string& program, const std::vector<std::string>& arguments,
                                      const std::vector<std::pair<std::string, std::string>>& environment = {},
                                      int timeoutMs = 30000, const std::string& standardOutputFile = {},
                                      const std::optional<std::string>& standardInput = std::nullopt) {
    QStringList list;
    for (const auto& a : arguments) list << QString::fromStdString(a);
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    for (const auto& [name, value] : environment) env.insert(QString::fromStdString(name), QString::fromStdString(value));
    QProcess process;
    process.setProcessEnvironment(env);
    if (!standardOutputFile.empty()) process.setStandardOutputFile(QString::fromStdString(standardOutputFile));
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
