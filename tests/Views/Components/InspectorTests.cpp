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
#include "support/KeyPresses.h"
#include "support/LogCapture.h"
#include "support/AccessibleTree.h"
#include "Views/Screenshots.h"
#include "support/MainThreadPump.h"
#include "support/VisualOrder.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

constexpr double kNow = 1'700'000'000;
const uint32_t kMe = static_cast<uint32_t>(::getuid());
// Someone else: root, or nobody when the tests run as root.
const uint32_t kOther = kMe == 0 ? 65534 : 0;

ProcessUsageItem sampleProcess(int32_t pid, std::string name, double cpu = 1, uint64_t memory = 1 << 20, uint32_t uid = kMe) {
    ProcessUsageItem p;
    p.id = pid;
    p.name = std::move(name);
    p.cpuPercent = cpu;
    p.memoryBytes = memory;
    p.uid = uid;
    p.ppid = 1;
    p.startTicks = 7;
    return p;
}

AppGroup group(std::string id, std::string name, AppGroupKind kind = AppGroupKind::app, int processes = 1) {
    AppGroup g;
    g.id = std::move(id);
    g.name = std::move(name);
    g.kind = kind;
    for (int i = 0; i < processes; ++i) g.processes.push_back(sampleProcess(5000 + i, "worker", 100.0 - i));
    g.processCount = processes;
    return g;
}

InspectorInputs inputs(std::optional<AppGroup> g) {
    InspectorInputs in;
    in.appID = g ? g->id : "gone";
    in.group = std::move(g);
    in.memoryTotal = 16ull << 30;
    in.totalCores = 10;
    in.now = Date::fromUnix(kNow);
    in.loginName = "alice";
    return in;
}

std::vector<AppTrendSample> samples(std::initializer_list<std::pair<double, uint64_t>> atAndMemory, double cpu = 10) {
    std::vector<AppTrendSample> out;
    for (const auto& [at, memory] : atAndMemory) out.push_back({Date::fromUnix(kNow + at), cpu, memory});
    return out;
}

struct Hub {
    Hub() { f.clock->setNow(Date::fromUnix(kNow)); }
    void scan(std::vector<AppGroup> groups) {
        hub::FullSnapshot s;
        s.timestamp = f.clock->now();
        s.appGroups = std::move(groups);
        s.totalProcessCount = 10;
        f.processes->setSnapshot(std::move(s));
        bool done = false;
        state.refreshProcesses([&] { done = true; });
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
    explicit HostedScreen(Hub& hub) : content(new QWidget), host(hub.context, content) {
        host.resize(1000, 700);
    }
    QWidget* content;
    InspectorHost host;
};

void collect(QAccessibleInterface* node, std::vector<QAccessibleInterface*>& out) {
    if (!node) return;
    out.push_back(node);
    for (int i = 0; i < node->childCount(); ++i) collect(node->child(i), out);
}

QAccessibleInterface* named(QWidget& root, const QString& name) {
    std::vector<QAccessibleInterface*> nodes;
    collect(QAccessible::queryAccessibleInterface(&root), nodes);
    for (auto* n : nodes) {
        if (n->text(QAccessible::Name) == name) return n;
    }
    return nullptr;
}

}  // namespace

// ---- What the panel says -----------------------------------------------------------------------

TEST(AppInspectorContent, TheHeaderNamesTheAppByItsKindAndAfterItHasGone) {
    AppGroup withBundle = group("org.gnome.Maps", "Maps");
    withBundle.bundleId = "org.gnome.Maps";
    struct Case {
        std::optional<AppGroup> group;
        std::optional<std::string> lastKnown;
        QString title, subtitle, goneTitle;
    };
    const std::vector<Case> cases = {
        {withBundle, std::nullopt, "Maps", "org.gnome.Maps", "This app is no longer running"},
        {group("maps", "Maps"), std::nullopt, "Maps", "App", "This app is no longer running"},
        {group("macOS", "System", AppGroupKind::system), std::nullopt, "System", "System processes Vexlor can read", ""},
        {group("process:make", "make", AppGroupKind::process), std::nullopt, "make", "Process without an owning app", ""},
        {std::nullopt, "Maps", "Maps", "Not running", "Maps is no longer running"},
        {std::nullopt, std::nullopt, "App", "Not running", "This app is no longer running"},
    };
    for (const Case& c : cases) {
        InspectorInputs in = inputs(c.group);
        in.lastKnownName = c.lastKnown;
        const InspectorContent shown = presentAppInspector(in);
        EXPECT_EQ(shown.title, c.title);
        EXPECT_EQ(shown.subtitle, c.subtitle) << c.title.toStdString();
        EXPECT_EQ(shown.isRunning, c.group.has_value());
        if (!c.group) {
            EXPECT_EQ(shown.goneTitle, c.goneTitle);
            EXPECT_EQ(shown.goneMessage, QStringLiteral("It exited after it was selected. Its last readings stay in "
                                                        "History for the minutes it was recorded."));
        }
    }
}

TEST(AppInspectorContent, FiguresAreCutNotRoundedAndAbsentOnesReadADash) {
    AppGroup g = group("a", "A");
    g.cpuPercent = 153.4;
    g.memoryBytes = static_cast<uint64_t>(0.099 * (16ull << 30));
    g.readBytesPerSec = 1500;
    g.writeBytesPerSec = 500;
    InspectorContent c = presentAppInspector(inputs(g));
    EXPECT_EQ(c.cpu.value, QStringLiteral("153"));
    EXPECT_EQ(c.cpu.unit, QStringLiteral("%"));
    EXPECT_EQ(c.cpu.caption, QStringLiteral("1.5 of 10 cores"));
    EXPECT_DOUBLE_EQ(c.cpu.meter.value_or(-1), 0.1534);
    EXPECT_TRUE(c.memory.caption.startsWith(QStringLiteral("9% of 16 GB"))) << c.memory.caption.toStdString();
    EXPECT_EQ(c.minis[0].value, QStringLiteral("—")) << "no energy figure";
    EXPECT_EQ(c.minis[1].value, QStringLiteral("—")) << "no GPU figure";
    EXPECT_EQ(c.minis[2].value, QStringLiteral("2.0 kB/s"));
    EXPECT_EQ(c.minis[3].value, QStringLiteral("—")) << "traffic not measured";

    // A download without an upload shows the download alone; measured figures show.
    g.networkDownloadBytesPerSec = 2'000'000;
    g.powerMilliwatts = 1500;
    g.gpuPercent = 12.5;
    c = presentAppInspector(inputs(g));
    EXPECT_EQ(c.minis[0].value, QStringLiteral("1.5 W"));
    EXPECT_EQ(c.minis[1].value, QStringLiteral("12.5%"));
    EXPECT_EQ(c.minis[3].value, QStringLiteral("2.0 MB/s"));

    // Before the first reading both totals count as one: no division by zero.
    InspectorInputs early = inputs(g);
    early.memoryTotal = 0;
    early.totalCores = 0;
    c = presentAppInspector(early);
    EXPECT_EQ(c.cpu.caption, QStringLiteral("1.5 of 1 cores"));
    EXPECT_TRUE(c.memory.meter && std::isfinite(*c.memory.meter));

    // Figures that are no finite number read "—" and fill no meter.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        g.cpuPercent = bad;
        g.gpuPercent = bad;
        g.powerMilliwatts = -bad;
        g.processes[0].cpuPercent = bad;
        g.processes[0].startTime = Date::fromReference(bad);
        InspectorInputs in = inputs(g);
        in.selectedPID = 5000;
        c = presentAppInspector(in);
        EXPECT_EQ(c.cpu.value, QStringLiteral("—"));
        EXPECT_EQ(c.cpu.unit, std::nullopt);
        EXPECT_EQ(c.cpu.meter, 0.0);
        EXPECT_EQ(c.minis[0].value, QStringLiteral("—"));
        EXPECT_EQ(c.minis[1].value, QStringLiteral("—"));
        EXPECT_EQ(c.processRows[0].cpu, QStringLiteral("—"));
        ASSERT_TRUE(c.detail);
        EXPECT_EQ(c.detail->rows[3], std::make_pair(QStringLiteral("Running for"), QStringLiteral("—")));
    }
}

TEST(AppInspectorContent, TheTrendShowsItsRangeGrowthAndHowLongItReaches) {
    InspectorInputs in = inputs(group("a", "A"));
    InspectorContent c = presentAppInspector(in);
    EXPECT_EQ(c.trendFooter, QStringLiteral("No samples yet."));
    EXPECT_TRUE(c.memoryRange.isEmpty());
    EXPECT_TRUE(c.cpuRange.isEmpty());
    EXPECT_EQ(c.memoryCeiling, 1024.0 * 1024 * 1024);
    EXPECT_FALSE(c.growth);

    const auto one = samples({{-60, 100 << 20}});
    in.trend = one;
    c = presentAppInspector(in);
    EXPECT_TRUE(c.memoryRange.isEmpty());
    EXPECT_TRUE(c.trendFooter.startsWith(QStringLiteral("Sampled every few seconds since ")));
    EXPECT_TRUE(c.trendFooter.endsWith(QStringLiteral("; kept for two hours.")));

    // Growth counts from the lowest sample of the last hour; exactly 50 MiB is not enough.
    constexpr uint64_t MiB = 1 << 20;
    const auto exactly = samples({{-600, 100 * MiB}, {-400, 120 * MiB}, {-200, 140 * MiB}, {0, 150 * MiB}});
    in.trend = exactly;
    c = presentAppInspector(in);
    EXPECT_FALSE(c.growth);
    EXPECT_EQ(c.memoryRange, QStringLiteral("Lowest 100 MB · Peak 150 MB"));
    EXPECT_EQ(c.cpuRange, QStringLiteral("Average 10.0% · Peak 10.0%"));
    const auto more = samples({{-600, 100 * MiB}, {-400, 120 * MiB}, {-200, 140 * MiB}, {0, 151 * MiB}});
    in.trend = more;
    c = presentAppInspector(in);
    ASSERT_TRUE(c.growth);
    EXPECT_TRUE(c.growth->startsWith(QStringLiteral("Up 51 MB since "))) << c.growth->toStdString();
    // Three samples in the hour, or a span under 360 s: no line.
    const auto three = samples({{-600, 100 * MiB}, {-200, 140 * MiB}, {0, 300 * MiB}});
    in.trend = three;
    EXPECT_FALSE(presentAppInspector(in).growth);
    const auto short_ = samples({{-300, 100 * MiB}, {-200, 120 * MiB}, {-100, 140 * MiB}, {0, 300 * MiB}});
    in.trend = short_;
    EXPECT_FALSE(presentAppInspector(in).growth);
}

TEST(AppInspectorContent, ProcessesListFortyAndTheCardFollowsItsProcess) {
    for (const auto& [count, heading, more] : std::vector<std::tuple<int, QString, std::optional<QString>>>{
             {1, "1 Process", std::nullopt},
             {2, "2 Processes", std::nullopt},
             {40, "40 Processes", std::nullopt},
             {45, "45 Processes", QStringLiteral("and 5 more, shown in the table")},
         }) {
        const InspectorContent c = presentAppInspector(inputs(group("a", "A", AppGroupKind::app, count)));
        EXPECT_EQ(c.processHeading, heading);
        EXPECT_EQ(c.processRows.size(), static_cast<size_t>(std::min(count, 40)));
        EXPECT_EQ(c.moreProcesses, more);
    }
    AppGroup g = group("a", "A", AppGroupKind::app, 45);
    g.processes[44] = sampleProcess(9044, "root helper", 0, 4096, kOther);
    g.processes[44].architecture = ProcessArchitecture::x86_64;
    g.processes[0].path = "/usr/lib/a/a";
    g.processes[0].nativeExecutable = true;  // its executable read as built for this processor
    g.processes[0].startTime = Date::fromUnix(kNow - 3725);
    InspectorInputs in = inputs(g);
    in.selectedPID = 9044;  // below the rows shown: the card still follows it
    InspectorContent c = presentAppInspector(in);
    ASSERT_TRUE(c.detail);
    EXPECT_EQ(c.detail->name, QStringLiteral("root helper"));
    EXPECT_EQ(c.detail->rows[2], std::make_pair(QStringLiteral("User"), QStringLiteral("uid %1").arg(kOther)));
    EXPECT_EQ(c.detail->rows[3], std::make_pair(QStringLiteral("Running for"), QStringLiteral("—")));
    EXPECT_EQ(c.detail->rows[4].second, QStringLiteral("x86_64 (emulated)"));
    EXPECT_FALSE(c.detail->path);
    EXPECT_FALSE(c.detail->offersStop) << "another user's process";
    in.selectedPID = 5000;
    c = presentAppInspector(in);
    ASSERT_TRUE(c.detail);
    EXPECT_TRUE(c.processRows[0].selected);
    EXPECT_EQ(c.processRows[0].accessibleName, QStringLiteral("\u2068worker\u2069, process ID 5000, CPU 100%, memory 1 MB"));
    EXPECT_EQ(c.detail->rows[2].second, QStringLiteral("alice"));
    EXPECT_EQ(c.detail->rows[3].second, QStringLiteral("1h 2m"));
    EXPECT_EQ(c.detail->path, QStringLiteral("/usr/lib/a/a"));
    EXPECT_EQ(c.detail->rows[4].second, QStringLiteral("Native"));
    EXPECT_TRUE(c.detail->offersStop);
    in.selectedPID = 1;  // gone from the group: no card
    EXPECT_FALSE(presentAppInspector(in).detail);
}

TEST(AppInspectorContent, ActionsFollowTheKindOfGroup) {
    AppGroup app = group("org.example.Notes", "AT&T <b>Notes</b>");
    app.bundlePath = "/usr/share/applications/org.example.Notes.desktop";
    app.processes[0].startTime = Date::fromUnix(kNow - 90);
    InspectorInputs in = inputs(app);
    in.canQuit = true;
    InspectorContent c = presentAppInspector(in);
    EXPECT_EQ(c.quitOffer, InspectorQuitOffer::quit);
    EXPECT_EQ(c.quitLabel, QStringLiteral("Quit \u2068AT&T <b>Notes</b>\u2069…"));
    EXPECT_EQ(c.bundlePath, QStringLiteral("/usr/share/applications/org.example.Notes.desktop"));
    EXPECT_EQ(c.runningFor, QStringLiteral("Running for 1m"));

    in.canQuit = false;  // this program's own group, or an app that no longer resolves
    c = presentAppInspector(in);
    EXPECT_EQ(c.quitOffer, InspectorQuitOffer::none);

    c = presentAppInspector(inputs(group("macOS", "System", AppGroupKind::system)));
    EXPECT_EQ(c.quitOffer, InspectorQuitOffer::systemNote);
    EXPECT_EQ(c.systemNote, QStringLiteral("System processes are shown for context. Vexlor does not offer to stop them."));
    EXPECT_FALSE(c.bundlePath);
    EXPECT_FALSE(c.runningFor) << "no start time";
    c = presentAppInspector(inputs(group("process:make", "make", AppGroupKind::process)));
    EXPECT_EQ(c.quitOffer, InspectorQuitOffer::none);
}

// ---- The host and the panel ------------------------------------------------------------------------

TEST(InspectorHost, ARowOpensThePanelOverTheTrailingEdgeAndEscapeClosesIt) {
    Hub hub;
    hub.scan({group("a", "Alpha", AppGroupKind::app, 3), group("b", "Beta")});
    HostedScreen screen(hub);
    ASSERT_TRUE(activate(screen.host));
    EXPECT_EQ(screen.host.inspector(), nullptr);

    hub.state.selection().setInspectedAppID("a");  // what a table row does
    AppInspector* panel = screen.host.inspector();
    ASSERT_NE(panel, nullptr);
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
    panel->visibleProcessRows()[0]->click();
    hub.state.selection().setInspectedAppID("b");
    EXPECT_EQ(screen.host.inspector(), panel) << "the same panel shows the other app";
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("Beta"));
    EXPECT_EQ(panel->selectedPID(), std::nullopt);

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
    panel->toggleProcess(5001);

    hub.f.clock->advance(3);
    hub.scan({});
    ASSERT_EQ(screen.host.inspector(), panel) << "nothing closes the panel by itself";
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(panel->subtitleLabel()->text(), QStringLiteral("Not running"));
    EXPECT_FALSE(panel->goneState()->isHidden());
    EXPECT_TRUE(panel->sections()->isHidden() || !panel->sections()->isVisible());
    EXPECT_EQ(panel->goneState()->titleLabel()->text(), QStringLiteral("Alpha is no longer running"));

    hub.f.clock->advance(3);
    hub.scan({group("a", "Alpha", AppGroupKind::app, 2)});
    EXPECT_EQ(panel->subtitleLabel()->text(), QStringLiteral("App"));
    EXPECT_TRUE(panel->sections()->isVisible());
    EXPECT_FALSE(panel->detailCard()->isHidden()) << "the selection followed its pid";
}

TEST(InspectorHost, WithMotionThePanelSlidesInAndOut) {
    Hub hub;
    hub.scan({group("a", "Alpha")});
    Motion::setReduced(false);
    HostedScreen screen(hub);
    screen.host.show();
    hub.state.selection().setInspectedAppID("a");
    ASSERT_NE(screen.host.inspector(), nullptr);
    EXPECT_TRUE(screen.host.isSliding());
    EXPECT_TRUE(pumpMainThreadUntil([&] { return !screen.host.isSliding(); }));
    EXPECT_EQ(screen.host.inspector()->geometry(), QRect(660, 0, 340, 700));
    QPointer<AppInspector> leaving = screen.host.inspector();
    hub.state.selection().setInspectedAppID(std::nullopt);
    EXPECT_EQ(screen.host.inspector(), nullptr);
    EXPECT_FALSE(leaving.isNull()) << "still sliding out";
    EXPECT_TRUE(pumpMainThreadUntil([&] { return leaving.isNull(); }));
    Motion::setReduced(true);
}

TEST(InspectorHost, OutsideTextIsPlainAndTheHeaderAndFiguresHaveNames) {
    Hub hub;
    AppGroup g = group("org.example.Weird", "<img src=x>name & co");
    g.cpuPercent = 42;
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
    EXPECT_EQ(panel->quitButton()->text(), QStringLiteral("Quit \u2068<img src=x>name && co\u2069…")) << "no mnemonic";

    QAccessibleInterface* title = named(screen.host, QStringLiteral("<img src=x>name & co"));
    ASSERT_NE(title, nullptr);
    EXPECT_NE(named(screen.host, QStringLiteral("Close inspector")), nullptr);
    EXPECT_NE(named(screen.host, QStringLiteral("App")), nullptr) << "the subtitle";
    QAccessibleInterface* cpu = named(screen.host, QStringLiteral("CPU, 42.0 %, 0.4 of 1 cores"));
    EXPECT_NE(cpu, nullptr);
    EXPECT_NE(named(screen.host, QStringLiteral("Energy, —")), nullptr);
    EXPECT_NE(named(screen.host, QStringLiteral("\u2068worker\u2069, process ID 5000, CPU 100%, memory 1 MB")), nullptr);
    QAccessibleInterface* quit = named(screen.host, QStringLiteral("Quit \u2068<img src=x>name & co\u2069…"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->role(), QAccessible::Button);
}

// A process named "\u202Egnp.exe" would have its row read as "exe.png, process ID ..." turned
// around: a screen reader meets the name cleaned and isolated, the figures after it in order.
TEST(InspectorHost, AProcessRowSpeaksItsNameCleanedAndIsolated) {
    Hub hub;
    AppGroup g = group("org.example.Viewer", "Viewer");
    g.processes[0].name = "\u202Egnp.exe";
    g.processes.push_back(sampleProcess(5001, "vxspin\u200F", 0.5, 108 << 10));
    g.processCount = 2;
    hub.scan({g});
    HostedScreen screen(hub);
    screen.host.show();
    hub.state.selection().setInspectedAppID("org.example.Viewer");
    ASSERT_NE(screen.host.inspector(), nullptr);

    const auto tree = applicationAccessibleTree();
    QStringList rows;
    for (const AccessibleNode& node : tree) {
        if (node.name.contains(QStringLiteral(", process ID "))) rows << node.name;
        for (const QChar c : node.name + node.value) {
            EXPECT_FALSE(c == QChar(0x202E) || c == QChar(0x200F)) << node.path.toStdString();
        }
    }
    EXPECT_EQ(rows, (QStringList{QStringLiteral("\u2068\uFFFDgnp.exe\u2069, process ID 5000, CPU 100%, memory 1 MB"),
                                 QStringLiteral("\u2068vxspin\uFFFD\u2069, process ID 5001, CPU 0.5%, memory 108 KB")}));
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
    EXPECT_EQ(AppActionConfirmation::of(&view, AppActions(hub.services)), confirmation) << "one per view";

    confirmation->setPendingAction(AppAction::quit(g));
    QMessageBox* dialog = confirmation->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->text(), QStringLiteral("Quit \u2068AT&T Notes\u2069?"));
    EXPECT_EQ(dialog->informativeText(),
              QStringLiteral("The app is asked to quit (SIGTERM). It may not ask to save changes."));
    auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("ConfirmButton"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("Quit"));
    EXPECT_EQ(dialog->buttonRole(confirm), QMessageBox::DestructiveRole);
    EXPECT_NE(named(*dialog, QStringLiteral("Quit")), nullptr);
    EXPECT_NE(named(*dialog, QStringLiteral("Cancel")), nullptr);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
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
    confirmation->dialog()->findChild<QPushButton*>(QStringLiteral("ConfirmButton"))->click();
    EXPECT_TRUE(hub.apps->signalled.empty());
    EXPECT_TRUE(hub.apps->closed.empty());
    ASSERT_NE(confirmation->resultAlert(), nullptr);
    EXPECT_EQ(confirmation->resultAlert()->windowTitle(), QStringLiteral("Result"));
    EXPECT_EQ(confirmation->result(), QStringLiteral("Notes is no longer running."));
    const auto lines = log.messages("processes");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "App action quit:org.example.Notes: Notes is no longer running."),
              lines.end());
    confirmation->resultAlert()->findChild<QPushButton*>()->click();
    EXPECT_EQ(confirmation->resultAlert(), nullptr);
    EXPECT_FALSE(confirmation->result());

    // The same app as scanned: asked to quit.
    hub.apps->add(5000, "org.example.Notes", 7);
    panel->quitButton()->click();
    confirmation->dialog()->findChild<QPushButton*>(QStringLiteral("ConfirmButton"))->click();
    EXPECT_EQ(hub.apps->signalled, (std::vector<std::pair<int32_t, int>>{{5000, SIGTERM}}));
    EXPECT_EQ(confirmation->result(), QStringLiteral("Asked Notes to quit."));
}

TEST(AppActionConfirmation, AStopOfAReusedPidIsNeverSentAndALateResultOnlyGoesToTheLog) {
    Hub hub;
    LogCapture log;
    const pid_t child = ::fork();
    if (child == 0) {
        for (;;) ::pause();
    }
    const auto ticks = readProcessInfo(SysRoot("/"), child)->startTicks;
    AppGroup g = group("process:sleeper", "sleeper", AppGroupKind::process, 0);
    ProcessUsageItem p = sampleProcess(child, "sleeper");
    p.startTicks = ticks + 1;  // the scan saw another process under this pid
    g.processes = {p};
    g.processCount = 1;
    hub.scan({g});
    {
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
    ASSERT_TRUE(pumpMainThreadUntil([&] {
        const auto lines = log.messages("processes");
        return std::find(lines.begin(), lines.end(), expected) != lines.end();
    }));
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
    AppActionConfirmation* confirmation = AppActionConfirmation::of(&view, AppActions(nullptr, std::make_shared<PortManager>()));
    for (const Case& c : cases) {
        confirmation->setPendingAction(AppAction::stopProcess(sampleProcess(8983, c.name)));
        QMessageBox* dialog = confirmation->dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->text(), c.heading);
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
    const std::string names[] = {"mds", std::string(200, 'n'), words};
    QWidget view;
    view.resize(600, 400);
    view.show();
    AppActionConfirmation* confirmation = AppActionConfirmation::of(&view, AppActions(nullptr, std::make_shared<PortManager>()));
    for (const std::string& name : names) {
        confirmation->setPendingAction(AppAction::stopProcess(sampleProcess(8983, name)));
        QMessageBox* dialog = confirmation->dialog();
        ASSERT_NE(dialog, nullptr);
        QCoreApplication::processEvents();
        auto* heading = dialog->findChild<TextLabel*>(QStringLiteral("MessageHeading"));
        ASSERT_NE(heading, nullptr) << name;
        EXPECT_TRUE(heading->isVisible());
        EXPECT_EQ(heading->text(), dialog->text());
        EXPECT_TRUE(heading->text().endsWith(QStringLiteral(" (PID 8983)?")));
        // Every line in the heading's height, the heading and the buttons inside the dialog, the
        // dialog on the screen.
        EXPECT_GE(heading->height(), heading->heightForWidth(heading->width())) << name;
        const QRect box = dialog->rect();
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
        const QPalette saved = QApplication::palette();
        QApplication::setPalette(Theme::palette(appearance));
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
        confirmation->setPendingAction(AppAction::stopProcess(sampleProcess(8983, name)));
        QCoreApplication::processEvents();
        writeScreenshot(confirmation->dialog(), "app-action-confirmation-long-name", appearance);
        confirmation->setPendingAction(std::nullopt);
        QApplication::setPalette(saved);
    }
}
