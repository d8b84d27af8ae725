/*
 * Words and carries out the actions a user confirms on an app or a process. AppAction supplies the
 * texts, while AppActions finds the running app behind a group and does the work. Quit and force
 * quit act at once on the calling thread; the stops go to the port manager on a background worker.
 * Either way one line of text reaches `done`. The group is resolved to a running app anew on each
 * call, so the question and the action can see different states.
 */
#include "Heltor/Views/Presenters/AppActions.h"

#include <QString>
#include <QUrl>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/MainThread.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Presenters/DesktopOpener.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

// Gathers several lambdas into one object whose call operators overload each other, so std::visit
// picks the handler by the variant's type. An alternative left without a handler fails to compile,
// which makes a new kind of action show up in each visit below.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The prefix keeps different actions on one process apart: for PID 42 the identifiers are
// "stop:42", "server:42" and "forcestop:42".
std::string AppAction::id() const {
    return std::visit(Overloaded{
                          [](const Quit& a) { return "quit:" + a.group.id; },
                          [](const ForceQuit& a) { return "force:" + a.group.id; },
                          [](const StopProcess& a) { return "stop:" + std::to_string(a.process.id); },
                          [](const StopServer& a) { return "server:" + std::to_string(a.pid); },
                          [](const ForceStop& a) { return "forcestop:" + std::to_string(a.pid); },
                      },
                      kind);
}

// The question and its message are read on screen: each name isolated, so a right-to-left one
// reads right and cannot move the PID beside it.
std::string AppAction::title() const {
    return std::visit(Overloaded{
                          [](const Quit& a) { return "Quit " + isolatedForDisplay(a.group.name) + "?"; },
                          [](const ForceQuit& a) { return "Force quit " + isolatedForDisplay(a.group.name) + "?"; },
                          [](const StopProcess& a) {
                              return "Stop " + isolatedForDisplay(a.process.name) + " (PID " +
                                     std::to_string(a.process.id) + ")?";
                          },
                          [](const StopServer& a) {
                              // The port is what the user knows a server by; the process name
                              // stands in only when no port is given.
                              return a.port ? "Stop the server on port " + std::to_string(*a.port) + "?"
                                            : "Stop " + isolatedForDisplay(a.name) + "?";
                          },
                          [](const ForceStop& a) { return "Force stop " + isolatedForDisplay(a.name) + "?"; },
                      },
                      kind);
}

// Must stay in step with title(): the same choice of port or name, and the PID only for
// StopProcess.
std::string AppAction::target() const {
    return std::visit(Overloaded{
                          [](const Quit& a) { return isolatedForDisplay(a.group.name); },
                          [](const ForceQuit& a) { return isolatedForDisplay(a.group.name); },
                          [](const StopProcess& a) {
                              return isolatedForDisplay(a.process.name) + " (PID " + std::to_string(a.process.id) + ")";
                          },
                          [](const StopServer& a) {
                              return a.port ? "the server on port " + std::to_string(*a.port) : isolatedForDisplay(a.name);
                          },
                          [](const ForceStop& a) { return isolatedForDisplay(a.name); },
                      },
                      kind);
}

// Works on the bytes of the text: a trailing ellipsis is cut off, the target appended and the
// ellipsis put back, so "Quit" simply becomes "Quit" plus the target. The length test comes first
// because the subtraction is unsigned: a shorter text would wrap round and make compare throw.
std::string AppAction::buttonName(const std::string& shownText) const {
    static const std::string ellipsis = "\u2026";
    const bool asks = shownText.size() >= ellipsis.size() &&
                      shownText.compare(shownText.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0;
    const std::string verb = asks ? shownText.substr(0, shownText.size() - ellipsis.size()) : shownText;
    return verb + " " + target() + (asks ? ellipsis : std::string());
}

std::string AppActions::message(const AppAction& action) const {
    return std::visit(
        Overloaded{
            [this](const AppAction::Quit& a) -> std::string {
                // Only a window asked to close lets the app ask to save; a stop request may not.
                const auto app = runningApp(a.group);
                // An app found here implies that `apps_` is set, since runningApp returns nothing
                // without it. When no app is found the normal text is used, and perform then
                // reports that it is no longer running.
                if (app && !apps_->hasClosableWindows(*app)) {
                    return "The app is asked to quit (SIGTERM). It may not ask to save changes.";
                }
                return "The app is asked to quit normally and can ask you to save changes.";
            },
            [](const AppAction::ForceQuit&) -> std::string { return "The app quits immediately. Unsaved changes are lost."; },
            [](const AppAction::StopProcess&) -> std::string {
                return "Vexlor sends a stop request (SIGTERM). The process can save state before it exits. Its app may "
                       "restart it.";
            },
            [](const AppAction::StopServer& a) -> std::string {
                return "Vexlor sends a stop request (SIGTERM) to " + isolatedForDisplay(a.name) + ", PID " +
                       std::to_string(a.pid) + ". Anything using this server loses its connection.";
            },
            [](const AppAction::ForceStop&) -> std::string {
                return "The process is killed immediately (SIGKILL) and cannot clean up.";
            },
        },
        action.kind);
}

AppActions::AppActions(std::shared_ptr<RunningApplications> apps, std::shared_ptr<PortManager> ports)
    : apps_(std::move(apps)), ports_(std::move(ports)) {}

AppActions::AppActions(const ScreenServices& services)
    : AppActions(services.runningApplications(), services.portManager()) {}

// Tries the group's main process first, then its other main instances, and returns the first that
// the lookup finds and `accepts` agrees to. Start ticks go along with each PID because the system
// can give a PID to a new process after the old one exits. Groups that are not apps give nothing,
// as does an object built without running apps.
std::optional<RunningApplication> AppActions::runningApp(const AppGroup& group) const {
    if (group.kind != AppGroupKind::app || !apps_) return std::nullopt;
    RunningApplications& apps = *apps_;
    const auto accepts = [&](const RunningApplication& app) {
        // A group without a bundle identifier has nothing to compare, so its main process is taken
        // as found.
        return !group.bundleId || app.hasBundleIdentifier(*group.bundleId);
    };
    // Only the process an app unit began with is a running app of its own.
    const auto main = group.mainProcess();
    if (main && main->isMain) {
        if (auto app = apps.application(main->id, main->startTicks); app && accepts(*app)) return app;
    }
    // Without an identifier nothing could confirm that another process belongs to the same app, so
    // the search ends with the main process.
    if (!group.bundleId) return std::nullopt;
    // Other instances of the app that the scan saw, the earliest started first.
    std::vector<const ProcessUsageItem*> others;
    for (const auto& p : group.processes) {
        // The main process is left out, as it was either tried above or is not an app's first
        // process.
        if (p.isMain && (!main || p.id != main->id)) others.push_back(&p);
    }
    // Known start times come before unknown ones: times 30, none and 10 are tried as 10, 30, none.
    // Ties and pairs without a time keep the scan's order.
    std::stable_sort(others.begin(), others.end(), [](const ProcessUsageItem* a, const ProcessUsageItem* b) {
        if (a->startTime && b->startTime) return *a->startTime < *b->startTime;
        return a->startTime.has_value() && !b->startTime.has_value();
    });
    for (const ProcessUsageItem* p : others) {
        if (auto app = apps.application(p->id, p->startTicks); app && accepts(*app)) return app;
    }
    return std::nullopt;
}

// Our own PID is excluded, so the program does not offer to quit itself.
bool AppActions::canQuit(const AppGroup& group) const {
    const auto app = runningApp(group);
    return app && app->pid != static_cast<int32_t>(::getpid());
}

// A stop watches the process for up to its time-out: off the main thread, which gets the text.
void AppActions::stopAndReport(int32_t pid, bool force, std::optional<uint64_t> startTicks,
                               std::function<void(std::string)> done) const {
    // The watch keeps the port manager while it runs, whatever goes first.
    Background::run(
        "vexlor-stop",
        [ports = ports_, pid, force, startTicks] {
            // The namespace is spelled out because inside this class a plain `message` would name
            // the member function, which takes an action.
            return std::string(heltor::message(ports->stop(pid, force, PortManager::kDefaultStopTimeout, startTicks)));
        },
        std::move(done));
}

// `done` must be callable: the quit branches invoke it directly, before this function returns. The
// handlers capture it by reference and two or more of them move from it, which is fine because
// std::visit runs a single handler and finishes before `done` goes out of scope.
void AppActions::perform(const AppAction& action, std::function<void(std::string)> done) const {
    std::visit(Overloaded{
                   // The line is shown and logged: the name cleaned, with no marks.
                   [&](const AppAction::Quit& a) {
                       const std::string name = sanitizeForDisplay(a.group.name);
                       // Looked up again because the app may have exited while the confirmation
                       // was open.
                       const auto app = runningApp(a.group);
                       if (!app) return done(name + " is no longer running.");
                       RunningApplications& apps = *apps_;
                       // The same test as in message(), so the request matches the explanation
                       // unless the app's windows changed in between. SIGTERM is the fallback when
                       // no window can be asked to close.
                       const bool asked = apps.hasClosableWindows(*app) ? apps.closeWindows(*app)
                                                                        : apps.signal(*app, SIGTERM);
                       done(asked ? "Asked " + name + " to quit." : name + " did not accept the quit request.");
                   },
                   [&](const AppAction::ForceQuit& a) {
                       const std::string name = sanitizeForDisplay(a.group.name);
                       const auto app = runningApp(a.group);
                       if (!app) return done(name + " is no longer running.");
                       done(apps_->signal(*app, SIGKILL) ? name + " was force quit."
                                                          : name + " could not be force quit.");
                   },
                   [&](const AppAction::StopProcess& a) {
                       // The start ticks from the scan travel with the PID, tying the request to
                       // the process the user saw and not just to a number.
                       stopAndReport(a.process.id, false, a.process.startTicks, std::move(done));
                   },
                   [&](const AppAction::StopServer& a) { stopAndReport(a.pid, false, a.startTicks, std::move(done)); },
                   [&](const AppAction::ForceStop& a) { stopAndReport(a.pid, true, a.startTicks, std::move(done)); },
               },
               action.kind);
}

// Only the report depends on the receiver: the action itself is carried out even if the screen
// closes meanwhile.
void AppActions::perform(const QObject* receiver, const AppAction& action,
                         std::function<void(std::string)> done) const {
    perform(action, Background::whileAlive(receiver, std::move(done)));
}

void installBrowserOpener(PortManager& ports) {
    // Success is reported as an empty optional and failure as the text to show. The lambdas are
    // `mutable` because each moves the callback onwards, from the posted task into the opener's
    // result handler, and a captured value is const otherwise.
    ports.setURLOpener([](const std::string& url, PortManager::URLOpened done) {
        // Asked from any thread; the opener starts from the main thread, and tells there.
        MainThread::post([url, done = std::move(done)]() mutable {
            const QUrl address(QString::fromStdString(url));
            openOnDesktop(nullptr, address, [address, done = std::move(done)](DesktopOpenResult result) {
                // The caller may pass no callback, and calling an empty std::function would throw.
                if (!done) return;
                if (result.opened()) return done(std::nullopt);
                done(couldNotOpenText(address, result).toStdString());
            });
        });
    });
}

}  // namespace heltor
