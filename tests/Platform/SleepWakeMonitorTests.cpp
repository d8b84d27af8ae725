#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "Heltor/Platform/SleepWakeMonitor.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

struct Counts {
    explicit Counts(SleepWakeMonitor& m) {
        QObject::connect(&m, &SleepWakeMonitor::willSleep, [this] { sleeps += 1; });
        QObject::connect(&m, &SleepWakeMonitor::didWake, [this] { wakes += 1; });
    }
    int sleeps = 0;
    int wakes = 0;
};

}  // namespace

TEST(SleepWakeMonitor, FollowsOnlyTheOwnerOfLogindsName) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    FakeLogind logind(bus.address(), true);
    FakeLogind impostor(bus.address(), false);
    ASSERT_TRUE(logind.ownsName());
    ASSERT_TRUE(impostor.ok());

    SleepWakeMonitor monitor(bus.address());
    Counts counts(monitor);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return monitor.followsLogind(); }));

    logind.prepareForSleep(true);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return counts.sleeps == 1; }));
    logind.prepareForSleep(false);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return counts.wakes == 1; }));

    // Another client cannot fake either: not by broadcast, and not by a signal sent straight to
    // the monitor's own connection, which the bus delivers whatever the match says.
    impostor.prepareForSleep(true);
    impostor.prepareForSleep(false, monitor.uniqueName());
    impostor.prepareForSleep(true, monitor.uniqueName());
    // Something logind sends afterwards arrives after them, so they have been seen by then.
    logind.prepareForSleep(false, monitor.uniqueName());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return counts.wakes >= 2; }));
    EXPECT_EQ(counts.wakes, 2);
    EXPECT_EQ(counts.sleeps, 1);

    // Once logind has let its name go, its old connection is no longer believed.
    logind.releaseName();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !monitor.followsLogind(); }));
    logind.prepareForSleep(true, monitor.uniqueName());
    // A new logind's wake, sent after it, arrives after it: the old one's sleep has been seen.
    logind.waitUntilRouted();
    FakeLogind next(bus.address(), true);
    ASSERT_TRUE(next.ownsName());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return monitor.followsLogind(); }));
    next.prepareForSleep(false, monitor.uniqueName());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return counts.wakes == 3; }));
    EXPECT_EQ(counts.sleeps, 1);
}

TEST(SleepWakeMonitor, FollowsALogindThatStartsLater) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    SleepWakeMonitor monitor(bus.address());
    Counts counts(monitor);
    // With no logind on the bus, nothing is followed for a while.
    pumpMainThreadFor(50ms);
    EXPECT_FALSE(monitor.followsLogind());

    FakeLogind logind(bus.address(), true);
    ASSERT_TRUE(logind.ownsName());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return monitor.followsLogind(); }));
    logind.prepareForSleep(true);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return counts.sleeps == 1; }));
}

TEST(SleepWakeMonitor, WithoutABusFollowsNothing) {
    SleepWakeMonitor monitor(std::string{});
    EXPECT_FALSE(monitor.followsLogind());
    EXPECT_EQ(monitor.uniqueName(), "");
}
