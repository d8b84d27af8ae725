#pragma once
#include <string>
#include <vector>

#include "Heltor/Services/MCP/MCPServer.h"
#include "Services/CommandLine/CommandLineHarness.h"

// Runs the server in this process over canned input lines, canned readings and scans, and
// collects what it writes.
struct MCPHarness {
    std::vector<std::string> input;
    std::vector<std::string> output;
    std::vector<heltor::SystemMetrics> readings{fullReading()};
    int readingsTaken = 0;
    std::vector<double> sleeps;
    heltor::ProcessMonitor::FullSnapshot snapshot;
    std::vector<heltor::ProcessMonitor::Options> scans;
    std::vector<heltor::ListeningPortInfo> ports;
    std::optional<std::string> portFailure;  // the port list could not be read
    int portScans = 0;
    heltor::ContainerSnapshot containers;
    // The errno every write fails with; 0: they all succeed.
    int writeFailure = 0;
    // What the last run returned.
    int runResult = -1;
    // Events in order: "read", "write", "reading", "sleep".
    std::vector<std::string> events;

    heltor::MCPContext context() {
        heltor::MCPContext c;
        auto next = std::make_shared<std::size_t>(0);
        c.readLine = [this, next]() -> std::optional<std::string> {
            events.push_back("read");
            if (*next >= input.size()) return std::nullopt;
            return input[(*next)++];
        };
        c.writeLine = [this](std::string_view line) {
            events.push_back("write");
            if (writeFailure != 0) return writeFailure;
            output.emplace_back(line);
            return 0;
        };
        c.collectMetrics = [this] {
            events.push_back("reading");
            const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(readingsTaken), readings.size() - 1);
            ++readingsTaken;
            return readings[i];
        };
        c.sleep = [this](double s) {
            events.push_back("sleep");
            sleeps.push_back(s);
        };
        c.scanProcesses = [this](heltor::ProcessMonitor::Options o) {
            scans.push_back(o);
            return snapshot;
        };
        c.scanPorts = [this] {
            ++portScans;
            return heltor::PortManager::PortScan{ports, portFailure};
        };
        c.containerSnapshot = [this] { return containers; };
        return c;
    }

    // The replies to these lines, one server run.
    std::vector<std::string> run(std::vector<std::string> lines) {
        input = std::move(lines);
        heltor::MCPServer server(context());
        runResult = server.run();
        return output;
    }
};
