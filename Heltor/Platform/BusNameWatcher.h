#pragma once
#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace heltor {

// Follows who owns a well-known name on a bus (UPower, BlueZ, logind, the notification
// service) and lets through that service's signals only when its current owner sent them. The
// bus routes a match on a well-known sender from the owner alone, but a signal addressed to one
// connection passes every match: without this check any client could speak for the service.
//
// Nothing waits on the bus: the matches and then the GetNameOwner question (start()) go out
// together, and the bus daemon handles them in order, so once the answer is in, no change of
// owner and no signal is missed. The owner is then followed through NameOwnerChanged, believed
// only from the bus daemon. Used on the thread that dispatches the connection, which must
// outlive the watcher.
class BusNameWatcher {
public:
    // Called with the owner's unique name, or an empty text when nobody owns the name: once
    // with the first answer, then at every change.
    using OwnerChanged = std::function<void(const std::string& owner)>;

    BusNameWatcher(sd_bus* bus, std::string name, OwnerChanged onOwnerChanged);
    ~BusNameWatcher();
    BusNameWatcher(const BusNameWatcher&) = delete;
    BusNameWatcher& operator=(const BusNameWatcher&) = delete;

    // Subscribes to a signal of the service (a null path, interface or member matches any);
    // `handler` runs only for messages sent by the current owner. Call before start().
    // Returns sd-bus's result (a negative errno on failure).
    int matchSignal(const char* path, const char* interface, const char* member, sd_bus_message_handler_t handler,
                    void* userdata);
    // Asks who owns the name. Returns 0, or the first failure of the subscriptions and the
    // question as a negative errno: then nothing is followed.
    int start();
    // Whether the first answer came in.
    bool answered() const { return answered_; }
    // The owner's unique name; empty while nobody owns the name or before the first answer.
    const std::string& owner() const { return owner_; }
    bool hasOwner() const { return !owner_.empty(); }
    // Whether the message was sent by the current owner.
    bool isFromOwner(sd_bus_message* m) const;

private:
    struct Subscription {
        BusNameWatcher* watcher = nullptr;
        sd_bus_message_handler_t handler = nullptr;
        void* userdata = nullptr;
        sd_bus_slot* slot = nullptr;
    };

    void setOwner(const std::string& owner);
    static int onNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onOwnerReply(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error* error);

    sd_bus* bus_;
    std::string name_;
    OwnerChanged onOwnerChanged_;
    sd_bus_slot* ownerMatch_ = nullptr;
    sd_bus_slot* ownerCall_ = nullptr;
    std::vector<std::unique_ptr<Subscription>> subscriptions_;
    int firstError_ = 0;
    bool answered_ = false;
    std::string owner_;
};

}  // namespace heltor
