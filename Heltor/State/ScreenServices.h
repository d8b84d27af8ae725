#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Heltor/Services/Audio/SoundSources.h"
#include "Heltor/Services/Collectors/BluetoothSources.h"
#include "Heltor/Services/Health/DeveloperCaches.h"
#include "Heltor/State/ScreenContext.h"
#include "Shared/HeltorTab.h"

class QObject;

namespace heltor {

// Named only: a screen that reads one of them includes its header.
class AppState;
class Clock;
class ContainerMonitor;
class ModelBackend;
class PortManager;
class PowerAssertionSource;
class QeshDiagnosticsService;
class RunningApplications;
class SystemMonitorLocator;
class TelemetryContext;
struct AssistantAvailability;
struct ContainerSnapshot;
struct PowerAssertion;
struct QeshHealthReport;

// What screens use besides the state hub, made once by the application and handed to every
// screen. Each call that blocks (a container listing, measuring or moving the developer caches,
// a health report, the model's availability) runs through Background::run: on a worker, its
// result handed to `done` on the main thread only while `receiver` (the screen) still lives.
// Made and used on the main thread.
class ScreenServices {
public:
    // Filled by name (designated initialisers). The application hands in the one instance of each
    // service it owns; what is left out is made here, for these services alone.
    struct Parts {
        std::shared_ptr<ContainerMonitor> containers{};         // none: one of its own
        std::shared_ptr<QeshDiagnosticsService> diagnostics{};  // none: one of its own
        std::shared_ptr<PortManager> ports{};                   // none: one of its own
        std::shared_ptr<ModelBackend> model{};                  // none: no model, never available
        std::shared_ptr<const Clock> clock{};                   // none: the system clock
        SoundSources sound{};                                   // the sound server
        BluetoothSources bluetooth{};                           // BlueZ on the system bus
        std::shared_ptr<RunningApplications> runningApps{};     // none: no app can be quit
    };

    ScreenServices();
    explicit ScreenServices(Parts parts);
    ~ScreenServices();

    // ---- What the shell installs ------------------------------------------------------------
    // The Settings window; nothing until the shell installs it.
    void setSettingsOpener(std::function<void()> opener) { openSettings_ = std::move(opener); }
    void openSettings() const;
    // The main window, on a tab or the current one; nothing until the shell installs it.
    void setWindowOpener(std::function<void(std::optional<HeltorTab>)> opener) { showWindow_ = std::move(opener); }
    void showMainWindow(std::optional<HeltorTab> tab = std::nullopt) const;
    // Quit Vexlor, through the application's own quit steps; until the shell installs them, the
    // event loop just ends.
    void setQuitHandler(std::function<void()> quit) { quit_ = std::move(quit); }
    void quitApplication() const;
    // The desktop's running apps, which app actions quit; none until the shell installs them.
    void setRunningApplications(std::shared_ptr<RunningApplications> apps) { runningApps_ = std::move(apps); }

    // ---- Services that answer at once ---------------------------------------------------------
    // The wall clock the screens date what they show by: the hub's.
    const std::shared_ptr<const Clock>& clock() const { return clock_; }
    // Stopping and opening ports (openInBrowser hands the URL to the desktop).
    PortManager& ports() const { return *ports_; }
    // The same, for work that may outlive the screen that started it (a stop's watch).
    const std::shared_ptr<PortManager>& portManager() const { return ports_; }
    // Where app actions find the running apps they quit (AppActions takes a share of them).
    const std::shared_ptr<RunningApplications>& runningApplications() const { return runningApps_; }
    // The model questions are put to (AssistantQuestion takes a share of it); its availability()
    // never blocks.
    const std::shared_ptr<ModelBackend>& model() const { return model_; }
    // Where the quick panel looks for the desktop's system monitor: made from the process's
    // environment at first use and kept, so the next panel has the last answer at once.
    const std::shared_ptr<SystemMonitorLocator>& systemMonitorLocator() const;
    // Where the Sound tab reads the output and sets its volume.
    const SoundSources& sound() const { return sound_; }
    // Where the Bluetooth tab's monitor finds BlueZ.
    const BluetoothSources& bluetooth() const { return bluetooth_; }

    // ---- Work off the main thread -------------------------------------------------------------
    void listContainers(const QObject* receiver, std::function<void(ContainerSnapshot)> done) const;
    void measureDeveloperCaches(const QObject* receiver, std::function<void(DeveloperCacheReport)> done) const;
    void trashDeveloperCaches(const QObject* receiver, std::vector<DeveloperCacheReport::Entry> entries,
                              std::function<void(DeveloperCacheTrashResult)> done) const;
    // The report on the hub's latest reading, apps, trends, ports and baseline, its names isolated
    // for the screen. The apps and the trends are shared with the hub, not copied.
    void healthReport(const QObject* receiver, const AppState& state, std::function<void(QeshHealthReport)> done) const;
    // Asks the model afresh; `done` (may be empty) gets the new availability.
    void refreshModelAvailability(const QObject* receiver, std::function<void(AssistantAvailability)> done) const;
    // The locks keeping the computer or its display awake, sorted; read without waiting (the
    // source answers from the event loop within a second).
    void powerAssertions(const QObject* receiver, std::function<void(std::vector<PowerAssertion>)> done) const;
    // Where they are read: the inhibitor locks of logind and the session manager unless set.
    void setPowerAssertionSource(std::shared_ptr<PowerAssertionSource> source) { powerAssertions_ = std::move(source); }

    // The assistant's snapshot of the hub as it is now, for one question: the trends shared,
    // everything else copied.
    static TelemetryContext telemetryContext(const AppState& state);

private:
    std::shared_ptr<ContainerMonitor> containers_;
    std::shared_ptr<QeshDiagnosticsService> diagnostics_;
    std::shared_ptr<PortManager> ports_;
    std::shared_ptr<ModelBackend> model_;
    std::shared_ptr<const Clock> clock_;
    SoundSources sound_;
    BluetoothSources bluetooth_;
    std::shared_ptr<PowerAssertionSource> powerAssertions_;
    std::shared_ptr<RunningApplications> runningApps_;
    mutable std::shared_ptr<SystemMonitorLocator> monitorLocator_;
    std::function<void()> openSettings_;
    std::function<void(std::optional<HeltorTab>)> showWindow_;
    std::function<void()> quit_;
};

}  // namespace heltor
