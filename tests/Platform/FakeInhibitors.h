/*
 * Plays two D-Bus services that list inhibitors, so that their readers can be tested against a
 * chosen list or a service that stays silent. Each class connects through a BusPeer, registers its
 * objects, requests its well-known name and only then starts serving; ok() tells whether the name
 * was obtained. The static handlers find their object again through the userdata pointer given at
 * registration. Calls that are to stay unanswered are kept in held_ and released in the
 * destructor, after the peer has stopped.
 */
#pragma once
#include <systemd/sd-bus.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Heltor/Platform/PowerAssertions.h"
#include "support/PrivateBus.h"

namespace heltor::testing {

// logind's inhibitor list on a private bus. With `answers` false it takes every call and never
// replies, like a service that hangs.
class FakeLogindInhibitors {
public:
    FakeLogindInhibitors(const std::string& address, std::vector<LogindInhibitor> locks, bool answers = true)
        : peer_(address), locks_(std::move(locks)), answers_(answers) {
        // Without a connection nothing is registered and ok() stays false, so tests should check
        // it before going on.
        if (!peer_.ok()) return;
        sd_bus_slot* slot = nullptr;
        sd_bus_add_object_vtable(peer_.bus(), &slot, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                 kVtable, this);
        // The registration lasts only while the slot is referenced, so the slot is handed to the
        // peer.
        peer_.keep(slot);
        // With flags 0 the request does not queue: if another connection owns the name, the result
        // is negative and ok_ is false.
        ok_ = sd_bus_request_name(peer_.bus(), "org.freedesktop.login1", 0) >= 0;
        peer_.serve();
    }
    ~FakeLogindInhibitors() {
        // Stopping comes first because the handler adds to held_ on the peer's thread; the loop
        // may only walk the list once no more calls are handled.
        peer_.stop();
        for (auto* m : held_) sd_bus_message_unref(m);
    }
    bool ok() const { return ok_; }
    int calls() const { return calls_; }

private:
    // Builds the reply step by step, each step running only while r is not negative, so the first
    // failure skips the rest and is returned to sd-bus. An empty locks_ gives a valid reply with
    // an empty array.
    static int list(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FakeLogindInhibitors*>(userdata);
        self->calls_ += 1;
        if (!self->answers_) {
            // The message is only lent to the handler, so it takes a reference of its own.
            // Returning 1 marks the call as handled, which keeps sd-bus from answering with an
            // error.
            self->held_.push_back(sd_bus_message_ref(m));
            return 1;
        }
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(m, &reply);
        if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ssssuu)");
        for (const auto& l : self->locks_) {
            if (r < 0) break;
            r = sd_bus_message_append(reply, "(ssssuu)", l.what.c_str(), l.who.c_str(), l.why.c_str(),
                                      l.mode.c_str(), l.uid, l.pid);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        // With a null bus the reply goes out on the connection the message belongs to.
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }
    // The declared result, an array of four strings and two unsigned numbers, has to stay in step
    // with the signature list writes.
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("ListInhibitors", "", "a(ssssuu)", &FakeLogindInhibitors::list, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};

    BusPeer peer_;
    std::vector<LogindInhibitor> locks_;
    bool answers_;
    bool ok_ = false;
    // Counted on the peer's thread and read from the test's through calls(), hence atomic.
    // Unanswered calls count too.
    std::atomic<int> calls_{0};
    std::vector<sd_bus_message*> held_;  // touched on the peer's thread only
};

// The desktop session manager's inhibitors on a private bus: GetInhibitors lists their paths,
// each inhibitor object answers GetAppId, GetReason and GetFlags. `answers` false: the manager
// never replies to GetInhibitors; an inhibitor whose `answers` is false never replies either.
class FakeSessionManager {
public:
    struct Inhibitor {
        std::string appId;
        std::string reason;
        uint32_t flags = 0;
        bool answers = true;
    };

    FakeSessionManager(const std::string& address, std::vector<Inhibitor> inhibitors, bool answers = true)
        : peer_(address), answers_(answers) {
        if (!peer_.ok()) return;
        sd_bus_slot* slot = nullptr;
        sd_bus_add_object_vtable(peer_.bus(), &slot, "/org/gnome/SessionManager", "org.gnome.SessionManager",
                                 kManagerVtable, this);
        peer_.keep(slot);
        for (size_t i = 0; i < inhibitors.size(); ++i) {
            // The object's address is registered as userdata, so it lives on the heap and stays
            // put while objects_ grows. Paths count from 1: the first inhibitor ends in
            // Inhibitor1.
            auto object = std::make_unique<Object>(Object{this, inhibitors[i], "/org/gnome/SessionManager/Inhibitor" +
                                                                                     std::to_string(i + 1)});
            slot = nullptr;
            sd_bus_add_object_vtable(peer_.bus(), &slot, object->path.c_str(), "org.gnome.SessionManager.Inhibitor",
                                     kInhibitorVtable, object.get());
            peer_.keep(slot);
            objects_.push_back(std::move(object));
        }
        // By now objects_ is complete, so the handlers, which run once serve() is called, never
        // see it change.
        ok_ = sd_bus_request_name(peer_.bus(), "org.gnome.SessionManager", 0) >= 0;
        peer_.serve();
    }
    ~FakeSessionManager() {
        // As above, the peer stops before held_ is walked.
        peer_.stop();
        for (auto* m : held_) sd_bus_message_unref(m);
    }
    bool ok() const { return ok_; }
    // The index counts from 0, unlike the number in the path: path(0) ends in Inhibitor1. An index
    // past the end throws.
    std::string path(size_t index) const { return objects_.at(index)->path; }

private:
    // What an inhibitor's handlers receive as userdata; owner leads them back to the held_ list
    // they share with the manager.
    struct Object {
        FakeSessionManager* owner;
        Inhibitor inhibitor;
        std::string path;
    };

    // True means the call is now kept without a reply and the handler must return 1 at once; false
    // leaves the reply to the handler.
    bool hold(sd_bus_message* m, bool answers) {
        if (answers) return false;
        held_.push_back(sd_bus_message_ref(m));
        return true;
    }
    // Lists silent inhibitors as well, so a client can learn a path here and then wait in vain on
    // that object.
    static int getInhibitors(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FakeSessionManager*>(userdata);
        if (self->hold(m, self->answers_)) return 1;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(m, &reply);
        if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "o");
        for (const auto& o : self->objects_) {
            if (r >= 0) r = sd_bus_message_append(reply, "o", o->path.c_str());
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }
    // Here userdata is the single inhibitor's Object, not the manager. A silent inhibitor holds
    // back all three of its getters alike.
    static int getAppId(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* o = static_cast<Object*>(userdata);
        if (o->owner->hold(m, o->inhibitor.answers)) return 1;
        return sd_bus_reply_method_return(m, "s", o->inhibitor.appId.c_str());
    }
    static int getReason(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* o = static_cast<Object*>(userdata);
        if (o->owner->hold(m, o->inhibitor.answers)) return 1;
        return sd_bus_reply_method_return(m, "s", o->inhibitor.reason.c_str());
    }
    static int getFlags(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* o = static_cast<Object*>(userdata);
        if (o->owner->hold(m, o->inhibitor.answers)) return 1;
        return sd_bus_reply_method_return(m, "u", o->inhibitor.flags);
    }
    static constexpr sd_bus_vtable kManagerVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetInhibitors", "", "ao", &FakeSessionManager::getInhibitors, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    // One table serves every inhibitor object; the userdata registered with each path tells them
    // apart.
    static constexpr sd_bus_vtable kInhibitorVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetAppId", "", "s", &FakeSessionManager::getAppId, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetReason", "", "s", &FakeSessionManager::getReason, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetFlags", "", "u", &FakeSessionManager::getFlags, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};

    BusPeer peer_;
    bool answers_;
    bool ok_ = false;
    std::vector<std::unique_ptr<Object>> objects_;
    std::vector<sd_bus_message*> held_;  // touched on the peer's thread only
};

}  // namespace heltor::testing
