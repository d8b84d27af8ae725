#pragma once
#include <functional>
#include <memory>
#include <optional>

#include <QMainWindow>
#include <QPointer>

#include "Shared/HeltorTab.h"

class QAction;
class QTimer;

namespace heltor {

class AppState;
class SettingsStore;
namespace x11 {
class WindowVisibilityWatch;
}

// The main window itself: closing hides it (through its controller), and it reports the changes
// that decide whether it can be seen.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // On X11 without a compositor: every part of the window is covered by other windows.
    // Exposure does not say so there (Qt reports a covered window as exposed).
    bool isFullyCovered() const;
    // The window manager says the window is hidden (_NET_WM_STATE_HIDDEN: minimised, shaded).
    bool isHiddenByWindowManager() const;

signals:
    void closeRequested();
    void visibilityMayHaveChanged();
    void frameChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<x11::WindowVisibilityWatch> x11Visibility_;
};

// The application's one main window: made on first use, shown on a requested tab, hidden rather
// than closed, its view tree dropped while hidden and made anew when shown, its frame saved in
// the settings. It tells the state hub whether the window can be seen.
class MainWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 1120;
    static constexpr int kDefaultHeight = 780;
    static constexpr int kMinimumWidth = 940;
    static constexpr int kMinimumHeight = 640;
    static constexpr const char* kFrameKey = "VexlorMainWindow";

    // The window's content for a state hub; the default is the empty main-window view.
    using ContentFactory = std::function<QWidget*(AppState&)>;

    // `settings` keeps the window's frame; none: the frame is not kept.
    explicit MainWindowController(std::shared_ptr<SettingsStore> settings, QObject* parent = nullptr);
    ~MainWindowController() override;

    // Takes the state hub, replacing any earlier one.
    void configure(AppState* state);
    void setContentFactory(ContentFactory factory) { contentFactory_ = std::move(factory); }

    // The application's own commands, which every window of it carries, so their shortcuts work
    // wherever the application has focus: "Show Vexlor Window" (Ctrl+N) and "Quit Vexlor" (Ctrl+Q).
    QAction* showWindowAction() const { return showWindowAction_; }
    QAction* quitAction() const { return quitAction_; }
    // Adds both commands to a window of the application.
    void addApplicationActions(QWidget* window) const;
    // Asked when the window is closed: true makes the close quit the application (there is no
    // tray to come back from); none: closing only hides.
    void setQuitsWhenClosed(std::function<bool()> predicate) { quitsWhenClosed_ = std::move(predicate); }

    // Shows the window (made on first use), selecting `tab` when given. Does nothing before
    // configure().
    void showWindow(std::optional<HeltorTab> tab = std::nullopt);
    // Hides a visible window, else shows it.
    void toggleWindow();
    void hideWindow();

    // Whether the window is to ask for a taskbar entry; applied now and to a window made later.
    void setShowsInTaskbar(bool shown);
    bool showsInTaskbar() const { return showsInTaskbar_; }

    // None until first shown; then kept for the process's life.
    MainWindow* window() const { return window_; }
    // Shown, not minimised, exposed, not fully covered and not hidden by the window manager.
    bool isWindowVisible() const;
    // Writes the window's frame to the settings now.
    void saveFrame();

signals:
    // Quit Vexlor was chosen (menu, Ctrl+Q), or the window was closed with nothing to come back
    // from: the application is to quit.
    void quitRequested();

private:
    void windowClosed();
    QWidget* makeContent();
    void installContent();
    void updateVisibility();
    void restoreFrame();

    std::shared_ptr<SettingsStore> settings_;
    QPointer<AppState> state_;
    ContentFactory contentFactory_;
    MainWindow* window_ = nullptr;
    QPointer<QWidget> content_;  // the view tree made by this controller, while shown
    QTimer* saveTimer_ = nullptr;
    bool showsInTaskbar_ = true;
    QAction* showWindowAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    std::function<bool()> quitsWhenClosed_;
};

// The empty main-window view: the tab bar's place and an empty content area, in the theme's
// colours.
class EmptyMainWindowView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabBarHeight = 52;
    explicit EmptyMainWindowView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace heltor
