/*
 * Drives NetworkMonitor over a fixture tree of /sys and /proc files, with a clock the tests
 * advance by hand. The rate tests take one reading as the baseline, change counters, flags or
 * links in the tree, advance the clock and read again, so an expected rate is the growth divided
 * by the seconds advanced. Daily totals go to the settings store of the same TestContext. The
 * address tests put a lambda in place of the context's address source, to choose what it returns,
 * make it fail or count its calls. The static helpers for names, virtual devices and the primary
 * interface are called directly.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <filesystem>

#include "Heltor/Services/Collectors/NetworkMonitor.h"
#include "NetdiskTestSupport.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// Counters are changed here, in the device directories, while the monitor reaches them through
// /sys/class/net. That is why a test can rename the class directory away and leave the counters in
// place.
const std::string kEth0 = "/sys/devices/pci0000:00/0000:00:1f.6/net/eth0";
const std::string kWlan0 = "/sys/devices/pci0000:00/0000:00:14.3/net/wlan0";
const std::string kRouteHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Makes one row with its eleven columns in the order of kRouteHeader. A destination of 00000000 is
// a default route. The gateway text is the same in every row, so a case "without gateway" differs
// by its flags alone: bit 1 means up, bit 2 means it has a gateway, and 0003 is both.
std::string route(const std::string& iface, const std::string& destination, const std::string& flags) {
    return iface + "\t" + destination + "\t0101A8C0\t" + flags + "\t0\t0\t100\t00000000\t0\t0\t0\n";
}

// Writes lifetime totals, not increments: to add 2000 bytes to a counter at 10000, a test passes
// 12000.
void setCounters(const FixtureTree& tree, const std::string& device, uint64_t rx, uint64_t tx) {
    tree.write(device + "/statistics/rx_bytes", std::to_string(rx) + "\n");
    tree.write(device + "/statistics/tx_bytes", std::to_string(tx) + "\n");
}

}  // namespace

TEST(NetworkMonitor, ExcludedPrefixes) {
    for (const char* name : {"lo", "lo0", "utun3", "awdl0", "llw0", "bridge100", "gif0", "stf0", "anpi0", "ap1",
                             "ipsec0", "ppp0", "vmenet0", "XHC20"}) {
        EXPECT_TRUE(NetworkMonitor::hasExcludedPrefix(name)) << name;
    }
    // Matching minds case: XHC20 is excluded above but xhc0 is not, and lo0 is excluded but Lo0 is
    // not.
    for (const char* name : {"en0", "en5", "eth0", "wlan0", "wlp2s0", "enp5s0", "xhc0", "Lo0"}) {
        EXPECT_FALSE(NetworkMonitor::hasExcludedPrefix(name)) << name;
    }
}

TEST(NetworkMonitor, CountsOnlyPhysicalUpInterfaces) {
    FixtureTree tree("netdisk/net");
    TestContext t;
    NetworkMonitor monitor(t.context(tree));
    const auto m = monitor.read();
    // Counted: enp5s0 (up, never used), eth0, wlan0. Not: eth1 (down); lo, docker0, veth3f2a, wg0
    // and ifb0 (virtual devices); ap1 and XHC20 (excluded names).
    EXPECT_EQ(m.totalDownloaded, 15000u);
    // The fixture starts with 10000 bytes received and 4000 sent on eth0, and 5000 and 1000 on
    // wlan0; the later tests compute their growth from these numbers.
    EXPECT_EQ(m.totalUploaded, 5000u);
    // Being counted and being active differ: enp5s0 is up but has moved no bytes, so it is left
    // out of this list until it does.
    EXPECT_EQ(m.activeInterfaces, (std::vector<std::string>{"eth0", "wlan0"}));
    EXPECT_EQ(m.primaryInterface, "eth0");
    // A first reading has nothing to compare with, so the lifetime totals must not show up as a
    // rate or as today's traffic.
    EXPECT_EQ(m.downloadSpeed, 0u);
    EXPECT_EQ(m.uploadSpeed, 0u);
    EXPECT_EQ(m.todayDownloaded, 0u);
    EXPECT_TRUE(t.settings->value(NetworkMonitor::kDailyKey).has_value());

    for (const char* name : {"lo", "docker0", "veth3f2a", "wg0", "ifb0"}) {
        EXPECT_TRUE(NetworkMonitor::isVirtualInterface(*tree.root(), name)) << name;
    }
    // eth0 is physical here because of where its device lives, not because of its name; a later
    // test has a virtual eth0.
    EXPECT_FALSE(NetworkMonitor::isVirtualInterface(*tree.root(), "eth0"));
}

TEST(NetworkMonitor, RatesAndTodayFromGrowthSinceThePreviousReading) {
    FixtureTree tree("netdisk/net");
    TestContext t;
    NetworkMonitor monitor(t.context(tree));
    monitor.read();

    t.clock->advance(2);
    // Received growth is 2001 on eth0, 1000 on wlan0 and 100 on enp5s0, 3101 in all. Sent growth
    // is the 400 bytes of eth0, which gives 200 a second.
    setCounters(tree, kEth0, 12001, 4400);
    setCounters(tree, kWlan0, 6000, 1000);
    setCounters(tree, "/sys/devices/pci0000:00/0000:05:00.0/net/enp5s0", 100, 0);
    auto m = monitor.read();
    EXPECT_EQ(m.downloadSpeed, 1550u);  // 3101 B over 2 s, cut toward zero
    EXPECT_EQ(m.uploadSpeed, 200u);
    EXPECT_EQ(m.todayDownloaded, 3101u);
    EXPECT_EQ(m.todayUploaded, 400u);
    EXPECT_EQ(m.activeInterfaces, (std::vector<std::string>{"enp5s0", "eth0", "wlan0"}));

    // No time has passed: no rate, though the bytes still count for today.
    setCounters(tree, kEth0, 13001, 4400);
    // The clock stands still between these two readings, so a plain division would be by zero. The
    // 1000 new bytes still take today from 3101 to 4101.
    m = monitor.read();
    EXPECT_EQ(m.downloadSpeed, 0u);
    EXPECT_EQ(m.todayDownloaded, 4101u);
}

// A reading that fails must not replace the baseline with zeros, or the next good one would count
// every lifetime byte as new.
TEST(NetworkMonitor, FailedReadKeepsBaselineAndDailyTotals) {
    FixtureTree tree("netdisk/net");
    TestContext t;
    LogCapture log;
    NetworkMonitor monitor(t.context(tree));
    monitor.read();
    t.clock->advance(2);
    setCounters(tree, kEth0, 12000, 4000);
    monitor.read();

    tree.rename("/sys/class/net", "/sys/class/net.away");
    t.clock->advance(2);
    auto m = monitor.read();
    EXPECT_EQ(m.downloadSpeed, 0u);
    EXPECT_EQ(m.totalDownloaded, 0u);
    EXPECT_TRUE(m.activeInterfaces.empty());
    EXPECT_EQ(m.todayDownloaded, 2000u);
    // The primary interface comes from the routing table, which is still readable while the class
    // directory is gone.
    EXPECT_EQ(m.primaryInterface, "eth0");
    EXPECT_EQ(log.errors("network"), (std::vector<std::string>{"/sys/class/net could not be read: errno=2"}));

    // Back again: the rate covers the whole time since the last good reading, with no spike.
    tree.rename("/sys/class/net.away", "/sys/class/net");
    setCounters(tree, kEth0, 16000, 4000);
    t.clock->advance(60);
    m = monitor.read();
    // The baseline is still the 12000 of the last good reading, so growth is 4000 over 2 + 60
    // seconds, or 64 a second after cutting. Today goes from 2000 to 6000.
    EXPECT_EQ(m.downloadSpeed, 4000u / 62u);
    EXPECT_EQ(m.todayDownloaded, 6000u);
    // The store is compared with the final total, so the monitor is told to write it out first.
    monitor.flush();
    EXPECT_EQ(decodeDailyCounter(*t.settings->value(NetworkMonitor::kDailyKey))->first, 6000u);
}

TEST(NetworkMonitor, FailedReadJustAfterMidnightReportsTheNewDay) {
    // The day changes at local midnight, so the zone is fixed to keep the result the same on every
    // machine.
    ScopedTimeZone utc("UTC0");
    FixtureTree tree("netdisk/net");
    TestContext t;  // 2023-11-14 22:13:20 UTC
    LogCapture log;
    NetworkMonitor monitor(t.context(tree));
    monitor.read();
    setCounters(tree, kEth0, 12000, 4000);
    // This brings the clock to 23:53:20, 400 seconds before midnight, so the 2000 bytes belong to
    // the old day and the next 1000 seconds cross into the new one.
    t.clock->advance(6000);
    EXPECT_EQ(monitor.read().todayDownloaded, 2000u);

    tree.rename("/sys/class/net", "/sys/class/net.away");
    t.clock->advance(1000);  // 00:03:20 of the 15th
    // The day has to roll over even though this reading fails; otherwise yesterday's 2000 bytes
    // would be reported as today's.
    EXPECT_EQ(monitor.read().todayDownloaded, 0u);
}

TEST(NetworkMonitor, InterfaceBackFromDownOrRecreatedAddsNoSpike) {
    FixtureTree tree("netdisk/net");
    TestContext t;
    NetworkMonitor monitor(t.context(tree));
    monitor.read();

    // eth0 goes down (suspend, rfkill): it leaves the totals; wlan0 keeps moving.
    tree.write(kEth0 + "/flags", "0x1002\n");
    // The lowest bit of the flags means up, and 0x1002 lacks it. The rate is then wlan0's growth
    // alone, 200 bytes over 2 seconds; the 10000 bytes that leave the total must not count as
    // negative growth.
    setCounters(tree, kWlan0, 5200, 1000);
    t.clock->advance(2);
    auto m = monitor.read();
    EXPECT_EQ(m.totalDownloaded, 5200u);
    EXPECT_EQ(m.downloadSpeed, 100u);

    // Up again with its old counters: no lifetime bytes in the rate or in today's total.
    tree.write(kEth0 + "/flags", "0x1003\n");
    setCounters(tree, kWlan0, 5400, 1000);
    t.clock->advance(2);
    // The total jumps by 10200, but 10000 of that is eth0 returning. Just the 200 bytes of wlan0
    // are growth, so the rate is 100 and today reaches 400.
    m = monitor.read();
    EXPECT_EQ(m.totalDownloaded, 15400u);
    EXPECT_EQ(m.downloadSpeed, 100u);
    EXPECT_EQ(m.todayDownloaded, 400u);

    // Counted from then on.
    setCounters(tree, kEth0, 10200, 4000);
    t.clock->advance(2);
    m = monitor.read();
    EXPECT_EQ(m.downloadSpeed, 100u);
    EXPECT_EQ(m.todayDownloaded, 600u);

    // Another device now carries the name eth0 (new index): its counters are its own.
    tree.write(kEth0 + "/ifindex", "12\n");
    // By name alone this would be growth of 79800 bytes. The changed index marks a different
    // device, so its first counters become a new baseline and today stays at 600.
    setCounters(tree, kEth0, 90000, 4000);
    t.clock->advance(2);
    m = monitor.read();
    EXPECT_EQ(m.downloadSpeed, 0u);
    EXPECT_EQ(m.todayDownloaded, 600u);
}

// With no physical link to count, the interface of the default route is counted although it is
// virtual or has an excluded name. As soon as a physical link exists, the virtual one drops out,
// since tunnel traffic also passes through the physical link and would be counted twice.
TEST(NetworkMonitor, WithoutPhysicalLinkTheDefaultRouteCounts) {
    // A virtual interface: its device lives under /sys/devices/virtual.
    const auto addVirtual = [](const FixtureTree& tree, const std::string& name, const char* flags, uint64_t rx,
                               uint64_t tx, int index) {
        const std::string device = "/sys/devices/virtual/net/" + name;
        tree.write(device + "/flags", std::string(flags) + "\n");
        tree.write(device + "/ifindex", std::to_string(index) + "\n");
        setCounters(tree, device, rx, tx);
        // The symlink needs its parent directory. The physical interface below relies on this too,
        // so addVirtual has to run before it is linked.
        std::filesystem::create_directories(tree.path("/sys/class/net"));
        std::filesystem::create_directory_symlink("../../devices/virtual/net/" + name, tree.path("/sys/class/net/" + name));
    };
    struct Case {
        const char* what;
        const char* link;  // the default route's interface, virtual
        bool withPhysical;
        uint64_t wantDownloaded;
    };
    const Case cases[] = {
        {"a container's veth", "eth0", false, 700},
        {"a modem's PPP link", "ppp0", false, 700},
        {"a VPN tunnel beside a physical link counts once, on the physical link", "tun0", true, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureTree tree;
        TestContext t;
        // Loopback is up and has bytes as well, but must stay out: counting it would give 1000
        // instead of 700.
        addVirtual(tree, "lo", "0x9", 300, 300, 1);
        addVirtual(tree, c.link, "0x1091", 700, 200, 4);
        if (c.withPhysical) {
            const std::string device = "/sys/devices/pci0000:00/0000:00:1f.6/net/enp0s31f6";
            tree.write(device + "/flags", "0x1003\n");
            tree.write(device + "/ifindex", "2\n");
            setCounters(tree, device, 50, 20);
            std::filesystem::create_directory_symlink("../../devices/pci0000:00/0000:00:1f.6/net/enp0s31f6",
                                                      tree.path("/sys/class/net/enp0s31f6"));
        }
        tree.write("/proc/net/route", kRouteHeader + route(c.link, "00000000", "0003"));
        NetworkMonitor monitor(t.context(tree));
        auto m = monitor.read();
        // The primary interface follows the route even when the bytes are counted elsewhere: in
        // the last case it is tun0, while the total is the 50 bytes of the physical link.
        EXPECT_EQ(m.primaryInterface, c.link);
        EXPECT_EQ(m.totalDownloaded, c.wantDownloaded);

        t.clock->advance(2);
        // The virtual link grows by 1000 bytes in 2 seconds, giving 500 a second where it is
        // counted. Beside a physical link, whose counters did not move, the result is 0.
        setCounters(tree, "/sys/devices/virtual/net/" + std::string(c.link), 1700, 200);
        m = monitor.read();
        EXPECT_EQ(m.downloadSpeed, c.withPhysical ? 0u : 500u);
        EXPECT_EQ(m.todayDownloaded, c.withPhysical ? 0u : 1000u);
    }
}

// A default route must be up and have a gateway. Among those, the first on a physical interface
// without an excluded name wins, and failing that, the first in the table: ppp0 then wlan0 gives
// wlan0, but ppp0 then wg0 gives ppp0.
TEST(NetworkMonitor, PrimaryInterfaceFromIPv4DefaultRoutes) {
    struct Case {
        const char* what;
        std::optional<std::string> table;  // nothing: no /proc/net/route at all
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"no routing table", std::nullopt, std::nullopt},
        {"no routes", kRouteHeader, std::nullopt},
        {"only a local network", kRouteHeader + route("eth0", "0001A8C0", "0001"), std::nullopt},
        {"default route not up", kRouteHeader + route("eth0", "00000000", "0002"), std::nullopt},
        {"default route without gateway", kRouteHeader + route("eth0", "00000000", "0001"), std::nullopt},
        {"physical default", kRouteHeader + route("eth0", "0001A8C0", "0001") + route("wlan0", "00000000", "0003"),
         "wlan0"},
        {"tunnel first, physical second",
         kRouteHeader + route("wg0", "00000000", "0003") + route("eth0", "00000000", "0003"), "eth0"},
        {"excluded name first", kRouteHeader + route("ppp0", "00000000", "0003") + route("wlan0", "00000000", "0003"),
         "wlan0"},
        {"only a tunnel", kRouteHeader + route("wg0", "00000000", "0003"), "wg0"},
        {"first of two excluded", kRouteHeader + route("ppp0", "00000000", "0003") + route("wg0", "00000000", "0003"),
         "ppp0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureTree tree("netdisk/net");
        if (c.table) {
            tree.write("/proc/net/route", *c.table);
        } else {
            // The fixture brings its own routing table, so the case without one has to delete it.
            tree.remove("/proc/net/route");
        }
        // IPv6 default routes live elsewhere and never make a primary interface.
        tree.write("/proc/net/ipv6_route",
                   "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                   "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth0\n");
        EXPECT_EQ(NetworkMonitor::primaryInterfaceName(*tree.root()), c.expected);
    }
}

// A wired machine's address is its own, not only Wi-Fi's: the default route's interface's, else a
// physical interface's; none only where no interface has one.
TEST(NetworkMonitor, LocalAddressIsTheDefaultRoutesInterfacesOwn) {
    using A = std::vector<InterfaceAddress>;
    // The order is chosen to catch a monitor that takes the first match: the tunnel comes before
    // eth0, and eth0's IPv6 address before its IPv4 one.
    const A machine = {{"lo", AF_INET, "127.0.0.1"},      {"docker0", AF_INET, "172.17.0.1"},
                       {"wg0", AF_INET, "10.8.0.2"},       {"eth0", AF_INET6, "fe80::2"},
                       {"eth0", AF_INET, "192.0.2.2"},     {"enp5s0", AF_INET6, "fe80::5"},
                       {"wlan0", AF_INET, "192.168.1.23"}, {"wlan0", AF_INET6, "fe80::3"}};
    struct Case {
        const char* what;
        std::string table;
        A addresses;
        std::optional<std::string> expected;
    };
    // List order does not decide between physical interfaces either: where eth0 is listed before
    // enp5s0 and both have just a link-local address, enp5s0's is expected.
    const std::vector<Case> cases = {
        {"wired default route", kRouteHeader + route("eth0", "00000000", "0003"), machine, "192.0.2.2"},
        {"Wi-Fi carries it", kRouteHeader + route("wlan0", "00000000", "0003"), machine, "192.168.1.23"},
        {"a tunnel carries it", kRouteHeader + route("wg0", "00000000", "0003"), machine, "10.8.0.2"},
        {"no default route: a physical interface's IPv4 before another's link-local", kRouteHeader, machine,
         "192.0.2.2"},
        {"the route's interface has none", kRouteHeader + route("eth1", "00000000", "0003"),
         A{{"eth0", AF_INET6, "fe80::2"}, {"enp5s0", AF_INET6, "fe80::5"}}, "fe80::5"},
        {"only loopback, a bridge and a tunnel have one", kRouteHeader,
         A{{"lo", AF_INET, "127.0.0.1"}, {"docker0", AF_INET, "172.17.0.1"}, {"wg0", AF_INET, "10.8.0.2"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureTree tree("netdisk/net");
        tree.write("/proc/net/route", c.table);
        TestContext t;
        PlatformContext context = t.context(tree);
        context.interfaceAddresses = [&c](int*) { return std::optional(c.addresses); };
        NetworkMonitor monitor(context);
        EXPECT_EQ(monitor.read().localIP, c.expected);
    }

    // A failing source: no address, and one line for the stretch it fails.
    FixtureTree tree("netdisk/net");
    TestContext t;
    PlatformContext context = t.context(tree);
    bool failing = true;
    context.interfaceAddresses = [&](int* err) -> std::optional<A> {
        if (!failing) return machine;
        *err = ENOBUFS;
        return std::nullopt;
    };
    NetworkMonitor monitor(context);
    LogCapture log;
    EXPECT_FALSE(monitor.read().localIP);
    EXPECT_FALSE(monitor.read().localIP);
    failing = false;
    // Neither the clock, the routes nor the links have changed since the failures, so this passes
    // because a failed read is not kept the way a good one is.
    EXPECT_EQ(monitor.read().localIP, "192.0.2.2");
    EXPECT_EQ(log.errors("network"), (std::vector<std::string>{"getifaddrs failed: errno=" + std::to_string(ENOBUFS)}));

    // A fixture tree's interfaces are not this machine's: without a source, no address.
    EXPECT_FALSE(NetworkMonitor(t.context(tree)).read().localIP);
}

// Every link and address dumped at every reading would cost as much as the rest of the reading:
// they are read again when a route or an up link changes (DHCP sets an address with its route),
// and at least every 10 s.
TEST(NetworkMonitor, AddressesAreReadAgainWhenARouteOrALinkChanges) {
    FixtureTree tree("netdisk/net");
    TestContext t;
    PlatformContext context = t.context(tree);
    int reads = 0;
    std::vector<InterfaceAddress> addresses = {{"eth0", AF_INET, "192.0.2.2"}, {"wlan0", AF_INET, "192.168.1.23"}};
    // Hands out a copy of the list as it stands at the call, so a later edit shows in the monitor
    // only after it asks again; the counter tells when it did.
    context.interfaceAddresses = [&](int*) {
        ++reads;
        return std::optional(addresses);
    };
    NetworkMonitor monitor(context);
    EXPECT_EQ(monitor.read().localIP, "192.0.2.2");
    t.clock->advance(2);
    // The source now has a new address for eth0, but 2 seconds later, with the same routes and
    // links, the monitor still gives the old one.
    addresses[0].address = "192.0.2.77";
    EXPECT_EQ(monitor.read().localIP, "192.0.2.2");
    EXPECT_EQ(reads, 1);

    tree.write("/proc/net/route", kRouteHeader + route("wlan0", "00000000", "0003"));
    EXPECT_EQ(monitor.read().localIP, "192.168.1.23");
    EXPECT_EQ(reads, 2);
    // eth1 is down in the fixture, so this changes the set of up links and leaves the default
    // route alone.
    tree.write("/sys/class/net/eth1/flags", "0x1003\n");  // a link comes up
    monitor.read();
    EXPECT_EQ(reads, 3);
    t.clock->advance(9.9);
    monitor.read();
    EXPECT_EQ(reads, 3);
    t.clock->advance(0.1);
    tree.write("/proc/net/route", kRouteHeader + route("eth0", "00000000", "0003"));
    // The fourth read of the source: the route is back on eth0, and the address edited near the
    // start finally appears.
    EXPECT_EQ(monitor.read().localIP, "192.0.2.77");
    t.clock->advance(10);
    // Nothing but time has changed since the fourth read, so the fifth comes from the 10 second
    // limit alone.
    monitor.read();
    EXPECT_EQ(reads, 5);
}
