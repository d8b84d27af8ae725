/*
 * Ties the tray item, its menu and the quick panel to the application state. Each change of the
 * metrics or of history keeping runs updateLabel, which turns the status line into a tooltip and
 * an icon and keeps both here, so they are ready before a tray exists. attachToTray then shows
 * them, and clicks come back through handleActivation to the panel or the main window. The panel's
 * closed signal clears the popover flag that togglePanel sets.
 */
#include "Heltor/App/Shell/StatusBarController.h"

#include <algorithm>

#include <QAction>
#include <QMenu>

#include "Heltor/App/Shell/MainWindowController.h"
#include "Heltor/App/Shell/QuickPanelHost.h"
#include "Heltor/App/Shell/StatusLine.h"
#include "Heltor/State/AppState.h"

namespace heltor {

StatusBarController::StatusBarController(AppState& state, MainWindowController& window, QObject* parent)
    : QObject(parent), state_(state), window_(window), menu_(std::make_unique<QMenu>()),
      panel_(std::make_unique<QuickPanelHost>()) {
    // Linux has no application menu: the item's menu holds the window, Settings and Quit; the
    // window and Quit are the application's own commands, with shortcuts that work in its windows.
    menu_->addAction(window_.showWindowAction());
    settingsAction_ = menu_->addAction(QStringLiteral("Settings…"));
    settingsAction_->setEnabled(false);
    connect(settingsAction_, &QAction::triggered, this, [this] {
        if (settingsHandler_) settingsHandler_();
    });
    menu_->addSeparator();
    menu_->addAction(window_.quitAction());
    window_.addApplicationActions(panel_.get());

    connect(panel_.get(), &QuickPanelHost::closed, this, [this] {
        sinceClosed_.start();
        state_.selection().setPopoverVisible(false);
    });

    updateLabel();
    connect(&state_.readings(), &Readings::metricsChanged, this, &StatusBarController::updateLabel);
    connect(&state_, &AppState::keepsHistoryChanged, this, &StatusBarController::updateLabel);
}

// Members are destroyed before the QObject base drops its connections, so a closed signal sent
// while panel_ goes would still run the lambda, on a controller half gone.
StatusBarController::~StatusBarController() {
    // The panel's closing writes to the hub; it is gone with the controller.
    panel_->disconnect(this);
}

void StatusBarController::attachToTray() {
    if (tray_) return;
    tray_ = new QSystemTrayIcon(icon_, this);
    tray_->setToolTip(toolTip_);
    // The tray icon does not take ownership of the menu: menu_ keeps it.
    tray_->setContextMenu(menu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, &StatusBarController::handleActivation);
    tray_->show();
}

void StatusBarController::updateLabel() {
    const std::vector<StatusSegment> line = statusLine(state_);
    const QString tip = QString::fromStdString(trayToolTip(line, state_.keepsHistory(), state_.historyObstacle()));
    if (tip != toolTip_) {
        toolTip_ = tip;
        if (tray_) tray_->setToolTip(tip);
    }
    std::string key = trayIconKey(line);
    // Replacing the icon goes out to the tray host over D-Bus: only when the picture changed.
    if (key != iconKey_) {
        const auto recent = std::find_if(recentIcons_.begin(), recentIcons_.end(),
                                         [&](const auto& entry) { return entry.first == key; });
        // A picture found again moves to the front, so the one dropped past kRecentIcons is the
        // one unused longest. Keys A, B, A make three icon updates but two drawings.
        if (recent != recentIcons_.end()) {
            icon_ = recent->second;
            recentIcons_.erase(recent);
        } else {
            icon_ = heltor::trayIcon(line);
            ++iconsDrawn_;
        }
        recentIcons_.emplace_front(key, icon_);
        if (recentIcons_.size() > kRecentIcons) recentIcons_.pop_back();
        iconKey_ = std::move(key);
        if (tray_) tray_->setIcon(icon_);
        ++iconUpdates_;
    }
}

void StatusBarController::togglePanel() {
    if (panel_->isOpen()) {
        panel_->close();
        // This close was asked for by the click itself, so the next click may open the panel at
        // once.
        sinceClosed_.invalidate();
        return;
    }
    // If a press outside closes the panel and its click arrives 80 ms later, that click is
    // swallowed; the timer is then cleared, so another at 200 ms opens the panel.
    if (sinceClosed_.isValid() && sinceClosed_.elapsed() < 250) {
        sinceClosed_.invalidate();
        return;
    }
    panel_->open(tray_ ? tray_->geometry() : QRect());
    state_.selection().setPopoverVisible(true);
}

void StatusBarController::handleActivation(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            togglePanel();
            break;
        case QSystemTrayIcon::MiddleClick:
            if (panel_->isOpen()) panel_->close();
            window_.toggleWindow();
            break;
        default:
            break;
    }
}

void StatusBarController::setPanelContentFactory(std::function<QWidget*()> factory) {
    panel_->setContentFactory(std::move(factory));
}

void StatusBarController::setSettingsHandler(std::function<void()> handler) {
    settingsHandler_ = std::move(handler);
    // An empty handler disables the item again.
    settingsAction_->setEnabled(static_cast<bool>(settingsHandler_));
}

}  // namespace heltor
