#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Heltor/Platform/DesktopEntries.h"

namespace heltor {

// A running app: the app unit the desktop started it in, and the process the unit began with.
struct RunningApplication {
    int32_t pid = 0;
    uint64_t startTicks = 0;  // with the pid, the process
    AppUnit unit;

    // Whether its unit stands for the app with this desktop-file id (an app group's bundle id).
    bool hasBundleIdentifier(const std::string& bundleId) const {
        return unit.appID == bundleId || unit.fullID == bundleId;
    }
};

// How app actions reach running apps: the desktop's by default, a fake in tests. Used on the
// main thread; each call reads a process's /proc entries or talks to the display, never waits.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    // The app whose own process this is, while the pid still names that process (the same
    // start ticks, when known) and it has not exited.
    virtual std::optional<RunningApplication> application(int32_t pid, std::optional<uint64_t> startTicks) = 0;
    // Whether its windows can be asked to close the normal way: on X11, top-level windows whose
    // _NET_WM_PID is the app's process.
    virtual bool hasClosableWindows(const RunningApplication& app) = 0;
    // Asks each of those windows to close; true when the request reached at least one.
    virtual bool closeWindows(const RunningApplication& app) = 0;
    // Sends a signal through a pidfd of exactly this process; true when it was sent.
    virtual bool signal(const RunningApplication& app, int signal) = 0;
};

// The live desktop: /proc for processes and app units, pidfds for signals, the X11 display
// named by $DISPLAY for windows (none on Wayland or without a display).
std::shared_ptr<RunningApplications> desktopRunningApplications();

}  // namespace heltor
