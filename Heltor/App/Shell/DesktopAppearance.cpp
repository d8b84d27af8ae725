/*
 * Asks the desktop portal for the colour scheme and the animation setting, then turns the scheme
 * and the user's own choice into the palette in use. Replies to the first reads and later change
 * signals end in the same two takers, which unwrap the value and store it. A scheme that is new,
 * or the first to arrive, is announced by a signal, on which the hooks act only while the user's
 * choice is to follow the system. The animation setting goes straight to the views' motion flag.
 */
#include "Heltor/App/Shell/DesktopAppearance.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStyleFactory>

#include "Heltor/App/Shell/MainWindowController.h"
#include "Heltor/Views/Design/Motion.h"

namespace heltor {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");
const QString kInterfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimationsKey = QStringLiteral("enable-animations");

// Read answers a variant inside a variant; SettingChanged one variant. Unwraps either.
QVariant unwrap(QVariant v) {
    // A uint inside two variants comes out after two rounds, one inside a single variant after
    // one. The bound of four ends the loop on deeper nesting, and what is returned is then still a
    // variant.
    for (int depth = 0; depth < 4 && v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        v = v.value<QDBusVariant>().variant();
    }
    return v;
}

}  // namespace

ColorSchemePortal::ColorSchemePortal(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    // Without a session bus nothing is asked or followed: the scheme and the animation setting
    // stay empty, and hasAnswered() stays false.
    if (!bus_.isConnected()) return;
    // The slot's argument types are looked up by name: the variant's type must be known first.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the reads go out, so a change made while they are under way is not missed.
    bus_.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(kAppearanceGroup, kColorSchemeKey, &ColorSchemePortal::take);
    read(kInterfaceGroup, kAnimationsKey, &ColorSchemePortal::takeAnimations);
}

void ColorSchemePortal::read(const QString& group, const QString& key, void (ColorSchemePortal::*taker)(const QVariant&)) {
    // Debian 12's portal has Read only (no ReadOne). A key the desktop lacks answers an error,
    // which leaves the value as it was.
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                       QStringLiteral("Read"));
    call << group << key;
    // The reply may take up to 5000 ms and is not waited for here. The watcher is this object's
    // child, so a call still pending goes with it.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, taker](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // A timeout arrives as an error message too: the taker is not called, so it does not count
        // as an answer.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            (this->*taker)(reply.arguments().front());
        }
    });
}

std::optional<Appearance> ColorSchemePortal::schemeFromValue(uint value) {
    switch (value) {
        case 1: return Appearance::dark;
        case 2: return Appearance::light;
        default: return std::nullopt;
    }
}

void ColorSchemePortal::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group == kAppearanceGroup && key == kColorSchemeKey) take(QVariant::fromValue(value));
    if (group == kInterfaceGroup && key == kAnimationsKey) takeAnimations(QVariant::fromValue(value));
}

void ColorSchemePortal::takeAnimations(const QVariant& value) {
    const QVariant inner = unwrap(value);
    // Only a real bool counts. Any other type is not converted and leaves the last setting and the
    // motion flag alone.
    if (inner.metaType() != QMetaType::fromType<bool>()) return;
    animations_ = inner.toBool();
    Motion::setReduced(!*animations_);
}

void ColorSchemePortal::take(const QVariant& value) {
    const QVariant inner = unwrap(value);
    bool ok = false;
    const uint number = inner.toUInt(&ok);
    const std::optional<Appearance> next = ok ? schemeFromValue(number) : std::nullopt;
    const bool first = !answered_;
    answered_ = true;
    // The first answer is announced even when it states no preference and so equals the empty
    // scheme_. After that only a difference counts: the values 1, 1, 2 emit twice.
    if (first || next != scheme_) {
        scheme_ = next;
        emit changed();
    }
}

ShellDesktopHooks::ShellDesktopHooks(MainWindowController& window, ColorSchemePortal* portal, QObject* parent)
    : QObject(parent), window_(window), portal_(portal) {
    if (portal_) {
        connect(portal_, &ColorSchemePortal::changed, this, [this] {
            if (appearance_ == AppAppearance::system) apply();
        });
    }
}

void ShellDesktopHooks::setShowsDockIcon(bool shown) {
    dockIcon_ = shown;
    // Either reason is enough. They are kept apart, so when one is withdrawn the other still
    // decides.
    window_.setShowsInTaskbar(dockIcon_ || taskbarRequired_);
}

void ShellDesktopHooks::setTaskbarRequired(bool required) {
    taskbarRequired_ = required;
    window_.setShowsInTaskbar(dockIcon_ || taskbarRequired_);
}

void ShellDesktopHooks::applyAppearance(AppAppearance appearance) {
    appearance_ = appearance;
    apply();
}

void ShellDesktopHooks::apply() {
    std::optional<Appearance> next;
    switch (appearance_) {
        case AppAppearance::light: next = Appearance::light; break;
        case AppAppearance::dark: next = Appearance::dark; break;
        case AppAppearance::system: next = portal_ ? portal_->scheme() : std::nullopt; break;
    }
    // The light palette stands in when the desktop states no preference, so the design system's
    // colours hold in the Fusion style.
    const Appearance chosen = next.value_or(Appearance::light);
    // Moving from dark to system on a dark desktop ends here, since the palette stays the same.
    if (everApplied_ && applied_ == chosen) return;
    everApplied_ = true;
    applied_ = chosen;
    Theme::applyAppearance(chosen);
}

}  // namespace heltor
