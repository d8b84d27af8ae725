/*
 * Joins two sources, a StatusNotifier watcher on D-Bus and an XEmbed tray on X11, into one answer
 * and signals only its changes. D-Bus news passes through setStatusNotifierHost(), the XEmbed
 * callback goes straight to update(), and update() compares with the last known answer. D-Bus
 * replies arrive later, so askSerial_ lets newer news void an older reply.
 */
#include "Heltor/App/Shell/TrayHost.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include "Heltor/Platform/X11/X11Desktop.h"

namespace heltor {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

}  // namespace

TrayHostWatcher::TrayHostWatcher(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    if (bus_.isConnected()) {
        serviceWatcher_ = new QDBusServiceWatcher(kWatcherService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(serviceWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    if (newOwner.isEmpty()) {
                        // The watcher has gone: a reply still under way could report its host, so
                        // it is made stale.
                        ++askSerial_;
                        setStatusNotifierHost(false);
                    } else {
                        askStatusNotifierHost();
                    }
                });
        // The slot is looked up by name at run time, so a rename would compile and yet break this
        // connection.
        bus_.connect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostRegistered"),
                     this, SLOT(onHostRegistered()));
        // Another host may remain: ask again rather than assume none.
        bus_.connect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostUnregistered"),
                     this, SLOT(askStatusNotifierHost()));
        askStatusNotifierHost();
    }
    xembedTray_ = x11::XEmbedTrayWatch::create([this] { update(); });
    // Set without a signal, as nobody can have connected during construction.
    present_ = isPresent();
}

TrayHostWatcher::~TrayHostWatcher() = default;

bool TrayHostWatcher::isPresent() const { return statusNotifierHost_ || (xembedTray_ && xembedTray_->isPresent()); }

void TrayHostWatcher::askStatusNotifierHost() {
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const quint64 serial = ++askSerial_;
    // After 5000 ms without an answer the call ends in an error, which counts as no host.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (serial != askSerial_) return;
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // No watcher on the bus answers an error: no host.
        setStatusNotifierHost(!reply.isError() && reply.value().variant().toBool());
    });
}

void TrayHostWatcher::onHostRegistered() {
    // The registration is itself the answer; an earlier question's reply must not overwrite it.
    ++askSerial_;
    setStatusNotifierHost(true);
}

void TrayHostWatcher::setStatusNotifierHost(bool registered) {
    statusNotifierHost_ = registered;
    update();
}

void TrayHostWatcher::update() {
    const bool now = isPresent();
    if (now == present_) return;
    present_ = now;
    emit presenceChanged(now);
}

}  // namespace heltor
