#pragma once
#include <functional>

#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"

class QObject;

namespace heltor {

// What the running application is made of: the hub's services, each the real one of this
// machine, and what the shell needs of them beyond the hub.
struct ApplicationServices {
    AppStateServices hub;
    // Runs `handler` on the main thread whenever the user clicks one of the application's
    // notifications, for as long as `context` lives. Empty while nothing posts notifications.
    std::function<void(QObject* context, std::function<void()> handler)> connectNotificationClicks;
    // Runs as the application quits: what must reach the disk first.
    std::function<void()> flushAtQuit;
    // What screens use besides the hub; none: services of their own and no model.
    std::shared_ptr<ScreenServices> screens;
};

// The settings in <config home>/Vexlor/Vexlor.ini (shared with the daily byte counters), the
// machine's SystemMonitor and ProcessMonitor, the minute-history and baseline stores, the port
// manager, the per-app trends, the insight engine with its desktop notifications, the power
// source and logind's sleep signal from the system bus, the shared metrics file, and for the
// screens the container and diagnostics services, the same port manager and the model the
// settings name: one instance of each, owned here and handed down. `dataFolder`: the application's
// hold on the data folder, checked at each reading and asked by every write only its keeper may
// make (the history, the baseline, the insight log, today's byte counts), the quit's included.
// None: no folder to hold.
ApplicationServices makeApplicationServices(std::shared_ptr<DataFolderHold> dataFolder = nullptr);

}  // namespace heltor
