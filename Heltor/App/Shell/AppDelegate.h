#pragma once
#include <chrono>
#include <memory>
#include <optional>

#include <QObject>

#include "Heltor/State/ApplicationServices.h"

namespace heltor {

class AppState;
class ColorSchemePortal;
class MainWindowController;
class ShellDesktopHooks;
class StatusBarController;
class TrayHostWatcher;

// How this launch came about and what the desktop offers.
struct LaunchOptions {
    // Started by the autostart entry at login (it passes kLoginLaunchArgument).
    bool loginLaunch = false;
    // What tells whether the desktop shows tray items; none: a watcher on the session bus.
    TrayHostWatcher* trayHost = nullptr;
    // How long a launch that leaves the window closed waits for a tray before opening it (a
    // panel often starts after the applications autostarted at login).
    std::chrono::milliseconds trayGrace{5000};
};

// The argument the XDG autostart entry adds to mark a launch at login.
inline constexpr const char* kLoginLaunchArgument = "--launched-at-login";

// The application's owner: the one state hub, and at launch the taskbar entry, the appearance,
// notification clicks, monitoring, the tray item and the main window.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    // `desktop`: what the Dock and appearance settings do (none: the taskbar entry and the
    // palettes, following the portal on the session bus).
    explicit AppDelegate(ApplicationServices services, std::shared_ptr<hub::DesktopHooks> desktop = nullptr,
                         QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching(const LaunchOptions& options);
    // A later launch (or the desktop) asks for the application again: shows the window unless
    // one is visible.
    bool applicationShouldHandleReopen();
    // A click on one of the application's notifications.
    void notificationClicked();
    // Quit Vexlor, whatever is open: the quick panel, Settings and the main window are put away,
    // then the event loop ends and the quit steps (ApplicationServices::flushAtQuit) run. Every
    // way of quitting comes here (Quit in the panel and the menus, Ctrl+Q, a signal to end).
    void quit();

    AppState& appState() { return *appState_; }
    MainWindowController& windowController() { return *window_; }
    // None until launch has finished; then there whether or not a tray shows it.
    StatusBarController* statusBarController() { return statusBar_.get(); }
    // What screens are made with: the hub and the services beside it.
    ScreenContext screenContext() { return {*appState_, *screens_}; }

private:
    // The screens' content and the services they open, wired once at launch.
    void installScreens();

    ApplicationServices services_;
    std::unique_ptr<AppState> appState_;
    std::unique_ptr<MainWindowController> window_;
    ColorSchemePortal* portal_ = nullptr;
    std::shared_ptr<hub::DesktopHooks> desktop_;
    ShellDesktopHooks* shellHooks_ = nullptr;  // the default hooks, when in use
    std::unique_ptr<StatusBarController> statusBar_;
    std::shared_ptr<ScreenServices> screens_;

    // ---- The tray, as it comes and goes ----
    void followTrayHost(const LaunchOptions& options);
    TrayHostWatcher* trayHost_ = nullptr;
    bool trayHostSeen_ = false;
};

}  // namespace heltor
