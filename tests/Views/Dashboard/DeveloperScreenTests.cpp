#include <algorithm>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFontMetricsF>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Views/Presenters/DeveloperFixtures.h"
#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/ProcessSignals.h"
#include "Heltor/Services/Processes/PortManager.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Components/AppActionConfirmation.h"
#include "Heltor/Views/Dashboard/Developer/DeveloperSections.h"
#include "Heltor/Views/Dashboard/DeveloperScreen.h"
#include "Heltor/Views/Dashboard/MainWindowView.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Presenters/AppActions.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "ScreenTesting.h"
#include "Views/FocusWalk.h"
#include "State/HubFakes.h"
#include "support/LogCapture.h"
#include "support/MainThreadPump.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedLocale.h"
#include "support/StandInOpener.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

// A container engine made up as a shell script: it lists the fixture's containers, after a
// pause when told, and notes each call.
struct FakeEngine {
    explicit FakeEngine(double pause = 0) {
        const std::string fixtures = VEXLOR_FIXTURES "/containers";
        std::ofstream(script()) << "#!/bin/sh\n"
                                   "echo \"$1\" >> '" + calls() + "'\n"
                                   "sleep " + std::to_string(pause) + "\n"
                                   "case \"$1\" in\n"
                                   "ps) cat '" + fixtures + "/ps.txt' ;;\n"
                                   "stats) cat '" + fixtures + "/stats.txt' ;;\n"
                                   "esac\n";
        ::chmod(script().c_str(), 0755);
    }
    std::string script() const { return dir.path().toStdString() + "/docker"; }
    std::string calls() const { return dir.path().toStdString() + "/calls"; }
    int listings() const {
        std::ifstream in(calls());
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line == "ps" ? 1 : 0;
        return n;
    }
    std::shared_ptr<ContainerMonitor> monitor() const {
        ContainerMonitor::Environment env;
        env.executableCandidates = {{"Docker", script()}};
        env.home = [] { return kDevHome; };
        return std::make_shared<ContainerMonitor>(env);
    }
    QTemporaryDir dir;
};

// The URLs the port manager was asked to open.
struct OpenedURLs {
    std::mutex lock;
    std::vector<std::string> urls;
    void add(const std::string& url) {
        std::lock_guard guard(lock);
        urls.push_back(url);
    }
    std::vector<std::string> get() {
        std::lock_guard guard(lock);
        return urls;
    }
};

struct DeveloperRig {
    explicit DeveloperRig(bool withFixtures = true, double enginePause = 0) : engine(enginePause) {
        if (withFixtures) {
            hub::FullSnapshot snapshot;
            snapshot.projects = fixture.projects;
            snapshot.codingAgentSessions = fixture.agents;
            hub.processes->setSnapshot(snapshot);
            hub.ports->setPorts(fixture.ports);
        }
        hub.clock->setNow(kDevNow);
        state = std::make_unique<AppState>(hub.services());
        PortManager::Environment portEnv;
        portEnv.openURL = [this](const std::string& url, PortManager::URLOpened) { opened.add(url); };
        // A stop confirmed here never reaches a process of this machine that took a fixture's pid.
        portEnv.sendSignal = [](const PidFD&, int) { return ESRCH; };
        ports = std::make_shared<PortManager>(portEnv);
        services = std::make_unique<ScreenServices>(ScreenServices::Parts{.containers = engine.monitor(), .ports = ports});
        // The first scan, the port scan it sets off and their results, all in before the screen
        // is made: counts taken later see nothing left over from here.
        state->refreshProcesses();
        settle(*state);
        EXPECT_EQ(hub.processes->count(), 1u);
    }
    ~DeveloperRig() {
        screen.reset();
        state.reset();
    }

    DeveloperScreen& make() {
        DeveloperEnvironment env;
        env.clock = hub.clock;
        env.home = [] { return kDevHome; };
        env.reveal = [this](const std::string& folder) { revealed.push_back(folder); };
        screen = std::make_unique<DeveloperScreen>(ScreenContext{*state, *services}, env);
        // The screen asks for a fresh port list as it opens. The first process scan's own port scan may
        // still be queued before it on the hub's port worker, so wait for the screen's forced one too:
        // counts taken after this see no scan left over from opening.
        EXPECT_TRUE(pumpMainThreadUntil([&] {
            const auto forced = hub.ports->scans();
            return state->processes().lastPortScanAt().has_value() &&
                   std::find(forced.begin(), forced.end(), true) != forced.end();
        }));
        return *screen;
    }
    template <class Section>
    Section* section() const {
        return screen->findChild<Section*>();
    }
    void choose(DeveloperSection section) { state->selection().setDeveloperSection(section); }

    DeveloperFixture fixture;
    HubFixture hub;
    FakeEngine engine;
    OpenedURLs opened;
    std::vector<std::string> revealed;
    std::unique_ptr<AppState> state;
    std::shared_ptr<PortManager> ports;
    std::unique_ptr<ScreenServices> services;
    std::unique_ptr<DeveloperScreen> screen;
};

// The visible rows of a list, with their buttons' names.
struct ShownRow {
    QString name;
    QStringList buttons;
    QAccessibleInterface* iface;
};
std::vector<ShownRow> shownRows(QWidget* list) {
    std::vector<ShownRow> rows;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (child->state().invisible) continue;
        if (child->role() != QAccessible::ListItem && child->role() != QAccessible::Button) continue;
        ShownRow row{child->text(QAccessible::Name), {}, child};
        std::vector<AccessibleNode> below;
        for (int j = 0; j < child->childCount(); ++j) collectAccessible(child->child(j), below);
        for (const AccessibleNode& n : below) {
            if (n.role == QAccessible::Button && !n.iface->state().invisible) row.buttons << n.name;
        }
        rows.push_back(row);
    }
    return rows;
}

// The visible button of this name inside the row whose name starts with `row`.
QPushButton* buttonInRow(QWidget* list, const QString& row, const QString& button) {
    for (QWidget* w : list->findChildren<QWidget*>()) {
        if (!w->accessibleName().startsWith(row) || !w->isVisibleTo(list)) continue;
        for (QPushButton* b : w->findChildren<QPushButton*>()) {
            if (b->accessibleName() == button && b->isVisibleTo(w)) return b;
        }
    }
    return nullptr;
}

class DeveloperScreenTest : public ::testing::Test {
private:
    ScopedLocale locale_;
    ScopedTimeZone utc_{"UTC"};
};

}  // namespace

TEST_F(DeveloperScreenTest, TheSectionPickerIsATabListLinkedToTheHub) {
    DeveloperRig rig;
    DeveloperScreen& screen = rig.make();
    screen.resize(1100, 760);
    screen.show();

    const auto tree = accessibleTree(&screen);
    const AccessibleNode* picker = findAccessible(tree, QAccessible::PageTabList, "Section");
    ASSERT_NE(picker, nullptr);
    QStringList tabs;
    for (const AccessibleNode& n : descendants(*picker)) {
        if (n.role == QAccessible::PageTab) tabs << (n.iface->state().selected ? u'*' + n.name : n.name);
    }
    EXPECT_EQ(tabs, (QStringList{"*Projects", "Servers & Ports", "Agents", "Containers"}));

    // A screen reader presses a tab: the hub's section follows, and the content with it.
    QAccessibleInterface* agents = nullptr;
    for (const AccessibleNode& n : descendants(*picker)) {
        if (n.name == "Agents") agents = n.iface;
    }
    ASSERT_NE(agents, nullptr);
    agents->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(rig.state->selection().developerSection(), DeveloperSection::agents);
    EXPECT_TRUE(rig.section<developer::AgentsSection>()->isVisible());

    // A change made elsewhere moves the picker.
    rig.choose(DeveloperSection::ports);
    EXPECT_EQ(screen.sectionPicker()->currentIndex(), 1);
    EXPECT_TRUE(rig.section<developer::PortsSection>()->isVisible());
}

TEST_F(DeveloperScreenTest, TilesAndTheLastPortScan) {
    DeveloperRig rig;
    DeveloperScreen& screen = rig.make();
    EXPECT_EQ(screen.tile(0)->accessibleLabel().toStdString().substr(0, 20), "Projects Running, 2,");
    EXPECT_TRUE(screen.tile(3)->accessibleLabel().startsWith("Dev Servers, 3, 6 TCP listeners across all apps"))
        << screen.tile(3)->accessibleLabel().toStdString();
    EXPECT_EQ(screen.portsChecked()->text(), "Ports checked just now");

    DeveloperRig empty(false);
    DeveloperScreen& none = empty.make();
    EXPECT_TRUE(none.tile(0)->accessibleLabel().startsWith("Projects Running, 0, no runtime working in a project folder"));
}

TEST_F(DeveloperScreenTest, ProjectsListAndTheChosenProjectsDetail) {
    DeveloperRig rig;
    DeveloperScreen& screen = rig.make();
    screen.resize(1100, 760);
    screen.show();
    auto* projects = rig.section<developer::ProjectsSection>();

    auto rows = shownRows(projects->list());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "\u2068shop-web\u2069, \u2068~/src/shop-web\u2069, Node.js, 2 processes, 406 MB memory");
    EXPECT_EQ(rows[0].iface->role(), QAccessible::Button);
    EXPECT_EQ(rows[0].iface->text(QAccessible::Description), "Selects this project and shows its processes and servers.");
    EXPECT_TRUE(rows[0].iface->state().selected);
    EXPECT_TRUE(projects->detailPanel()->isVisible());

    // The detail's servers and processes are named rows with named buttons.
    const auto tree = accessibleTree(projects->detailPanel());
    const AccessibleNode* servers = findAccessible(tree, QAccessible::List, "Servers");
    ASSERT_NE(servers, nullptr);
    QStringList serverRows;
    for (const AccessibleNode& n : descendants(*servers)) {
        if (n.role == QAccessible::ListItem && !n.iface->state().invisible) serverRows << n.name;
    }
    EXPECT_EQ(serverRows.size(), 3);
    EXPECT_EQ(serverRows[0], ":3000, \u2068node\u2069 \u00B7 PID 4121, 127.0.0.1 \u00B7 310 MB \u00B7 up 2h 5m");
    const AccessibleNode* processes = findAccessible(tree, QAccessible::List, "Processes");
    ASSERT_NE(processes, nullptr);
    // Each "Stop…" is read with the process it stops.
    QStringList stops;
    for (const AccessibleNode& n : descendants(*processes)) {
        if (n.role == QAccessible::Button && !n.iface->state().invisible) stops << n.name;
    }
    ASSERT_FALSE(stops.isEmpty());
    for (const QString& stop : stops) {
        EXPECT_TRUE(stop.startsWith(QStringLiteral("Stop \u2068")) && stop.contains(QStringLiteral("\u2069 (PID ")) &&
                    stop.endsWith(QStringLiteral(")\u2026")))
            << stop.toStdString();
    }

    // "Show in Files" shows the project's folder.
    QPushButton* reveal = nullptr;
    for (QPushButton* b : projects->detailPanel()->findChildren<QPushButton*>()) {
        if (b->accessibleName() == "Show in Files") reveal = b;
    }
    ASSERT_NE(reveal, nullptr);
    reveal->click();
    EXPECT_EQ(rig.revealed, std::vector<std::string>{kDevHome + "/src/shop-web"});

    // Choosing the second project; then it ends: no detail, no row chosen, until another is.
    rows[1].iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(screen.chosenProjectID(), rig.fixture.projects[1].id);
    EXPECT_TRUE(shownRows(projects->list())[1].iface->state().selected);
    hub::FullSnapshot without;
    without.projects = {rig.fixture.projects[0]};
    rig.hub.processes->setSnapshot(without);
    rig.state->refreshProcesses();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.state->processes().devProjects().size() == 1; }));
    EXPECT_FALSE(projects->detailPanel()->isVisible());
    rows = shownRows(projects->list());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].iface->state().selected);
}

// Rows are kept and refilled, each with its port: a scan that moves a row moves it with its port,
// and its buttons act on that port.
TEST_F(DeveloperScreenTest, RowsAreRefilledInPlaceAndKeptWithTheirPorts) {
    DeveloperRig rig;
    DeveloperScreen& screen = rig.make();
    screen.resize(1100, 760);
    screen.show();
    rig.choose(DeveloperSection::ports);
    auto* ports = rig.section<developer::PortsSection>();
    const QList<QWidget*> before = ports->list()->findChildren<QWidget*>();

    // A scan with one listener fewer and another changed.
    auto next = rig.fixture.ports;
    next.pop_back();
    next[0].command = "vite";
    rig.hub.ports->setPorts(next);
    rig.state->refreshPortsNow();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.state->processes().listeningPorts().size() == next.size(); }));
    EXPECT_EQ(ports->list()->findChildren<QWidget*>(), before) << "no widget made or deleted";
    EXPECT_EQ(shownRows(ports->list()).size(), next.size());
    EXPECT_TRUE(shownRows(ports->list())[0].name.contains("vite"));

    // The first listener gone: every row moves up one place.
    next.erase(next.begin());
    rig.hub.ports->setPorts(next);
    rig.state->refreshPortsNow();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.state->processes().listeningPorts().size() == next.size(); }));
    QPushButton* open = buttonInRow(ports->list(), "Port 8000", "Open http://localhost:8000");
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(rig.opened.get(), std::vector<std::string>{"http://localhost:8000"});
}

TEST_F(DeveloperScreenTest, OpenAndStopAreOfferedAsThePortAllows) {
    DeveloperRig rig;
    DeveloperScreen& screen = rig.make();
    screen.resize(1100, 760);
    screen.show();
    rig.choose(DeveloperSection::ports);
    auto* ports = rig.section<developer::PortsSection>();

    const auto rows = shownRows(ports->list());
    ASSERT_EQ(rows.size(), rig.fixture.ports.size());
    // Each button says what it acts on: the address it opens, the server it stops.
    const QString stop = QStringLiteral("Stop the server on port 631\u2026");
    EXPECT_EQ(rows[0].buttons, (QStringList{"Open http://localhost:3000", "Stop the server on port 3000\u2026"}));
    EXPECT_EQ(rows[3].buttons, QStringList{}) << rows[3].name.toStdString();  // another user's, from the kernel
    EXPECT_EQ(rows[4].buttons, QStringList{stop});            // reachable, no development server
    EXPECT_EQ(rows[5].buttons, QStringList{"Stop the server on port 9229\u2026"});  // a LAN address
    for (const ShownRow& row : rows) {
        for (QPushButton* b : ports->list()->findChildren<QPushButton*>()) {
            if (b->isVisibleTo(ports->list()) && row.buttons.contains(b->accessibleName())) {
                EXPECT_TRUE(b->text() == "Open" || b->text() == "Stop\u2026") << "the visible text stays";
            }
        }
    }

    // "Open" asks the desktop for the local address of the port, built from its number alone.
    QPushButton* open = buttonInRow(ports->list(), "Port 8000", "Open http://localhost:8000");
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(rig.opened.get(), std::vector<std::string>{"http://localhost:8000"});

    // "Stop…" asks first, with the action's own title; cancelling stops nothing.
    QPushButton* stopButton = buttonInRow(ports->list(), "Port 631", stop);
    ASSERT_NE(stopButton, nullptr);
    stopButton->click();
    AppActionConfirmation* confirmation = AppActionConfirmation::of(&screen, AppActions(*rig.services));
    ASSERT_NE(confirmation->dialog(), nullptr);
    EXPECT_EQ(confirmation->dialog()->text(), "Stop the server on port 631?");
    ASSERT_TRUE(confirmation->pendingAction().has_value());
    buttonWithRole(confirmation->dialog(), QMessageBox::RejectRole)->click();
    EXPECT_FALSE(confirmation->pendingAction().has_value());
    EXPECT_EQ(confirmation->resultAlert(), nullptr);
}

// "Open" where no browser opens the address says so where the user is, naming the address, and
// logs why: with no opener at all (no xdg-open, and Qt finds none of the desktop's) and with an
// xdg-open that finds no application (it exits 3). The open is waited for: started on its own,
// xdg-open would always seem to succeed.
TEST_F(DeveloperScreenTest, OpenWithoutABrowserSaysSoNamingTheAddress) {
    for (const std::optional<int> opener : {std::optional<int>{}, std::optional<int>{3}}) {
        SCOPED_TRACE(opener ? "xdg-open exits 3" : "no opener");
        const StandInOpener standIn(opener);
        LogCapture log(LogCapture::QtMessages::captured);
        DeveloperRig rig;
        // The application's own opener, in place of the rig's recorder.
        installBrowserOpener(*rig.ports);
        DeveloperScreen& screen = rig.make();
        screen.resize(1100, 760);
        ASSERT_TRUE(activate(screen));
        rig.choose(DeveloperSection::ports);
        QPushButton* open = buttonInRow(rig.section<developer::PortsSection>()->list(), "Port 8000",
                                        "Open http://localhost:8000");
        ASSERT_NE(open, nullptr);
        open->setFocus(Qt::TabFocusReason);
        ScreenReaderListening reader;
        pressKey(screen, Qt::Key_Space);
        const QString words = QStringLiteral("Could not open http://localhost:8000: no web browser was found.");
        ASSERT_TRUE(pumpMainThreadUntil([&] { return !reader.spoken().empty(); }, 10s));
        EXPECT_EQ(resultHeardWrongly(reader.spoken(), words), "");
        EXPECT_EQ(QApplication::focusWidget(), open) << "the focus stays where it was";
        if (opener) {
            EXPECT_EQ(standIn.asked(), "http://localhost:8000");
        }
        EXPECT_EQ(log.errors("app").size(), 1u) << ::testing::PrintToString(log.errors("app"));
    }
}

// Each row of Servers & Ports is a Tab stop of its own, before its buttons, read with its facts
// (port, address, process, PID, project, user): a row without buttons is reached too. A screen
// reader hears the row by them as the keyboard comes to it, and each button by what it acts on.
TEST_F(DeveloperScreenTest, EachServerRowIsAStopReadWithItsFactsAndItsButtonsNameIt) {
    DeveloperRig rig;
    DeveloperScreen& screen = rig.make();
    screen.setPalette(Theme::palette(Appearance::light));
    screen.resize(1120, 760);
    screen.show();
    rig.choose(DeveloperSection::ports);
    ASSERT_TRUE(drainMainThread());
    auto* ports = rig.section<developer::PortsSection>();
    QStringList heard;
    EXPECT_TRUE(tabFollowsDrawnOrder(screen, [&](QWidget* w) {
        if (ports->list()->isAncestorOf(w)) heard << w->accessibleName();
    }));
    const auto rows = portRows(rig.fixture.ports);
    QStringList expected;
    for (const PortRowView& row : rows) {
        expected << row.accessibleLabel;
        if (row.canOpen) expected << row.openName;
        if (row.canStop) expected << QStringLiteral("Stop the server on port %1\u2026").arg(row.port);
    }
    EXPECT_EQ(heard.join(u'|').toStdString(), expected.join(u'|').toStdString());
    EXPECT_TRUE(heard.contains(QStringLiteral("Port 22, all interfaces, uid ") + QString::number(otherUID())))
        << "the row without buttons";
    EXPECT_TRUE(heard.contains(QStringLiteral("Port 8000, all interfaces, \u2068python3\u2069, dev, PID 5230, "
                                              "\u2068report-builder\u2069, \u2068ada\u2069")));
}

// "Stop the server on port 631…", Stop, the result: the port leaves with the next scan while the
// result is up. The keyboard goes to the row that took the stopped one's place, said with its
// facts as the window comes back, never to that row's own "Stop…" (one more Return would ask to
// stop a server the user never chose). The last row gone, the keyboard is on the list's place,
// which says the list is empty and why.
TEST_F(DeveloperScreenTest, AfterAStopTheKeyboardIsOnTheRowThatTookItsPlace) {
    // Listening from the start, as a screen reader running before the screen is made.
    ScreenReaderListening reader;
    DeveloperRig rig;
    DeveloperScreen& screen = rig.make();
    screen.resize(1120, 760);
    rig.choose(DeveloperSection::ports);
    ASSERT_TRUE(activate(screen));
    auto* ports = rig.section<developer::PortsSection>();
    const auto scanPorts = [&](std::vector<ListeningPortInfo> next) {
        const std::size_t count = next.size();
        rig.hub.ports->setPorts(std::move(next));
        rig.state->refreshPortsNow();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.state->processes().listeningPorts().size() == count; }));
        QApplication::processEvents();
    };
    QPushButton* stop = buttonInRow(ports->list(), "Port 631", QStringLiteral("Stop the server on port 631\u2026"));
    ASSERT_NE(stop, nullptr);
    stop->setFocus(Qt::TabFocusReason);
    pressKey(screen, Qt::Key_Space);
    AppActionConfirmation* confirmation = AppActionConfirmation::of(&screen, AppActions(*rig.services));
    ASSERT_NE(confirmation->dialog(), nullptr);
    buttonWithRole(confirmation->dialog(), QMessageBox::DestructiveRole)->click();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return confirmation->resultAlert() != nullptr; }));
    QMessageBox* alert = confirmation->resultAlert();
    ASSERT_TRUE(activate(*alert));
    reader.forget();

    auto next = rig.fixture.ports;
    std::erase_if(next, [](const ListeningPortInfo& p) { return p.port == 631; });
    scanPorts(next);
    EXPECT_TRUE(alert->isAncestorOf(QApplication::focusWidget())) << "the alert keeps the keyboard";
    EXPECT_TRUE(reader.focusEvents().empty()) << describe(reader.heard());
    alert->buttons().front()->click();
    QApplication::processEvents();
    QApplication::setActiveWindow(&screen);
    QApplication::processEvents();
    QWidget* now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(now->accessibleName().startsWith(QStringLiteral("Port 9229, "))) << now->accessibleName().toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(now)->role(), QAccessible::ListItem);
    EXPECT_EQ(focuswalk::focusHeardWrongly(reader.focusEvents(), now), "");
    // The list is read with the rows it shows: the stopped one's row, hidden for the next longer
    // list, is no item ("List with 2 items" was said of one row left).
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(ports->list());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->childCount(), static_cast<int>(next.size()));
    for (int i = 0; i < list->childCount(); ++i) {
        EXPECT_FALSE(list->child(i)->state().invisible) << list->child(i)->text(QAccessible::Name).toStdString();
    }

    // Every port gone: the list's place, told once.
    reader.forget();
    scanPorts({});
    now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr);
    QAccessibleInterface* place = QAccessible::queryAccessibleInterface(now);
    EXPECT_EQ(place->role(), QAccessible::List);
    EXPECT_EQ(place->text(QAccessible::Name), QStringLiteral("Servers & Ports"));
    EXPECT_TRUE(place->text(QAccessible::Description).startsWith(QStringLiteral("Nothing is listening. No process")))
        << place->text(QAccessible::Description).toStdString();
    EXPECT_EQ(focuswalk::focusHeardWrongly(reader.focusEvents(), now), "");
    EXPECT_TRUE(showsKeyboardFocus(now));
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        screen.setPalette(Theme::palette(appearance));
        QCoreApplication::processEvents();
        writeScreenshot(&screen, "developer-servers-ports-emptied-under-the-keyboard", appearance);
    }

    // Ports again: the keyboard goes on to the first row, where the note was.
    reader.forget();
    scanPorts(rig.fixture.ports);
    now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(now->accessibleName().startsWith(QStringLiteral("Port 3000, "))) << now->accessibleName().toStdString();
    EXPECT_EQ(focuswalk::focusHeardWrongly(reader.focusEvents(), now), "");
}

TEST_F(DeveloperScreenTest, AgentsAndEmptySections) {
    DeveloperRig rig;
    DeveloperScreen& screen = rig.make();
    screen.show();
    rig.choose(DeveloperSection::agents);
    const auto rows = shownRows(rig.section<developer::AgentsSection>()->list());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Claude Code, \u2068~/src/shop-web\u2069, CPU 151%, 512 MB memory, 3 processes");

    DeveloperRig empty(false);
    DeveloperScreen& none = empty.make();
    none.show();
    for (const auto& [section, title] :
         {std::pair{DeveloperSection::projects, "No projects running"},
          std::pair{DeveloperSection::ports, "Nothing is listening"},
          std::pair{DeveloperSection::agents, "No coding agent is running"}}) {
        empty.choose(section);
        bool shown = false;
        for (EmptyState* state : none.findChildren<EmptyState*>()) {
            shown |= state->isVisible() && state->titleLabel()->text() == title;
        }
        EXPECT_TRUE(shown) << title;
    }
}

TEST_F(DeveloperScreenTest, ContainersAreListedWhenShownAndOnRefresh) {
    DeveloperRig rig(true, 0.2);
    DeveloperScreen& screen = rig.make();
    screen.show();

    // Refresh with Projects shown: ports, then processes, no containers.
    const auto portScans = rig.hub.ports->count();
    const auto processScans = rig.hub.processes->count();
    screen.refreshButton()->click();
    EXPECT_TRUE(screen.isRefreshing());
    EXPECT_FALSE(screen.refreshButton()->isEnabled());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !screen.isRefreshing(); }));
    EXPECT_TRUE(screen.refreshButton()->isEnabled());
    EXPECT_EQ(rig.hub.ports->count(), portScans + 1);
    EXPECT_EQ(rig.hub.ports->scans().back(), true) << "forced";
    EXPECT_EQ(rig.hub.processes->count(), processScans + 1);
    EXPECT_EQ(rig.engine.listings(), 0);

    // Containers shown: "Checking…" until the listing is in.
    rig.choose(DeveloperSection::containers);
    auto* section = rig.section<developer::ContainersSection>();
    const auto checking = accessibleTree(section);
    EXPECT_NE(findAccessible(checking, QAccessible::ProgressBar, QStringLiteral("Checking for Docker or Podman\u2026")),
              nullptr);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return screen.containers().has_value(); }));
    EXPECT_EQ(rig.engine.listings(), 1);
    auto rows = shownRows(section->list());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "\u2068Api\u2069, ghcr.io/acme/api:latest \u00B7 Up 5 minutes, ports 127.0.0.1:3000->3000/tcp, CPU \u2014, "
                            "memory --");

    // Refresh while Containers is shown lists them again before the button comes back.
    screen.refresh();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !screen.isRefreshing(); }));
    EXPECT_EQ(rig.engine.listings(), 2);

    // Leaving and coming back keeps the last listing while a new one runs.
    rig.choose(DeveloperSection::agents);
    rig.choose(DeveloperSection::containers);
    EXPECT_EQ(shownRows(section->list()).size(), 4u);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.engine.listings() == 3; }));
}

TEST_F(DeveloperScreenTest, LateResultsFindNoScreen) {
    DeveloperRig rig(true, 0.3);
    rig.state->selection().setDeveloperSection(DeveloperSection::containers);
    rig.make();
    rig.screen->refresh();
    QPointer<DeveloperScreen> gone(rig.screen.get());
    const std::uint64_t dropped = Background::droppedDeliveries();
    rig.screen.reset();
    EXPECT_TRUE(gone.isNull());
    // The hub's scans still finish; the refresh's end and the listing (the engine pauses) come
    // back to nobody: both are dropped, not delivered.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return Background::droppedDeliveries() == dropped + 2; }));
    EXPECT_EQ(rig.engine.listings(), 1);
    EXPECT_GE(rig.hub.processes->count(), 2u);
    settle(*rig.state);
    EXPECT_EQ(Background::droppedDeliveries(), dropped + 2);
}

// Tab walks each section as drawn: the picker, the tiles, then the section's lists with each
// row's buttons after the row. In a window too short for them, a list with no control in its rows
// is a stop of its own, named and ringed, so the keyboard scrolls it.
TEST_F(DeveloperScreenTest, TabWalksEverySectionInDrawnOrder) {
    DeveloperRig rig;
    DeveloperScreen& screen = rig.make();
    screen.setPalette(Theme::palette(Appearance::light));
    screen.show();
    for (const int height : {720, 380}) {
        screen.resize(1120, height);
        for (const DeveloperSection section : DeveloperSection::allCases()) {
            rig.choose(section);
            if (section == DeveloperSection::containers) {
                ASSERT_TRUE(pumpMainThreadUntil([&] { return screen.containers().has_value(); }));
            }
            ASSERT_TRUE(drainMainThread());
            SCOPED_TRACE(std::string(section.rawValue()) + " at " + std::to_string(height));
            QStringList lists;
            EXPECT_TRUE(tabFollowsDrawnOrder(screen, [&lists](QWidget* w) {
                if (qobject_cast<QScrollArea*>(w)) lists << w->accessibleName();
            }));
            const bool scrollsAlone = height < 720 && section == DeveloperSection::containers;
            EXPECT_EQ(lists, scrollsAlone ? QStringList{QStringLiteral("Containers")} : QStringList{});
        }
    }
}

TEST_F(DeveloperScreenTest, TheDeveloperTabShowsThisScreen) {
    DeveloperRig rig;
    std::unique_ptr<QWidget> screen(makeScreen(HeltorTab::developer, {*rig.state, *rig.services}));
    EXPECT_NE(qobject_cast<DeveloperScreen*>(screen.get()), nullptr);
}

TEST_F(DeveloperScreenTest, WritesScreenshots) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (const bool withFixtures : {true, false}) {
            DeveloperRig rig(withFixtures);
            if (!withFixtures) {
                // No engine at all.
                ContainerMonitor::Environment env;
                env.executableCandidates = {};
                rig.services = std::make_unique<ScreenServices>(
                    ScreenServices::Parts{.containers = std::make_shared<ContainerMonitor>(env), .ports = rig.ports});
            }
            DeveloperScreen& screen = rig.make();
            screen.setPalette(Theme::palette(appearance));
            screen.resize(1120, 720);
            screen.show();
            const std::string suffix = withFixtures ? "" : "-empty";
            for (const DeveloperSection section : DeveloperSection::allCases()) {
                rig.choose(section);
                if (section == DeveloperSection::containers) {
                    ASSERT_TRUE(pumpMainThreadUntil([&] { return screen.containers().has_value(); }));
                }
                QCoreApplication::processEvents();
                const std::string name = "developer-" + QString::fromUtf8(section.rawValue().data())
                                                            .toLower()
                                                            .replace(QStringLiteral(" & "), QStringLiteral("-"))
                                                            .toStdString();
                writeScreenshot(&screen, name + suffix, appearance);
            }
            rig.choose(DeveloperSection::projects);
        }
    }
}

// Both screens inside the main window at its least size: the control rows fit.
TEST_F(DeveloperScreenTest, WritesScreenshotsInTheSmallestWindow) {
    DeveloperRig rig;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        MainWindowView window({*rig.state, *rig.services});
        window.setPalette(Theme::palette(appearance));
        window.resize(940, 640);
        window.show();
        for (const HeltorTab tab : {HeltorTab::developer, HeltorTab::history}) {
            window.select(tab);
            // The screen's fresh port list comes in first.
            settle(*rig.state);
            QCoreApplication::processEvents();
            writeScreenshot(&window, "main-window-940-" + std::string(tab == HeltorTab::history ? "history" : "developer"),
                            appearance);
        }
    }
}

// The list keeps its place at the leading edge when the chosen project ends and its detail
// goes, left to right and right to left.
TEST_F(DeveloperScreenTest, TheProjectListStaysAtTheLeadingEdgeWhenTheDetailHides) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            DeveloperRig rig;
            DeveloperScreen& screen = rig.make();
            screen.setLayoutDirection(direction);
            screen.setPalette(Theme::palette(appearance));
            screen.resize(1100, 600);
            screen.show();
            auto* projects = rig.section<developer::ProjectsSection>();
            shownRows(projects->list())[1].iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            hub::FullSnapshot without;
            without.projects = {rig.fixture.projects[0]};
            rig.hub.processes->setSnapshot(without);
            rig.state->refreshProcesses();
            ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.state->processes().devProjects().size() == 1; }));
            QCoreApplication::processEvents();
            ASSERT_FALSE(projects->detailPanel()->isVisible());

            const QRect list(projects->list()->mapTo(projects, QPoint(0, 0)), projects->list()->size());
            if (direction == Qt::LeftToRight) {
                EXPECT_LT(list.left(), 20);
            } else {
                EXPECT_GT(list.right(), projects->width() - 20);
            }
            writeScreenshot(&screen, direction == Qt::LeftToRight ? "developer-projects-ended"
                                                                  : "developer-projects-ended-rtl",
                            appearance);
        }
    }
}

// The engine's usual memory text shows whole beside a long right-to-left name, in either
// direction.
TEST_F(DeveloperScreenTest, TheContainersMemoryColumnFitsTheEnginesUsualText) {
    ContainersView view;
    view.content = ContainersView::Content::list;
    view.header = QStringLiteral("Docker \u00B7 read only");
    const QString usual = QStringLiteral("1023.9MiB / 15.62GiB");
    for (const QString& memory : {QStringLiteral("238.4MiB / 7.451GiB"), usual}) {
        ContainerRowView row;
        row.name = QStringLiteral("\u05E9\u05E8\u05EA-\u05E0\u05EA\u05D5\u05E0\u05D9\u05DD-") + memory.left(3);
        row.subtitle = QStringLiteral("postgres:16 \u00B7 Up 2 hours");
        row.running = true;
        row.ports = QStringLiteral("127.0.0.1:5432->5432/tcp");
        row.cpu = QStringLiteral("12.5%");
        row.memory = memory;
        row.accessibleLabel = row.name;
        view.rows.push_back(row);
    }
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            developer::ContainersSection section;
            section.setLayoutDirection(direction);
            section.setPalette(Theme::palette(appearance));
            section.resize(860, 260);
            section.apply(view);
            section.show();
            QCoreApplication::processEvents();
            int checked = 0;
            for (const TextLabel* label : section.findChildren<TextLabel*>()) {
                if (!label->text().contains(QStringLiteral("MiB / "))) continue;
                ++checked;
                EXPECT_GE(label->width(), QFontMetricsF(label->font()).horizontalAdvance(label->text()))
                    << label->text().toStdString();
                // Nothing of it lies outside what the section shows.
                EXPECT_EQ(label->visibleRegion(), QRegion(label->rect())) << label->text().toStdString();
            }
            EXPECT_EQ(checked, 2);
            writeScreenshot(&section, direction == Qt::LeftToRight ? "developer-containers-long-memory"
                                                                   : "developer-containers-long-memory-rtl",
                            appearance);
        }
    }
}
