/*
 * Keeps at most one Settings window reachable through a single guarded pointer and builds its
 * contents. Opening either reuses the window already tied to the given hub or constructs a new
 * one, then shows it and brings it forward. The constructor makes the panes from the hub and the
 * environment, names them and hands them to the tab widget. The window holds the hub by reference,
 * so it deletes itself when the hub is destroyed.
 */
#include "Heltor/Views/Settings/SettingsWindow.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "Heltor/State/AppState.h"
#include "Heltor/Views/Settings/AboutPane.h"
#include "Heltor/Views/Settings/AlertsPane.h"
#include "Heltor/Views/Settings/GeneralPane.h"
#include "Heltor/Views/Settings/IntegrationsPane.h"
#include "Heltor/Views/Settings/MenuBarPane.h"
#include "Heltor/Views/Settings/PaneTabs.h"
#include "Heltor/Views/Settings/PanelPane.h"

namespace heltor {

namespace {

// A QPointer goes null by itself when its widget is destroyed, so closing the window needs no
// bookkeeping here.
QPointer<SettingsWindow>& instance() {
    static QPointer<SettingsWindow> window;
    return window;
}

}  // namespace

SettingsWindow* SettingsWindow::open(AppState& state, SettingsEnvironment environment) {
    QPointer<SettingsWindow>& window = instance();
    // Hubs are compared by address. Deleting a window tied to another hub clears the pointer, so
    // the next test finds it null and builds a fresh one. For the same hub the window is kept and
    // the new `environment` is ignored.
    if (window && &window->state_ != &state) delete window.data();
    if (!window) window = new SettingsWindow(state, std::move(environment));
    window->show();
    // A minimized window stays minimized after show(), so it has to be restored before it can be
    // raised.
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
    return window;
}

SettingsWindow* SettingsWindow::current() { return instance(); }

SettingsWindow::SettingsWindow(AppState& state, SettingsEnvironment environment)
    : QWidget(nullptr, Qt::Window), state_(state) {
    installDesignAccessibility();
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(written("Settings"));
    setAccessibleName(written("Settings"));

    auto* tabs = new PaneTabs(this);
    tabs_ = tabs;
    // The environment is moved from member by member: `loginItem` here and `privacy` below, which
    // leaves the launcher and version strings intact for the later panes.
    general_ = new GeneralPane(state.settings(), LoginItem(std::move(environment.loginItem)));
    menuBar_ = new MenuBarPane(state.settings());
    alerts_ = new AlertsPane(state);
    panel_ = new PanelPane(state.settings());
    privacy_ = new PrivacyPane(state, std::move(environment.privacy));
    integrations_ = new IntegrationsPane(environment.launcher);
    about_ = new AboutPane(environment.shortVersion, environment.buildNumber);

    struct Page {
        QWidget* pane;
        const char* title;
        const char* symbol;
    };
    // The order here is the order in which the tabs are added.
    const Page pages[] = {
        {general_, "General", "gearshape"},
        {menuBar_, "Menu Bar", "menubar.rectangle"},
        {alerts_, "Alerts", "bell.badge"},
        {panel_, "Panel", "rectangle.on.rectangle"},
        {privacy_, "Privacy", "hand.raised"},
        {integrations_, "Integrations", "puzzlepiece.extension"},
        {about_, "About", "info.circle"},
    };
    for (const Page& page : pages) {
        const QString title = written(page.title);
        page.pane->setAccessibleName(title);
        tabs->addPane(page.pane, page.symbol, title);
    }
    // Every tab whole: a desktop font too wide for 560 points widens the window to its tabs.
    setFixedSize(std::max(kSize, tabs->tabsWidth()), kSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(tabs_);

    // A window that outlives its hub would write into nothing.
    connect(&state, &QObject::destroyed, this, [this] { delete this; });
}

}  // namespace heltor
