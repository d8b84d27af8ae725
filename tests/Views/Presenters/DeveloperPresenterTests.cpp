/*
 * Checks how the Developer screen turns its records into words and flags: the summary tiles,
 * project rows and details, the port table, coding agents and containers. The tests pass
 * DeveloperFixture's data, with a fixed now and home folder where these matter, to free presenter
 * functions and compare the values returned, so no process is scanned and no clock is read. Names
 * that are joined into a longer text are expected between the marks U+2068 and U+2069, which keep
 * a right-to-left name from reordering its neighbours. A name that fills a field of its own is
 * expected without them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeveloperFixtures.h"
#include "Heltor/Views/Presenters/DeveloperPresenter.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedLocale.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// Both guards are members, so they are in place before a test body starts and end after it, the
// time zone first. A test that wants another locale adds a guard of its own, which ends before
// these do.
class DeveloperPresenterTest : public ::testing::Test {
private:
    ScopedLocale locale_;
    ScopedTimeZone utc_{"UTC"};
};

}  // namespace

TEST_F(DeveloperPresenterTest, TilesSumTheProjectsAndCountTheServers) {
    const DeveloperFixture f;
    const auto tiles = developerTiles(f.projects, f.ports);
    EXPECT_EQ(tiles[0].title, "Projects Running");
    EXPECT_EQ(tiles[0].value, "2");
    EXPECT_EQ(tiles[0].caption, "\u2068shop-web\u2069, \u2068report-builder\u2069");
    // Adds up all three processes of the two projects: 310 + 96 + 42 MB. Value and unit are joined
    // so that one check covers both.
    EXPECT_EQ(tiles[1].value + u' ' + *tiles[1].unit, "448.0 MB");
    EXPECT_EQ(tiles[1].caption, "across project processes");
    // 12.5 + 1.25 + 0.4 is 14.15, shown with one decimal.
    EXPECT_EQ(tiles[2].value, "14.2%");
    EXPECT_EQ(tiles[2].caption, "of one core, summed");
    EXPECT_EQ(tiles[3].title, "Dev Servers");
    // This tile counts listeners marked as development servers, so port 3000 counts once for each
    // of its two addresses and 8000 makes three. The project rows count port 3000 once.
    EXPECT_EQ(tiles[3].value, "3");
    EXPECT_EQ(tiles[3].caption, "6 TCP listeners across all apps");

    // Nothing running; one project names itself alone; of three only the first two are named.
    const auto none = developerTiles({}, {});
    EXPECT_EQ(none[0].value, "0");
    EXPECT_EQ(none[0].caption, "no runtime working in a project folder");
    EXPECT_EQ(none[1].value + u' ' + *none[1].unit, "0 bytes");
    EXPECT_EQ(none[2].value, "0.0%");
    EXPECT_EQ(none[3].value, "0");
    EXPECT_EQ(none[3].caption, "0 TCP listeners across all apps");
    EXPECT_EQ(developerTiles(std::span(f.projects).first(1), {})[0].caption, "\u2068shop-web\u2069");
    std::vector<DevProject> three = f.projects;
    three.push_back(devProject(kDevHome + "/c", {}, {"Go"}));
    EXPECT_EQ(developerTiles(three, {})[0].caption, "\u2068shop-web\u2069, \u2068report-builder\u2069");
    // Two right-to-left names keep their order, and an override in one is replaced.
    three[0].name = "\u05D0";
    three[1].name = "rlo\u202Eb";
    EXPECT_EQ(developerTiles(three, {})[0].caption, "\u2068\u05D0\u2069, \u2068rlo\uFFFDb\u2069");
}

TEST_F(DeveloperPresenterTest, PortsCheckedOnlyAfterAScan) {
    EXPECT_FALSE(portsCheckedText(std::nullopt, kDevNow));
    // The 300 seconds are measured against the now passed in, which keeps the result independent
    // of when the test runs.
    EXPECT_EQ(portsCheckedText(kDevNow.addingSeconds(-300), kDevNow), "Ports checked 5 min ago");
}

TEST_F(DeveloperPresenterTest, ProjectRowsAndTheChoice) {
    const DeveloperFixture f;
    const auto rows = projectRows(f.projects, f.ports, std::nullopt, kDevHome);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "shop-web");
    EXPECT_EQ(rows[0].path, "~/src/shop-web");
    EXPECT_EQ(rows[0].memory, "406 MB");
    // 3000 on two addresses is one server; 9229 is the second.
    EXPECT_EQ(rows[0].details, "Node.js \u00B7 2 processes \u00B7 2 servers");
    EXPECT_EQ(rows[0].accessibleLabel, "\u2068shop-web\u2069, \u2068~/src/shop-web\u2069, Node.js, 2 processes, 406 MB memory");
    EXPECT_TRUE(rows[0].selected) << "none chosen: the first";
    EXPECT_EQ(rows[1].path, "/srv/tools/report-builder");
    EXPECT_EQ(rows[1].details, "Python \u00B7 1 process \u00B7 1 server");
    EXPECT_EQ(rows[1].accessibleLabel, "\u2068report-builder\u2069, \u2068/srv/tools/report-builder\u2069, Python, 1 process, 42 MB memory");
    // With no listeners the server part is left out altogether instead of reading "0 servers".
    EXPECT_EQ(projectRows(f.projects, {}, std::nullopt, kDevHome)[0].details, "Node.js \u00B7 2 processes");

    // The chosen project stays chosen by id whatever the order; one that ended leaves nothing chosen.
    const std::optional<std::string> second = f.projects[1].id;
    // The result points into the list that was passed in, which is why addresses are compared; it
    // must not be kept longer than that list.
    EXPECT_EQ(selectedProject(f.projects, second), &f.projects[1]);
    EXPECT_FALSE(projectRows(f.projects, f.ports, second, kDevHome)[0].selected);
    EXPECT_TRUE(projectRows(f.projects, f.ports, second, kDevHome)[1].selected);
    const std::vector<DevProject> withoutIt{f.projects[0]};
    // Only a missing choice falls back to the first project. An id that is no longer in the list
    // gives null, so the selection does not jump to another project.
    EXPECT_EQ(selectedProject(withoutIt, second), nullptr);
    EXPECT_FALSE(projectRows(withoutIt, f.ports, second, kDevHome)[0].selected);
    EXPECT_EQ(selectedProject({}, std::nullopt), nullptr);
}

TEST_F(DeveloperPresenterTest, AProjectsServersByProcessOrFolderEachOnce) {
    DeveloperFixture f;
    // A server found through the project's folder alone, and one matching both ways.
    f.ports.push_back(listener(7001, "ruby", 4567, "127.0.0.1", true, kDevHome + "/src/shop-web"));
    const auto ports = portsOf(f.projects[0], f.ports);
    std::vector<int64_t> numbers;
    for (const auto& p : ports) numbers.push_back(p.port);
    // The order of the input is kept. Both rows for 3000 and the one for 9229 match by pid, and
    // 4567 matches by folder although pid 7001 is not one of the project's processes. Ports 8000,
    // 22 and 631 match neither way and drop out. A row that matches both ways, as those for 3000
    // do, is still listed once.
    EXPECT_EQ(numbers, (std::vector<int64_t>{3000, 3000, 9229, 4567}));

    const ProjectDetailView d = projectDetail(f.projects[0], f.ports, kDevNow, kDevHome);
    ASSERT_EQ(d.servers.size(), 4u);
    EXPECT_EQ(d.servers[0].portText, ":3000");
    EXPECT_EQ(d.servers[0].title, "\u2068node\u2069 \u00B7 PID 4121");
    // A right-to-left override in the command cannot move the PID.
    ListeningPortInfo turned = f.ports[0];
    turned.command = "rlo\u202Exyz";
    EXPECT_EQ(serverRow(turned, f.projects[0], kDevNow).title, "\u2068rlo\uFFFDxyz\u2069 \u00B7 PID 4121");
    // The memory and the running time come from the project's process with the same pid: 4121
    // holds 310 MB and started 7,500 seconds ago, which is 2 hours and 5 minutes.
    EXPECT_EQ(d.servers[0].description, "127.0.0.1 \u00B7 310 MB \u00B7 up 2h 5m");
    EXPECT_EQ(d.servers[0].openHelp, "Open http://localhost:3000");
    EXPECT_TRUE(d.servers[0].canOpen);
    EXPECT_TRUE(d.servers[0].canStop);
    // A LAN address cannot be opened here; a folder-only match has no process figures.
    EXPECT_FALSE(d.servers[2].canOpen);
    EXPECT_EQ(d.servers[3].description, "127.0.0.1");
}

TEST_F(DeveloperPresenterTest, ServerRowTable) {
    // This has to be a copy: the fixture is a temporary that is gone after this statement, and a
    // reference into it would dangle.
    const DevProject project = DeveloperFixture().projects[0];
    struct Case {
        const char* what;
        ListeningPortInfo port;
        const char* description;
        bool canOpen;
        bool canStop;
    };
    ListeningPortInfo conflict = listener(4188, "node", 5173, "*");
    conflict.status = ListeningPortInfo::PortStatus::conflict;
    // The pid still belongs to a process of the project and only the owner differs. The row
    // therefore keeps its figures and can be opened, but it cannot be stopped.
    ListeningPortInfo others = listener(4121, "node", 3000, "127.0.0.1");
    others.uid = otherUID();
    // Opening depends on the address: all interfaces and both loopback forms are reachable through
    // localhost, a LAN address alone is not. Stopping depends on the owner, so the two flags vary
    // independently.
    const Case cases[] = {
        {"every interface", listener(4121, "node", 3000, "*"), "all interfaces \u00B7 310 MB \u00B7 up 2h 5m", true, true},
        {"shared port", conflict, "all interfaces \u00B7 another process shares this port \u00B7 96 MB \u00B7 up 2h 3m",
         true, true},
        {"loopback as printed", listener(4121, "node", 3000, "[::1]"), "[::1] \u00B7 310 MB \u00B7 up 2h 5m", true, true},
        {"LAN only", listener(4121, "node", 3000, "10.0.0.4"), "10.0.0.4 \u00B7 310 MB \u00B7 up 2h 5m", false, true},
        {"another user's", others, "127.0.0.1 \u00B7 310 MB \u00B7 up 2h 5m", true, false},
    };
    for (const Case& c : cases) {
        const ServerRowView row = serverRow(c.port, project, kDevNow);
        EXPECT_EQ(row.description.toStdString(), c.description) << c.what;
        EXPECT_EQ(row.canOpen, c.canOpen) << c.what;
        EXPECT_EQ(row.canStop, c.canStop) << c.what;
    }
}

TEST_F(DeveloperPresenterTest, DetailHeaderFiguresAndProcesses) {
    const DeveloperFixture f;
    const ProjectDetailView a = projectDetail(f.projects[0], f.ports, kDevNow, kDevHome);
    EXPECT_EQ(a.name, "shop-web");
    EXPECT_EQ(a.path, "~/src/shop-web");
    // The time is that of the process that has run longest, 7,500 seconds; the other one's 7,380
    // would read 2h 3m.
    EXPECT_EQ(a.recognized, "Recognized by package.json \u00B7 running for 2h 5m");
    EXPECT_EQ(a.figures[0], (ProjectFigure{"Memory", "406 MB"}));
    // The sum of 12.5 and 1.25 is 13.75, which rounds to 13.8.
    EXPECT_EQ(a.figures[1], (ProjectFigure{"CPU", "13.8%"}));
    EXPECT_EQ(a.figures[2], (ProjectFigure{"Energy", "820 mW"}));
    EXPECT_EQ(a.figures[3], (ProjectFigure{"Runtimes", "Node.js"}));
    ASSERT_EQ(a.processes.size(), 2u);
    EXPECT_EQ(a.processes[0].pid, 4121);
    EXPECT_EQ(a.processes[0].name, "node");
    EXPECT_EQ(a.processes[0].cpu, "12.5%");
    EXPECT_EQ(a.processes[0].memory, "310 MB");
    EXPECT_EQ(a.processes[0].running, "2h 5m");

    // No marker, no power reading, no start times.
    DevProject bare = f.projects[1];
    // The second project of the fixture already lacks a marker and a power reading, so only the
    // start time has to be cleared.
    bare.processes[0].startTime.reset();
    const ProjectDetailView b = projectDetail(bare, {}, kDevNow, kDevHome);
    EXPECT_EQ(b.recognized, "Recognized by a project file \u00B7 running for \u2014");
    EXPECT_EQ(b.figures[2].value, "\u2014");
    EXPECT_EQ(b.processes[0].running, "\u2014");
    EXPECT_TRUE(b.servers.empty());

    // A project's 0 mW where no process carries an energy figure (Linux bills none) reads as not
    // measured; a process measured at 0 keeps the 0.
    struct Energy { std::optional<double> project; std::optional<double> process; const char* shown; };
    for (const Energy& e : {Energy{0, std::nullopt, "\u2014"}, Energy{0, 0, "0 mW"}, Energy{250, 250, "250 mW"},
                            Energy{std::nullopt, std::nullopt, "\u2014"}}) {
        DevProject p = f.projects[1];
        p.powerMilliwatts = e.project;
        p.processes[0].powerMilliwatts = e.process;
        // In a failure message, -1 stands for a project without a power reading.
        EXPECT_EQ(projectDetail(p, {}, kDevNow, kDevHome).figures[2].value, QString::fromUtf8(e.shown))
            << e.project.value_or(-1);
    }

    // Names from the process table are shown, never obeyed.
    DevProject odd = f.projects[1];
    odd.name = "evil\x1b[2Jname\n";
    // The escape character and the line break are each replaced by U+FFFD. The printable "[2J"
    // stays, since without the escape character it is ordinary text.
    EXPECT_EQ(projectDetail(odd, {}, kDevNow, kDevHome).name, "evil\uFFFD[2Jname\uFFFD");
}

TEST_F(DeveloperPresenterTest, PortTableRows) {
    const DeveloperFixture f;
    const auto rows = portRows(f.ports);
    ASSERT_EQ(rows.size(), f.ports.size());
    struct Expected {
        const char* port;
        const char* address;
        const char* process;
        bool dev;
        const char* pid;
        std::optional<QString> project;
        bool canOpen;
        bool canStop;
    };
    const std::string uid = std::to_string(otherUID());
    // Holds one entry per fixture port in the same order, because the loop below uses one index
    // for both; a port added to the fixture needs an entry here. The cupsd row can be stopped
    // because listener() gives it the uid of the account running the tests.
    const Expected expected[] = {
        {":3000", "127.0.0.1", "node", true, "4121", QStringLiteral("shop-web"), true, true},
        {":3000", "[::1]", "node", true, "4121", QStringLiteral("shop-web"), true, true},
        {":8000", "all interfaces", "python3", true, "5230", QStringLiteral("report-builder"), true, true},
        // Another user's: from the kernel, with no process, no "Stop…".
        {":22", "all interfaces", "", false, "\u2014", std::nullopt, false, false},
        // Reachable, but no development server: no "Open" in the table.
        {":631", "127.0.0.1", "cupsd", false, "881", std::nullopt, false, true},
        {":9229", "192.168.1.20", "node", false, "4188", std::nullopt, false, true},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PortRowView& r = rows[i];
        const Expected& e = expected[i];
        // Names the row in any failure below, as the checks themselves do not print the index.
        SCOPED_TRACE(r.id);
        EXPECT_EQ(r.portText, e.port);
        EXPECT_EQ(r.address, e.address);
        EXPECT_EQ(r.process, e.process);
        EXPECT_EQ(r.devTag, e.dev);
        EXPECT_EQ(r.pid, e.pid);
        EXPECT_EQ(r.project, e.project);
        EXPECT_EQ(r.canOpen, e.canOpen);
        EXPECT_EQ(r.canStop, e.canStop);
    }
    EXPECT_EQ(rows[3].user.toStdString(), "uid " + uid);
    // The label leaves out what the row does not have: no process name, no PID and no project,
    // instead of reading dashes aloud.
    EXPECT_EQ(rows[3].accessibleLabel.toStdString(), "Port 22, all interfaces, uid " + uid);
    EXPECT_EQ(rows[0].user, "ada");
    EXPECT_EQ(rows[0].accessibleLabel, "Port 3000, 127.0.0.1, \u2068node\u2069, dev, PID 4121, \u2068shop-web\u2069, \u2068ada\u2069");
    // Its "Open" says what it opens.
    EXPECT_EQ(rows[0].openName, "Open http://localhost:3000");
    EXPECT_EQ(rows[2].openName, "Open http://localhost:8000");

    // A socket of this user whose process could not be seen has nobody to stop.
    ListeningPortInfo unseen = othersListener(7000, "*", static_cast<uint32_t>(::getuid()), "ada");
    // Owning the socket is not enough. The uid matches here, but there is no pid to send a stop
    // to.
    EXPECT_FALSE(canStop(unseen));
    EXPECT_FALSE(portRows(std::vector{unseen})[0].canStop);
}

TEST_F(DeveloperPresenterTest, AgentRows) {
    const DeveloperFixture f;
    const auto rows = agentRows(f.agents, kDevHome);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].tool, "Claude Code");
    EXPECT_EQ(rows[0].path, "~/src/shop-web");
    // A large share loses its decimal, 151.2 reading 151%, while the second agent's 0.8 keeps it.
    EXPECT_EQ(rows[0].cpu, "151%");
    EXPECT_EQ(rows[0].memory, "512 MB");
    EXPECT_EQ(rows[0].processes, "3 proc");
    EXPECT_EQ(rows[1].path, "/srv/tools");
    EXPECT_EQ(rows[1].processes, "1 proc");
    // The spoken label spells out "process" where the column shortens it to "proc". The folder is
    // wrapped in isolating marks, the tool's name is not.
    EXPECT_EQ(rows[1].accessibleLabel, "Codex CLI, \u2068/srv/tools\u2069, CPU 0.8%, 64 MB memory, 1 process");
}

TEST_F(DeveloperPresenterTest, ContainersFromNothingToAList) {
    // No snapshot at all means the first check has not reported yet, which is kept apart from a
    // snapshot that found no engine.
    EXPECT_EQ(containersView(std::nullopt).content, ContainersView::Content::checking);

    ContainerSnapshot noEngine;
    noEngine.detail = "Install Docker or Podman to see local containers here.";
    const ContainersView none = containersView(noEngine);
    EXPECT_EQ(none.content, ContainersView::Content::empty);
    EXPECT_EQ(none.emptyTitle, "No container engine found");
    EXPECT_EQ(none.emptyMessage, "Install Docker or Podman to see local containers here.");

    // An engine is named this time, so the title speaks of missing containers and not of a missing
    // engine. In both cases the message is the snapshot's own detail, passed through unchanged.
    ContainerSnapshot stopped{"Podman", {}, std::string(kContainerEngineNotRunning)};
    EXPECT_EQ(containersView(stopped).emptyTitle, "No containers");
    EXPECT_EQ(containersView(stopped).emptyMessage.toStdString(), std::string(kContainerEngineNotRunning));

    // A German desktop still reads one decimal with a full stop.
    const ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    // The C library keeps a locale apart from Qt's, so both are set to German; a formatter that
    // followed either one would write 12,3.
    const ScopedCLocale cGerman("de_DE.UTF-8");
    DeveloperFixture f;
    f.containers.containers[0].cpuPercent = 12.345;
    const ContainersView list = containersView(f.containers);
    EXPECT_EQ(list.content, ContainersView::Content::list);
    EXPECT_EQ(list.header, "Docker \u00B7 read only");
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(list.rows[0].name, "web");
    EXPECT_EQ(list.rows[0].subtitle, "nginx:1.25 \u00B7 Up 2 hours");
    EXPECT_TRUE(list.rows[0].running);
    EXPECT_EQ(list.rows[0].ports, "0.0.0.0:8080->80/tcp");
    EXPECT_EQ(list.rows[0].cpu, "12.3%");
    EXPECT_EQ(list.rows[0].memory, "12.5MiB / 1.944GiB");
    EXPECT_FALSE(list.rows[1].running);
    EXPECT_EQ(list.rows[1].ports, "\u2014");
    // A figure that was not measured reads as a dash, so a stopped container is not mistaken for
    // one that runs at 0%.
    EXPECT_EQ(list.rows[1].cpu, "\u2014");
    EXPECT_EQ(list.rows[1].memory, "\u2014");
}
