/*
 * Drives DesktopNotifications against a fake notification service on a bus of the test's own, so
 * posting, replacing, clicks and errors are checked without a desktop. Each test starts the bus
 * first, then the fake service where one is wanted, then the centre, which is given the bus's
 * address. A test posts, pumps the main thread until the awaited result is in, and only then reads
 * what the service recorded. Clicks go the other way: the service sends a signal and the centre
 * reports the identifier the notification was posted under.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "Heltor/Platform/DesktopNotifications.h"
#include "support/FakeNotificationServer.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// A missing error alone could mean success or a completion that has not run yet; done tells the
// two apart.
struct Outcome {
    bool done = false;
    std::optional<std::string> error;
};

// The callback holds a reference, so the Outcome must still exist when the completion runs. Tests
// therefore wait for done before the Outcome goes out of scope.
NotificationCompletion recordInto(Outcome& outcome) {
    return [&outcome](const std::optional<std::string>& error) {
        outcome.done = true;
        outcome.error = error;
    };
}

}  // namespace

TEST(DesktopNotifications, PostsReplacesByIdentifierAndReportsClicks) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    FakeNotificationServer server(bus.address());
    ASSERT_TRUE(server.ok());
    DesktopNotifications center(bus.address());
    std::vector<QString> clicked;
    QObject::connect(&center, &DesktopNotifications::activated, [&](const QString& id) { clicked.push_back(id); });

    Outcome first, second, other;
    center.add({"systemCPU|", "The computer has been busy for 2 minutes", "CPU use has stayed at or above 85%."},
               recordInto(first));
    // The first post has to finish before the second is made: the replacing call must carry the id
    // the service gave to the first.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return first.done; }));
    EXPECT_EQ(first.error, std::nullopt);
    center.add({"systemCPU|", "The computer has been busy for 1 hour", "CPU use…"}, recordInto(second));
    center.add({"lowDisk|", "The startup disk is running low", "5 GB available"}, recordInto(other));
    // These two are posted without a wait in between, and the checks by index below rely on the
    // service seeing them in the order they were posted.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return second.done && other.done; }));

    const auto calls = server.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].appName, "Vexlor");
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[0].summary, "The computer has been busy for 2 minutes");
    EXPECT_EQ(calls[0].body, "CPU use has stayed at or above 85%.");
    // The list is flat, key then label: one action with the key "default" and an empty label. The
    // same key comes back in invokeAction below.
    EXPECT_EQ(calls[0].actions, (std::vector<std::string>{"default", ""}));
    EXPECT_EQ(calls[0].textHints, (std::map<std::string, std::string>{{"desktop-entry", "Vexlor"}}));
    // In the notification protocol -1 leaves the display time to the service.
    EXPECT_EQ(calls[0].expireTimeout, -1);
    // The same identifier takes the place of its notification; another gets one of its own.
    EXPECT_EQ(calls[1].replacesId, calls[0].id);
    EXPECT_EQ(calls[2].replacesId, 0u);

    server.invokeAction(calls[2].id, "default");
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !clicked.empty(); }));
    EXPECT_EQ(clicked, std::vector<QString>{"lowDisk|"});

    // A notification the user closed is not replaced any more: the next one is new.
    server.close(calls[2].id);
    server.invokeAction(9999, "default");  // not one of ours
    // A click on the first notification, sent after both: once it is heard, so are they.
    server.invokeAction(calls[1].id, "default");
    ASSERT_TRUE(pumpMainThreadUntil([&] { return clicked.size() == 2; }));
    EXPECT_EQ(clicked, (std::vector<QString>{"lowDisk|", "systemCPU|"})) << "nothing for the unknown one";
    Outcome after;
    center.add({"lowDisk|", "The startup disk is running low", "4 GB available"}, recordInto(after));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return after.done; }));
    // This is the fourth call. Had the closed notification still been remembered under "lowDisk|",
    // replacesId would be calls[2].id instead of 0.
    EXPECT_EQ(server.calls().back().replacesId, 0u);
    EXPECT_EQ(clicked.size(), 2u);
}

TEST(DesktopNotifications, IgnoresClicksForgedByAnotherSender) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    FakeNotificationServer server(bus.address());
    ASSERT_TRUE(server.ok());
    DesktopNotifications center(bus.address());
    std::vector<QString> clicked;
    QObject::connect(&center, &DesktopNotifications::activated, [&](const QString& id) { clicked.push_back(id); });
    Outcome posted;
    center.add({"thermal|", "The system reports a hot thermal state", "…"}, recordInto(posted));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return posted.done; }));
    // Keeps the id and the sender, which is the centre's own connection name as the service saw
    // it; the forged signals below need both.
    const auto call = server.calls().at(0);

    // Another client sends the service's signal, once to everyone and once addressed to the
    // centre's own connection (which no match rule filters).
    BusPeer impostor(bus.address());
    ASSERT_TRUE(impostor.ok());
    // The null pointer is cast so that both list elements have the same type, which the braced
    // list needs.
    for (const char* destination : {static_cast<const char*>(nullptr), call.sender.c_str()}) {
        impostor.run([&, destination](sd_bus* b) {
            sd_bus_message* m = nullptr;
            sd_bus_message_new_signal(b, &m, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                      "ActionInvoked");
            if (destination) sd_bus_message_set_destination(m, destination);
            // Id and action are those of a real click, so only the sender gives the forgery away.
            sd_bus_message_append(m, "us", call.id, "default");
            sd_bus_send(b, m, nullptr);
            sd_bus_message_unref(m);
            waitUntilRouted(b);  // so they reach the centre before the real one below
        });
    }
    EXPECT_TRUE(clicked.empty());

    server.invokeAction(call.id, "default");  // the real one still gets through
    EXPECT_TRUE(pumpMainThreadUntil([&] { return !clicked.empty(); }));
    EXPECT_EQ(clicked, std::vector<QString>{"thermal|"}) << "and it alone";
}

// The blocks share one bus and their order matters: the first needs a bus without a notification
// service, so it has to come before the block that starts the fake one.
TEST(DesktopNotifications, ReportsRefusalsAndAMissingService) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    {
        SCOPED_TRACE("no notification service on the bus");
        DesktopNotifications center(bus.address());
        Outcome outcome;
        center.add({"lowDisk|", "t", "b"}, recordInto(outcome));
        ASSERT_TRUE(pumpMainThreadUntil([&] { return outcome.done; }));
        EXPECT_TRUE(outcome.error.has_value());
        EXPECT_FALSE(DesktopNotifications::serviceAvailable(bus.address()));
    }
    {
        SCOPED_TRACE("no bus at all");
        DesktopNotifications center(std::string{});
        Outcome outcome;
        center.add({"lowDisk|", "t", "b"}, recordInto(outcome));
        // There is no pumping here: without a bus the completion must already have run by the time
        // add returns.
        EXPECT_TRUE(outcome.done);
        EXPECT_TRUE(outcome.error.has_value());
        EXPECT_FALSE(DesktopNotifications::serviceAvailable(std::string{}));
    }
    {
        SCOPED_TRACE("the service refuses");
        FakeNotificationServer server(bus.address());
        ASSERT_TRUE(server.ok());
        server.failWith("notifications are blocked");
        DesktopNotifications center(bus.address());
        // Availability is about the service being present, so one that refuses posts still counts.
        EXPECT_TRUE(DesktopNotifications::serviceAvailable(bus.address()));
        Outcome outcome;
        // Text that is not UTF-8 is repaired rather than refused by the bus.
        center.add({"appCPU|x", "bad \xff name", "b"}, recordInto(outcome));
        ASSERT_TRUE(pumpMainThreadUntil([&] { return outcome.done; }));
        // Getting the service's own text also shows that the post with the \xff byte reached it; a
        // rejection on the way would have given another error.
        EXPECT_EQ(outcome.error, "notifications are blocked");
    }
}
