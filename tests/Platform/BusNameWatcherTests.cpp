/*
 * Checks that a bus client follows which connection owns a well-known name and hears signals from
 * that owner alone, on a private bus. Client joins the watcher to a dispatcher that serves its
 * connection on the main thread, so owner changes and signals arrive only while the test pumps. It
 * records both in order of arrival. The single case takes the name from no owner to a first one,
 * past an impostor, back to none and on to a second owner.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Heltor/Platform/BusNameWatcher.h"
#include "Heltor/Platform/SystemBus.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

// A client connection served by the main thread's event loop, watching logind's name.
struct Client {
    // The callbacks keep a pointer to this object, so a Client has to stay where it was built. The
    // result of start() is stored because a constructor cannot use ASSERT_EQ; the test checks it.
    explicit Client(const std::string& address) {
        openSystemBus(address, &bus);
        watcher = std::make_unique<BusNameWatcher>(bus, "org.freedesktop.login1",
                                                   [this](const std::string& owner) { owners.push_back(owner); });
        watcher->matchSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                             &Client::onSignal, this);
        started = watcher->start();
        dispatcher = std::make_unique<BusDispatcher>(bus, nullptr);
    }
    // The dispatcher and the watcher both work on the connection, so they go before it is flushed,
    // closed and released.
    ~Client() {
        dispatcher.reset();
        watcher.reset();
        sd_bus_flush_close_unref(bus);
    }
    // The string belongs to the connection, so a copy is returned, empty if the connection has no
    // name.
    std::string uniqueName() const {
        const char* name = nullptr;
        sd_bus_get_unique_name(bus, &name);
        return name ? name : "";
    }
    static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
        int start = 0;
        // sd-bus writes a D-Bus boolean as an int, so reading into a bool would overrun it. A
        // message without a boolean is not recorded.
        if (sd_bus_message_read(m, "b", &start) >= 0) static_cast<Client*>(userdata)->heard.push_back(start != 0);
        return 0;
    }

    sd_bus* bus = nullptr;
    std::unique_ptr<BusNameWatcher> watcher;
    std::unique_ptr<BusDispatcher> dispatcher;
    // Negative until start() has run, so it cannot pass for success.
    int started = -1;
    std::vector<std::string> owners;  // as the callback reported them
    std::vector<bool> heard;
};

}  // namespace

TEST(BusNameWatcher, FollowsTheOwnerAndPassesOnlyItsSignals) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    Client client(bus.address());
    ASSERT_EQ(client.started, 0);
    // Nobody owns the name yet: the first answer says so.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return client.watcher->answered(); }));
    EXPECT_EQ(client.owners, std::vector<std::string>{""});

    auto first = std::make_unique<FakeLogind>(bus.address(), true);
    ASSERT_TRUE(first->ownsName());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return client.watcher->hasOwner(); }));
    const std::string firstOwner = client.watcher->owner();

    // An impostor claims the name moved to it, and heard to the client alone: both ignored.
    BusPeer impostor(bus.address());
    ASSERT_TRUE(impostor.ok());
    impostor.run([to = client.uniqueName()](sd_bus* b) {
        const char* self = nullptr;
        sd_bus_get_unique_name(b, &self);
        sd_bus_message* m = nullptr;
        sd_bus_message_new_signal(b, &m, "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged");
        // With a destination set, the bus routes the signal to that connection even if no match
        // rule asks for it, so refusing it is up to the client.
        sd_bus_message_set_destination(m, to.c_str());
        // The arguments are the name, its old owner (none) and its new one, here the impostor
        // itself.
        sd_bus_message_append(m, "sss", "org.freedesktop.login1", "", self);
        sd_bus_send(b, m, nullptr);
        sd_bus_message_unref(m);
        m = nullptr;
        sd_bus_message_new_signal(b, &m, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        sd_bus_message_set_destination(m, to.c_str());
        // True, while the real owner sends false below, so the recorded value tells whose signal
        // got through.
        sd_bus_message_append(m, "b", 1);
        sd_bus_send(b, m, nullptr);
        sd_bus_message_unref(m);
    });
    first->prepareForSleep(false, client.uniqueName());  // after the impostor's, so they were seen
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !client.heard.empty(); }));
    EXPECT_EQ(client.heard, std::vector<bool>{false});
    EXPECT_EQ(client.watcher->owner(), firstOwner);

    // The name goes to another connection: the old one is no longer heard.
    first->releaseName();
    // The client must have seen the name without an owner before the next one takes it, so that
    // the gap is reported as an entry of its own.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !client.watcher->hasOwner(); }));
    BusPeer taker(bus.address());
    taker.run([](sd_bus* b) { sd_bus_request_name(b, "org.freedesktop.login1", 0); });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return client.watcher->hasOwner(); }));
    // True again from the connection that lost the name, against the new owner's false.
    first->prepareForSleep(true, client.uniqueName());
    // The old owner's signal reaches the client before the new owner's.
    first->waitUntilRouted();
    taker.run([to = client.uniqueName()](sd_bus* b) {
        sd_bus_message* m = nullptr;
        sd_bus_message_new_signal(b, &m, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        sd_bus_message_set_destination(m, to.c_str());
        sd_bus_message_append(m, "b", 0);
        sd_bus_send(b, m, nullptr);
        sd_bus_message_unref(m);
    });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return client.heard.size() >= 2; }));
    // Had the old owner still been heard, its true would stand second.
    EXPECT_EQ(client.heard, (std::vector<bool>{false, false}));
    // In order: no owner, the first owner, none after the release, then the taker. The impostor's
    // claim would have added a fifth.
    ASSERT_EQ(client.owners.size(), 4u);
    EXPECT_EQ(client.owners[1], firstOwner);
    EXPECT_EQ(client.owners[2], "");
    EXPECT_NE(client.owners[3], firstOwner);
}
