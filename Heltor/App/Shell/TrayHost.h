#pragma once
#include <QDBusConnection>
#include <QObject>

#include <memory>

class QDBusServiceWatcher;

namespace heltor {

namespace x11 {
class XEmbedTrayWatch;
}

// Whether the desktop shows tray items, learnt without waiting and followed as it changes: a
// StatusNotifierWatcher on the session bus with a host registered, or on X11 the owner of the
// screen's _NET_SYSTEM_TRAY_S<n> selection (an XEmbed tray). Panels start after autostarted
// applications at login and restart later, so the answer can change at any time.
class TrayHostWatcher final : public QObject {
    Q_OBJECT
public:
    // `bus`: the session bus (a disconnected one: no StatusNotifier tray).
    explicit TrayHostWatcher(QDBusConnection bus, QObject* parent = nullptr);
    ~TrayHostWatcher() override;

    // A tray is there now, as far as its answers have come in (none: false).
    bool isPresent() const;
    // Whether the tray is a StatusNotifier host (Qt then registers its item over D-Bus).
    bool hasStatusNotifierHost() const { return statusNotifierHost_; }

signals:
    void presenceChanged(bool present);

private slots:
    void askStatusNotifierHost();
    void onHostRegistered();

private:
    void setStatusNotifierHost(bool registered);
    void update();

    QDBusConnection bus_;
    QDBusServiceWatcher* serviceWatcher_ = nullptr;
    bool statusNotifierHost_ = false;
    quint64 askSerial_ = 0;  // only the latest question's answer counts
    bool present_ = false;
    std::unique_ptr<x11::XEmbedTrayWatch> xembedTray_;  // on X11
};

}  // namespace heltor
