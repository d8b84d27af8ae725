#include "Heltor/Platform/Background.h"
#include "Heltor/App/HeltorAppEntry.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/QSettingsStore.h"
#include "Heltor/Platform/QuitSignals.h"
#include "Heltor/Services/CommandLine/VexlorCommandLine.h"
#include "Heltor/Services/MCP/MCPServer.h"
#include "Heltor/Services/Processes/ContainerMonitor.h"
#include "Heltor/Services/Processes/PortManager.h"
#include "Heltor/Services/Stores/HistoricalMetricHistoryStore.h"

namespace heltor {

namespace {

// A signal that came while the run was ending still ends it so.
void takeLateSignal() { QCoreApplication::processEvents(); }

// The command line runs on a thread of its own while the main thread serves its event queue,
// where the quit signals arrive and where anything that needs the main thread can reach it.
int runCommandLine(int& argc, char** argv, const std::vector<std::string>& arguments) {
    QCoreApplication app(argc, argv);
    // Told to end (Ctrl+C, an MCP client's SIGTERM), a run writes its pending settings and removes
    // its private copies of them, then ends as the signal would have ended it: a shell or client
    // sees the same status.
    QuitSignals quitSignals;
    quitSignals.endProcessAfter(QSettingsStore::finishAll);
    // One of each for the whole run, made here and gone once the command has ended. The history
    // is the keeper's to write: the command line only reads it.
    CommandLineContext::Services services{std::make_shared<PortManager>(), std::make_shared<ContainerMonitor>(),
                                          HistoricalMetricHistoryStore::readOnly()};
    int status = 0;
    std::thread worker([&] {
        Background::nameCurrentThread("vexlor-cli");
        try {
            VexlorCommandLine::run(arguments, CommandLineContext::standard(std::move(services)));
        } catch (const CommandLineExit& exit) {
            status = exit.status;
        }
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    worker.join();
    takeLateSignal();
    // A result lost on its way out is a failure, however the command ended.
    if (status == 0 && !CommandLineStreams::finishStandardOutput()) status = 1;
    return status;
}

// Standard output carries protocol messages only, before anything else can write.
int runMCPServer(int& argc, char** argv) {
    const int protocolOut = MCPContext::takeStandardOutput();
    if (protocolOut < 0) {
        CommandLineStreams::standard().err(std::string("The MCP server could not set up standard output: ") +
                                           std::strerror(errno) + "\n");
        return 1;
    }
    // A reply to a client that went away fails with EPIPE and is reported; it must not kill the
    // process first.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QuitSignals quitSignals;
    quitSignals.endProcessAfter(QSettingsStore::finishAll);
    int replyError = 0;
    std::thread worker([&] {
        Background::nameCurrentThread("vexlor-mcp");
        MCPServer server(
            MCPContext::standard(protocolOut, std::make_shared<PortManager>(), std::make_shared<ContainerMonitor>()));
        replyError = server.run();
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    worker.join();
    takeLateSignal();
    // A reply lost on its way out (a full disk, a client that closed its end) ends the server as
    // a result lost ends a command: with the cause, and a failure.
    if (replyError != 0) {
        CommandLineStreams::reportStandardOutputFailure(replyError);
        return 1;
    }
    return 0;
}

// Replaces this process with the application executable beside it; returns only when that fails.
int handOverToApplication(char** argv) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string path;
    int err = error.value();
    if (!error) {
        path = (self.parent_path() / HeltorAppEntry::kApplicationExecutable).string();
        ::execv(path.c_str(), argv);
        err = errno;
    } else {
        path = std::string("/proc/self/exe");
    }
    CommandLineStreams::standard().err("The menu-bar application could not be started: " + path + ": " +
                                       std::strerror(err) + "\n");
    return 1;
}

}  // namespace

ModeChoice HeltorAppEntry::chooseMode(const std::vector<std::string>& processArguments) {
    if (std::find(processArguments.begin(), processArguments.end(), "--mcp") != processArguments.end()) {
        return {AppMode::mcpServer, {}};
    }
    const auto cli = std::find(processArguments.begin(), processArguments.end(), "--cli");
    if (cli != processArguments.end()) {
        return {AppMode::commandLine, std::vector<std::string>(std::next(cli), processArguments.end())};
    }
    return {AppMode::application, {}};
}

bool HeltorAppEntry::reopenClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // open() takes the lowest free descriptor: this one, since the lower ones are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) return false;
        if (opened != fd) {
            const bool moved = ::dup2(opened, fd) == fd;
            ::close(opened);
            if (!moved) return false;
        }
    }
    return true;
}

int HeltorAppEntry::main(int argc, char** argv) {
    // A write past the file-size limit fails with EFBIG, reported as such, in every mode (and in
    // the application, which inherits it across the hand-over).
    ignoreFileSizeLimitSignal();
    // Looked at before it is filled: /dev/null in its place would take a command's output silently.
    const bool outputClosed = ::fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF;
    // Before anything else opens a descriptor. Without /dev/null there is nothing better to do
    // than go on: output to a closed stream then fails and is reported as such.
    reopenClosedStandardStreams();
    const std::vector<std::string> arguments(argv, argv + argc);
    const ModeChoice choice = chooseMode(arguments);
    // Every result and every reply goes to standard output: without it no command runs, so
    // neither a watch loop nor a stop's prompt goes on unseen, and the MCP server reads no
    // request it could not answer.
    if (outputClosed && choice.mode != AppMode::application) {
        CommandLineStreams::reportStandardOutputFailure(EBADF);
        return 1;
    }
    switch (choice.mode) {
        case AppMode::mcpServer:
            return runMCPServer(argc, argv);
        case AppMode::commandLine:
            return runCommandLine(argc, argv, choice.commandLineArguments);
        case AppMode::application:
            return handOverToApplication(argv);
    }
    return 1;
}

}  // namespace heltor
