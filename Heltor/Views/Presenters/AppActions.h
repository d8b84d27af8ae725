#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Heltor/Services/Processes/PortManager.h"
#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/Views/Presenters/RunningApplications.h"

class QObject;

namespace heltor {

class ScreenServices;

// A destructive action on an app or a process; screens ask for confirmation with its title and
// message (`AppActions::message`) before `AppActions::perform` carries it out.
struct AppAction {
    struct Quit {
        AppGroup group;
    };
    struct ForceQuit {
        AppGroup group;
    };
    struct StopProcess {
        ProcessUsageItem process;
    };
    struct StopServer {
        int32_t pid = 0;
        std::string name;  // the process's command name
        std::optional<int64_t> port;
        std::optional<uint64_t> startTicks;  // the process as the port scan saw it
    };
    struct ForceStop {
        int32_t pid = 0;
        std::string name;
        std::optional<uint64_t> startTicks;
    };
    std::variant<Quit, ForceQuit, StopProcess, StopServer, ForceStop> kind;

    static AppAction quit(AppGroup group) { return {Quit{std::move(group)}}; }
    static AppAction forceQuit(AppGroup group) { return {ForceQuit{std::move(group)}}; }
    static AppAction stopProcess(ProcessUsageItem process) { return {StopProcess{std::move(process)}}; }
    static AppAction stopServer(int32_t pid, std::string name, std::optional<int64_t> port,
                                std::optional<uint64_t> startTicks = std::nullopt) {
        return {StopServer{pid, std::move(name), port, startTicks}};
    }
    // The server behind a listening port, as the port scan saw it.
    static AppAction stopServer(const ListeningPortInfo& port) {
        return stopServer(port.pid, port.command, port.port, port.startTicks);
    }
    static AppAction forceStop(int32_t pid, std::string name, std::optional<uint64_t> startTicks = std::nullopt) {
        return {ForceStop{pid, std::move(name), startTicks}};
    }

    std::string id() const;
    // The title and the message are the dialog's texts: each name in them is cleaned and isolated
    // (isolatedForDisplay), for the screen only.
    std::string title() const;
    // What it acts on, as the title says it: "vxbusy (PID 1234)", "the server on port 3000".
    std::string target() const;
    // The name of a button that asks for it, its shown text with the target in: "Stop…" is read
    // "Stop vxbusy (PID 1234)…", so a screen reader says what the button stops.
    std::string buttonName(const std::string& shownText) const;
};

// The text of what asks to stop one process (the inspector's button, the table's menu), which
// names the process as buttonName puts it in: "Stop Process vxbusy (PID 1234)…".
inline constexpr const char* kStopProcessText = "Stop Process\u2026";

// Carries out confirmed app actions: running apps reached through `apps`, stops through the
// port manager. Cheap to copy: it shares both. Runs on the main thread.
class AppActions {
public:
    // No running apps: nothing can be quit, a quit finds its app gone.
    AppActions(std::shared_ptr<RunningApplications> apps, std::shared_ptr<PortManager> ports);
    // The application's: its running apps and its port manager.
    explicit AppActions(const ScreenServices& services);

    // Whether quit and force quit are offered: the group is an app that is running, and not this
    // program.
    bool canQuit(const AppGroup& group) const;

    // The dialog's explanation. A quit that can only send SIGTERM (no window of the app can be
    // asked to close) says that the app may not ask to save.
    std::string message(const AppAction& action) const;

    // Carries out the action and hands back one line for the user, on the main thread. Quitting
    // is done at once; a stop is watched on a worker thread for up to 3 s while the main thread
    // goes on.
    void perform(const AppAction& action, std::function<void(std::string)> done) const;
    // The same for a screen: `done` runs only while `receiver` lives.
    void perform(const QObject* receiver, const AppAction& action, std::function<void(std::string)> done) const;

    // The running app behind a group: its main process's app unit when that stands for the
    // group's app, else the first other running instance of the app the last scan saw.
    std::optional<RunningApplication> runningApp(const AppGroup& group) const;

private:
    void stopAndReport(int32_t pid, bool force, std::optional<uint64_t> startTicks,
                       std::function<void(std::string)> done) const;

    std::shared_ptr<RunningApplications> apps_;
    std::shared_ptr<PortManager> ports_;
};

// Hands the port manager's "Open in browser" to the desktop's opener (openOnDesktop, started from
// the main thread), whose failure comes back as what the user is told, naming the address.
void installBrowserOpener(PortManager& ports);

}  // namespace heltor
