/*
 * Keeps the current owner of one bus name and uses it to filter signals. The constructor
 * subscribes to owner changes, matchSignal adds filtered subscriptions, and start asks for the
 * present owner; the reply and later changes both end in setOwner. A signal reaches its handler
 * through onSignal, which compares the sender with that owner and so lets nothing through before
 * the first answer. The first failure to subscribe is kept in firstError_ and makes start return
 * without asking.
 */
#include "Heltor/Platform/BusNameWatcher.h"

#include <algorithm>
#include <cstring>

namespace heltor {

namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

const char* senderOf(sd_bus_message* m) {
    const char* sender = sd_bus_message_get_sender(m);
    return sender ? sender : "";
}

}  // namespace

BusNameWatcher::BusNameWatcher(sd_bus* bus, std::string name, OwnerChanged onOwnerChanged)
    : bus_(bus), name_(std::move(name)), onOwnerChanged_(std::move(onOwnerChanged)) {
    const std::string match =
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
        "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" + name_ + "'";
    // A success may be a positive number, so min keeps failures only: 1 becomes 0, while -12 stays
    // -12.
    firstError_ = std::min(0, sd_bus_add_match_async(bus_, &ownerMatch_, match.c_str(),
                                                     &BusNameWatcher::onNameOwnerChanged, nullptr, this));
}

BusNameWatcher::~BusNameWatcher() {
    // The callbacks hold raw pointers to this object and its subscriptions, so their slots go
    // before the members do.
    ownerMatch_ = sd_bus_slot_unref(ownerMatch_);
    ownerCall_ = sd_bus_slot_unref(ownerCall_);
    for (auto& s : subscriptions_) sd_bus_slot_unref(s->slot);
}

int BusNameWatcher::matchSignal(const char* path, const char* interface, const char* member,
                                sd_bus_message_handler_t handler, void* userdata) {
    auto subscription = std::make_unique<Subscription>();
    subscription->watcher = this;
    subscription->handler = handler;
    subscription->userdata = userdata;
    // The slot's userdata is the Subscription itself, whose heap address stays put when
    // subscriptions_ grows.
    const int r = sd_bus_match_signal_async(bus_, &subscription->slot, name_.c_str(), path, interface, member,
                                            &BusNameWatcher::onSignal, nullptr, subscription.get());
    if (r < 0) {
        if (firstError_ == 0) firstError_ = r;
        return r;
    }
    subscriptions_.push_back(std::move(subscription));
    return r;
}

int BusNameWatcher::start() {
    if (firstError_ < 0) return firstError_;
    const int r = sd_bus_call_method_async(bus_, &ownerCall_, kBusName, kBusPath, kBusName, "GetNameOwner",
                                           &BusNameWatcher::onOwnerReply, this, "s", name_.c_str());
    if (r < 0) firstError_ = r;
    return firstError_;
}

// The empty check matters: senderOf gives an empty text for a message without a sender, which
// would equal an owner_ that is still empty.
bool BusNameWatcher::isFromOwner(sd_bus_message* m) const { return !owner_.empty() && owner_ == senderOf(m); }

void BusNameWatcher::setOwner(const std::string& owner) {
    const bool first = !answered_;
    answered_ = true;
    // The first answer passes even when it is empty: owner_ starts out empty too, and the
    // comparison alone would hide that nobody owns the name.
    if (!first && owner == owner_) return;
    owner_ = owner;
    if (onOwnerChanged_) onOwnerChanged_(owner_);
}

int BusNameWatcher::onNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<BusNameWatcher*>(userdata);
    // Only the bus daemon may send as its own name; anyone else is pretending.
    if (std::strcmp(senderOf(m), kBusName) != 0) return 0;
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0 || !name || self->name_ != name) return 0;
    // A change that comes before the answer to GetNameOwner is already in that answer.
    if (!self->answered_) return 0;
    self->setOwner(newOwner ? newOwner : "");
    return 0;
}

int BusNameWatcher::onOwnerReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<BusNameWatcher*>(userdata);
    // The slot is dropped and its pointer nulled, so the destructor does not release it twice.
    self->ownerCall_ = sd_bus_slot_unref(self->ownerCall_);
    const char* owner = nullptr;
    // An error (org.freedesktop.DBus.Error.NameHasNoOwner) means nobody owns the name yet.
    if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "s", &owner) < 0 || !owner) owner = "";
    self->setOwner(owner);
    return 0;
}

int BusNameWatcher::onSignal(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto* subscription = static_cast<Subscription*>(userdata);
    if (!subscription->watcher->isFromOwner(m)) return 0;
    return subscription->handler(m, subscription->userdata, error);
}

}  // namespace heltor
