#include "Heltor/App/Shell/TrayHost.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <cstdlib>
#include <string>

#include "Heltor/App/Shell/X11Support.h"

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
                        ++askSerial_;
                        setStatusNotifierHost(false);
                    } else {
                        askStatusNotifierHost();
                    }
                });
        bus_.connect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostRegistered"),
                     this, SLOT(onHostRegistered()));
        // Another host may remain: ask again rather than assume none.
        bus_.connect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostUnregistered"),
                     this, SLOT(askStatusNotifierHost()));
        askStatusNotifierHost();
    }
    if (xcb_connection_t* c = x11::connection()) {
        const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(x11::defaultScreenNumber());
        xembedSelection_ = x11::internAtom(c, selection.c_str());
        managerAtom_ = x11::internAtom(c, "MANAGER");
        // A new tray announces itself with MANAGER, sent to the root window's structure listeners.
        x11::addEventMask(c, x11::rootWindow(c), XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        QCoreApplication::instance()->installNativeEventFilter(this);
        findXEmbedTray();
    }
    present_ = isPresent();
}

TrayHostWatcher::~TrayHostWatcher() {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

void TrayHostWatcher::askStatusNotifierHost() {
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const quint64 serial = ++askSerial_;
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
    ++askSerial_;
    setStatusNotifierHost(true);
}

void TrayHostWatcher::setStatusNotifierHost(bool registered) {
    statusNotifierHost_ = registered;
    update();
}

void TrayHostWatcher::findXEmbedTray() {
    xcb_connection_t* c = x11::connection();
    if (!c || xembedSelection_ == 0) return;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, xembedSelection_), nullptr);
    const xcb_window_t owner = reply ? reply->owner : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
    std::free(reply);
    // The owner's DestroyNotify says when the tray is gone.
    if (owner != XCB_WINDOW_NONE) x11::addEventMask(c, owner, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    xembedTray_ = owner;
    update();
}

bool TrayHostWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (xembedSelection_ == 0 || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (m->type == managerAtom_ && m->format == 32 && m->data.data32[1] == xembedSelection_) findXEmbedTray();
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* d = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (xembedTray_ != 0 && d->window == xembedTray_) {
                xembedTray_ = 0;
                update();
            }
            break;
        }
        default:
            break;
    }
    return false;
}

void TrayHostWatcher::update() {
    const bool now = isPresent();
    if (now == present_) return;
    present_ = now;
    emit presenceChanged(now);
}

}  // namespace heltor
