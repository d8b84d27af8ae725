#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <QObject>
#include <QString>
#include <systemd/sd-bus.h>

namespace heltor {

class BusDispatcher;
class BusNameWatcher;

// One user notification: shown at once, with the desktop's default sound. A later request with
// the same identifier takes the place of the earlier one.
struct NotificationRequest {
    std::string identifier;
    std::string title;
    std::string body;
};

// Called on the main thread once the request was handled (before `add` returns when it could
// not be sent): nothing when it was shown, else the reason it was not.
using NotificationCompletion = std::function<void(const std::optional<std::string>& error)>;

// Where user notifications are handed over. Main thread only.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    virtual void add(const NotificationRequest& request, NotificationCompletion done) = 0;
};

// The desktop's notification service (org.freedesktop.Notifications) over the session bus,
// driven by the main thread's event loop; the connection is made with the first request. The
// server's id of each identifier's latest notification is passed as replaces_id. A click on a
// notification (its "default" action) is accepted only from the service's current owner.
class DesktopNotifications final : public QObject, public NotificationCenter {
    Q_OBJECT

public:
    // The session bus, or the bus at `busAddress` (tests); an empty address asks no bus.
    explicit DesktopNotifications(std::optional<std::string> busAddress = std::nullopt, QObject* parent = nullptr);
    ~DesktopNotifications() override;
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    void add(const NotificationRequest& request, NotificationCompletion done = {}) override;

    // Whether notifications can be shown, the stand-in for the user's permission: the
    // notification service on the session bus (or the bus at `busAddress`) answers; a service
    // the bus starts on demand counts. Blocks for up to `timeoutSeconds`: call it off the main
    // thread.
    static bool serviceAvailable(const std::optional<std::string>& busAddress = std::nullopt,
                                 double timeoutSeconds = 5);

signals:
    // The user clicked the notification with this identifier.
    void activated(const QString& identifier);

private:
    struct Call;

    int ensureConnected();
    void disconnectBus();
    int callAsync(const char* member, Call* call, const std::function<int(sd_bus_message*)>& append);
    void forget(uint32_t id);

    static int onReply(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static void onCallFreed(void* userdata);
    static int onActionInvoked(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onNotificationClosed(sd_bus_message* m, void* userdata, sd_bus_error* error);

    std::optional<std::string> busAddress_;
    sd_bus* bus_ = nullptr;
    BusDispatcher* dispatcher_ = nullptr;
    bool closing_ = false;
    // Who owns the service's name; its signals come through it.
    std::unique_ptr<BusNameWatcher> watcher_;
    std::unordered_map<std::string, uint32_t> idByIdentifier_;
    std::unordered_map<uint32_t, std::string> identifierById_;
};

}  // namespace heltor
