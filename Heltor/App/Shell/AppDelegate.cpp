#include "Heltor/App/Shell/AppDelegate.h"

#include <QApplication>
#include <QDBusConnection>
#include <QTimer>

#include "Heltor/App/Shell/DesktopAppearance.h"
#include "Heltor/App/Shell/MainWindowController.h"
#include "Heltor/App/Shell/QuickPanelHost.h"
#include "Heltor/App/Shell/StatusBarController.h"
#include "Heltor/App/Shell/TrayHost.h"
#include "Heltor/Platform/HomeFolder.h"
#include "Heltor/Services/Collectors/WiFiMonitor.h"
#include "Heltor/State/AppState.h"
#include "Heltor/Views/Presenters/AppActions.h"
#include "Heltor/Views/Components/FileManager.h"
#include "Heltor/Views/Dashboard/MainWindowView.h"
#include "Heltor/Views/Popover/QuickPanelContent.h"
#include "Heltor/Views/Settings/BuildInfo.h"
#include "Heltor/Views/Settings/SettingsWindow.h"
#include "Shared/HeltorLog.h"

namespace heltor {

namespace {

// The launcher, not VexlorApp: started with --mcp or --cli, VexlorApp would start the GUI.
constexpr const char* kLauncher = "Vexlor";

// What Settings needs of this installation: the Vexlor launcher beside the running executable,
// $XDG_CONFIG_HOME, the application-support folder, the session's file manager and this build's
// version.
SettingsEnvironment settingsEnvironment(const AppState& state) {
    SettingsEnvironment e;
    const std::string launcher = LoginItem::siblingProgram(kLauncher);
    e.loginItem = {configHome(), launcher, {kLoginLaunchArgument}};
    e.launcher = launcher.empty() ? std::string(kLauncher) : launcher;
    e.privacy.publicIPURL = WiFiMonitor::publicIPURL(&state.settings().store());
    e.privacy.dataFolder = applicationSupportDirectory();
    e.privacy.homeFolder = homeFolder();
    e.privacy.showInFileManager = [](const std::string& path, std::function<void(DesktopOpenResult)> done) {
        showInFileManager(nullptr, path, std::move(done));
    };
    e.shortVersion = BuildInfo::shortVersion();
    e.buildNumber = BuildInfo::buildNumber();
    return e;
}

}  // namespace

AppDelegate::AppDelegate(ApplicationServices services, std::shared_ptr<hub::DesktopHooks> desktop, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    auto settings = services_.hub.settings;
    appState_ = std::make_unique<AppState>(services_.hub);
    // The window's frame is kept beside the settings; the hub made an in-memory store if none was given.
    window_ = std::make_unique<MainWindowController>(settings);
    if (desktop) {
        desktop_ = std::move(desktop);
    } else {
        portal_ = new ColorSchemePortal(QDBusConnection::sessionBus(), this);
        auto hooks = std::make_shared<ShellDesktopHooks>(*window_, portal_);
        shellHooks_ = hooks.get();
        desktop_ = std::move(hooks);
    }
    // Installed after the settings were read back, so the launch applies them in its own order.
    appState_->setDesktopHooks(desktop_);
    screens_ = services_.screens ? services_.screens : std::make_shared<ScreenServices>();
    // Quit and force quit reach the desktop's running apps.
    if (!screens_->runningApplications()) screens_->setRunningApplications(desktopRunningApplications());
    // Quit Vexlor (menu, Ctrl+Q, or closing the window without a tray). Queued: the request may
    // come from inside a window the quit closes.
    connect(window_.get(), &MainWindowController::quitRequested, this, &AppDelegate::quit, Qt::QueuedConnection);
    if (services_.flushAtQuit) connect(qApp, &QCoreApplication::aboutToQuit, this, services_.flushAtQuit);
}

AppDelegate::~AppDelegate() {
    // The tray item and the windows go before the hub they read.
    delete SettingsWindow::current();
    statusBar_.reset();
    if (window_) window_->configure(nullptr);
    window_.reset();
    appState_.reset();
}

void AppDelegate::applicationDidFinishLaunching(const LaunchOptions& options) {
    // 1. The taskbar entry (the Dock's counterpart).
    desktop_->setShowsDockIcon(appState_->settings().showInDock());
    // 2. The appearance.
    desktop_->applyAppearance(appState_->settings().appearance());
    // 3. Notification clicks open the Diagnosis tab.
    if (services_.connectNotificationClicks) {
        services_.connectNotificationClicks(this, [this] { notificationClicked(); });
    }
    // 4. Monitoring.
    appState_->startMonitoring();
    // 5. The tray item, always: it goes to the tray when one is there, now or later.
    statusBar_ = std::make_unique<StatusBarController>(*appState_, *window_);
    followTrayHost(options);
    // 6. The window controller.
    window_->configure(appState_.get());
    installScreens();
    // 7. The window at launch: at login only when it is the one thing shown besides the tray.
    const bool open = options.loginLaunch ? appState_->settings().openWindowAtLaunch() && !appState_->settings().showInDock()
                                          : appState_->settings().openWindowAtLaunch();
    if (open) {
        window_->showWindow(std::nullopt);
        return;
    }
    // Left closed, the window would be out of reach without a tray: it opens when none has come.
    QTimer::singleShot(options.trayGrace, this, [this] {
        if (trayHostSeen_) return;
        HeltorLog::app().info("No system tray has shown up: the main window opens and stays in the taskbar");
        window_->showWindow(std::nullopt);
    });
}

void AppDelegate::followTrayHost(const LaunchOptions& options) {
    trayHost_ = options.trayHost ? options.trayHost : new TrayHostWatcher(QDBusConnection::sessionBus(), this);
    const auto follow = [this](bool present) {
        if (present) {
            trayHostSeen_ = true;
            statusBar_->attachToTray();
        }
        // Without a tray the taskbar entry is the way back to the window, whatever the setting.
        if (shellHooks_) shellHooks_->setTaskbarRequired(!present);
    };
    connect(trayHost_, &TrayHostWatcher::presenceChanged, this, follow);
    if (trayHost_->isPresent()) follow(true);
    QTimer::singleShot(options.trayGrace, this, [this, follow] {
        if (!trayHost_->isPresent()) follow(false);
    });
    // Without a tray nothing is left to come back from: closing the window quits.
    window_->setQuitsWhenClosed([this] { return !trayHost_->isPresent(); });
}

bool AppDelegate::applicationShouldHandleReopen() {
    if (!window_->isWindowVisible()) window_->showWindow(std::nullopt);
    return true;
}

void AppDelegate::notificationClicked() { window_->showWindow(HeltorTab::diagnosis); }

void AppDelegate::quit() {
    // Qt's quit first asks every window to close and gives up at the first that refuses; the
    // main window never closes, it hides. So the windows are put away here, and none is left to
    // refuse.
    if (statusBar_) statusBar_->panel().close();
    if (SettingsWindow* settings = SettingsWindow::current()) settings->close();
    window_->hideWindow();
    QCoreApplication::quit();
}

void AppDelegate::installScreens() {
    // The main window's content, made each time the window is shown.
    window_->setContentFactory([this](AppState&) { return new MainWindowView(screenContext()); });
    // Settings has the application's own commands too (Ctrl+N, Ctrl+Q), as every window does.
    // An open window is brought to the front as it is; only a new one needs the environment.
    auto openSettings = [this] {
        const SettingsWindow* open = SettingsWindow::current();
        SettingsEnvironment environment =
            open && &open->state() == appState_.get() ? SettingsEnvironment{} : settingsEnvironment(*appState_);
        window_->addApplicationActions(SettingsWindow::open(*appState_, std::move(environment)));
    };
    if (statusBar_) {
        statusBar_->setPanelContentFactory([this] { return makeQuickPanelContent(screenContext()); });
        statusBar_->setSettingsHandler(openSettings);
    }
    screens_->setSettingsOpener(openSettings);
    screens_->setWindowOpener([this](std::optional<HeltorTab> tab) { window_->showWindow(tab); });
    screens_->setQuitHandler([this] { QMetaObject::invokeMethod(this, &AppDelegate::quit, Qt::QueuedConnection); });
    // "Open" beside a listening port hands its URL to the desktop.
    installBrowserOpener(screens_->ports());
    // Asking a model server whether it is there may wait on the network: off the main thread.
    screens_->refreshModelAvailability(this, {});
}

}  // namespace heltor
