/*
 * Runs the Bluetooth battery monitor against a fake BlueZ on a private D-Bus daemon and checks its
 * status text, device list and scanning flag through whole scans. A test asks for a scan, pumps
 * the main thread until the fake has been told to discover, then advertises accessories and waits
 * for their readings to come back over the bus. Scan timers do not run by themselves: their
 * callbacks are collected, and the test fires the one it wants, an outdated one included. Where
 * nothing more may happen, the test first lets pending messages through or pumps for a short
 * while, then compares the fake's call counts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeBlueZ.h"
#include "Heltor/Services/Collectors/BluetoothBatteryMonitor.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kInitial = "Scan for nearby accessories that expose the Bluetooth Battery Service.";
constexpr const char* kScanning = "Scanning for accessories with the standard Battery Service\u2026";
constexpr const char* kOff = "Bluetooth is turned off.";
constexpr const char* kDenied =
    "Bluetooth access is denied. Check that the bluetooth service is running and that you may use it (rfkill, the "
    "bluetooth group).";
constexpr const char* kNothingFound =
    "No supported battery service found nearby. Many Bluetooth devices don\u2019t publish a readable battery level.";

// The scan timers the monitor starts, fired by the test when it chooses.
struct Timers {
    // One entry for each timer started, in order. Entries stay after they have fired, so fires[0]
    // remains the first scan's timer and can be fired late or twice, while back() is the newest.
    std::vector<std::function<void()>> fires;
    // The returned function keeps a pointer to this object, so the object must stay in place for
    // as long as the monitor may start a scan.
    BluetoothBatteryMonitor::Sources sources(const std::string& address) {
        BluetoothBatteryMonitor::Sources s;
        s.busAddress = address;
        s.startTimer = [this](std::chrono::milliseconds duration, std::function<void()> fire) {
            EXPECT_EQ(duration, 12s);
            fires.push_back(std::move(fire));
        };
        return s;
    }
};

FakeBlueZ::Accessory accessory(const std::string& address, std::optional<std::string> name,
                               std::optional<int> percentage) {
    FakeBlueZ::Accessory a;
    a.address = address;
    a.name = std::move(name);
    a.batteryPercentage = percentage;
    return a;
}

// Builds the id with the monitor's own function, so the expectations hold whatever form the id
// takes.
BluetoothBatteryDevice reading(const std::string& address, const std::string& name, int percentage) {
    return {BluetoothBatteryMonitor::peripheralId(address), name, percentage};
}

// The flag is the monitor's own view, and the count shows that the request reached BlueZ. The
// count runs on over the life of the fake, so a second scan is awaited with 2, not 1.
bool scanningWithDiscovery(const BluetoothBatteryMonitor& m, const FakeBlueZ& bluez, int discoveries) {
    return m.isScanning() && bluez.startDiscoveries() == discoveries;
}

// A fake BlueZ on a private bus and a monitor that finds it there, its scan timers in the test's hands.
struct Scene {
    explicit Scene(FakeBlueZ::Adapter adapter = {}, const std::vector<FakeBlueZ::Accessory>& present = {})
        : bluez(std::make_unique<FakeBlueZ>(bus.address(), adapter, present)), monitor(timers.sources(bus.address())) {}
    bool ready() const { return !bus.address().empty() && bluez->ok(); }
    // Asks for a scan and waits until BlueZ is discovering for it.
    bool scanUntilDiscovering() {
        monitor.scan();
        // Expects a count of 1, so this serves only for the first scan of a scene.
        return pumpMainThreadUntil([&] { return scanningWithDiscovery(monitor, *bluez, 1); });
    }

    // The order of these members matters. The fake and the monitor are built from the bus address,
    // and the monitor's timer function points to timers, so bus and timers must come before what
    // uses them. Destruction runs the other way: the monitor goes first, while its timers, BlueZ
    // and the bus still exist.
    PrivateBus bus;
    std::unique_ptr<FakeBlueZ> bluez;
    Timers timers;
    BluetoothBatteryMonitor monitor;
};

}  // namespace

TEST(BluetoothBatteryMonitor, ReportsWhatStandsInTheWayOfAScan) {
    struct Case {
        const char* what;
        std::optional<FakeBlueZ::Adapter> adapter;  // none: BlueZ is not on the bus
        std::string policy;
        std::string status;
    };
    // The adapter's values are, in order: whether there is one, whether it is powered, its power
    // state if it gives one, and whether it refuses discovery. The power state refines the powered
    // flag: "off-enabling" reads as waiting rather than off, and "on-disabling" as reconnecting
    // although the adapter is still powered. "off-blocked" reads as plain off.
    const std::vector<Case> cases = {
        {"no adapter", FakeBlueZ::Adapter{false, true, std::nullopt}, "", "This computer does not support Bluetooth Low Energy."},
        {"powered off", FakeBlueZ::Adapter{true, false, std::nullopt}, "", kOff},
        {"rfkill blocked", FakeBlueZ::Adapter{true, false, "off-blocked"}, "", kOff},
        {"turning on", FakeBlueZ::Adapter{true, false, "off-enabling"}, "", "Waiting for Bluetooth\u2026"},
        {"turning off", FakeBlueZ::Adapter{true, true, "on-disabling"}, "", "Bluetooth is reconnecting\u2026"},
        {"no BlueZ", std::nullopt, "", "Bluetooth status is unavailable."},
        {"bus refuses calls to BlueZ", FakeBlueZ::Adapter{}, "<deny send_destination=\"org.bluez\"/>", kDenied},
        {"discovery refused", FakeBlueZ::Adapter{true, true, "on", true}, "", kDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateBus bus(c.policy);
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        std::unique_ptr<FakeBlueZ> bluez;
        if (c.adapter) {
            bluez = std::make_unique<FakeBlueZ>(bus.address(), *c.adapter);
            ASSERT_TRUE(bluez->ok());
        }
        Timers timers;
        BluetoothBatteryMonitor monitor(timers.sources(bus.address()));
        EXPECT_EQ(monitor.status(), kInitial);
        monitor.scan();
        // Checked before the main thread is pumped, so scan() itself must set this text, ahead of
        // BlueZ's answer.
        EXPECT_EQ(monitor.status(), "Waiting for Bluetooth access\u2026");
        EXPECT_TRUE(pumpMainThreadUntil([&] { return monitor.status() == c.status && !monitor.isScanning(); }))
            << monitor.status();
        EXPECT_TRUE(monitor.devices().empty());
    }

    // No bus at all.
    BluetoothBatteryMonitor monitor({std::string("unix:path=/nonexistent/bus"), 12s, {}});
    monitor.scan();
    // Not pumped for either: with no bus to connect to, the result stands when scan() returns.
    EXPECT_EQ(monitor.status(), "Bluetooth status is unavailable.");
    EXPECT_FALSE(monitor.isScanning());
}

// A scan asked for while Bluetooth is off is remembered. It starts neither discovery nor a timer,
// and begins by itself once the adapter is powered, without a second call to scan().
TEST(BluetoothBatteryMonitor, SwitchingBluetoothOnStartsAFilteredScan) {
    Scene s(FakeBlueZ::Adapter{true, false, "off"});
    ASSERT_TRUE(s.ready()) << "dbus-daemon or the fake BlueZ did not start";
    s.monitor.scan();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.monitor.status() == kOff; }));
    EXPECT_FALSE(s.monitor.isScanning());
    EXPECT_EQ(s.bluez->startDiscoveries(), 0);
    EXPECT_TRUE(s.timers.fires.empty());

    s.bluez->setPowered(true);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return scanningWithDiscovery(s.monitor, *s.bluez, 1); }));
    EXPECT_EQ(s.monitor.status(), kScanning);
    EXPECT_EQ(s.timers.fires.size(), 1u);
    // 180f is the Battery Service's number in its full 128-bit form. The filter limits discovery
    // to Low Energy devices that advertise it and asks for no repeated reports.
    EXPECT_EQ(s.bluez->filter(), (std::vector<std::string>{"UUIDs=0000180f-0000-1000-8000-00805f9b34fb",
                                                           "Transport=le", "DuplicateData=false"}));
}

TEST(BluetoothBatteryMonitor, ReadsEachAccessoryOnceAndLetsItGo) {
    Scene s;
    ASSERT_TRUE(s.ready()) << "dbus-daemon or the fake BlueZ did not start";
    int devicesChanged = 0;
    int statusChanged = 0;
    int scanningChanged = 0;
    // Connected before the scan, so the counts include whatever its start emits.
    QObject::connect(&s.monitor, &BluetoothBatteryMonitor::devicesChanged, [&] { ++devicesChanged; });
    QObject::connect(&s.monitor, &BluetoothBatteryMonitor::statusChanged, [&] { ++statusChanged; });
    QObject::connect(&s.monitor, &BluetoothBatteryMonitor::isScanningChanged, [&] { ++scanningChanged; });
    ASSERT_TRUE(s.scanUntilDiscovering());

    const auto mouse = accessory("AA:00:00:00:00:01", "Mouse", 87);
    auto keyboard = accessory("AA:00:00:00:00:02", "keyboard", std::nullopt);
    // The level is the first byte, 55; the 9 after it must be ignored.
    keyboard.gattLevel = std::vector<uint8_t>{55, 9};  // the service left visible: read directly
    // A name of nothing but white space counts as none, and the reading is shown as "Bluetooth
    // accessory".
    const auto unnamed = accessory("AA:00:00:00:00:03", " \t \n", 40);
    // 150 is no percentage: the accessory is linked and let go like the others but leaves no
    // reading. The same goes for the empty value below.
    const auto tooHigh = accessory("AA:00:00:00:00:04", "Odd", 150);
    auto empty = accessory("AA:00:00:00:00:05", "Empty", std::nullopt);
    empty.gattLevel = std::vector<uint8_t>{};
    auto refusing = accessory("AA:00:00:00:00:06", "Far away", 10);
    // One attempt to connect is expected, and no disconnect, since no link came about.
    refusing.refuseConnect = true;
    auto other = accessory("AA:00:00:00:00:07", "Thermometer", 50);
    other.uuids = {"0000180a-0000-1000-8000-00805f9b34fb"};
    // The mouse comes three times, twice in a row and once after the others, and must still be
    // linked only once.
    for (const auto& a : {mouse, mouse, keyboard, unnamed, tooHigh, empty, refusing, other, mouse}) {
        s.bluez->advertise(a);
    }

    // Waits for the five accessories that accept a link to be let go, with or without a reading,
    // and for the one failed attempt. A second disconnect would fail the wait too, as the count
    // must be exactly 1.
    ASSERT_TRUE(pumpMainThreadUntil([&] {
        for (const auto& a : {mouse, keyboard, unnamed, tooHigh, empty}) {
            if (s.bluez->disconnects(a.address) != 1) return false;
        }
        return s.monitor.devices().size() == 3 && s.bluez->connects(refusing.address) == 1;
    }));
    // Whatever BlueZ sent before has reached the monitor and been handled: nothing more comes.
    s.bluez->waitUntilRouted();
    ASSERT_TRUE(drainMainThread());
    // Sorted by name without regard to case: by bytes "Mouse" would come before "keyboard".
    EXPECT_EQ(s.monitor.devices(),
              (std::vector<BluetoothBatteryDevice>{reading(unnamed.address, "Bluetooth accessory", 40),
                                                   reading(keyboard.address, "keyboard", 55),
                                                   reading(mouse.address, "Mouse", 87)}));
    // One signal for each of the three readings. Starting the scan with an empty list and dropping
    // the two unusable levels emit none.
    EXPECT_EQ(devicesChanged, 3);
    EXPECT_EQ(s.bluez->connects(mouse.address), 1);
    EXPECT_EQ(s.bluez->connects(other.address), 0);
    EXPECT_EQ(s.bluez->disconnects(refusing.address), 0);
    EXPECT_TRUE(s.monitor.isScanning());
    EXPECT_EQ(s.monitor.status(), kScanning);

    ASSERT_EQ(s.timers.fires.size(), 1u);
    s.timers.fires[0]();
    EXPECT_FALSE(s.monitor.isScanning());
    EXPECT_EQ(s.monitor.status(), "Found 3 accessory battery levels.");
    // Stopping discovery is a call over the bus, so the fake sees it only some time after the
    // monitor's flag has dropped.
    EXPECT_TRUE(pumpMainThreadUntil([&] { return s.bluez->stopDiscoveries() == 1; }));

    // Nothing changes: nobody is told.
    const int before[] = {devicesChanged, statusChanged, scanningChanged};
    s.monitor.stop();
    s.timers.fires[0]();
    EXPECT_EQ(devicesChanged, before[0]);
    EXPECT_EQ(statusChanged, before[1]);
    EXPECT_EQ(scanningChanged, before[2]);
    EXPECT_EQ(s.monitor.status(), "Found 3 accessory battery levels.");

    // One reading, then none.
    s.monitor.scan();
    // The old readings are gone as soon as scan() returns, before anything new is found.
    EXPECT_TRUE(s.monitor.devices().empty());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return scanningWithDiscovery(s.monitor, *s.bluez, 2); }));
    s.bluez->advertise(mouse);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.monitor.devices().size() == 1; }));
    s.timers.fires.back()();
    EXPECT_EQ(s.monitor.status(), "Found 1 accessory battery level.");
    // Once its link is down again (a connected accessory would be read at the start of a scan).
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.bluez->disconnects(mouse.address) == 2; }));
    s.bluez->waitUntilRouted();
    ASSERT_TRUE(drainMainThread());
    s.monitor.scan();
    // Fired with no pumping after scan(), so the scan ends before an accessory can be reported and
    // the list stays empty.
    s.timers.fires.back()();
    EXPECT_EQ(s.monitor.status(), kNothingFound);
    EXPECT_TRUE(s.monitor.devices().empty());
}

// Four scans start here, and each adds one entry to fires: the first, one after stop(), and one
// after each of the two times Bluetooth comes back on. Timers 0, 1 and 2 are fired once their
// scans are over and must change nothing; only the last meets its own running scan.
TEST(BluetoothBatteryMonitor, EachTimerEndsOnlyItsOwnScan) {
    Scene s(FakeBlueZ::Adapter{true, true, "on"});
    ASSERT_TRUE(s.ready()) << "dbus-daemon or the fake BlueZ did not start";
    ASSERT_TRUE(s.scanUntilDiscovering());
    const auto mouse = accessory("AA:00:00:00:00:01", "Mouse", 87);
    const auto silent = accessory("AA:00:00:00:00:02", "Silent", std::nullopt);  // never shows a level
    s.bluez->advertise(mouse);
    s.bluez->advertise(silent);
    // At this point one accessory has been read and the other is linked but still owes its level,
    // which is what stop() has to deal with.
    ASSERT_TRUE(pumpMainThreadUntil(
        [&] { return s.monitor.devices().size() == 1 && s.bluez->connects(silent.address) == 1; }));

    // A stop keeps the readings and the scanning text, and lets go of the accessory still pending.
    s.monitor.stop();
    EXPECT_FALSE(s.monitor.isScanning());
    EXPECT_EQ(s.monitor.status(), kScanning);
    EXPECT_EQ(s.monitor.devices().size(), 1u);
    EXPECT_TRUE(pumpMainThreadUntil([&] { return s.bluez->disconnects(silent.address) == 1; }));

    // A new scan outlives the first scan's timer.
    s.monitor.scan();
    // The second timer is there without pumping, so scan() started it directly.
    ASSERT_EQ(s.timers.fires.size(), 2u);
    s.timers.fires[0]();
    EXPECT_TRUE(s.monitor.isScanning());
    EXPECT_EQ(s.monitor.status(), kScanning);

    // Bluetooth off ends the scan and says so; on again starts a new one the old timer leaves alone.
    s.bluez->setPowered(false);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.monitor.status() == kOff; }));
    EXPECT_FALSE(s.monitor.isScanning());
    s.bluez->setPowered(true);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.monitor.isScanning(); }));
    ASSERT_EQ(s.timers.fires.size(), 3u);
    // This timer belongs to the scan that ended when Bluetooth went off, not to the one running
    // now.
    s.timers.fires[1]();
    EXPECT_TRUE(s.monitor.isScanning());

    // Off for good: the timer does not claim that nothing was found.
    s.bluez->setPowered(false);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.monitor.status() == kOff; }));
    // Its scan ended with the power, so the text must stay at off rather than turn into a result.
    s.timers.fires[2]();
    EXPECT_EQ(s.monitor.status(), kOff);
    s.bluez->setPowered(true);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.monitor.isScanning(); }));
    s.timers.fires.back()();
    EXPECT_EQ(s.monitor.status(), kNothingFound);
}

TEST(BluetoothBatteryMonitor, AnAccessoryConnectedBeforeKeepsItsLink) {
    Scene s;
    ASSERT_TRUE(s.ready()) << "dbus-daemon or the fake BlueZ did not start";
    ASSERT_TRUE(s.scanUntilDiscovering());

    auto keyboard = accessory("AA:00:00:00:00:0A", "Keyboard", 64);
    keyboard.connected = true;
    auto headset = accessory("AA:00:00:00:00:0B", "Headset", std::nullopt);
    headset.connected = true;  // linked, but no level yet
    // The counterpart to the two above: the monitor makes this link itself, so it must also end
    // it. Its disconnect shows that stop() has done its work before the others are checked.
    const auto pending = accessory("AA:00:00:00:00:0C", "Pending", std::nullopt);
    for (const auto& a : {keyboard, headset, pending}) s.bluez->advertise(a);
    ASSERT_TRUE(pumpMainThreadUntil(
        [&] { return s.monitor.devices().size() == 1 && s.bluez->connects(pending.address) == 1; }));
    EXPECT_EQ(s.monitor.devices().front(), reading(keyboard.address, "Keyboard", 64));

    s.monitor.stop();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.bluez->disconnects(pending.address) == 1; }));
    // For a while after, the accessories this scan did not link are neither linked nor let go.
    pumpMainThreadFor(100ms);
    for (const auto& a : {keyboard, headset}) {
        EXPECT_EQ(s.bluez->connects(a.address), 0) << a.address;
        EXPECT_EQ(s.bluez->disconnects(a.address), 0) << a.address;
    }
}

TEST(BluetoothBatteryMonitor, ConnectedAccessoriesWithABatteryAreReadWhateverTheyAdvertise) {
    // A keyboard linked before the scan that never advertises the Battery Service: BlueZ shows
    // its level on Battery1, and the scan takes it at its start, leaving its link alone.
    auto keyboard = accessory("AA:00:00:00:00:1A", "Keyboard", 71);
    keyboard.uuids = {"00001812-0000-1000-8000-00805f9b34fb"};  // HID only
    keyboard.connected = true;
    auto unlinked = accessory("AA:00:00:00:00:1B", "Speaker", 30);  // not linked: not taken
    // The audio sink service, so nothing the speaker offers points to a battery service.
    unlinked.uuids = {"0000110b-0000-1000-8000-00805f9b34fb"};
    // Both accessories are handed to the fake when it is created and are not advertised later, so
    // the scan can find them only among the objects BlueZ already has.
    Scene s({}, {keyboard, unlinked});
    ASSERT_TRUE(s.ready()) << "dbus-daemon or the fake BlueZ did not start";
    ASSERT_TRUE(s.scanUntilDiscovering());
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.monitor.devices().size() == 1; }));
    EXPECT_EQ(s.monitor.devices().front(), reading(keyboard.address, "Keyboard", 71));
    s.timers.fires.back()();
    EXPECT_EQ(s.monitor.status(), "Found 1 accessory battery level.");
    // For a while after the scan, neither is linked nor let go.
    pumpMainThreadFor(100ms);
    for (const auto& a : {keyboard, unlinked}) {
        EXPECT_EQ(s.bluez->connects(a.address), 0) << a.address;
        EXPECT_EQ(s.bluez->disconnects(a.address), 0) << a.address;
    }
}

TEST(BluetoothBatteryMonitor, AReadFinishingAfterTheScanUpdatesTheStatus) {
    struct Case {
        uint8_t value;
        std::string status;
        std::size_t devices;
    };
    // 33 is a usable level and gives one device; 150 is out of range, so the late read ends with
    // an empty list and says so.
    for (const auto& c : {Case{33, "Updated 1 accessory battery level.", 1},
                          Case{150, "No nearby accessory reported a standard battery level.", 0}}) {
        SCOPED_TRACE(c.status);
        Scene s;
        ASSERT_TRUE(s.ready()) << "dbus-daemon or the fake BlueZ did not start";
        ASSERT_TRUE(s.scanUntilDiscovering());
        auto slow = accessory("AA:00:00:00:00:10", "Slow", std::nullopt);
        slow.gattLevel = std::vector<uint8_t>{c.value};
        slow.holdReads = true;
        s.bluez->advertise(slow);
        // The read must have reached the fake before the scan is stopped. An accessory that is
        // still waiting to show a level is let go by stop(), but a read already under way may
        // finish and bring its result.
        ASSERT_TRUE(pumpMainThreadUntil([&] { return s.bluez->heldReads() == 1; }));
        s.monitor.stop();
        EXPECT_EQ(s.monitor.status(), kScanning);
        s.bluez->releaseReads();
        EXPECT_TRUE(pumpMainThreadUntil([&] { return s.monitor.status() == c.status; })) << s.monitor.status();
        EXPECT_EQ(s.monitor.devices().size(), c.devices);
    }
}

TEST(BluetoothBatteryMonitor, ListensOnlyToBlueZ) {
    Scene s;
    ASSERT_TRUE(s.ready()) << "dbus-daemon or the fake BlueZ did not start";
    ASSERT_TRUE(s.scanUntilDiscovering());

    // Another client claims that Bluetooth went off and that a connected accessory appeared,
    // once to everyone and once to the monitor alone.
    BusPeer impostor(s.bus.address());
    ASSERT_TRUE(impostor.ok());
    impostor.runAndWait([](sd_bus* b) {
        const char* self = nullptr;
        sd_bus_get_unique_name(b, &self);
        std::string bluezName;
        sd_bus_message* reply = nullptr;
        const char* owner = nullptr;
        // Asks the bus which unique name, of the form ":1.5", stands behind org.bluez, so that the
        // fake itself can be left out of the receivers.
        if (sd_bus_call_method(b, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetNameOwner", nullptr, &reply, "s", "org.bluez") >= 0 &&
            sd_bus_message_read(reply, "s", &owner) >= 0) {
            bluezName = owner;
        }
        sd_bus_message_unref(reply);
        // The empty entry stands for a broadcast. The unique names added below get the same
        // signals addressed to them: the test does not know which one is the monitor's, so it
        // writes to all but BlueZ and the sender. An addressed signal arrives even when no match
        // rule asks for it, so a rule naming the sender does not keep it out.
        std::vector<std::string> destinations{""};
        char** names = nullptr;
        sd_bus_list_names(b, &names, nullptr);
        // The list ends with a null pointer; the caller owns both the strings and the array and
        // frees them.
        for (char** n = names; n && *n; ++n) {
            if ((*n)[0] == ':' && bluezName != *n && std::string_view(self) != *n) destinations.emplace_back(*n);
            free(*n);
        }
        free(names);
        for (const auto& to : destinations) {
            const char* destination = to.empty() ? nullptr : to.c_str();
            sd_bus_message* m = nullptr;
            sd_bus_message_new_signal(b, &m, "/org/bluez/hci0", "org.freedesktop.DBus.Properties", "PropertiesChanged");
            sd_bus_message_set_destination(m, destination);
            sd_bus_message_append(m, "sa{sv}as", "org.bluez.Adapter1", 1, "Powered", "b", 0, 0);
            sd_bus_send(b, m, nullptr);
            sd_bus_message_unref(m);
            m = nullptr;
            sd_bus_message_new_signal(b, &m, "/", "org.freedesktop.DBus.ObjectManager", "InterfacesAdded");
            sd_bus_message_set_destination(m, destination);
            // Two interfaces on one new object: a connected device with four properties that
            // advertises the Battery Service, and its level of 5. Taken as genuine, it would be
            // read at once and appear in the list.
            sd_bus_message_append(m, "oa{sa{sv}}", "/org/bluez/hci0/dev_FF_00_00_00_00_01", 2, "org.bluez.Device1", 4,
                                  "Address", "s", "FF:00:00:00:00:01", "Name", "s", "Fake", "UUIDs", "as", 1,
                                  "0000180f-0000-1000-8000-00805f9b34fb", "Connected", "b", 1, "org.bluez.Battery1", 1,
                                  "Percentage", "y", 5);
            sd_bus_send(b, m, nullptr);
            sd_bus_message_unref(m);
        }
        // Returns once the bus has passed the signals on, so that draining the main thread
        // afterwards is enough to have them handled.
        waitUntilRouted(b);
    });
    // Both have reached the monitor and been handled.
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(s.monitor.isScanning());
    EXPECT_EQ(s.monitor.status(), kScanning);
    EXPECT_TRUE(s.monitor.devices().empty());

    // BlueZ itself is heard; and when it leaves the bus, so does the scan.
    s.bluez->setPowered(false);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.monitor.status() == kOff; }));
    s.bluez->setPowered(true);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.monitor.isScanning(); }));
    // Destroying the fake takes org.bluez off the bus, which the monitor must notice without any
    // call of its own.
    s.bluez.reset();
    EXPECT_TRUE(pumpMainThreadUntil([&] { return s.monitor.status() == "Bluetooth status is unavailable."; }));
    EXPECT_FALSE(s.monitor.isScanning());
}
