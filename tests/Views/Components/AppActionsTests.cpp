#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FakeRunningApplications.h"
#include "Heltor/Views/Presenters/AppActions.h"
#include "support/ChildSignals.h"
#include "support/MainThreadPump.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;
using heltor::testing::FakeRunningApplications;
using heltor::testing::pumpMainThreadUntil;

namespace {

// App actions over fake running apps and a port manager of the test's own.
struct Rig {
    std::shared_ptr<FakeRunningApplications> apps = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<PortManager> ports = std::make_shared<PortManager>();
    // Declared after apps and ports because members are initialised in declaration order and this
    // one is built from both.
    AppActions actions{apps, ports};

    // Turns the callback into a return value by pumping the main thread until the text arrives. If
    // none comes, the expectation fails and an empty string is returned, so the caller's
    // comparison fails too.
    std::string performed(const AppAction& action) const {
        std::optional<std::string> text;
        actions.perform(action, [&](std::string t) { text = std::move(t); });
        EXPECT_TRUE(pumpMainThreadUntil([&] { return text.has_value(); }));
        return text.value_or("");
    }
};

// Start ticks are fixed at 7, the value a running app must also carry to count as the same
// process. `started` is an offset in seconds, which lets a test order instances by age.
ProcessUsageItem item(int32_t pid, std::string name, bool isMain, double started = 0) {
    ProcessUsageItem p;
    p.id = pid;
    p.name = std::move(name);
    p.isMain = isMain;
    p.startTicks = 7;
    p.startTime = Date::fromUnix(1'700'000'000 + started);
    return p;
}

// The id is the bundle id, or the name when there is none. It is set before both arguments are
// moved from; a later read would see emptied strings.
AppGroup app(std::string name, std::optional<std::string> bundleId, std::vector<ProcessUsageItem> processes) {
    AppGroup g;
    g.id = bundleId ? *bundleId : name;
    g.name = std::move(name);
    g.bundleId = std::move(bundleId);
    g.kind = AppGroupKind::app;
    g.processes = std::move(processes);
    g.processCount = static_cast<int64_t>(g.processes.size());
    return g;
}

}  // namespace

TEST(AppActions, IdsTitlesAndMessages) {
    Rig rig;
    rig.apps->add(300, "org.gnome.TextEditor");
    // Having a window is what separates the two quit messages below: the editor can ask to save,
    // while the windowless tray gets SIGTERM.
    rig.apps->withWindows.insert(300);
    rig.apps->add(400, "org.example.Tray");
    const AppGroup editor = app("Text Editor", "org.gnome.TextEditor", {item(300, "gnome-text-editor", true)});
    const AppGroup tray = app("Tray", "org.example.Tray", {item(400, "tray", true)});

    struct Row {
        AppAction action;
        std::string id, title, message;
    };
    // Names sit between U+2068 and U+2069, Unicode's isolate marks, so a right-to-left name cannot
    // reorder the text around it. A server's title names the port when one is known and otherwise
    // falls back to the command.
    const Row rows[] = {
        {AppAction::quit(editor), "quit:org.gnome.TextEditor", "Quit \u2068Text Editor\u2069?",
         "The app is asked to quit normally and can ask you to save changes."},
        {AppAction::quit(tray), "quit:org.example.Tray", "Quit \u2068Tray\u2069?",
         "The app is asked to quit (SIGTERM). It may not ask to save changes."},
        {AppAction::forceQuit(editor), "force:org.gnome.TextEditor", "Force quit \u2068Text Editor\u2069?",
         "The app quits immediately. Unsaved changes are lost."},
        {AppAction::stopProcess(item(512, "mds", false)), "stop:512", "Stop \u2068mds\u2069 (PID 512)?",
         "Vexlor sends a stop request (SIGTERM). The process can save state before it exits. Its app may restart it."},
        {AppAction::stopServer(4211, "node", 3000), "server:4211", "Stop the server on port 3000?",
         "Vexlor sends a stop request (SIGTERM) to \u2068node\u2069, PID 4211. Anything using this server loses its "
         "connection."},
        {AppAction::stopServer(4211, "node", std::nullopt), "server:4211", "Stop \u2068node\u2069?",
         "Vexlor sends a stop request (SIGTERM) to \u2068node\u2069, PID 4211. Anything using this server loses its "
         "connection."},
        {AppAction::forceStop(99, "worker"), "forcestop:99", "Force stop \u2068worker\u2069?",
         "The process is killed immediately (SIGKILL) and cannot clean up."},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.action.id(), r.id);
        EXPECT_EQ(r.action.title(), r.title) << r.id;
        EXPECT_EQ(rig.actions.message(r.action), r.message) << r.id;
    }
    ListeningPortInfo port;
    port.pid = 4211;
    port.command = "node";
    port.port = 3000;
    port.startTicks = 55;
    const auto server = AppAction::stopServer(port);
    // The overload taking a port record must carry its start ticks along, since the pid alone
    // could by then belong to another process.
    EXPECT_EQ(std::get<AppAction::StopServer>(server.kind).startTicks, 55u);
    EXPECT_EQ(server.title(), "Stop the server on port 3000?");
}

TEST(AppActions, WhatCanBeQuit) {
    Rig rig;
    auto& apps = *rig.apps;
    apps.add(300, "org.gnome.TextEditor");
    apps.add(310, "org.gnome.TextEditor");
    apps.add(static_cast<int32_t>(::getpid()), "vexlor");
    apps.add(500, "org.other.App");

    AppGroup system = app("macOS", std::nullopt, {item(1, "systemd", false)});
    system.kind = AppGroupKind::system;
    AppGroup loose = app("process:tool", std::nullopt, {item(300, "tool", true)});
    loose.kind = AppGroupKind::process;
    EXPECT_FALSE(rig.actions.canQuit(system));
    EXPECT_FALSE(rig.actions.canQuit(loose));
    EXPECT_FALSE(rig.actions.canQuit(app("Vexlor", "vexlor", {item(::getpid(), "Vexlor", true)})));
    // An app that has quit since the scan, with no other instance running.
    EXPECT_FALSE(rig.actions.canQuit(app("Gone", "org.gone.App", {item(600, "gone", true)})));
    // Its process is there, but it began no app of its own.
    EXPECT_FALSE(rig.actions.canQuit(app("Helper", "org.other.App", {item(500, "helper", false)})));

    // The main process belongs to another app: the group's app is found through its id.
    const AppGroup editor = app("Text Editor", "org.gnome.TextEditor",
                                {item(500, "other", true, 0), item(320, "gone", true, 5), item(310, "editor", true, 9),
                                 item(300, "editor", true, 3)});
    // Pid 500 runs as org.other.App and 320 is not running, which leaves 310 and 300 under the
    // group's id. Their items start at offsets 9 and 3, and 310 is listed first, so taking the
    // first match would give the wrong one.
    const auto found = rig.actions.runningApp(editor);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, 300);  // the earliest started instance
    EXPECT_TRUE(rig.actions.canQuit(editor));
    // A pid that now names another process is no running app of the group's.
    apps.apps[300].startTicks = 8;
    // Both instances have to change: with either still at 7 the group would have a match and could
    // be quit.
    apps.apps[310].startTicks = 8;
    EXPECT_FALSE(rig.actions.canQuit(editor));

    // Without the desktop's running apps nothing is offered, and a quit finds its app gone.
    apps.apps[300].startTicks = 7;
    // Shows that the group can be quit again, so the refusal that follows comes from the null
    // running apps and not from the ticks changed above.
    ASSERT_TRUE(rig.actions.canQuit(editor));
    const AppActions unreached(nullptr, rig.ports);
    EXPECT_FALSE(unreached.canQuit(editor));
    std::optional<std::string> text;
    unreached.perform(AppAction::quit(editor), [&](std::string t) { text = std::move(t); });
    // Read without pumping, so this reply has to arrive before perform returns.
    EXPECT_EQ(text, "Text Editor is no longer running.");
}

TEST(AppActions, QuitClosesWindowsOrSendsAStopRequest) {
    Rig rig;
    auto& apps = *rig.apps;
    apps.add(300, "org.gnome.TextEditor");
    apps.withWindows.insert(300);
    apps.add(400, "org.example.Tray");
    const AppGroup editor = app("Text Editor", "org.gnome.TextEditor", {item(300, "editor", true)});
    const AppGroup tray = app("Tray", "org.example.Tray", {item(400, "tray", true)});

    EXPECT_EQ(rig.performed(AppAction::quit(editor)), "Asked Text Editor to quit.");
    EXPECT_EQ(apps.closed, std::vector<int32_t>{300});
    EXPECT_TRUE(apps.signalled.empty());
    EXPECT_EQ(rig.performed(AppAction::quit(tray)), "Asked Tray to quit.");
    EXPECT_EQ(rig.performed(AppAction::forceQuit(editor)), "Text Editor was force quit.");
    // The fake lists signals in call order: the tray's quit, then the editor's force quit. The
    // editor's ordinary quit closed its window and adds nothing here.
    EXPECT_EQ(apps.signalled, (std::vector<std::pair<int32_t, int>>{{400, SIGTERM}, {300, SIGKILL}}));

    // The tray is used for both failures because it has no window, so even its ordinary quit
    // depends on a signal.
    apps.signalsWork = false;
    EXPECT_EQ(rig.performed(AppAction::quit(tray)), "Tray did not accept the quit request.");
    EXPECT_EQ(rig.performed(AppAction::forceQuit(tray)), "Tray could not be force quit.");
    apps.apps.clear();
    EXPECT_EQ(rig.performed(AppAction::quit(tray)), "Tray is no longer running.");
    EXPECT_EQ(rig.performed(AppAction::forceQuit(editor)), "Text Editor is no longer running.");
    // The line is logged as well as shown: the name cleaned, with no marks.
    EXPECT_EQ(rig.performed(AppAction::quit(app("rlo\u202Exyz\n", "org.gone.App", {item(600, "gone", true)}))),
              "rlo\uFFFDxyz\uFFFD is no longer running.");
}

// Stops go through the port manager and answer with its result, on the main thread.
TEST(AppActions, StopsReportThePortManagersResult) {
    Rig rig;

    // A real child gives the port manager a process this user owns. It pauses in a loop, so it
    // stays until a signal ends it.
    const pid_t child = ::fork();
    if (child == 0) {
        for (;;) ::pause();
    }
    ProcessUsageItem p = item(child, "sleeper", false);
    p.startTicks = readProcessInfo(SysRoot("/"), child)->startTicks;

    // Same pid, but start ticks one higher, as if the pid had been reused. The request must leave
    // the child alone, and the force stop below still finds it running.
    ProcessUsageItem stale = p;
    stale.startTicks = *p.startTicks + 1;
    EXPECT_EQ(rig.performed(AppAction::stopProcess(stale)), "The process had already exited.");
    EXPECT_EQ(rig.performed(AppAction::stopServer(1, "init", 80)), "Vexlor can only stop processes that you own.");
    // The test reaps the child only after this call, so the exit has to be reported without
    // waiting for the test's waitpid.
    EXPECT_EQ(rig.performed(AppAction::forceStop(child, "sleeper", p.startTicks)), "The process exited.");
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(rig.performed(AppAction::stopProcess(p)), "The process had already exited.");
}

// Ignored signals stay ignored across exec, so a started program inherits them unless they are
// reset first. The test ignores two signals here and reads what the opener was started with.
TEST(AppActions, APortOpensThroughXdgOpenWithTheDefaultSignalDispositions) {
    // Qt's opener started xdg-open, and so the browser, with SIGXFSZ ignored as this process has it.
    const heltor::testing::ParentSignals parent({SIGXFSZ, SIGPIPE}, {});
    QTemporaryDir tmp;
    const std::string opener = tmp.path().toStdString() + "/xdg-open";
    // The script saves its argument, then execs cp, which keeps the same process and copies its
    // own /proc status. The URL is written first, so once the status file appears the URL is there
    // as well.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.url\"\nexec /bin/cp /proc/self/status \"$0.status\"\n";
    ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(opener), QFile::ReadOwner | QFile::ExeOwner));
    const char* path = std::getenv("PATH");
    // The test's folder goes first so its xdg-open is found before an installed one. The rest of
    // PATH is kept.
    const heltor::testing::ScopedEnvironmentVariable shell(
        "PATH", (tmp.path().toStdString() + ":" + (path ? path : "/usr/bin:/bin")).c_str());
    Rig r;
    installBrowserOpener(*r.ports);
    r.ports->openInBrowser(8080);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return QFile::exists(QString::fromStdString(opener + ".status")); }));
    const auto masks = heltor::testing::signalMasksCopiedTo(opener + ".status");
    ASSERT_TRUE(masks.has_value());
    EXPECT_EQ(masks->ignoredByPrograms(), 0u) << std::hex << masks->ignored;
    std::stringstream url;
    url << std::ifstream(opener + ".url").rdbuf();
    EXPECT_EQ(url.str(), "http://localhost:8080");
}
