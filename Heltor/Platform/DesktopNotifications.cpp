/*
 * Hands notifications to the desktop's service through asynchronous sd-bus calls and reports
 * clicks on them as a Qt signal. A request connects if needed and sends Notify; the reply files
 * the server's id in two maps, identifier to id and id to identifier, that mirror each other.
 * Later requests read the first to replace a notification, and the service's signals look ids up
 * in the second. Losing the connection empties both maps and fails the requests still waiting.
 */
#include "Heltor/Platform/DesktopNotifications.h"

#include <cerrno>
#include <cstring>

#include "Heltor/Platform/BusNameWatcher.h"
#include "Heltor/Platform/SystemBus.h"
#include "Shared/Numeric.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The desktop file the service uses for the application's name and icon.
constexpr const char* kDesktopEntry = "Vexlor";
constexpr const char* kAppName = "Vexlor";

// sd-bus reports failure as a negative errno, so the sign is turned before the lookup.
std::string errorText(int negativeErrno) { return std::strerror(-negativeErrno); }

}  // namespace

// One request in flight; freed with its reply slot.
struct DesktopNotifications::Call {
    DesktopNotifications* self = nullptr;
    std::string identifier;
    NotificationCompletion done;
    // Set before the completion runs, so that onCallFreed does not report a second outcome.
    bool finished = false;

    void fail(const std::string& reason) {
        finished = true;
        if (done) done(reason);
    }
};

DesktopNotifications::DesktopNotifications(std::optional<std::string> busAddress, QObject* parent)
    : QObject(parent), busAddress_(std::move(busAddress)) {}

DesktopNotifications::~DesktopNotifications() {
    // Must come before the disconnect: freeing the pending slots runs onCallFreed, which then
    // drops their completions silently.
    closing_ = true;
    disconnectBus();
}

int DesktopNotifications::ensureConnected() {
    // A set bus_ stands for a complete connection, because a failed setup below resets it.
    if (bus_) return 0;
    int r = openSessionBus(busAddress_, &bus_);
    if (r < 0) return r;
    // A click counts only from the service's current owner; when the owner goes or is
    // replaced, the ids of its notifications go with it.
    watcher_ = std::make_unique<BusNameWatcher>(bus_, kService, [this](const std::string&) {
        idByIdentifier_.clear();
        identifierById_.clear();
    });
    r = watcher_->matchSignal(kPath, kInterface, "ActionInvoked", &DesktopNotifications::onActionInvoked, this);
    if (r >= 0) {
        r = watcher_->matchSignal(kPath, kInterface, "NotificationClosed", &DesktopNotifications::onNotificationClosed,
                                  this);
    }
    if (r >= 0) r = watcher_->start();
    if (r < 0) {
        // The watcher was built on this bus, so it goes first. The flush call returns null, which
        // leaves bus_ ready for another attempt.
        watcher_.reset();
        bus_ = sd_bus_flush_close_unref(bus_);
        return r;
    }
    // A broken connection is dropped; the next request opens a new one.
    dispatcher_ = new BusDispatcher(bus_, [this] { disconnectBus(); }, this);
    return 0;
}

void DesktopNotifications::disconnectBus() {
    if (!bus_) return;
    delete dispatcher_;
    dispatcher_ = nullptr;
    // The members are reset before the final unref, because that can run completions through
    // onCallFreed. One that calls add again then finds bus_ null and opens a new connection with
    // empty maps.
    sd_bus* bus = bus_;
    bus_ = nullptr;
    watcher_.reset();
    idByIdentifier_.clear();
    identifierById_.clear();
    // Frees the requests in flight; their callers learn that the connection went away.
    sd_bus_flush_close_unref(bus);
}

// Takes ownership of `call` whatever the result, so the caller must not touch it afterwards.
// `append` runs before this returns and reports failure as a negative errno.
int DesktopNotifications::callAsync(const char* member, Call* call,
                                    const std::function<int(sd_bus_message*)>& append) {
    sd_bus_message* message = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &message, kService, kPath, kInterface, member);
    if (r >= 0) r = append(message);
    sd_bus_slot* slot = nullptr;
    // A timeout of 0 selects sd-bus's default; when it runs out, onReply gets an error message
    // like any other failed call.
    if (r >= 0) r = sd_bus_call_async(bus_, &slot, message, &DesktopNotifications::onReply, call, 0);
    sd_bus_message_unref(message);
    if (r < 0) {
        // No slot has the destroy callback yet, so the call is failed and deleted here.
        call->fail(errorText(r));
        delete call;
        return r;
    }
    // From here on the slot owns the call: it is freed with the slot, after the reply.
    sd_bus_slot_set_destroy_callback(slot, &DesktopNotifications::onCallFreed);
    // A floating slot is kept alive by the bus. Without this, the unref below would cancel the
    // pending call.
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
    // Sent from the next turn of the event loop, so no callback runs inside the caller's call.
    if (dispatcher_) dispatcher_->schedule();
    return 0;
}

void DesktopNotifications::add(const NotificationRequest& request, NotificationCompletion done) {
    int r = ensureConnected();
    if (r < 0) {
        if (done) done(errorText(r));
        return;
    }
    // D-Bus strings must be valid UTF-8. The identifier is converted too, so the map keys and the
    // activated signal carry the converted form.
    const std::string identifier = toValidUTF8(request.identifier);
    const std::string title = toValidUTF8(request.title);
    const std::string body = toValidUTF8(request.body);
    const auto known = idByIdentifier_.find(identifier);
    // An id of 0 asks the service for a new notification instead of a replacement.
    const uint32_t replaces = known == idByIdentifier_.end() ? 0 : known->second;

    auto* call = new Call{this, identifier, std::move(done), false};
    callAsync("Notify", call, [&](sd_bus_message* m) {
        // The appends must follow Notify's argument order: name, replaced id, icon, title, body,
        // actions, hints, timeout.
        int a = sd_bus_message_append(m, "susss", kAppName, replaces, "", title.c_str(), body.c_str());
        // Only the default action: a click on the notification itself.
        if (a >= 0) a = sd_bus_message_append(m, "as", 2, "default", "");
        if (a >= 0) a = sd_bus_message_append(m, "a{sv}", 1, "desktop-entry", "s", kDesktopEntry);
        // A timeout of -1 leaves the display time to the service.
        if (a >= 0) a = sd_bus_message_append(m, "i", -1);
        return a;
    });
}

// Uses a connection of its own and no instance state. Only the success of the call counts; the
// reply's content is not read.
bool DesktopNotifications::serviceAvailable(const std::optional<std::string>& busAddress, double timeoutSeconds) {
    sd_bus* bus = nullptr;
    if (openSessionBus(busAddress, &bus) < 0) return false;
    // The limit is in microseconds: 5 seconds become 5000000.
    sd_bus_set_method_call_timeout(bus, saturatingTruncate<uint64_t>(timeoutSeconds * 1e6).value_or(0));
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus, kService, kPath, kInterface, "GetServerInformation", &error, &reply, "");
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return r >= 0;
}

// Removes an id from both maps. If "a" has moved from 7 to 9, a late close of 7 finds nothing and
// leaves "a" at 9.
void DesktopNotifications::forget(uint32_t id) {
    const auto it = identifierById_.find(id);
    if (it == identifierById_.end()) return;
    const auto byIdentifier = idByIdentifier_.find(it->second);
    if (byIdentifier != idByIdentifier_.end() && byIdentifier->second == id) idByIdentifier_.erase(byIdentifier);
    identifierById_.erase(it);
}

int DesktopNotifications::onReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* call = static_cast<Call*>(userdata);
    DesktopNotifications* self = call->self;
    if (sd_bus_message_is_method_error(m, nullptr)) {
        const sd_bus_error* e = sd_bus_message_get_error(m);
        // Prefers the error's readable message, then its name, then a fixed text.
        call->fail(e && e->message ? e->message : e && e->name ? e->name : "unknown error");
        return 0;
    }
    uint32_t id = 0;
    if (sd_bus_message_read(m, "u", &id) < 0) {
        call->fail("the notification service sent a malformed reply");
        return 0;
    }
    // A server that did not honour replaces_id gave a new id: the old one is no longer ours.
    if (const auto old = self->idByIdentifier_.find(call->identifier); old != self->idByIdentifier_.end()) {
        self->identifierById_.erase(old->second);
    }
    // Should the id still belong to another identifier, that pairing is removed, so each id keeps
    // one identifier.
    self->forget(id);
    self->idByIdentifier_[call->identifier] = id;
    self->identifierById_[id] = call->identifier;
    call->finished = true;
    if (call->done) call->done(std::nullopt);
    return 0;
}

void DesktopNotifications::onCallFreed(void* userdata) {
    auto* call = static_cast<Call*>(userdata);
    // A call still unfinished here never got a reply, so its completion hears of a reset
    // connection, except during destruction.
    if (!call->finished && !call->self->closing_) call->fail(errorText(-ECONNRESET));
    delete call;
}

int DesktopNotifications::onActionInvoked(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<DesktopNotifications*>(userdata);
    uint32_t id = 0;
    const char* action = nullptr;
    if (sd_bus_message_read(m, "us", &id, &action) < 0 || !action) return 0;
    if (std::strcmp(action, "default") != 0) return 0;
    const auto it = self->identifierById_.find(id);
    // An id not in the map was not filed by this object or has been forgotten, so the click is
    // ignored.
    if (it == self->identifierById_.end()) return 0;
    emit self->activated(QString::fromStdString(it->second));
    return 0;
}

int DesktopNotifications::onNotificationClosed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<DesktopNotifications*>(userdata);
    uint32_t id = 0;
    uint32_t reason = 0;
    if (sd_bus_message_read(m, "uu", &id, &reason) < 0) return 0;
    // However the notification was closed, its id is dropped, and the next request with that
    // identifier starts a new one.
    self->forget(id);
    return 0;
}

}  // namespace heltor
