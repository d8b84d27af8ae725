/*
 * Answers queries about running apps from a map the test fills, and records close and signal
 * requests in public lists without touching a real process. A test calls add() first, hands the
 * object to the code it exercises, then reads closed and signalled.
 */
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Heltor/Views/Presenters/RunningApplications.h"

namespace heltor::testing {

// Running apps by pid, what was signalled and which windows were asked to close.
class FakeRunningApplications final : public RunningApplications {
public:
    std::optional<RunningApplication> application(int32_t pid, std::optional<uint64_t> startTicks) override {
        const auto it = apps.find(pid);
        // The ticks tell a reused pid apart: after add(5000, "x") a query with ticks 7 or with
        // none finds the app, one with ticks 8 gets nothing.
        if (it == apps.end() || (startTicks && *startTicks != it->second.startTicks)) return std::nullopt;
        return it->second;
    }
    bool hasClosableWindows(const RunningApplication& app) override { return withWindows.contains(app.pid); }
    bool closeWindows(const RunningApplication& app) override {
        closed.push_back(app.pid);
        return true;
    }
    bool signal(const RunningApplication& app, int signal) override {
        signalled.emplace_back(app.pid, signal);
        return signalsWork;
    }
    void add(int32_t pid, const std::string& appID, uint64_t ticks = 7) {
        apps[pid] = RunningApplication{pid, ticks, AppUnit{"app-gnome-" + appID + "-1.scope", appID, "gnome-" + appID}};
    }
    std::map<int32_t, RunningApplication> apps;
    std::set<int32_t> withWindows;
    std::vector<int32_t> closed;
    std::vector<std::pair<int32_t, int>> signalled;
    bool signalsWork = true;
};

}  // namespace heltor::testing
