/*
 * Keeps one main window and shows, hides and refills it on demand, telling the state hub whether
 * it can be seen. The window turns Qt and X11 events into signals, which the controller answers by
 * hiding it, working out its visibility again or scheduling a save of its frame. Showing needs
 * configure() first, as the content is built for the state hub. Moves and resizes restart a short
 * timer; hiding the window or destroying the controller writes a save that is still pending.
 */
#include "Heltor/App/Shell/MainWindowController.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "Heltor/App/Shell/ApplicationIcon.h"
#include "Heltor/App/Shell/Taskbar.h"
#include "Heltor/Platform/SettingsStore.h"
#include "Heltor/Platform/X11/X11Desktop.h"
#include "Heltor/State/AppState.h"
#include "Heltor/Views/Design/Theme.h"

namespace heltor {

// ---- MainWindow -----------------------------------------------------------------------------

MainWindow::MainWindow() {
    setWindowTitle(QStringLiteral("Vexlor"));
    setObjectName(QStringLiteral("VexlorMainWindow"));
    setMinimumSize(MainWindowController::kMinimumWidth, MainWindowController::kMinimumHeight);
    resize(MainWindowController::kDefaultWidth, MainWindowController::kDefaultHeight);
    setWindowIcon(applicationIcon());
    // The native window exists from here on, so its exposure can be watched.
    const WId id = winId();
    // Expose events go to the native QWindow and not to this widget, so a filter is needed to see
    // them. windowHandle() has something to return only once winId() has made that window.
    if (QWindow* w = windowHandle()) w->installEventFilter(this);
    x11Visibility_ = x11::WindowVisibilityWatch::create(static_cast<uint32_t>(id),
                                                        [this] { emit visibilityMayHaveChanged(); });
}

MainWindow::~MainWindow() = default;

// Without an X11 watch the answer is no, here and in isHiddenByWindowManager(), and visibility
// rests on what Qt reports.
bool MainWindow::isFullyCovered() const { return x11Visibility_ && x11Visibility_->isFullyObscured(); }

bool MainWindow::isHiddenByWindowManager() const { return x11Visibility_ && x11Visibility_->isHidden(); }

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window is never closed or destroyed: the controller hides it.
    event->ignore();
    emit closeRequested();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange) {
        emit visibilityMayHaveChanged();
    }
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    emit frameChanged();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    emit frameChanged();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The watch hears of the mapping before the signal goes out, because the controller's slot
    // asks the watch at once.
    if (x11Visibility_) x11Visibility_->mapped();
    emit visibilityMayHaveChanged();
}

void MainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (x11Visibility_) x11Visibility_->unmapped();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Exposure is how much of the window can be seen: a covered or unmapped window is not exposed.
    if (watched == windowHandle() && event->type() == QEvent::Expose) emit visibilityMayHaveChanged();
    return QMainWindow::eventFilter(watched, event);
}

// ---- MainWindowController -------------------------------------------------------------------

MainWindowController::MainWindowController(std::shared_ptr<SettingsStore> settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    // Linux has no application menu: the commands live in the tray's menu and on every window.
    showWindowAction_ = new QAction(QStringLiteral("Show Vexlor Window"), this);
    showWindowAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(showWindowAction_, &QAction::triggered, this, [this] { showWindow(std::nullopt); });
    quitAction_ = new QAction(QStringLiteral("Quit Vexlor"), this);
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitAction_, &QAction::triggered, this, &MainWindowController::quitRequested);

    saveTimer_ = new QTimer(this);
    saveTimer_->setSingleShot(true);
    // Every move or resize restarts the interval, so a drag is written once, half a second after
    // its last step.
    saveTimer_->setInterval(500);
    connect(saveTimer_, &QTimer::timeout, this, &MainWindowController::saveFrame);
}

MainWindowController::~MainWindowController() {
    if (window_) {
        // A pending save reads the window's geometry, so it has to come before the delete. The
        // window has no parent, which leaves deleting it to this destructor.
        if (saveTimer_->isActive()) saveFrame();
        delete window_;
    }
}

void MainWindowController::configure(AppState* state) { state_ = state; }

void MainWindowController::addApplicationActions(QWidget* window) const {
    // The same two actions are shared by all windows given them; addAction() does not take
    // ownership, and they stay the controller's children.
    window->addAction(showWindowAction_);
    window->addAction(quitAction_);
}

void MainWindowController::windowClosed() {
    // Hidden first in either case, so a pending frame is saved and the content dropped before a
    // quit is asked for.
    hideWindow();
    if (quitsWhenClosed_ && quitsWhenClosed_()) emit quitRequested();
}

QWidget* MainWindowController::makeContent() {
    if (contentFactory_ && state_) {
        // A factory may return null; the empty view then takes its place, so the result is never
        // null.
        if (QWidget* w = contentFactory_(*state_)) return w;
    }
    return new EmptyMainWindowView;
}

void MainWindowController::installContent() {
    content_ = makeContent();
    window_->setCentralWidget(content_);  // deletes the empty view that stood in while hidden
}

void MainWindowController::showWindow(std::optional<HeltorTab> tab) {
    // Selected before the content is built, so a view made below finds the tab already chosen.
    if (tab && state_) state_->selection().setSelectedTab(*tab);
    if (!state_) return;
    if (window_) {
        // After hideWindow() content_ is null and a bare widget fills the centre, so the view is
        // made anew. A window that is still showing its view keeps it.
        if (!content_ || window_->centralWidget() != content_) installContent();
        setSkipTaskbar(window_, !showsInTaskbar_);
        window_->show();
        // show() leaves a minimised window minimised; showNormal() brings it back.
        if (window_->isMinimized()) window_->showNormal();
        window_->raise();
        window_->activateWindow();
        setSkipTaskbar(window_, !showsInTaskbar_);
        return;
    }
    window_ = new MainWindow;
    addApplicationActions(window_);
    installContent();
    connect(window_, &MainWindow::closeRequested, this, &MainWindowController::windowClosed);
    connect(window_, &MainWindow::visibilityMayHaveChanged, this, &MainWindowController::updateVisibility);
    connect(window_, &MainWindow::frameChanged, this, [this] {
        // restoreFrame() moves and resizes the window before it is shown. The visibility check
        // keeps that from starting the timer and writing the frame just read.
        if (window_ && window_->isVisible()) saveTimer_->start();
    });
    restoreFrame();
    setSkipTaskbar(window_, !showsInTaskbar_);
    window_->show();
    window_->raise();
    window_->activateWindow();
    setSkipTaskbar(window_, !showsInTaskbar_);
    // Exposure may come only once the event loop runs; the window's own signal then brings the
    // state hub up to date.
    updateVisibility();
}

void MainWindowController::hideWindow() {
    if (!window_) return;
    if (saveTimer_->isActive()) saveFrame();
    window_->hide();
    // The view tree and what it holds go while the window is hidden; the window and its frame stay.
    window_->setCentralWidget(new QWidget);
    // Qt deletes the replaced central widget later, not at once, so the QPointer would still hold
    // it. Clearing it makes the next showWindow() build new content.
    content_ = nullptr;
    updateVisibility();
}

void MainWindowController::toggleWindow() {
    // Asks less than isWindowVisible(): a window covered by others is still hidden by the toggle,
    // while a minimised one is brought up.
    if (window_ && window_->isVisible() && !window_->isMinimized()) {
        hideWindow();
    } else {
        showWindow(std::nullopt);
    }
}

void MainWindowController::setShowsInTaskbar(bool shown) {
    showsInTaskbar_ = shown;
    if (window_) setSkipTaskbar(window_, !shown);
}

bool MainWindowController::isWindowVisible() const {
    if (!window_ || !window_->isVisible() || window_->isMinimized()) return false;
    const QWindow* handle = window_->windowHandle();
    // All of these must hold. A shaded window can pass Qt's checks and still fail the last one.
    return handle && handle->isExposed() && !window_->isFullyCovered() && !window_->isHiddenByWindowManager();
}

void MainWindowController::updateVisibility() {
    if (state_) state_->selection().setMainWindowVisible(isWindowVisible());
}

void MainWindowController::saveFrame() {
    // A direct call also cancels the pending save, so the same frame is not written twice.
    saveTimer_->stop();
    if (!window_ || !settings_) return;
    // The geometry is binary; Base64 makes it plain text for the settings, and restoreFrame()
    // reverses it.
    settings_->setValue(kFrameKey, window_->saveGeometry().toBase64().toStdString());
}

void MainWindowController::restoreFrame() {
    if (settings_) {
        if (const auto saved = settings_->value(kFrameKey)) {
            // A damaged value decodes to an empty array instead of partial bytes, and the default
            // frame below is used.
            const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(*saved),
                                                            QByteArray::AbortOnBase64DecodingErrors);
            // A frame that no longer fits any screen is brought back onto one by Qt.
            if (!bytes.isEmpty() && window_->restoreGeometry(bytes)) return;
        }
    }
    window_->resize(kDefaultWidth, kDefaultHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window_->size());
        // The available area leaves out panels and docks. With 1920x1040 starting at 0,0, the
        // default 1120x780 window lands at 400,130.
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
}

// ---- EmptyMainWindowView ---------------------------------------------------------------------

EmptyMainWindowView::EmptyMainWindowView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("EmptyMainWindowView"));
}

void EmptyMainWindowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::window(this));
    const QRect bar(0, 0, width(), kTabBarHeight);
    p.fillRect(bar, Theme::toolbarFill(this));
    // The hairline takes the bar's own last row, y = 51 of a height of 52, so the content area
    // starts right below it.
    p.fillRect(QRect(0, kTabBarHeight - 1, width(), 1), Theme::hairline(this));
}

}  // namespace heltor
