/*
 * Checks the developer screen end to end against a real child process instead of made-up scan
 * results. A helper starts the server and waits until it has printed its port; without one the
 * test is skipped. The real process monitor and port manager then feed the application state, and
 * the screen drawn from it is driven through its accessible names and buttons. The helper, the
 * monitor, the port manager and the screen share one temporary home folder, and the same port
 * manager serves both the scans and the screen's actions.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Heltor/State/AppState.h"
#include "Heltor/State/PortScannerSource.h"
#include "Heltor/State/ProcessMonitorSource.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Components/AppActionConfirmation.h"
#include "Heltor/Views/Presenters/AppActions.h"
#include "Heltor/Views/Dashboard/Developer/DeveloperSections.h"
#include "Heltor/Views/Dashboard/DeveloperScreen.h"
#include "Heltor/Views/Design/PlainText.h"
#include "ScreenTesting.h"
#include "State/HubFakes.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

// A development server of our own: node (or python3) serving on a free loopback port from a
// project folder (a package.json) inside a home folder made for the test.
class DevServer {
public:
    // Each early return leaves port_ at 0, so a missing interpreter, a failed start or a server
    // that never prints its port all show up as running() being false.
    DevServer() {
        home_ = dir_.path().toStdString() + "/home";
        project_ = home_ + "/shop-web";
        std::filesystem::create_directories(project_);
        std::ofstream(project_ + "/package.json") << "{\"name\": \"shop-web\"}\n";
        process_.setWorkingDirectory(QString::fromStdString(project_));
        // readAll() below reads standard output alone, so merging lets the port line be found
        // whichever channel the server prints it on.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        if (const QString node = QStandardPaths::findExecutable(QStringLiteral("node")); !node.isEmpty()) {
            // Listening on port 0 makes the system pick a free port, so the number is known only
            // once the server prints it.
            process_.start(node, {QStringLiteral("-e"),
                                  QStringLiteral("const s = require('http').createServer((q, r) => r.end('ok'));"
                                                 "s.listen(0, '127.0.0.1', () => console.log('port ' + s.address().port));")});
            command_ = "node";
        } else if (const QString python = QStandardPaths::findExecutable(QStringLiteral("python3")); !python.isEmpty()) {
            // "-u" turns off Python's output buffering; with a pipe instead of a terminal, the
            // port line could otherwise sit in the buffer until the wait below gives up.
            process_.start(python, {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                                    QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
            command_ = "python3";
        } else {
            return;
        }
        if (!process_.waitForStarted(10'000)) return;
        // "port 41235" from node, "Serving HTTP on 127.0.0.1 port 41235 …" from python.
        const QRegularExpression portLine(QStringLiteral("port (\\d+)"));
        QString output;
        // Output is gathered across reads because one read may bring only part of the line. The
        // wait returns false on a timeout or when the process ends, and then port_ stays 0.
        while (process_.waitForReadyRead(10'000)) {
            output += QString::fromUtf8(process_.readAll());
            if (const auto match = portLine.match(output); match.hasMatch()) {
                port_ = match.captured(1).toLongLong();
                break;
            }
        }
    }
    // Waiting after the kill lets the server end before the members go, among them the temporary
    // folder it works in.
    ~DevServer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5'000);
        }
    }

    // Tells that a port was read during construction, not that the process is still alive: it
    // stays true after the server is stopped.
    bool running() const { return port_ > 0; }
    int64_t port() const { return port_; }
    // QProcess reports 0 here once the process has ended, so a caller that needs the number later
    // has to keep a copy.
    int32_t pid() const { return static_cast<int32_t>(process_.processId()); }
    const std::string& home() const { return home_; }
    const std::string& project() const { return project_; }
    const std::string& command() const { return command_; }
    QProcess& process() { return process_; }

private:
    // Declared before process_, so it is destroyed after it and the folder outlives the process
    // object.
    QTemporaryDir dir_;
    std::string home_;
    std::string project_;
    std::string command_;
    QProcess process_;
    int64_t port_ = 0;
};

}  // namespace

// A real server in a project folder: the screen lists the project with its server and port,
// "Open" asks the desktop for http://localhost:<port>, and "Stop…" ends it once confirmed.
TEST(DeveloperLive, ARunningServerIsListedOpenedAndStopped) {
    DevServer server;
    if (!server.running()) GTEST_SKIP() << "neither node nor python3 could serve here";
    const std::string home = server.home();

    ProcessMonitor::Environment processEnv;
    processEnv.home = [home] { return home; };
    auto monitor = std::make_shared<ProcessMonitor>(processEnv);
    std::mutex lock;
    std::vector<std::string> opened;
    PortManager::Environment portEnv;
    portEnv.home = [home] { return home; };
    // Records the address instead of opening a browser, and never calls the completion it is
    // given. Sending signals is not replaced here, so a confirmed stop reaches the real child
    // process.
    portEnv.openURL = [&](const std::string& url, PortManager::URLOpened) {
        std::lock_guard guard(lock);
        opened.push_back(url);
    };
    auto ports = std::make_shared<PortManager>(portEnv);

    HubFixture hub;
    AppStateServices services = hub.services();
    // These two replace the fixture's fakes with sources that scan this machine; the other
    // services remain the fixture's.
    services.processes = std::make_shared<ProcessMonitorSource>(monitor);
    services.ports = std::make_shared<PortScannerSource>(ports);
    {
        AppState state(std::move(services));
        ScreenServices screenServices(ScreenServices::Parts{.ports = ports});
        DeveloperEnvironment env;
        env.home = [home] { return home; };
        env.reveal = [](const std::string&) {};
        DeveloperScreen screen({state, screenServices}, env);
        screen.resize(1120, 760);
        screen.show();

        // Scans until both the project and its listener are in.
        auto listed = [&] {
            bool project = false;
            for (const DevProject& p : state.processes().devProjects()) project |= p.path == server.project();
            bool port = false;
            for (const ListeningPortInfo& p : state.processes().listeningPorts()) port |= p.port == server.port() && p.pid == server.pid();
            return project && port;
        };
        // One scan may come too early to see the new server, so up to 20 are tried, each finished
        // before the next begins.
        for (int attempt = 0; attempt < 20 && !listed(); ++attempt) {
            screen.refresh();
            ASSERT_TRUE(pumpMainThreadUntil([&] { return !screen.isRefreshing(); }));
        }
        ASSERT_TRUE(listed());

        const QString port = QString::number(server.port());
        const QString pid = QString::number(server.pid());
        auto* projects = screen.findChild<developer::ProjectsSection*>();
        const auto tree = accessibleTree(projects);
        const AccessibleNode* list = findAccessible(tree, QAccessible::List, "Projects");
        ASSERT_NE(list, nullptr);
        bool projectRow = false;
        for (const AccessibleNode& n : descendants(*list)) projectRow |= n.name.startsWith("\u2068shop-web\u2069, \u2068~/shop-web\u2069, ");
        EXPECT_TRUE(projectRow);
        // Its detail lists the server with its port.
        QWidget* serverRow = nullptr;
        for (auto* row : projects->findChildren<developer::ListRow*>()) {
            // For port 41235 the row's name starts with ":41235, "; the comma keeps a longer
            // number with the same first digits from matching.
            if (row->isVisibleTo(projects) && row->accessibleName().startsWith(u':' + port + QStringLiteral(", ")))
                serverRow = row;
        }
        ASSERT_NE(serverRow, nullptr);
        EXPECT_TRUE(serverRow->accessibleName().contains(PlainText::isolated(server.command()) +
                                                         QStringLiteral(" \u00B7 PID ") + pid))
            << serverRow->accessibleName().toStdString();
        // Matches the accessible name, which includes the port, and passes over hidden buttons;
        // null when none fits.
        auto buttonNamed = [&](const QString& name) -> QPushButton* {
            for (auto* b : serverRow->findChildren<QPushButton*>()) {
                if (b->accessibleName() == name && b->isVisibleTo(serverRow)) return b;
            }
            return nullptr;
        };

        // "Open": the desktop is asked for the local address.
        QPushButton* open = buttonNamed(QStringLiteral("Open http://localhost:") + port);
        ASSERT_NE(open, nullptr);
        open->click();
        {
            std::lock_guard guard(lock);
            // Comparing the whole list also proves that the address was asked for just once.
            EXPECT_EQ(opened, std::vector<std::string>{"http://localhost:" + port.toStdString()});
        }

        // "Stop…", read with what it stops: asked first, then stopped.
        QPushButton* stop = buttonNamed(QStringLiteral("Stop the server on port %1\u2026").arg(port));
        ASSERT_NE(stop, nullptr);
        stop->click();
        AppActionConfirmation* confirmation = AppActionConfirmation::of(&screen, AppActions(screenServices));
        ASSERT_NE(confirmation->dialog(), nullptr);
        EXPECT_EQ(confirmation->dialog()->text(), QStringLiteral("Stop the server on port %1?").arg(port));
        EXPECT_EQ(server.process().state(), QProcess::Running) << "nothing happens before the answer";
        // Chosen by role, so the button's wording does not matter here.
        buttonWithRole(confirmation->dialog(), QMessageBox::DestructiveRole)->click();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return confirmation->resultAlert() != nullptr; }));
        EXPECT_EQ(confirmation->result().value_or(QString()), "The process exited.");
        // The result can arrive before QProcess has noticed the exit; its state changes only as
        // the event loop runs, hence the pumping.
        EXPECT_TRUE(pumpMainThreadUntil([&] { return server.process().state() == QProcess::NotRunning; }, 5s));

        // The next scans drop it.
        screen.refresh();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return !screen.isRefreshing(); }));
        EXPECT_FALSE(listed());
    }
}
