#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Heltor/Platform/ScreenReaderStatus.h"
#include "support/FakeA11yStatus.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// The status with every answer it gave.
struct Listener {
    explicit Listener(const std::string& address) : status(address) {
        QObject::connect(&status, &ScreenReaderStatus::changed, [this](bool runs) { heard.push_back(runs); });
    }
    bool settlesOn(bool runs) {
        return pumpMainThreadUntil([&] { return status.answered() && status.runs() == runs; });
    }
    ScreenReaderStatus status;
    std::vector<bool> heard;
};

}  // namespace

// A screen reader runs while AT-SPI's status says so, by either of its two properties; the answer
// follows their changes, also those that say only that a property changed, and the service coming
// and going.
TEST(ScreenReaderStatus, FollowsAtSpisStatusAndItsService) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    Listener listener(bus.address());
    // Nobody serves the status: no screen reader, said once the bus has answered.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return listener.status.answered(); }));
    EXPECT_FALSE(listener.status.runs());

    FakeA11yStatus service(bus.address(), false);
    ASSERT_TRUE(service.ok());
    service.setScreenReader(true);
    ASSERT_TRUE(listener.settlesOn(true));
    service.setScreenReader(false, true);  // said changed, without the value: asked again
    ASSERT_TRUE(listener.settlesOn(false));
    // A screen reader started by hand sets only IsEnabled.
    service.setEnabled(true);
    ASSERT_TRUE(listener.settlesOn(true));
    service.setEnabled(false);
    ASSERT_TRUE(listener.settlesOn(false));
    service.setScreenReader(true);
    ASSERT_TRUE(listener.settlesOn(true));
    // The service goes: nothing says a screen reader runs.
    service.releaseName();
    ASSERT_TRUE(listener.settlesOn(false));
    EXPECT_EQ(listener.heard, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST(ScreenReaderStatus, AScreenReaderAlreadyOnIsSeenAtOnceAndOnlyTheServiceIsBelieved) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    {
        FakeA11yStatus service(bus.address(), true);
        ASSERT_TRUE(service.ok());
        Listener listener(bus.address());
        ASSERT_TRUE(listener.settlesOn(true));
        EXPECT_EQ(listener.heard, std::vector<bool>{true});
    }

    // Another client says a screen reader runs, straight to this one: not believed. Had it been,
    // IsEnabled going on and off again would leave it on.
    FakeA11yStatus service(bus.address(), false);
    ASSERT_TRUE(service.ok());
    Listener listener(bus.address());
    ASSERT_TRUE(listener.settlesOn(false));
    FakeA11yStatus impostor(bus.address(), false, false, false);
    ASSERT_TRUE(impostor.ok());
    const std::vector<std::string> clients = impostor.otherClients();
    ASSERT_EQ(clients.size(), 1u);
    impostor.sendChangeTo(clients.front(), true);
    service.setEnabled(true);
    service.setEnabled(false);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return listener.heard.size() == 2; }));
    EXPECT_EQ(listener.heard, (std::vector<bool>{true, false}));

    // Without a bus, nobody says a screen reader runs.
    ScreenReaderStatus none(std::string{});
    EXPECT_TRUE(none.answered());
    EXPECT_FALSE(none.runs());
}
