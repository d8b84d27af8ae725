#pragma once
#include <QAbstractNativeEventFilter>
#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;

namespace heltor {

// Whether the desktop shows tray items, learnt without waiting and followed as it changes: a
// StatusNotifierWatcher on the session bus with a host registered, or on X11 the owner of the
// screen's _NET_SYSTEM_TRAY_S<n> selection (an XEmbed tray). Panels start after autostarted
// applications at login and restart later, so the answer can change at any time.
class TrayHostWatcher final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // `bus`: the session bus (a disconnected one: no StatusNotifier tray).
    explicit TrayHostWatcher(QDBusConnection bus, QObject* parent = nullptr);
    ~TrayHostWatcher() override;

    // A tray is there now, as far as its answers have come in (none: false).
    bool isPresent() const { return statusNotifierHost_ || xembedTray_ != 0; }
    // Whether the tray is a StatusNotifier host (Qt then registers its item over D-Bus).
    bool hasStatusNotifierHost() const { return statusNotifierHost_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void presenceChanged(bool present);

private slots:
    void askStatusNotifierHost();
    void onHostRegistered();

private:
    void setStatusNotifierHost(bool registered);
    void findXEmbedTray();
    void update();

    QDBusConnection bus_;
    QDBusServiceWatcher* serviceWatcher_ = nullptr;
    bool statusNotifierHost_ = false;
    quint64 askSerial_ = 0;  // only the latest question's answer counts
    bool present_ = false;
    // X11: the selection an XEmbed tray owns, the MANAGER message that announces a new owner,
    // and the owner's window while there is one.
    quint32 xembedSelection_ = 0;
    quint32 managerAtom_ = 0;
    quint32 xembedTray_ = 0;
};

}  // namespace heltor
