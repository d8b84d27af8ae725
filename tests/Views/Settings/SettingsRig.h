#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/SerialExecutor.h"
#include "Heltor/State/AppState.h"
#include "Heltor/Views/Settings/SettingsWindow.h"
#include "State/HubFakes.h"
#include "State/StoredDataFolder.h"
#include "support/MainThreadPump.h"

namespace heltor::testing {

// A state hub on fakes and a Settings window for it, with its login item, launcher and data
// folder in a temporary folder.
struct SettingsRig {
    SettingsRig() {
        state = std::make_unique<AppState>(hub.services());
        std::filesystem::create_directories(path("bin"));
        std::ofstream(program()) << "#!/bin/sh\n";
        std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
    }
    ~SettingsRig() {
        if (SettingsWindow* w = SettingsWindow::current()) delete w;
        for (const int fd : writers) ::close(fd);
    }

    std::string path(const std::string& relative) const { return dir.path().toStdString() + "/" + relative; }
    std::string program() const { return path("bin/Vexlor"); }

    SettingsEnvironment environment() {
        SettingsEnvironment e;
        e.loginItem = {path("config"), program(), {"--launched-at-login"}};
        e.launcher = program();
        e.privacy.publicIPURL = "https://api.ipify.org/";
        e.privacy.dataFolder = path("data/Vexlor");
        e.privacy.homeFolder = dir.path().toStdString();
        e.privacy.showInFileManager = [this](const std::string& p, std::function<void(DesktopOpenResult)> done) {
            revealed.push_back(p);
            if (done) done(showResult);
        };
        e.shortVersion = "0.1.0";
        e.buildNumber = "v0.1.0-3-gabcdef0";
        return e;
    }

    SettingsWindow* open() { return SettingsWindow::open(*state, environment()); }

    // Lets the panes' reads and writes (on the hub's workers and the login item's) finish and
    // their answers reach the panes, round after round until a round sets nothing more off.
    void settle() {
        heltor::testing::settle(*state, [] { return Background::applicationWorker("vexlor-login").waitUntilIdle(); });
    }

    // A hub made afresh over the same settings and fakes, as at the next launch; with the
    // history and baseline stored in `data` when given.
    std::unique_ptr<AppState> restarted(const StoredDataFolder* data = nullptr) {
        // The power monitor of each hub takes a socket of its own for power-source events.
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
            hub.ueventReader = fds[0];
            writers.push_back(fds[1]);
        }
        return std::make_unique<AppState>(data ? data->plugInto(hub.services()) : hub.services());
    }

    HubFixture hub;
    std::unique_ptr<AppState> state;
    QTemporaryDir dir;
    std::vector<std::string> revealed;
    // How each show in the file manager goes.
    DesktopOpenResult showResult{};
    std::vector<int> writers;
};

// The control of a kind whose accessible name is `name`, among the widget's descendants.
template <class W>
W* named(QWidget* root, const QString& name) {
    for (W* w : root->findChildren<W*>()) {
        if (w->accessibleName() == name) return w;
    }
    return nullptr;
}

}  // namespace heltor::testing
