#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Dashboard/DeveloperScreen.h"

using namespace heltor;

namespace {

// A busy developer's machine: a dozen projects of six processes each, their servers and sixty
// listening sockets in all, six coding agents. Two versions whose figures differ, so every
// refresh has new texts to show.
hub::FullSnapshot snapshotVersion(int version) {
    hub::FullSnapshot s;
    for (int p = 0; p < 12; ++p) {
        DevProject d;
        d.path = "/home/ada/src/project-" + std::to_string(p);
        d.id = d.path;
        d.name = "project-" + std::to_string(p);
        d.runtimes = {"Node.js", "Python"};
        d.marker = "package.json";
        d.powerMilliwatts = 100.0 * p + version;
        for (int k = 0; k < 6; ++k) {
            ProcessUsageItem item;
            item.id = 1000 + p * 10 + k;
            item.name = k % 2 ? "node" : "python3";
            item.cpuPercent = 0.5 * k + version;
            item.memoryBytes = (40u + static_cast<uint64_t>(k + version)) << 20;
            item.startTime = Date::fromUnix(1'750'000'000 - 600.0 * k);
            d.processes.push_back(item);
            d.memoryBytes += item.memoryBytes;
            d.cpuPercent += item.cpuPercent;
        }
        d.processCount = static_cast<int64_t>(d.processes.size());
        s.projects.push_back(d);
    }
    for (int a = 0; a < 6; ++a) {
        s.codingAgentSessions.push_back({"Agent|/home/ada/src/project-" + std::to_string(a), "Claude Code",
                                         "/home/ada/src/project-" + std::to_string(a), 2, 10.0 + version,
                                         (300u + static_cast<uint64_t>(version)) << 20, std::nullopt});
    }
    return s;
}

std::vector<ListeningPortInfo> portsVersion(int version) {
    std::vector<ListeningPortInfo> ports;
    for (int i = 0; i < 60; ++i) {
        ListeningPortInfo p;
        p.pid = 1000 + (i % 12) * 10 + (i % 6);
        p.command = i % 2 ? "node" : "python3";
        p.user = "ada";
        p.port = 3000 + i + version;
        p.address = i % 3 ? "127.0.0.1" : "*";
        p.isDevServer = i < 24;
        if (p.isDevServer) {
            p.projectPath = "/home/ada/src/project-" + std::to_string(i % 12);
            p.projectName = "project-" + std::to_string(i % 12);
        }
        ports.push_back(p);
    }
    return ports;
}

class AlternatingProcesses final : public hub::ProcessScanner {
public:
    hub::FullSnapshot scan(const hub::ProcessScanOptions&) override {
        std::lock_guard guard(lock_);
        return snapshotVersion(next_++ % 2);
    }

private:
    std::mutex lock_;
    int next_ = 0;
};

class AlternatingPorts final : public hub::PortScanner {
public:
    std::vector<ListeningPortInfo> scanPorts(bool) override {
        std::lock_guard guard(lock_);
        return portsVersion(next_++ % 2);
    }

private:
    std::mutex lock_;
    int next_ = 0;
};

// One refresh as the process loop brings it while the Developer tab is shown: a process scan and
// a port scan come in (run on the hub's workers), the screen refills the shown section, lays it
// out and paints. The CPU column is the main thread's time alone; the wait for the workers is
// spent blocked. Argument: the section.
void BM_DeveloperRefresh(benchmark::State& state) {
    QTemporaryDir dir;
    AppStateServices services;
    services.power.root = std::make_shared<SysRoot>(dir.path().toStdString());
    services.power.busAddress = std::string();
    services.sleepBusAddress = std::string();
    services.processes = std::make_shared<AlternatingProcesses>();
    services.ports = std::make_shared<AlternatingPorts>();
    AppState hub(std::move(services));
    ScreenServices screenServices;
    DeveloperEnvironment environment;
    environment.home = [] { return std::string("/home/ada"); };
    environment.reveal = [](const std::string&) {};
    const DeveloperSection section = DeveloperSection::allCases()[static_cast<std::size_t>(state.range(0))];
    hub.selection().setDeveloperSection(section);
    DeveloperScreen screen({hub, screenServices}, environment);
    screen.resize(1120, 720);
    screen.show();

    auto refreshOnce = [&] {
        QEventLoop loop;
        int pending = 2;
        auto done = [&] {
            if (--pending == 0) loop.quit();
        };
        hub.refreshProcesses(done);
        hub.refreshPortsNow(done);
        loop.exec();
        QApplication::processEvents();  // layout and paint
    };
    refreshOnce();  // the rows are made once; later refreshes refill them
    refreshOnce();
    for (auto _ : state) refreshOnce();
    state.SetLabel(std::string(section.rawValue()));
}
BENCHMARK(BM_DeveloperRefresh)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
