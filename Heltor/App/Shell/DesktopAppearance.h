#pragma once
#include <optional>

#include <QDBusConnection>
#include <QObject>

#include "Heltor/State/HubServices.h"
#include "Heltor/Views/Design/Theme.h"

class QDBusVariant;

namespace heltor {

class MainWindowController;

// The desktop's colour scheme, from the XDG desktop portal's settings on the session bus
// (org.freedesktop.appearance color-scheme): read once without waiting, then followed through
// SettingChanged. Qt 6.4 cannot tell the scheme itself. The same settings say whether the desktop
// animates (org.gnome.desktop.interface enable-animations, where the desktop has it), which sets
// the views' reduced-motion flag.
class ColorSchemePortal final : public QObject {
    Q_OBJECT
public:
    explicit ColorSchemePortal(QDBusConnection bus, QObject* parent = nullptr);

    // The portal's value: 1 prefers dark, 2 light, anything else no preference.
    static std::optional<Appearance> schemeFromValue(uint value);
    // Light or dark as the desktop prefers; none without a preference or a portal.
    std::optional<Appearance> scheme() const { return scheme_; }
    bool hasAnswered() const { return answered_; }
    // The desktop's animation setting; none until the portal answered with one.
    std::optional<bool> animationsEnabled() const { return animations_; }

signals:
    void changed();

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void take(const QVariant& value);
    void takeAnimations(const QVariant& value);
    void read(const QString& group, const QString& key, void (ColorSchemePortal::*taker)(const QVariant&));

    QDBusConnection bus_;
    std::optional<Appearance> scheme_;
    bool answered_ = false;
    std::optional<bool> animations_;
};

// What the desktop does for the hub's Dock and appearance settings: the main window's taskbar
// entry, and the Fusion style in the design system's light or dark palette ("System" follows the
// portal's colour scheme).
class ShellDesktopHooks final : public QObject, public hub::DesktopHooks {
    Q_OBJECT
public:
    ShellDesktopHooks(MainWindowController& window, ColorSchemePortal* portal, QObject* parent = nullptr);

    void setShowsDockIcon(bool shown) override;
    void applyAppearance(AppAppearance appearance) override;
    // Without a tray the taskbar entry is the only way back to the window: it stays whatever
    // the setting says.
    void setTaskbarRequired(bool required);

    // The palette in use; light when the desktop states no preference.
    std::optional<Appearance> appliedAppearance() const { return applied_; }

private:
    void apply();

    MainWindowController& window_;
    ColorSchemePortal* portal_;
    AppAppearance appearance_ = AppAppearance::system;
    bool dockIcon_ = true;
    bool taskbarRequired_ = false;
    std::optional<Appearance> applied_;
    bool everApplied_ = false;
};

}  // namespace heltor
