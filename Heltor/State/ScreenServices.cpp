/*
 * Gives screens their services and runs the slow calls away from the main thread. The constructor
 * settles which instances are used; the worker calls then capture a share of the service, plus any
 * hub data they need, and pass their result to the caller's callback. Opening Settings or the main
 * window and quitting go through handlers installed later, with a fallback only for quitting.
 */
#include "Heltor/State/ScreenServices.h"

#include <QCoreApplication>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/PowerAssertions.h"
#include "Heltor/Platform/SystemMonitorApp.h"
#include "Heltor/Services/Assistant/ModelBackend.h"
#include "Heltor/Services/Assistant/TelemetryContext.h"
#include "Heltor/Services/Assistant/UnavailableModelBackend.h"
#include "Heltor/Services/Health/QeshDiagnosticsService.h"
#include "Heltor/Services/Processes/ContainerMonitor.h"
#include "Heltor/Services/Processes/PortManager.h"
#include "Heltor/State/AppState.h"

namespace heltor {

// Empty parts, so the defaults of the constructor below apply throughout.
ScreenServices::ScreenServices() : ScreenServices(Parts()) {}

// Each pointer is tested before it is moved from, and a null one is replaced, so ports() can
// dereference without a check. The exception is runningApps, which stays null when left out; its
// readers have to allow for that.
ScreenServices::ScreenServices(Parts parts)
    : containers_(parts.containers ? std::move(parts.containers) : std::make_shared<ContainerMonitor>()),
      diagnostics_(parts.diagnostics ? std::move(parts.diagnostics) : std::make_shared<QeshDiagnosticsService>()),
      ports_(parts.ports ? std::move(parts.ports) : std::make_shared<PortManager>()),
      model_(parts.model ? std::move(parts.model) : std::make_shared<UnavailableModelBackend>()),
      clock_(parts.clock ? std::move(parts.clock) : SystemClock::shared()),
      sound_(std::move(parts.sound)),
      bluetooth_(std::move(parts.bluetooth)),
      // Its bus connections open at the first read and stay while the application runs.
      powerAssertions_(std::make_shared<InhibitorAssertionSource>()),
      runningApps_(std::move(parts.runningApps)) {}

ScreenServices::~ScreenServices() = default;

void ScreenServices::openSettings() const {
    // Calling an empty std::function throws, hence the test; before a handler is installed the
    // request is dropped.
    if (openSettings_) openSettings_();
}

void ScreenServices::showMainWindow(std::optional<HeltorTab> tab) const {
    if (showWindow_) showWindow_(tab);
}

void ScreenServices::quitApplication() const {
    if (quit_) {
        quit_();
    } else {
        // Queued: the caller (a button of a window the quit closes) returns first.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }
}

// Created on first use, which is why a const method writes a mutable member. There is no lock, so
// this relies on being called on the main thread. The environment is read that one time; later
// changes to it are not picked up.
const std::shared_ptr<SystemMonitorLocator>& ScreenServices::systemMonitorLocator() const {
    if (!monitorLocator_) {
        monitorLocator_ = std::make_shared<SystemMonitorLocator>(SystemMonitorLocator::Environment::fromProcess());
    }
    return monitorLocator_;
}

void ScreenServices::listContainers(const QObject* receiver, std::function<void(ContainerSnapshot)> done) const {
    // The task captures the service's shared pointer and not this, so the monitor stays alive
    // until the worker is done, even if these services are destroyed first.
    Background::run(receiver, "vexlor-containers", [containers = containers_] { return containers->snapshot(); },
                    std::move(done));
}

void ScreenServices::powerAssertions(const QObject* receiver,
                                     std::function<void(std::vector<PowerAssertion>)> done) const {
    // No worker here: the source calls back by itself, so the check that the receiver still lives
    // is wrapped around the callback directly.
    powerAssertions_->current(Background::whileAlive(receiver, std::move(done)));
}

void ScreenServices::measureDeveloperCaches(const QObject* receiver,
                                            std::function<void(DeveloperCacheReport)> done) const {
    Background::run(receiver, "vexlor-caches",
                    [diagnostics = diagnostics_] { return diagnostics->measureDeveloperCaches(); }, std::move(done));
}

void ScreenServices::trashDeveloperCaches(const QObject* receiver, std::vector<DeveloperCacheReport::Entry> entries,
                                          std::function<void(DeveloperCacheTrashResult)> done) const {
    // The entries move into the task, which owns them while it runs; the caller's list need not
    // outlive this call.
    Background::run(
        receiver, "vexlor-trash",
        [diagnostics = diagnostics_, entries = std::move(entries)] { return diagnostics->trashDeveloperCaches(entries); },
        std::move(done));
}

void ScreenServices::healthReport(const QObject* receiver, const AppState& state,
                                  std::function<void(QeshHealthReport)> done) const {
    // Everything is read from the hub here, while the captures are built, so the worker never
    // touches state, which the main thread may be changing. The groups and trends are shared
    // pointers to const data: a scan arriving meanwhile swaps the hub's pointers, and the report
    // goes on with the set it started from. The metrics and ports are copies for the same reason.
    Background::run(receiver, "vexlor-report",
                    [diagnostics = diagnostics_, metrics = state.readings().metrics(),
                     groups = state.processes().sharedAppGroups(),
                     trends = state.processes().sharedAppTrends(), ports = state.processes().listeningPorts(),
                     baseline = state.olvaneBaseline()] {
                        // The screen draws and speaks the texts: names come isolated.
                        return diagnostics->generateReport(metrics, *groups, *trends, ports, baseline,
                                                           ReportNames::isolated);
                    },
                    std::move(done));
}

void ScreenServices::refreshModelAvailability(const QObject* receiver,
                                              std::function<void(AssistantAvailability)> done) const {
    Background::run(
        receiver, "vexlor-model",
        [model = model_] {
            // The refresh comes first within the same task, so the availability read next is the
            // renewed one.
            model->refreshAvailability();
            return model->availability();
        },
        [done = std::move(done)](AssistantAvailability availability) {
            // Wrapped because the callback may be empty here; the refresh is then still carried
            // out.
            if (done) done(std::move(availability));
        });
}

// Reads the hub's parts in place, so it belongs on the main thread. The groups, projects and
// unreadable count come from one snapshot and therefore describe the same scan.
TelemetryContext ScreenServices::telemetryContext(const AppState& state) {
    const Processes& processes = state.processes();
    return TelemetryContext(state.readings().metrics(), processes.appGroups(), processes.sharedAppTrends(), state.insights(),
                            state.readings().historicalSamples(), processes.devProjects(), processes.listeningPorts(),
                            processes.snapshot().unreadableProcessCount);
}

}  // namespace heltor
