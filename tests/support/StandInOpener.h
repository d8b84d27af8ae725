#pragma once
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "support/ScopedEnvironment.h"

namespace heltor::testing {

namespace standin {

// The number a script wrote to `file` ($$, its pid), once it has.
inline std::optional<pid_t> pidIn(const std::string& file) {
    std::ifstream in(file);
    long pid = 0;
    if (!(in >> pid) || pid <= 0) return std::nullopt;
    return static_cast<pid_t>(pid);
}

}  // namespace standin

// An application as an opener starts it: it writes a line to its standard error every tenth of
// a second (a pipe there whose reader had gone would end it with SIGPIPE) until it is let go,
// writes once more and notes that it finished. Killed when the object goes, if still running. It
// names its tools by path: PATH may hold only a stand-in opener.
class StandInApplication {
public:
    StandInApplication() {
        // Where its streams lead is read by another program, at a moment when no redirection of
        // the shell's own has moved them.
        std::ofstream(program()) << "#!/bin/sh\nstreams=$(/bin/readlink /proc/$$/fd/1 /proc/$$/fd/2)\n"
                                 << "printf '%s\\n' \"$streams\" > \"$0.streams\"\necho $$ > \"$0.pid\"\n"
                                 << "while [ ! -e \"$0.go\" ]; do echo running >&2; /bin/sleep 0.1; done\n"
                                 << "echo let go >&2\n: > \"$0.finished\"\n";
        QFile::setPermissions(QString::fromStdString(program()), QFile::ReadOwner | QFile::ExeOwner);
    }
    ~StandInApplication() {
        const auto running = pid();
        if (!running || finished()) return;
        // Still this application, not a process that took its number since.
        std::ifstream in("/proc/" + std::to_string(*running) + "/cmdline");
        const std::string commandLine((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (commandLine.find(program()) != std::string::npos) ::kill(*running, SIGKILL);
    }
    StandInApplication(const StandInApplication&) = delete;
    StandInApplication& operator=(const StandInApplication&) = delete;

    // Its path: the program a script runs.
    std::string program() const { return dir_.path().toStdString() + "/application"; }
    // Once it runs.
    std::optional<pid_t> pid() const { return standin::pidIn(program() + ".pid"); }
    // Where its standard output and error led as it started, a line each ("/dev/null",
    // "pipe:[...]"); there once pid() is.
    std::string streams() const {
        std::ifstream in(program() + ".streams");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void letGo() const { std::ofstream(program() + ".go") << ""; }
    bool finished() const { return QFile::exists(QString::fromStdString(program() + ".finished")); }

private:
    QTemporaryDir dir_;
};

// The desktop's opener as a test sets it: PATH is a folder of the test's own, holding a stand-in
// xdg-open that writes down what it was asked to open and exits with the status given (saying, on
// a failure, what xdg-open says); or, without a status, nothing at all, so no xdg-open is found
// (and none of the desktop's own openers Qt looks for). Given an application, the stand-in starts
// it in the background first, as an xdg-open that starts the application itself.
class StandInOpener {
public:
    explicit StandInOpener(std::optional<int> exitStatus, const StandInApplication* starts = nullptr) {
        const std::string folder = dir_.path().toStdString();
        if (exitStatus) {
            std::ofstream(script()) << "#!/bin/sh\necho $$ > \"$0.pid\"\nprintf '%s' \"$1\" > \"$0.asked\"\n"
                                    << (starts ? "'" + starts->program() + "' &\n" : std::string())
                                    << (*exitStatus == 0 ? "" : "echo \"xdg-open: no method available for opening '$1'\" >&2\n")
                                    << "exit " << *exitStatus << "\n";
            QFile::setPermissions(QString::fromStdString(script()), QFile::ReadOwner | QFile::ExeOwner);
        }
        path_.emplace("PATH", folder.c_str());
    }

    // What the stand-in was last asked to open; empty before it ran (or without one).
    std::string asked() const {
        std::ifstream in(script() + ".asked");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The stand-in's process, once it ran.
    std::optional<pid_t> pid() const { return standin::pidIn(script() + ".pid"); }

private:
    std::string script() const { return dir_.path().toStdString() + "/xdg-open"; }

    QTemporaryDir dir_;
    std::optional<ScopedEnvironmentVariable> path_;
};

}  // namespace heltor::testing
