#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "Heltor/Services/Collectors/PowerStateMonitor.h"
#include "support/PrivateBus.h"
#include "support/FixtureTree.h"
#include "support/LogCapture.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

constexpr const char* kAC = "/sys/class/power_supply/AC/online";

// A datagram as the kernel sends it: header and fields, each ended by a NUL byte.
std::string uevent(const std::string& header, const std::vector<std::string>& fields) {
    std::string d = header;
    d += '\0';
    for (const auto& f : fields) {
        d += f;
        d += '\0';
    }
    return d;
}

struct Counting {
    explicit Counting(PowerStateMonitor& m) {
        m.setOnStateChanged([this] { ++callbacks; });
    }
    int callbacks = 0;
};

// UPower on a private bus, serving OnBattery on its own thread.
class FakeUPower {
public:
    FakeUPower(const std::string& address, bool onBattery, bool sendsInvalidation = false)
        : peer_(address), onBattery_(onBattery) {
        if (!peer_.ok()) return;
        sd_bus_slot* slot = nullptr;
        sd_bus_add_object_vtable(peer_.bus(), &slot, "/org/freedesktop/UPower", "org.freedesktop.UPower",
                                 sendsInvalidation ? kInvalidating : kChanging, this);
        peer_.keep(slot);
        ok_ = sd_bus_request_name(peer_.bus(), "org.freedesktop.UPower", 0) >= 0;
        peer_.serve();
    }
    bool ok() const { return ok_; }
    // Sets the value and announces it, whether it changed or not.
    void set(bool onBattery) {
        onBattery_ = onBattery;
        peer_.run([](sd_bus* bus) {
            sd_bus_emit_properties_changed(bus, "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery",
                                           nullptr);
        });
    }

private:
    static int get(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                   sd_bus_error*) {
        return sd_bus_message_append(reply, "b", static_cast<FakeUPower*>(userdata)->onBattery_.load() ? 1 : 0);
    }
    static constexpr sd_bus_vtable kChanging[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("OnBattery", "b", &FakeUPower::get, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_VTABLE_END};
    static constexpr sd_bus_vtable kInvalidating[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("OnBattery", "b", &FakeUPower::get, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
        SD_BUS_VTABLE_END};

    BusPeer peer_;
    std::atomic<bool> onBattery_;
    bool ok_ = false;
};

int socketPair(int fds[2]) { return ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds); }

// The monitor has read (and so handled) every event sent to its socket: none waits there.
bool noEventWaits(int socket) {
    int next = 0;
    return ::ioctl(socket, FIONREAD, &next) == 0 && next == 0;
}

}  // namespace

TEST(PowerStateMonitor, RecognisesPowerSupplyUevents) {
    EXPECT_TRUE(isPowerSupplyUevent(uevent("change@/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0",
                                           {"ACTION=change", "SUBSYSTEM=power_supply", "POWER_SUPPLY_NAME=BAT0"})));
    EXPECT_FALSE(isPowerSupplyUevent(uevent("add@/devices/pci0000:00/usb1/1-1", {"ACTION=add", "SUBSYSTEM=usb"})));
    EXPECT_FALSE(isPowerSupplyUevent(uevent("change@/x", {"SUBSYSTEM=power_supply_extra"})));
    EXPECT_FALSE(isPowerSupplyUevent(std::string("SUBSYSTEM=power_sup")));
}

TEST(PowerStateMonitor, FollowsThePowerSupplyClassOnUevents) {
    FixtureTree tree("battery/charging");
    int fds[2];
    ASSERT_EQ(socketPair(fds), 0);
    LogCapture log;
    PowerStateMonitor monitor({tree.root(), std::string(), fds[0]});
    Counting count(monitor);
    int notified = 0;
    QObject::connect(&monitor, &PowerStateMonitor::isOnBatteryChanged, [&](bool) { ++notified; });
    EXPECT_FALSE(monitor.followsUPower());
    EXPECT_FALSE(monitor.isOnBattery());

    // The charger goes away, but only a power_supply event makes the monitor look.
    tree.write(kAC, "0\n");
    tree.write("/sys/class/power_supply/ucsi-source-psy-USBC000:001/online", "0\n");
    const std::string usb = uevent("add@/devices/usb1/1-1", {"SUBSYSTEM=usb"});
    ASSERT_GT(::send(fds[1], usb.data(), usb.size(), 0), 0);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return noEventWaits(fds[0]); })) << "the monitor reads it";
    EXPECT_FALSE(monitor.isOnBattery());

    const std::string power = uevent("change@/devices/power_supply/AC", {"SUBSYSTEM=power_supply"});
    ASSERT_GT(::send(fds[1], power.data(), power.size(), 0), 0);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return monitor.isOnBattery(); }));
    EXPECT_EQ(count.callbacks, 1);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(log.messages("power"), std::vector<std::string>{"power source changed: onBattery=true"});

    // Another event that changes nothing: no log line, no callback, no observer told.
    ASSERT_GT(::send(fds[1], power.data(), power.size(), 0), 0);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return noEventWaits(fds[0]); }));
    EXPECT_EQ(count.callbacks, 1);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(log.messages("power").size(), 1u);

    tree.write(kAC, "1\n");
    ASSERT_GT(::send(fds[1], power.data(), power.size(), 0), 0);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !monitor.isOnBattery(); }));
    EXPECT_EQ(count.callbacks, 2);
    EXPECT_EQ(log.messages("power").back(), "power source changed: onBattery=false");
    ::close(fds[1]);
}

TEST(PowerStateMonitor, FollowsUPowerOnTheBus) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    for (bool invalidation : {false, true}) {
        SCOPED_TRACE(invalidation ? "UPower sends invalidations" : "UPower sends values");
        FakeUPower upower(bus.address(), false, invalidation);
        ASSERT_TRUE(upower.ok());
        int fds[2];
        ASSERT_EQ(socketPair(fds), 0);
        LogCapture log;
        // The power-supply tree says "on battery"; UPower wins once it has answered. The
        // constructor does not wait for that answer: the main thread never waits on the bus.
        PowerStateMonitor monitor({std::make_shared<SysRoot>(fixturePath("battery/discharging_charge")),
                                   bus.address(), fds[0]});
        Counting count(monitor);
        EXPECT_FALSE(monitor.followsUPower());
        EXPECT_TRUE(monitor.isOnBattery());
        ASSERT_TRUE(pumpMainThreadUntil([&] { return monitor.followsUPower(); }));
        EXPECT_FALSE(monitor.isOnBattery());
        EXPECT_EQ(count.callbacks, 1);
        EXPECT_EQ(log.messages("power"), std::vector<std::string>{"power source changed: onBattery=false"});
        count.callbacks = 0;
        log.clear();

        upower.set(true);
        ASSERT_TRUE(pumpMainThreadUntil([&] { return monitor.isOnBattery(); }));
        EXPECT_EQ(count.callbacks, 1);
        EXPECT_EQ(log.messages("power"), std::vector<std::string>{"power source changed: onBattery=true"});

        // The same value again, then a change: only the change is announced.
        upower.set(true);
        upower.set(false);
        ASSERT_TRUE(pumpMainThreadUntil([&] { return !monitor.isOnBattery(); }));
        EXPECT_EQ(count.callbacks, 2);
        EXPECT_EQ(log.messages("power"), (std::vector<std::string>{"power source changed: onBattery=true",
                                                                   "power source changed: onBattery=false"}));
        ::close(fds[1]);
    }
}

TEST(PowerStateMonitor, IgnoresChangesSentByAnyoneButUPower) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    FakeUPower upower(bus.address(), false);
    ASSERT_TRUE(upower.ok());
    BusPeer impostor(bus.address());
    ASSERT_TRUE(impostor.ok());
    PowerStateMonitor monitor(
        {std::make_shared<SysRoot>(fixturePath("battery/charging")), bus.address(), std::nullopt});
    ASSERT_TRUE(pumpMainThreadUntil([&] { return monitor.followsUPower(); }));

    // To everyone (the bus passes it to no match of UPower's), then to each client alone (past
    // every match): neither is UPower speaking.
    std::vector<bool> changes;
    QObject::connect(&monitor, &PowerStateMonitor::isOnBatteryChanged, [&](bool on) { changes.push_back(on); });
    impostor.run([](sd_bus* b) {
        sd_bus_emit_signal(b, "/org/freedesktop/UPower", "org.freedesktop.DBus.Properties", "PropertiesChanged",
                           "sa{sv}as", "org.freedesktop.UPower", 1, "OnBattery", "b", 1, 0);
        for (const auto& client : otherClients(b, {"org.freedesktop.UPower"})) {
            sendPropertyChange(b, client, "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery", true);
        }
        waitUntilRouted(b);  // so they reach the monitor before UPower's own below
    });
    EXPECT_FALSE(monitor.isOnBattery());

    // The real one still gets through. It says "on mains" first: were the impostor believed,
    // that would be a change too.
    upower.set(false);
    upower.set(true);
    EXPECT_TRUE(pumpMainThreadUntil([&] { return monitor.isOnBattery(); }));
    EXPECT_EQ(changes, std::vector<bool>{true}) << "only UPower's own change";
}

TEST(PowerStateMonitor, WithoutUPowerFallsBackSilently) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    for (const std::string& address : {bus.address(), std::string("unix:path=/nonexistent/bus")}) {
        SCOPED_TRACE(address);
        int fds[2];
        ASSERT_EQ(socketPair(fds), 0);
        LogCapture log;
        PowerStateMonitor monitor(
            {std::make_shared<SysRoot>(fixturePath("battery/discharging_charge")), address, fds[0]});
        EXPECT_FALSE(monitor.followsUPower());
        EXPECT_TRUE(monitor.isOnBattery());
        EXPECT_TRUE(log.records().empty());
        ::close(fds[1]);
    }
}

TEST(PowerStateMonitor, FollowsUPowerComingGoingAndComingBack) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    int fds[2];
    ASSERT_EQ(socketPair(fds), 0);
    LogCapture log;
    // The power-supply class says "on battery"; UPower says "on mains" while it is there.
    PowerStateMonitor monitor(
        {std::make_shared<SysRoot>(fixturePath("battery/discharging_charge")), bus.address(), fds[0]});
    Counting count(monitor);
    EXPECT_FALSE(monitor.followsUPower());
    EXPECT_TRUE(monitor.isOnBattery());

    auto upower = std::make_unique<FakeUPower>(bus.address(), false);
    ASSERT_TRUE(upower->ok());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return monitor.followsUPower(); }));
    EXPECT_FALSE(monitor.isOnBattery()) << "UPower's state is read when it arrives";

    // UPower stops: the power-supply rule holds at once, without waiting for a uevent.
    upower.reset();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !monitor.followsUPower(); }));
    EXPECT_TRUE(monitor.isOnBattery());

    // Back again: its current state is read, and its changes are followed.
    upower = std::make_unique<FakeUPower>(bus.address(), false);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return monitor.followsUPower(); }));
    EXPECT_FALSE(monitor.isOnBattery());
    upower->set(true);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return monitor.isOnBattery(); }));
    EXPECT_EQ(count.callbacks, 4);
    EXPECT_EQ(log.messages("power"), (std::vector<std::string>{"power source changed: onBattery=false",
                                                               "power source changed: onBattery=true",
                                                               "power source changed: onBattery=false",
                                                               "power source changed: onBattery=true"}));
    ::close(fds[1]);
}

TEST(PowerStateMonitor, BusDyingMidRunFallsBackToThePowerSupplyClass) {
    FixtureTree tree("battery/charging");  // the charger is online
    auto bus = std::make_unique<PrivateBus>();
    ASSERT_FALSE(bus->address().empty());
    auto upower = std::make_unique<FakeUPower>(bus->address(), true);
    ASSERT_TRUE(upower->ok());
    int fds[2];
    ASSERT_EQ(socketPair(fds), 0);
    LogCapture log;
    PowerStateMonitor monitor({tree.root(), bus->address(), fds[0]});
    ASSERT_TRUE(pumpMainThreadUntil([&] { return monitor.followsUPower(); }));
    EXPECT_TRUE(monitor.isOnBattery());

    // The bus daemon ends while the monitor listens: its notifiers go away inside their own
    // handler, and the power-supply class takes over.
    bus.reset();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !monitor.followsUPower() && !monitor.isOnBattery(); }));
    upower.reset();

    tree.write(kAC, "0\n");
    tree.write("/sys/class/power_supply/ucsi-source-psy-USBC000:001/online", "0\n");
    const std::string power = uevent("change@/devices/power_supply/AC", {"SUBSYSTEM=power_supply"});
    ASSERT_GT(::send(fds[1], power.data(), power.size(), 0), 0);
    EXPECT_TRUE(pumpMainThreadUntil([&] { return monitor.isOnBattery(); }));
    ::close(fds[1]);
}
