/*
 * Identifies running apps by process and acts on them through their windows or by signal. A
 * RunningApplication comes from application(), and its pid and start ticks together name one
 * process for the later calls.
 */
#include "Heltor/Views/Presenters/RunningApplications.h"

#include <memory>

#include "Heltor/Platform/ProcessSignals.h"
#include "Heltor/Platform/X11/X11Desktop.h"

namespace heltor {

namespace {

class DesktopRunningApplications final : public RunningApplications {
public:
    std::optional<RunningApplication> application(int32_t pid, std::optional<uint64_t> startTicks) override {
        const auto info = readProcessInfo(root_, pid);
        if (!info || info->isZombie()) return std::nullopt;
        // A reused pid has other start ticks, so the lookup fails; without expected ticks the pid
        // alone decides.
        if (startTicks && info->startTicks != *startTicks) return std::nullopt;
        const auto cgroup = root_.readFile("/proc/" + std::to_string(pid) + "/cgroup", nullptr, 64 * 1024);
        const auto unit = cgroup ? parseAppUnitFromCgroup(*cgroup) : std::nullopt;
        // A process whose cgroup is unreadable or names no app unit is not treated as an app.
        if (!unit) return std::nullopt;
        return RunningApplication{pid, info->startTicks, *unit};
    }
    bool hasClosableWindows(const RunningApplication& app) override {
        return !windows_.closableWindowsOf(app.pid).empty();
    }
    bool closeWindows(const RunningApplication& app) override {
        return windows_.close(windows_.closableWindowsOf(app.pid));
    }
    bool signal(const RunningApplication& app, int signal) override {
        // The recorded start ticks go along, so the signal is meant for that process and no later
        // holder of its pid.
        const auto process = PidFD::open(root_, app.pid, app.startTicks);
        return process && process->send(signal) == 0;
    }

private:
    SysRoot root_{"/"};
    x11::ManagedWindows windows_;
};

}  // namespace

std::shared_ptr<RunningApplications> desktopRunningApplications() {
    return std::make_shared<DesktopRunningApplications>();
}

}  // namespace heltor
