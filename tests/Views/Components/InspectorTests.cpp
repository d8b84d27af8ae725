/*
 * Drives the app inspector and the confirmation dialog as a user would, with clicks and keys, and
 * reads back geometry, texts, accessible names and log lines. Most tests scan fake app groups into
 * a Hub, place an InspectorHost on its context and set the inspected app ID in the shared
 * selection, which makes the host open, switch or close its panel. The confirmation tests set a
 * pending action, directly or through a panel button, then answer the dialog. Fake running apps
 * record what would be signalled; one test uses a real child process instead.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>
#include <limits>

#include "FakeRunningApplications.h"
#include "Heltor/Platform/ProcessSignals.h"
#include "Heltor/Services/Processes/PortManager.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Components/AppActionConfirmation.h"
#include "Heltor/Views/Components/AppInspector.h"
#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Motion.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "State/HubFakes.h"
#include "Views/Presenters/InspectedApps.h"
#include "support/KeyPresses.h"
#include "support/LogCapture.h"
#include "support/AccessibleTree.h"
#include "Views/FocusWalk.h"
#include "Views/Screenshots.h"
#include "support/MainThreadPump.h"
#include "support/ScreenReaderListening.h"
#include "support/VisualOrder.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// One set of app state per test, with a fixed clock. The members are built in the order declared
// and use one another: services takes apps, state takes f, and context refers to both state and
// services, so the order must stay.
struct Hub {
    Hub() { f.clock->setNow(Date::fromUnix(kInspectorNow)); }
    // Publishes the groups as the latest snapshot and waits until the state has taken them in, so
    // a caller can check the panel right after. An empty list stands for a scan in which no app
    // runs.
    void scan(std::vector<AppGroup> groups) {
        hub::FullSnapshot s;
        s.timestamp = f.clock->now();
        s.appGroups = std::move(groups);
        s.totalProcessCount = 10;
        f.processes->setSnapshot(std::move(s));
        bool done = false;
        state.refreshProcesses([&] { done = true; });
        // The callback writes to a local, so scan() waits for it here. A failed ASSERT leaves only
        // scan(), not the calling test, and it needs the void return type.
        ASSERT_TRUE(pumpMainThreadUntil([&] { return done; }));
    }

    std::shared_ptr<FakeRunningApplications> apps = std::make_shared<FakeRunningApplications>();
    HubFixture f;
    AppState state{f.services()};
    ScreenServices services{ScreenServices::Parts{.runningApps = apps}};
    ScreenContext context{state, services};
};

// A screen's content beside which the inspector opens.
struct HostedScreen {
    // content is declared before host because the host's initializer uses it. The 1000 by 700 size
    // is what the expected panel rectangles are worked out from.
    explicit HostedScreen(Hub& hub) : content(new QWidget), host(hub.context, content) {
        host.resize(1000, 700);
    }
    QWidget* content;
    InspectorHost host;
};

// Walks depth first and lists a node before its children, skipping null children, so out ends up
// in tree order.
void collect(QAccessibleInterface* node, std::vector<QAccessibleInterface*>& out) {
    if (!node) return;
    out.push_back(node);
    for (int i = 0; i < node->childCount(); ++i) collect(node->child(i), out);
}

// Returns the first node in tree order whose accessible name matches exactly, or null. Qt keeps
// ownership of the interface, so callers must not delete it.
QAccessibleInterface* named(QWidget& root, const QString& name) {
    std::vector<QAccessibleInterface*> nodes;
    collect(QAccessible::queryAccessibleInterface(&root), nodes);
    for (auto* n : nodes) {
        if (n->text(QAccessible::Name) == name) return n;
    }
    return nullptr;
}

}  // namespace

// ---- The host and the panel ------------------------------------------------------------------------

TEST(InspectorHost, ARowOpensThePanelOverTheTrailingEdgeAndEscapeClosesIt) {
    Hub hub;
    hub.scan({group("a", "Alpha", AppGroupKind::app, 3), group("b", "Beta")});
    HostedScreen screen(hub);
    // Tests that send keys activate the window; those that only click or read get by with show().
    ASSERT_TRUE(activate(screen.host));
    EXPECT_EQ(screen.host.inspector(), nullptr);

    hub.state.selection().setInspectedAppID("a");  // what a table row does
    AppInspector* panel = screen.host.inspector();
    ASSERT_NE(panel, nullptr);
    // The panel is 340 wide and starts at 660, full height. It is already in place without pumping
    // events, which relies on motion being reduced.
    EXPECT_EQ(panel->geometry(), QRect(1000 - 340, 0, 340, 700));
    EXPECT_EQ(screen.content->geometry(), QRect(0, 0, 1000, 700)) << "the content keeps its width";
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(panel->visibleProcessRows().size(), 3u);

    // Rows toggle the card; another app starts with none selected.
    panel->visibleProcessRows()[1]->click();
    EXPECT_EQ(panel->selectedPID(), 5001);
    EXPECT_FALSE(panel->detailCard()->isHidden());
    panel->visibleProcessRows()[1]->click();
    EXPECT_EQ(panel->selectedPID(), std::nullopt);
    EXPECT_TRUE(panel->detailCard()->isHidden());
    // Selects a process of Alpha first, so that the empty selection after the switch shows that
    // switching cleared it.
    panel->visibleProcessRows()[0]->click();
    hub.state.selection().setInspectedAppID("b");
    EXPECT_EQ(screen.host.inspector(), panel) << "the same panel shows the other app";
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("Beta"));
    EXPECT_EQ(panel->selectedPID(), std::nullopt);

    // Closing goes through the selection: Escape and the close button both have to clear the
    // inspected ID as well as drop the panel, or the two would disagree.
    pressKey(screen.host, Qt::Key_Escape);
    EXPECT_EQ(hub.state.selection().inspectedAppID(), std::nullopt);
    EXPECT_EQ(screen.host.inspector(), nullptr);

    hub.state.selection().setInspectedAppID("a");
    ASSERT_NE(screen.host.inspector(), nullptr);
    screen.host.inspector()->closeButton()->click();
    EXPECT_EQ(hub.state.selection().inspectedAppID(), std::nullopt);
    EXPECT_EQ(screen.host.inspector(), nullptr);
}

TEST(InspectorHost, AnAppThatEndsWhileInspectedLeavesItsNameAndComesBack) {
    Hub hub;
    hub.scan({group("a", "Alpha", AppGroupKind::app, 2)});
    HostedScreen screen(hub);
    screen.host.show();
    hub.state.selection().setInspectedAppID("a");
    AppInspector* panel = screen.host.inspector();
    ASSERT_NE(panel, nullptr);
    // Selects a process before the app ends, so the last check can tell whether the selection
    // outlives the gap.
    panel->toggleProcess(5001);

    // Moves the clock so that the next snapshot carries a later timestamp than the one before.
    hub.f.clock->advance(3);
    hub.scan({});
    // An ASSERT, since the checks below go on using the panel pointer taken before the scan.
    ASSERT_EQ(screen.host.inspector(), panel) << "nothing closes the panel by itself";
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(panel->subtitleLabel()->text(), QStringLiteral("Not running"));
    EXPECT_FALSE(panel->goneState()->isHidden());
    // Accepts either way of being out of sight: the sections hidden themselves, or not visible
    // because a parent is hidden.
    EXPECT_TRUE(panel->sections()->isHidden() || !panel->sections()->isVisible());
    EXPECT_EQ(panel->goneState()->titleLabel()->text(), QStringLiteral("Alpha is no longer running"));

    hub.f.clock->advance(3);
    hub.scan({group("a", "Alpha", AppGroupKind::app, 2)});
    EXPECT_EQ(panel->subtitleLabel()->text(), QStringLiteral("App"));
    EXPECT_TRUE(panel->sections()->isVisible());
    // Process 5001 was missing for one scan and is back in this one; its card shows again without
    // another click.
    EXPECT_FALSE(panel->detailCard()->isHidden()) << "the selection followed its pid";
}

TEST(InspectorHost, WithMotionThePanelSlidesInAndOut) {
    Hub hub;
    hub.scan({group("a", "Alpha")});
    // The setting is shared by the whole process. It is turned back to reduced at the end, because
    // the other tests expect a panel to be in place at once.
    Motion::setReduced(false);
    HostedScreen screen(hub);
    screen.host.show();
    hub.state.selection().setInspectedAppID("a");
    ASSERT_NE(screen.host.inspector(), nullptr);
    EXPECT_TRUE(screen.host.isSliding());
    EXPECT_TRUE(pumpMainThreadUntil([&] { return !screen.host.isSliding(); }));
    EXPECT_EQ(screen.host.inspector()->geometry(), QRect(660, 0, 340, 700));
    // The host lets go of the panel as soon as the selection clears, while the widget lives on
    // until it has slid out. A QPointer turns null when the widget is deleted, so it can follow
    // that last stretch.
    QPointer<AppInspector> leaving = screen.host.inspector();
    hub.state.selection().setInspectedAppID(std::nullopt);
    EXPECT_EQ(screen.host.inspector(), nullptr);
    EXPECT_FALSE(leaving.isNull()) << "still sliding out";
    EXPECT_TRUE(pumpMainThreadUntil([&] { return leaving.isNull(); }));
    Motion::setReduced(true);
}

TEST(InspectorHost, OutsideTextIsPlainAndTheHeaderAndFiguresHaveNames) {
    Hub hub;
    // Holds both markup and an ampersand: a label that read rich text would lose the tag, and a
    // button would take a single "&" as a shortcut mark.
    AppGroup g = group("org.example.Weird", "<img src=x>name & co");
    g.cpuPercent = 42;
    // The quit button depends on the process being known as a running app, so pid 5000 is
    // registered and marked as the main process before the scan.
    hub.apps->add(5000, "org.example.Weird");
    g.processes[0].isMain = true;
    hub.scan({g});
    HostedScreen screen(hub);
    screen.host.show();
    hub.state.selection().setInspectedAppID("org.example.Weird");
    AppInspector* panel = screen.host.inspector();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("<img src=x>name & co"));
    ASSERT_FALSE(panel->quitButton()->isHidden());
    // "&&" is how a Qt button draws one "&". U+2068 and U+2069 isolate the name, so its direction
    // cannot affect the words around it.
    EXPECT_EQ(panel->quitButton()->text(), QStringLiteral("Quit \u2068<img src=x>name && co\u2069…")) << "no mnemonic";

    QAccessibleInterface* title = named(screen.host, QStringLiteral("<img src=x>name & co"));
    ASSERT_NE(title, nullptr);
    EXPECT_NE(named(screen.host, QStringLiteral("Close inspector")), nullptr);
    EXPECT_NE(named(screen.host, QStringLiteral("App")), nullptr) << "the subtitle";
    // 42 percent of one core is 0.42, shown as 0.4. The name holds label, figure and detail
    // together, so a screen reader gets them in one go.
    QAccessibleInterface* cpu = named(screen.host, QStringLiteral("CPU, 42.0 %, 0.4 of 1 cores"));
    EXPECT_NE(cpu, nullptr);
    EXPECT_NE(named(screen.host, QStringLiteral("Energy, —")), nullptr);
    EXPECT_NE(named(screen.host, QStringLiteral("\u2068worker\u2069, process ID 5000, CPU 100%, memory 1 MB")), nullptr);
    // The accessible name has a single "&" again: the doubling is only for drawing and must not be
    // read out.
    QAccessibleInterface* quit = named(screen.host, QStringLiteral("Quit \u2068<img src=x>name & co\u2069…"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->role(), QAccessible::Button);
}

// A process named "\u202Egnp.exe" would have its row read as "exe.png, process ID ..." turned
// around: a screen reader meets the name cleaned and isolated, the figures after it in order.
TEST(InspectorHost, AProcessRowSpeaksItsNameCleanedAndIsolated) {
    Hub hub;
    AppGroup g = group("org.example.Viewer", "Viewer");
    // U+202E makes the text after it run right to left; U+200F, in the second name, is an
    // invisible right-to-left mark. One leads its name and the other ends it, so both edges are
    // covered.
    g.processes[0].name = "\u202Egnp.exe";
    g.processes.push_back(sampleProcess(5001, "vxspin\u200F", 0.5, 108 << 10));
    g.processCount = 2;
    hub.scan({g});
    HostedScreen screen(hub);
    screen.host.show();
    hub.state.selection().setInspectedAppID("org.example.Viewer");
    ASSERT_NE(screen.host.inspector(), nullptr);

    // Takes the tree of the whole application, not just the rows, so a stray control character in
    // any other name or value is caught too.
    const auto tree = applicationAccessibleTree();
    QStringList rows;
    for (const AccessibleNode& node : tree) {
        if (node.name.contains(QStringLiteral(", process ID "))) rows << node.name;
        for (const QChar c : node.name + node.value) {
            EXPECT_FALSE(c == QChar(0x202E) || c == QChar(0x200F)) << node.path.toStdString();
        }
    }
    // Each control character gives way to one U+FFFD rather than vanishing, so the listener can
    // tell that something was there. 108 << 10 bytes reads as 108 KB.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("\u2068\uFFFDgnp.exe\u2069, process ID 5000, CPU 100%, memory 1 MB"),
                                 QStringLiteral("\u2068vxspin\uFFFD\u2069, process ID 5001, CPU 0.5%, memory 108 KB")}));
}

// A scan that would re-sort the processes while the keyboard is among them leaves the rows in their
// order: the focus stays on the one it was on, nothing is announced, Tab goes on in the order held
// and Return acts on the process last announced. When that process ends, the one beside it takes
// the focus, announced once.
TEST(InspectorHost, TheFocusStaysWithItsProcessThroughAReSortAndPassesOnWhenItEnds) {
    Hub hub;
    // Each process gets the same CPU and memory figures, so between two scans only the order of
    // the pids, or a missing one, differs.
    const auto scan = [&hub](const std::vector<int32_t>& pids) {
        AppGroup g = group("org.example.Spin", "Spin");
        g.processes.clear();
        for (const int32_t pid : pids) g.processes.push_back(sampleProcess(pid, "vx" + std::to_string(pid), 1, 1 << 20));
        g.processCount = static_cast<int>(pids.size());
        hub.scan({g});
    };
    scan({6057, 6058, 6059});
    HostedScreen screen(hub);
    ASSERT_TRUE(activate(screen.host));
    hub.state.selection().setInspectedAppID("org.example.Spin");
    AppInspector* panel = screen.host.inspector();
    ASSERT_NE(panel, nullptr);
    ScreenReaderListening reader;
    // Lists the pids in the order their rows were announced. A focus event on something without a
    // process ID adds an empty entry, so a detour through another widget fails the comparison as
    // well.
    const auto announced = [&reader] {
        static const QRegularExpression pid(QStringLiteral("process ID (\\d+)"));
        QStringList pids;
        for (const HeardEvent& e : reader.focusEvents()) pids << pid.match(e.name).captured(1);
        return pids;
    };

    panel->visibleProcessRows()[0]->setFocus(Qt::TabFocusReason);
    pressKey(screen.host, Qt::Key_Tab);
    // One announcement for setting the focus on the first row, one for the Tab to the second.
    // Forgetting them afterwards lets the next checks see only what the re-sort causes.
    ASSERT_EQ(announced(), (QStringList{"6057", "6058"}));
    reader.forget();

    QWidget* focused = QApplication::focusWidget();
    // The focus is on 6058, the middle row. Applied as it stands, this order would move that row
    // to the top.
    scan({6058, 6059, 6057});
    EXPECT_EQ(QApplication::focusWidget(), focused);
    EXPECT_TRUE(reader.heard(QAccessible::Focus).empty()) << describe(reader.heard());
    for (const HeardEvent& e : reader.heard()) {
        // A name or description change on the focused row would make a screen reader read it
        // again, although the user did nothing.
        EXPECT_FALSE(e.object == focused && (e.type == QAccessible::NameChanged || e.type == QAccessible::DescriptionChanged))
            << describe(e);
    }
    pressKey(screen.host, Qt::Key_Return);
    EXPECT_EQ(panel->selectedPID(), 6058);
    // Tab goes to 6059, and two steps back pass 6058 and reach 6057. The last step tells the
    // orders apart: in the scanned order nothing stands before 6058, in the held order 6057 does.
    pressKey(screen.host, Qt::Key_Tab);
    pressKey(screen.host, Qt::Key_Backtab, Qt::ShiftModifier);
    pressKey(screen.host, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(announced(), (QStringList{"6059", "6058", "6057"}));
    reader.forget();

    // Ends 6057, the row the focus was left on. The next row, 6058, takes over, and Tab then goes
    // on to 6059 as if the user had moved there.
    scan({6058, 6059});
    EXPECT_EQ(announced(), QStringList{"6058"}) << describe(reader.heard());
    pressKey(screen.host, Qt::Key_Tab);
    pressKey(screen.host, Qt::Key_Return);
    EXPECT_EQ(panel->selectedPID(), 6059);
}

// Return on a process row opens its card below the rows, where the keyboard is not: what opened
// is said at once, the process's name and its facts, and so is its closing. The card's
// "Stop Process…" says which process it stops.
TEST(InspectorHost, ReturnOnAProcessRowSaysTheCardItOpensAndItsStopNamesTheProcess) {
    Hub hub;
    AppGroup g = group("org.example.Spin", "Spin");
    g.processes = {sampleProcess(6057, "vxbusy", 1, 1 << 20), sampleProcess(6058, "vxhelper", 1, 1 << 20)};
    g.processCount = 2;
    hub.scan({g});
    HostedScreen screen(hub);
    ASSERT_TRUE(activate(screen.host));
    hub.state.selection().setInspectedAppID("org.example.Spin");
    AppInspector* panel = screen.host.inspector();
    ASSERT_NE(panel, nullptr);
    QWidget* row = nullptr;
    // Finds the row by its spoken name, so the test does not depend on how the panel sorts two
    // processes with equal figures.
    for (ClickableRow* r : panel->visibleProcessRows()) {
        if (r->accessibleName().contains(QStringLiteral("vxbusy"))) row = r;
    }
    ASSERT_NE(row, nullptr);
    row->setFocus(Qt::TabFocusReason);

    auto spoken = pressAndHear(screen.host, Qt::Key_Return);
    ASSERT_EQ(panel->selectedPID(), 6057);
    EXPECT_EQ(resultHeardWrongly(spoken, QStringLiteral("vxbusy details: PID 6057, ")), "");
    // The card opens without taking the focus, which is why its content has to be announced, and
    // why the same key on the same row can close it again.
    EXPECT_EQ(QApplication::focusWidget(), row);
    ASSERT_FALSE(panel->stopButton()->isHidden());
    // The name carries the process and its PID, since someone who tabs to the button may not have
    // the card's heading in mind.
    EXPECT_EQ(panel->stopButton()->accessibleName(), QStringLiteral("Stop Process \u2068vxbusy\u2069 (PID 6057)\u2026"));

    spoken = pressAndHear(screen.host, Qt::Key_Return);
    EXPECT_EQ(panel->selectedPID(), std::nullopt);
    EXPECT_EQ(resultHeardWrongly(spoken, QStringLiteral("vxbusy details closed")), "");
}

// ---- Confirmation -------------------------------------------------------------------------------------

TEST(AppActionConfirmation, AsksWindowModallyAndEscapeCancels) {
    Hub hub;
    hub.apps->add(5000, "org.example.Notes");
    AppGroup g = group("org.example.Notes", "AT&T Notes");
    g.bundleId = "org.example.Notes";
    g.processes[0].isMain = true;
    QWidget view;
    view.resize(600, 400);
    view.show();
    AppActionConfirmation* confirmation = AppActionConfirmation::of(&view, AppActions(hub.services));
    // Asking again for the same view returns the existing object even though a new AppActions is
    // passed in.
    EXPECT_EQ(AppActionConfirmation::of(&view, AppActions(hub.services)), confirmation) << "one per view";

    // Setting the pending action opens the dialog and returns at once, so the test can inspect it
    // while it is up.
    confirmation->setPendingAction(AppAction::quit(g));
    QMessageBox* dialog = confirmation->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->text(), QStringLiteral("Quit \u2068AT&T Notes\u2069?"));
    EXPECT_EQ(dialog->informativeText(),
              QStringLiteral("The app is asked to quit (SIGTERM). It may not ask to save changes."));
    // Looked up by object name, because the label changes with the action.
    auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("ConfirmButton"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("Quit"));
    EXPECT_EQ(dialog->buttonRole(confirm), QMessageBox::DestructiveRole);
    EXPECT_NE(named(*dialog, QStringLiteral("Quit")), nullptr);
    EXPECT_NE(named(*dialog, QStringLiteral("Cancel")), nullptr);

    // Sent straight to the dialog, so the result does not depend on which window has the focus.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    // A cancel has to clear both the pending action and the dialog; a leftover action could still
    // be confirmed later.
    EXPECT_FALSE(confirmation->pendingAction());
    EXPECT_EQ(confirmation->dialog(), nullptr);
    EXPECT_TRUE(hub.apps->signalled.empty());
    EXPECT_TRUE(hub.apps->closed.empty());
    EXPECT_EQ(confirmation->resultAlert(), nullptr) << "no result for a cancel";

    // The labels of the other actions.
    EXPECT_EQ(AppActionConfirmation::confirmLabel(AppAction::forceQuit(g)), QStringLiteral("Force Quit"));
    EXPECT_EQ(AppActionConfirmation::confirmLabel(AppAction::stopServer(1, "node", std::nullopt)), QStringLiteral("Stop"));
    EXPECT_EQ(AppActionConfirmation::confirmLabel(AppAction::forceStop(1, "node")), QStringLiteral("Force Stop"));
}

TEST(AppActionConfirmation, ConfirmingActsOnWhatTheUserSawReportsAndLogs) {
    Hub hub;
    // Created before any action runs, so that the line logged on confirming is captured.
    LogCapture log;
    hub.apps->add(5000, "org.example.Notes", 7);
    AppGroup g = group("org.example.Notes", "Notes");
    g.bundleId = "org.example.Notes";
    g.processes[0].isMain = true;
    hub.scan({g});
    HostedScreen screen(hub);
    screen.host.show();
    hub.state.selection().setInspectedAppID(g.id);
    AppInspector* panel = screen.host.inspector();
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(panel->quitButton()->isHidden());
    panel->quitButton()->click();
    AppActionConfirmation* confirmation = panel->confirmation();
    ASSERT_NE(confirmation->dialog(), nullptr);

    // Meanwhile the pid comes to name another process: the quit asked about must not reach it.
    hub.apps->add(5000, "org.example.Notes", 8);
    // The question was asked about start ticks 7, but pid 5000 now answers with 8. The lookup by
    // pid and ticks finds nothing, so neither a signal nor a window close goes out.
    confirmation->dialog()->findChild<QPushButton*>(QStringLiteral("ConfirmButton"))->click();
    EXPECT_TRUE(hub.apps->signalled.empty());
    EXPECT_TRUE(hub.apps->closed.empty());
    ASSERT_NE(confirmation->resultAlert(), nullptr);
    EXPECT_EQ(confirmation->resultAlert()->windowTitle(), QStringLiteral("Result"));
    EXPECT_EQ(confirmation->result(), QStringLiteral("Notes is no longer running."));
    const auto lines = log.messages("processes");
    // The line is built from the action's ID, "quit:" and the app ID, followed by the same text
    // the user sees.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "App action quit:org.example.Notes: Notes is no longer running."),
              lines.end());
    // Dismissing the alert also drops the result, so the next action starts with none.
    confirmation->resultAlert()->findChild<QPushButton*>()->click();
    EXPECT_EQ(confirmation->resultAlert(), nullptr);
    EXPECT_FALSE(confirmation->result());

    // The same app as scanned: asked to quit.
    hub.apps->add(5000, "org.example.Notes", 7);
    panel->quitButton()->click();
    confirmation->dialog()->findChild<QPushButton*>(QStringLiteral("ConfirmButton"))->click();
    // Exactly one entry, which also shows that the first confirmation sent nothing. The fake has
    // no closable windows for this pid, so the quit is sent as SIGTERM.
    EXPECT_EQ(hub.apps->signalled, (std::vector<std::pair<int32_t, int>>{{5000, SIGTERM}}));
    EXPECT_EQ(confirmation->result(), QStringLiteral("Asked Notes to quit."));
}

TEST(AppActionConfirmation, AStopOfAReusedPidIsNeverSentAndALateResultOnlyGoesToTheLog) {
    Hub hub;
    LogCapture log;
    // A real child is used here because the stop works on the system's processes and not on the
    // fake. It only waits for signals, and the endless loop keeps it from ever running on into the
    // test code.
    const pid_t child = ::fork();
    if (child == 0) {
        for (;;) ::pause();
    }
    // The kernel's own start time for the child. One tick more gives a scan entry with the right
    // pid and the wrong identity.
    const auto ticks = readProcessInfo(SysRoot("/"), child)->startTicks;
    AppGroup g = group("process:sleeper", "sleeper", AppGroupKind::process, 0);
    ProcessUsageItem p = sampleProcess(child, "sleeper");
    p.startTicks = ticks + 1;  // the scan saw another process under this pid
    g.processes = {p};
    g.processCount = 1;
    hub.scan({g});
    {
        // The inner scope destroys the panel and its confirmation right after the click; the hub,
        // the log capture and the child outlive it.
        HostedScreen screen(hub);
        screen.host.show();
        hub.state.selection().setInspectedAppID(g.id);
        AppInspector* panel = screen.host.inspector();
        ASSERT_NE(panel, nullptr);
        panel->toggleProcess(child);
        ASSERT_FALSE(panel->stopButton()->isHidden());
        panel->stopButton()->click();
        AppActionConfirmation* confirmation = panel->confirmation();
        ASSERT_NE(confirmation->dialog(), nullptr);
        EXPECT_EQ(confirmation->dialog()->text(), QStringLiteral("Stop \u2068sleeper\u2069 (PID %1)?").arg(child));
        confirmation->dialog()->findChild<QPushButton*>(QStringLiteral("ConfirmButton"))->click();
        // The inspector goes before the stop's answer comes back.
    }
    const std::string expected = "App action stop:" + std::to_string(child) + ": The process had already exited.";
    // The answer comes later through the event loop, and by now the log is the only place left
    // where it can be seen.
    ASSERT_TRUE(pumpMainThreadUntil([&] {
        const auto lines = log.messages("processes");
        return std::find(lines.begin(), lines.end(), expected) != lines.end();
    }));
    // With WNOHANG, waitpid() returns 0 while the child is still running; had the stop reached it
    // and ended it, its pid would come back instead.
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the child was not signalled";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// "Stop rlo?(3898 DIP) zyx" asked to confirm a PID that was not the one stopped. The name is
// cleaned, then isolated: a genuine right-to-left name keeps its letters and cannot move the PID.
TEST(AppActionConfirmation, ANameCannotMoveThePIDInTheQuestion) {
    struct Case {
        std::string name;
        QString heading;
    };
    const Case cases[] = {
        {"rlo\u202Exyz", QStringLiteral("Stop \u2068rlo\uFFFDxyz\u2069 (PID 8983)?")},
        {"\u05E9\u05DC\u05D5\u05DD", QStringLiteral("Stop \u2068\u05E9\u05DC\u05D5\u05DD\u2069 (PID 8983)?")},
        {"\u0645\u0631\u062D\u0628\u0627 2", QStringLiteral("Stop \u2068\u0645\u0631\u062D\u0628\u0627 2\u2069 (PID 8983)?")},
    };
    QWidget view;
    view.resize(600, 400);
    view.show();
    // Neither running apps nor a hub are needed, as this test only reads the question and never
    // confirms it.
    AppActionConfirmation* confirmation = AppActionConfirmation::of(&view, AppActions(nullptr, std::make_shared<PortManager>()));
    for (const Case& c : cases) {
        // Each new action replaces the question on screen, so the dialog is fetched afresh on
        // every round.
        confirmation->setPendingAction(AppAction::stopProcess(sampleProcess(8983, c.name)));
        QMessageBox* dialog = confirmation->dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->text(), c.heading);
        // The heading above is compared in stored order; this is the order in which it is drawn.
        // With the name isolated, "Stop" stays at the start and the PID at the end even for Hebrew
        // and Arabic names.
        const QString read = visualOrder(dialog->text());
        EXPECT_TRUE(read.startsWith(QStringLiteral("Stop "))) << read.toStdString();
        EXPECT_TRUE(read.endsWith(QStringLiteral(" (PID 8983)?"))) << read.toStdString();
    }
    confirmation->setPendingAction(std::nullopt);
}

// "Stop <a 200-character name> (PID …)?" was cut at the dialog's edge: the heading wraps, within
// a word where it must, and the PID stays in sight whatever the name's length.
TEST(AppActionConfirmation, ALongNameWrapsAndThePIDStaysVisible) {
    std::string words;
    while (words.size() < 200) words += "word ";
    // One name that fits on a line, one of 200 letters with no place to break, and one of forty
    // short words that can wrap between them.
    const std::string names[] = {"mds", std::string(200, 'n'), words};
    QWidget view;
    view.resize(600, 400);
    view.show();
    AppActionConfirmation* confirmation = AppActionConfirmation::of(&view, AppActions(nullptr, std::make_shared<PortManager>()));
    for (const std::string& name : names) {
        confirmation->setPendingAction(AppAction::stopProcess(sampleProcess(8983, name)));
        QMessageBox* dialog = confirmation->dialog();
        ASSERT_NE(dialog, nullptr);
        // Lets the pending layout happen first, since the sizes below mean nothing before it.
        QCoreApplication::processEvents();
        auto* heading = dialog->findChild<TextLabel*>(QStringLiteral("MessageHeading"));
        ASSERT_NE(heading, nullptr) << name;
        EXPECT_TRUE(heading->isVisible());
        // The heading is a label of its own that repeats the dialog's text, so the two must stay
        // the same.
        EXPECT_EQ(heading->text(), dialog->text());
        EXPECT_TRUE(heading->text().endsWith(QStringLiteral(" (PID 8983)?")));
        // Every line in the heading's height, the heading and the buttons inside the dialog, the
        // dialog on the screen.
        EXPECT_GE(heading->height(), heading->heightForWidth(heading->width())) << name;
        const QRect box = dialog->rect();
        // mapTo() turns the heading's corner into dialog coordinates, the same ones that box uses;
        // its own geometry would be relative to its parent.
        EXPECT_TRUE(box.contains(QRect(heading->mapTo(dialog, QPoint()), heading->size()))) << name;
        auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("ConfirmButton"));
        EXPECT_TRUE(box.contains(QRect(confirm->mapTo(dialog, QPoint()), confirm->size()))) << name;
        EXPECT_LE(dialog->width(), dialog->screen()->availableGeometry().width()) << name;
        const int lines = heading->heightForWidth(heading->width()) / heading->heightForWidth(100'000);
        EXPECT_EQ(lines == 1, name == "mds") << name;
    }
    confirmation->setPendingAction(std::nullopt);
}

// ---- Screenshots --------------------------------------------------------------------------------------

TEST(AppActionConfirmation, WritesLightAndDarkScreenshots) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        // Saved and put back on each round, so the dark round and later tests do not start from a
        // palette set here.
        const QPalette saved = QApplication::palette();
        QApplication::setPalette(Theme::palette(appearance));
        // Created after the palette is set, with a new confirmation on every round, so no widget
        // carries over from the other appearance.
        QWidget view;
        view.resize(600, 400);
        view.show();
        AppActionConfirmation* confirmation = AppActionConfirmation::of(&view, AppActions(nullptr, std::make_shared<PortManager>()));
        AppGroup g = group("org.example.Notes", "AT&T Notes");
        confirmation->setPendingAction(AppAction::forceQuit(g));
        QCoreApplication::processEvents();
        writeScreenshot(confirmation->dialog(), "app-action-confirmation", appearance);
        // A long name wraps in the heading; the PID stays in sight.
        std::string name;
        while (name.size() < 200) name += "org.example.LongRunningBackgroundIndexer";
        // The name is five copies of a 40-character ID without a space, so the heading has to
        // break inside it.
        confirmation->setPendingAction(AppAction::stopProcess(sampleProcess(8983, name)));
        QCoreApplication::processEvents();
        writeScreenshot(confirmation->dialog(), "app-action-confirmation-long-name", appearance);
        // Withdraws the question before the palette is restored and the view goes out of scope.
        confirmation->setPendingAction(std::nullopt);
        QApplication::setPalette(saved);
    }
}
