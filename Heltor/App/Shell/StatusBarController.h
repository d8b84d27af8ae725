#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

class QAction;
class QMenu;

namespace heltor {

class AppState;
class MainWindowController;
class QuickPanelHost;

// The application's tray item: an icon of the first reading of the status line with its level,
// the whole line in its tooltip, redrawn after every reading. A click opens or closes the quick
// panel; a middle click, or the menu's window item, shows or hides the main window (a tray click
// carries no modifier keys here, so the middle button stands for the Option-click).
// The item exists from launch; it goes to the desktop's tray with attachToTray(), once a tray is
// there (Qt chooses between a StatusNotifier and an XEmbed item once per process, when the first
// tray icon is made, so it is made only when a tray can take it).
class StatusBarController final : public QObject {
    Q_OBJECT
public:
    StatusBarController(AppState& state, MainWindowController& window, QObject* parent = nullptr);
    ~StatusBarController() override;

    // Makes the tray's icon and shows it; later calls do nothing (Qt registers the icon again
    // with a tray that restarts).
    void attachToTray();
    // Rebuilds the tooltip and, when its picture changed, the icon, from the latest reading.
    void updateLabel();
    // Opens the quick panel, or closes it when open.
    void togglePanel();
    // A click on the item, as the tray reports it.
    void handleActivation(QSystemTrayIcon::ActivationReason reason);

    // The quick panel's content, made at each opening; the default is an empty panel.
    void setPanelContentFactory(std::function<QWidget*()> factory);
    // What the menu's Settings item opens; the item is disabled until one is set.
    void setSettingsHandler(std::function<void()> handler);

    // None until attached to a tray.
    QSystemTrayIcon* trayIcon() { return tray_; }
    QuickPanelHost& panel() { return *panel_; }
    QMenu& menu() { return *menu_; }
    const QString& toolTip() const { return toolTip_; }
    const QIcon& icon() const { return icon_; }
    const std::string& iconKey() const { return iconKey_; }
    // How many times the item's icon has been replaced (it is only when its picture changes).
    int iconUpdates() const { return iconUpdates_; }
    // How many of those pictures were drawn rather than taken from the recent ones.
    int iconsDrawn() const { return iconsDrawn_; }
    static constexpr size_t kRecentIcons = 8;

private:
    AppState& state_;
    MainWindowController& window_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QuickPanelHost> panel_;
    QSystemTrayIcon* tray_ = nullptr;
    QAction* settingsAction_ = nullptr;
    std::function<void()> settingsHandler_;
    std::string iconKey_;
    QIcon icon_;
    QString toolTip_;
    // When the panel last closed: it closes on the press outside it (or as it loses focus to the
    // tray), so the click on the item that follows at once is that same close, not a new opening.
    QElapsedTimer sinceClosed_;
    int iconUpdates_ = 0;
    int iconsDrawn_ = 0;
    // The last pictures drawn, newest first, by key: a value at rest moves among a few figures.
    std::deque<std::pair<std::string, QIcon>> recentIcons_;
};

}  // namespace heltor
