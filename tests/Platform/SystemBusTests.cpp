#include <gtest/gtest.h>

#include <string>

#include "Heltor/Platform/SystemBus.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

// A call sent between two events of the loop is seen through to its end once processing is
// scheduled, even when that end is its own time-out (no socket event ever comes for it).
TEST(BusDispatcher, ScheduledProcessingSeesACallThroughToItsTimeOut) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    BusPeer silent(bus.address());  // owns a name and never answers
    ASSERT_TRUE(silent.ok());
    ASSERT_GE(sd_bus_request_name(silent.bus(), "org.example.Silent", 0), 0);

    sd_bus* client = nullptr;
    ASSERT_GE(openSystemBus(bus.address(), &client), 0);
    {
        BusDispatcher dispatcher(client, {});
        ASSERT_TRUE(drainMainThread());  // the dispatcher's first round (queued as it was made) is over

        std::string end;
        sd_bus_message* m = nullptr;
        ASSERT_GE(sd_bus_message_new_method_call(client, &m, "org.example.Silent", "/", "org.example.Silent", "Ping"),
                  0);
        const auto done = [](sd_bus_message* reply, void* userdata, sd_bus_error*) {
            *static_cast<std::string*>(userdata) =
                sd_bus_message_is_method_error(reply, "org.freedesktop.DBus.Error.NoReply") > 0 ? "timed out" : "other";
            return 0;
        };
        ASSERT_GE(sd_bus_call_async(client, nullptr, m, done, &end, 100'000), 0);
        sd_bus_message_unref(m);
        dispatcher.schedule();
        dispatcher.schedule();
        EXPECT_TRUE(pumpMainThreadUntil([&] { return !end.empty(); }));
        EXPECT_EQ(end, "timed out");
    }
    sd_bus_flush_close_unref(client);
}
