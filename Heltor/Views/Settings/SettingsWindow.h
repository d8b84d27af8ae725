#pragma once
#include <optional>
#include <string>

#include <QWidget>

#include "Heltor/Platform/LoginItem.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Settings/PrivacyPane.h"

class QTabWidget;

namespace heltor {

class AboutPane;
class AlertsPane;
class AppState;
class GeneralPane;
class IntegrationsPane;
class MenuBarPane;
class PanelPane;

// What the panes need of this installation beyond the state hub.
struct SettingsEnvironment {
    LoginItem::Location loginItem;  // the autostart entry and what it starts
    std::string launcher;           // the Vexlor launcher, as command lines start it
    PrivacyServices privacy;
    std::optional<std::string> shortVersion;
    std::optional<std::string> buildNumber;
};

// The application's one Settings window: seven panes on page tabs (General, Menu Bar, Alerts,
// Panel, Privacy, Integrations, About), 560 × 560, wider only when the desktop's font needs more
// for the seven tabs. Every control writes through the state hub at once; there is no Apply.
// Closing the window deletes it, so each opening starts afresh. Assistive technology sees a
// window (a frame) named "Settings".
class SettingsWindow final : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    static constexpr int kSize = 560;

    QAccessible::Role accessibleRole() const override { return QAccessible::Window; }

    // Shows the Settings window for this hub: made with `environment` on first use, else brought
    // to the front as it is.
    static SettingsWindow* open(AppState& state, SettingsEnvironment environment);
    // The open window, if any.
    static SettingsWindow* current();

    QTabWidget* tabs() const { return tabs_; }
    GeneralPane* general() const { return general_; }
    MenuBarPane* menuBar() const { return menuBar_; }
    AlertsPane* alerts() const { return alerts_; }
    PanelPane* panel() const { return panel_; }
    PrivacyPane* privacy() const { return privacy_; }
    IntegrationsPane* integrations() const { return integrations_; }
    AboutPane* about() const { return about_; }
    AppState& state() const { return state_; }

private:
    SettingsWindow(AppState& state, SettingsEnvironment environment);

    AppState& state_;
    QTabWidget* tabs_;
    GeneralPane* general_;
    MenuBarPane* menuBar_;
    AlertsPane* alerts_;
    PanelPane* panel_;
    PrivacyPane* privacy_;
    IntegrationsPane* integrations_;
    AboutPane* about_;
};

}  // namespace heltor
