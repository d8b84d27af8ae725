/*
 * Stands in for the desktop's notification service, so a test can see what a program sent and play
 * the user's or the desktop's part. The constructor puts the object and the service name on the
 * bus, then starts serving; ok() tells whether the name was obtained. Each Notify message is
 * unpacked into a Call, which is either refused with the error set by failWith() or stored and
 * answered with an id. A test reads the stored calls through calls() and hands their ids to
 * invokeAction() or close() to emit the matching signals. One mutex guards the calls, the failure
 * message and the id counter, which the test and the bus handler share.
 */
#pragma once
#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/PrivateBus.h"

namespace heltor::testing {

// org.freedesktop.Notifications on a private bus, served on a thread of its own. It records
// every Notify call and answers with a fresh id, or the replaced one when replaces_id is known.
class FakeNotificationServer {
public:
    struct Call {
        std::string sender;  // the caller's unique bus name
        std::string appName;
        uint32_t replacesId = 0;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        // Holds only the hints whose value is a string; those of other types are skipped while
        // reading.
        std::map<std::string, std::string> textHints;
        int32_t expireTimeout = 0;
        uint32_t id = 0;  // the id answered
    };

    // The object is added before the name is requested, and serving starts last, so a client that
    // finds the name also finds the object behind it.
    explicit FakeNotificationServer(const std::string& address) : peer_(address) {
        if (!peer_.ok()) return;
        sd_bus_slot* slot = nullptr;
        sd_bus_add_object_vtable(peer_.bus(), &slot, "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications", kVtable, this);
        peer_.keep(slot);
        ok_ = sd_bus_request_name(peer_.bus(), "org.freedesktop.Notifications", 0) >= 0;
        peer_.serve();
    }
    bool ok() const { return ok_; }

    // Returns a copy made under the lock, so later Notify calls don't change what the test is
    // looking at.
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Further Notify calls fail with this D-Bus error message; nothing: they succeed.
    void failWith(std::optional<std::string> message) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(message);
    }
    // Emits a signal from the service itself, to every listener.
    void invokeAction(uint32_t id, const std::string& action) {
        // The id and the text are captured by value, so the lambda doesn't depend on the caller's
        // arguments.
        peer_.run([id, action](sd_bus* bus) {
            sd_bus_emit_signal(bus, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                               "ActionInvoked", "us", id, action.c_str());
        });
    }
    void close(uint32_t id) {
        peer_.run([id](sd_bus* bus) {
            sd_bus_emit_signal(bus, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                               "NotificationClosed", "uu", id, 2u);
        });
    }

private:
    static int notify(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<FakeNotificationServer*>(userdata);
        Call call;
        if (const char* sender = sd_bus_message_get_sender(m)) call.sender = sender;
        const char* appName = nullptr;
        const char* icon = nullptr;
        const char* summary = nullptr;
        const char* body = nullptr;
        // The strings read here belong to the message, so they are copied into the Call.
        int r = sd_bus_message_read(m, "susss", &appName, &call.replacesId, &icon, &summary, &body);
        if (r < 0) return r;
        call.appName = appName;
        call.summary = summary;
        call.body = body;
        char** actions = nullptr;
        r = sd_bus_message_read_strv(m, &actions);
        if (r < 0) return r;
        // Unlike those strings, the array and each of its elements are allocated for the caller,
        // so both are freed here.
        for (char** a = actions; a && *a; ++a) {
            call.actions.emplace_back(*a);
            free(*a);
        }
        free(actions);
        r = sd_bus_message_enter_container(m, 'a', "{sv}");
        if (r < 0) return r;
        while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            const char* contents = nullptr;
            // Looks at the type inside the variant without consuming it, to choose between reading
            // and skipping.
            sd_bus_message_peek_type(m, nullptr, &contents);
            if (contents && std::string(contents) == "s") {
                const char* value = nullptr;
                sd_bus_message_read(m, "v", "s", &value);
                call.textHints[key] = value;
            } else {
                // The value must still be passed over, because a container can only be left once
                // its contents are consumed.
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        sd_bus_message_read(m, "i", &call.expireTimeout);

        std::lock_guard lock(self->mutex_);
        // A refused call is neither recorded nor given an id; the error set here becomes the
        // reply.
        if (self->failure_) {
            return sd_bus_error_set(error, "org.freedesktop.Notifications.Error.Refused", self->failure_->c_str());
        }
        // Any non-zero replaces_id is answered unchanged and leaves the counter alone: calls
        // replacing 0, 0, 1, 0 get ids 1, 2, 1, 3.
        call.id = call.replacesId != 0 ? call.replacesId : ++self->lastId_;
        self->calls_.push_back(call);
        return sd_bus_reply_method_return(m, "u", call.id);
    }
    static int serverInformation(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "ssss", "fake", "tests", "1", "1.2");
    }
    // The Notify signature must agree with the order in which notify() reads its arguments.
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &FakeNotificationServer::notify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetServerInformation", "", "ssss", &FakeNotificationServer::serverInformation,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("ActionInvoked", "us", 0),
        SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
        SD_BUS_VTABLE_END};

    BusPeer peer_;
    bool ok_ = false;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::optional<std::string> failure_;
    uint32_t lastId_ = 0;
};

}  // namespace heltor::testing
