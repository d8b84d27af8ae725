/*
 * Checks how a Wi-Fi monitor builds its metrics from several system sources, and how the Linux
 * platform layer beneath it answers. A fake platform keeps the sysfs lookup running on fixture
 * trees while link data, names, tool output, addresses and HTTPS answers are canned. A rig ties
 * that platform to a fake clock and an in-memory settings store, so a test sets canned values,
 * moves the clock and reads to see what is cached, logged or looked up. Parsing and validation
 * helpers run on tables, and the D-Bus query runs against a fake NetworkManager on a private bus.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "Heltor/Services/Collectors/WiFiMonitor.h"
#include "support/PrivateBus.h"
#include "support/FixtureTree.h"
#include "support/LogCapture.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// Only the sysfs root comes from the fixture; the NetworkManager test replaces busAddress with
// that of a private bus before building its platform.
LinuxWiFiPlatform::Options fixtureOptions(const std::string& root) {
    LinuxWiFiPlatform::Options o;
    o.root = std::make_shared<SysRoot>(root);
    o.busAddress = std::string();
    o.getter = nullptr;
    return o;
}

// The sysfs part of the Linux sources on a fixture tree; every other source canned.
class FakePlatform final : public LinuxWiFiPlatform {
public:
    explicit FakePlatform(const std::string& root) : LinuxWiFiPlatform(fixtureOptions(root)) {}

    std::optional<Nl80211Link> linkValue;
    std::optional<std::string> nmSSID;
    std::string toolOutput = "Not connected.\n";
    int toolRuns = 0;
    ChildProcessRequest lastRequest;
    std::optional<std::vector<InterfaceAddress>> addresses = std::vector<InterfaceAddress>{
        {"lo", AF_INET, "127.0.0.1"}, {"eth0", AF_INET, "10.0.0.2"}};
    int addressError = 0;
    HttpsResponse response;
    int lookups = 0;
    std::string lastURL;

    std::optional<Nl80211Link> link(const WirelessInterface&) override { return linkValue; }
    std::optional<std::string> networkManagerSSID(const std::string&) override { return nmSSID; }
    // The tool always starts and exits with 0; a test varies just the text. The request is kept so
    // that program, arguments and limits can be checked.
    ChildProcessResult runTool(const ChildProcessRequest& request) override {
        ++toolRuns;
        lastRequest = request;
        ChildProcessResult r;
        r.started = true;
        r.exitStatus = 0;
        r.output = toolOutput;
        return r;
    }
    std::optional<std::vector<InterfaceAddress>> interfaceAddresses(int* err) override {
        *err = addressError;
        return addresses;
    }
    HttpsResponse httpsGet(const std::string& url, std::chrono::milliseconds) override {
        ++lookups;
        lastURL = url;
        return response;
    }
};

struct Rig {
    // Members are initialised in the order they are declared below, so monitor must stay last: it
    // is built from the three pointers before it.
    explicit Rig(const std::string& fixtureName = "wifi/up")
        : platform(std::make_shared<FakePlatform>(fixturePath(fixtureName))),
          clock(std::make_shared<FakeClock>()),
          settings(std::make_shared<InMemorySettingsStore>()),
          monitor(platform, clock, settings) {}
    std::shared_ptr<FakePlatform> platform;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<InMemorySettingsStore> settings;
    WiFiMonitor monitor;
};

Nl80211Link connectedLink() {
    Nl80211Link l;
    l.ssid = "Home Net";
    l.frequency = 5180;
    l.signal = -60;
    l.txBitrate = 866.7;
    l.noise = -92;
    return l;
}

}  // namespace

TEST(WiFiMonitor, InterfaceAbsentOrOff) {
    const struct {
        const char* fixture;
        const char* line;
    } cases[] = {
        {"wifi/wired_only", "no Wi-Fi interface available"},
        {"wifi/down", "Wi-Fi interface powered off"},
        {"wifi/soft_blocked", "Wi-Fi interface powered off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        LogCapture log;
        Rig rig(c.fixture);
        // A full link is canned on purpose: an absent or switched-off interface must outweigh
        // whatever the link source would say, and the public lookup that read(true) asks for must
        // not happen either.
        rig.platform->linkValue = connectedLink();
        EXPECT_EQ(rig.monitor.read(true), WiFiMetrics::empty());
        // Said once, when it became so, not at every reading.
        EXPECT_EQ(rig.monitor.read(true), WiFiMetrics::empty());
        EXPECT_EQ(log.messages("wifi"), std::vector<std::string>{c.line});
        EXPECT_EQ(rig.platform->lookups, 0);
    }

    // The radio's own switch counts; a blocked Bluetooth switch does not.
    FixtureTree tree("wifi/up");
    LinuxWiFiPlatform live(fixtureOptions(tree.rootPath()));
    auto wlan = live.defaultInterface();
    ASSERT_TRUE(wlan.has_value());
    EXPECT_EQ(wlan->name, "wlan0");
    EXPECT_EQ(wlan->ifindex, 3u);
    EXPECT_TRUE(wlan->poweredOn);
    tree.write("/sys/class/ieee80211/phy0/rfkill1/hard", "1\n");
    EXPECT_FALSE(live.defaultInterface()->poweredOn);
}

TEST(WiFiMonitor, ConnectedReading) {
    Rig rig;
    rig.platform->linkValue = connectedLink();
    rig.platform->addresses->push_back({"wlan0", AF_INET, "192.168.1.5"});
    rig.platform->addresses->push_back({"wlan0", AF_INET6, "fe80::1%wlan0"});
    WiFiMetrics expected;
    expected.ssid = "Home Net";
    expected.rssi = -60;
    expected.noise = -92;
    // The rate is cut to a whole number, 866.7 to 866, and the channel follows from the frequency:
    // (5180 - 5000) / 5 = 36.
    expected.txRate = 866;
    expected.channel = "36";
    expected.localIP = "192.168.1.5";
    EXPECT_EQ(rig.monitor.read(false), expected);
    EXPECT_EQ(rig.platform->toolRuns, 0);
}

TEST(WiFiMonitor, NameChainAndToolCadence) {
    Rig rig;
    Nl80211Link link = connectedLink();
    // Without a name in the link itself, the chain goes on to NetworkManager, then to the last
    // name found, and only then to the tool.
    link.ssid.reset();
    rig.platform->linkValue = link;
    rig.platform->nmSSID = "Office";
    EXPECT_EQ(rig.monitor.read(false).ssid, "Office");  // NetworkManager, no tool

    // Nothing names the network 30 s later: the name found then still holds, without a tool run.
    rig.platform->nmSSID.reset();
    rig.clock->advance(30);
    EXPECT_EQ(rig.monitor.read(false).ssid, "Office");
    EXPECT_EQ(rig.platform->toolRuns, 0);

    // 60 s after the last name: the tool.
    rig.platform->toolOutput = "Connected to 00:11:22:33:44:55 (on wlan0)\n\tSSID: Home Net\n\tfreq: 5180\n";
    // 30 + 30 reaches 60 s since Office was found, so that name has lapsed and the SSID line of
    // the tool's output decides.
    rig.clock->advance(30);
    EXPECT_EQ(rig.monitor.read(false).ssid, "Home Net");
    ASSERT_EQ(rig.platform->toolRuns, 1);
    const auto& r = rig.platform->lastRequest;
    EXPECT_EQ(r.program, "/usr/sbin/iw");
    EXPECT_EQ(r.arguments, (std::vector<std::string>{"dev", "wlan0", "link"}));
    // LC_ALL=C keeps the tool's output untranslated, which the parser relies on to find the SSID
    // line.
    EXPECT_EQ(r.environment, (std::map<std::string, std::string>{{"LC_ALL", "C"}, {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}));
    EXPECT_EQ(r.timeout, std::chrono::milliseconds(2000));
    EXPECT_LE(r.outputCap, 64u * 1024);

    // The 60 s now run from the tool's answer: 59 s later it still holds, and the one second added
    // below brings the next run.
    rig.clock->advance(59);
    EXPECT_EQ(rig.monitor.read(false).ssid, "Home Net");
    EXPECT_EQ(rig.platform->toolRuns, 1);

    // The tool says "Not connected.", but the signal shows a link: the placeholder.
    rig.platform->toolOutput = "Not connected.\n";
    rig.clock->advance(1);
    EXPECT_EQ(rig.monitor.read(false).ssid, "Connected");
    EXPECT_EQ(rig.platform->toolRuns, 2);

    // The interface names its network again: that name, at once.
    rig.platform->linkValue = connectedLink();
    EXPECT_EQ(rig.monitor.read(false).ssid, "Home Net");
    EXPECT_EQ(rig.platform->toolRuns, 2);
}

TEST(WiFiMonitor, NotConnected) {
    LogCapture log;
    Rig rig;
    rig.platform->linkValue = Nl80211Link{};  // no network, no station
    EXPECT_EQ(rig.monitor.read(true), WiFiMetrics::empty());
    EXPECT_EQ(rig.monitor.read(true), WiFiMetrics::empty());
    EXPECT_EQ(log.messages("wifi"), std::vector<std::string>{"Wi-Fi not connected"});
    // The clock stands still between the two readings, so the tool's lack of a name holds as well
    // and it is not run twice.
    EXPECT_EQ(rig.platform->toolRuns, 1);
    EXPECT_EQ(rig.platform->lookups, 0);

    // Connected for a while, then not again: said again.
    rig.platform->linkValue = connectedLink();
    EXPECT_EQ(rig.monitor.read(false).ssid, "Home Net");
    rig.platform->linkValue = Nl80211Link{};
    // Sixty seconds is the term for which a found name is kept, so after this Home Net can no
    // longer stand in for the empty link.
    rig.clock->advance(60);
    EXPECT_EQ(rig.monitor.read(false), WiFiMetrics::empty());
    EXPECT_EQ(log.messages("wifi"), (std::vector<std::string>{"Wi-Fi not connected", "Wi-Fi not connected"}));

    // No name, no signal, but an address: "Connected"; a zero rate is left out.
    rig.platform->addresses->push_back({"wlan0", AF_INET, "192.168.1.5"});
    Nl80211Link idle;
    idle.txBitrate = 0;
    rig.platform->linkValue = idle;
    const auto m = rig.monitor.read(false);
    EXPECT_EQ(m.ssid, "Connected");
    EXPECT_EQ(m.rssi, std::nullopt);
    EXPECT_EQ(m.txRate, std::nullopt);
    EXPECT_EQ(m.localIP, "192.168.1.5");
}

TEST(WiFiMonitor, LocalAddressChoice) {
    using A = std::vector<InterfaceAddress>;
    EXPECT_EQ(pickLocalAddress(A{{"wlan0", AF_INET, "192.168.1.5"}, {"wlan0", AF_INET6, "fe80::1"},
                                 {"wlan0", AF_INET, "192.168.1.9"}, {"eth0", AF_INET, "10.0.0.2"}},
                               "wlan0"),
              "192.168.1.9");
    EXPECT_EQ(pickLocalAddress(A{{"wlan0", AF_INET6, "fe80::1"}, {"wlan0", AF_INET6, "2001:db8::5"}}, "wlan0"),
              "fe80::1");
    EXPECT_EQ(pickLocalAddress(A{{"eth0", AF_INET, "10.0.0.2"}}, "wlan0"), std::nullopt);

    LogCapture log;
    Rig rig;
    rig.platform->linkValue = connectedLink();
    rig.platform->addresses.reset();
    rig.platform->addressError = 24;
    const auto m = rig.monitor.read(false);
    EXPECT_EQ(m.ssid, "Home Net");
    EXPECT_EQ(m.localIP, std::nullopt);
    EXPECT_EQ(log.messages("wifi"), std::vector<std::string>{"getifaddrs failed for local IP: errno=24"});
}

TEST(WiFiMonitor, IwOutput) {
    // The name is what follows the SSID label, without surrounding blanks or line end, and an
    // empty name counts as none. The escapes in the last row are literal backslashes in the tool's
    // text, which the parser passes on undecoded.
    const struct {
        const char* output;
        std::optional<std::string> name;
    } cases[] = {
        {"Not connected.\n", std::nullopt},
        {"", std::nullopt},
        {"Connected to 00:11:22:33:44:55 (on wlan0)\n\tSSID: Home Net\n\tfreq: 2437\n", "Home Net"},
        {"Connected to 00:11:22:33:44:55 (on wlan0)\n\tSSID: \n\tfreq: 2437\n", std::nullopt},
        {"Connected to 00:11:22:33:44:55 (on wlan0)\n\tfreq: 2437\n", std::nullopt},
        {"\tSSID: Caf\\xc3\\xa9 \r\n", "Caf\\xc3\\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseIwLink(c.output), c.name) << c.output;
}

TEST(WiFiMonitor, InterfaceNamesHandedToTheTool) {
    // The longest name allowed is 15 characters, the Linux limit, as in wlx00c0ca123456; the long
    // one below has 18. A leading dash is accepted, while slashes, colons, blanks, the empty name
    // and the two dot names are not.
    for (const char* ok : {"wlan0", "wlp2s0", "-wlan", "wlx00c0ca123456"}) EXPECT_TRUE(isValidInterfaceName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "wl/an0", "wlan0:1", "wlan 0", "a-very-long-ifname"}) {
        EXPECT_FALSE(isValidInterfaceName(bad)) << bad;
    }
}

TEST(WiFiMonitor, PublicAddressCachedFiveMinutes) {
    Rig rig;
    rig.platform->linkValue = connectedLink();
    rig.platform->response.status = 200;
    // The body is trimmed before it is checked, since the validator itself refuses blanks and line
    // ends.
    rig.platform->response.body = " 203.0.113.7\n";
    EXPECT_EQ(rig.monitor.read(true).publicIP, "203.0.113.7");
    EXPECT_EQ(rig.platform->lastURL, WiFiMonitor::kDefaultPublicIPURL);
    // A success is kept for 300 s: at 299 the count stays at one lookup, and the next second
    // brings another.
    rig.clock->advance(299);
    EXPECT_EQ(rig.monitor.read(true).publicIP, "203.0.113.7");
    EXPECT_EQ(rig.platform->lookups, 1);
    rig.platform->response.body = "2001:db8::7";
    rig.clock->advance(1);
    EXPECT_EQ(rig.monitor.read(true).publicIP, "2001:db8::7");
    EXPECT_EQ(rig.platform->lookups, 2);

    // Off clears it; on again looks up at once.
    EXPECT_EQ(rig.monitor.read(false).publicIP, std::nullopt);
    EXPECT_EQ(rig.monitor.read(true).publicIP, "2001:db8::7");
    EXPECT_EQ(rig.platform->lookups, 3);
}

TEST(WiFiMonitor, PublicAddressFailuresRetryAtTheNextReading) {
    using namespace std::string_literals;
    const struct {
        long status;
        std::string body;
        std::optional<std::string> transportError;
        const char* line;
    } cases[] = {
        {503, "203.0.113.7", std::nullopt, "public IP lookup: unexpected HTTP response"},
        {200, "<html><body>203.0.113.7</body></html>", std::nullopt, "public IP lookup: response was not a valid IP"},
        // Whatever follows a NUL must not ride into the reading behind a valid address.
        {200, "203.0.113.7\0\x1B[2J<script>alert(1)</script>"s, std::nullopt,
         "public IP lookup: response was not a valid IP"},
        {0, "", std::string("Connection timed out"), "public IP lookup failed: <private>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        Rig rig;
        rig.platform->linkValue = connectedLink();
        rig.platform->response.status = c.status;
        rig.platform->response.body = c.body;
        rig.platform->response.transportError = c.transportError;
        EXPECT_EQ(rig.monitor.read(true).publicIP, std::nullopt);
        // The second reading follows with no clock advance: a failure is not cached, so it looks
        // up again and logs again.
        EXPECT_EQ(rig.monitor.read(true).publicIP, std::nullopt);
        EXPECT_EQ(rig.platform->lookups, 2);
        EXPECT_EQ(log.messages("wifi"), (std::vector<std::string>{c.line, c.line}));
        for (const auto& r : log.records()) EXPECT_EQ(r.message.find("203.0.113.7"), std::string::npos);
    }
}

TEST(WiFiMonitor, PublicAddressURLIsASettingAndMustBeHttps) {
    LogCapture log;
    Rig rig;
    rig.platform->linkValue = connectedLink();
    rig.platform->response.status = 200;
    rig.platform->response.body = "198.51.100.4";
    rig.settings->setValue(WiFiMonitor::kPublicIPURLSetting, "https://ip.example.net/plain");
    EXPECT_EQ(rig.monitor.read(true).publicIP, "198.51.100.4");
    EXPECT_EQ(rig.platform->lastURL, "https://ip.example.net/plain");

    // Only an https address leads to a request; these are refused before one goes out, so the
    // count stays at 1 from the lookup above.
    for (const char* refused : {"http://ip.example.net/", "file:///etc/passwd", "ftp://ip.example.net/", "not a url"}) {
        SCOPED_TRACE(refused);
        rig.settings->setValue(WiFiMonitor::kPublicIPURLSetting, refused);
        rig.monitor.read(false);
        log.clear();
        EXPECT_EQ(rig.monitor.read(true).publicIP, std::nullopt);
        EXPECT_EQ(rig.platform->lookups, 1);
        EXPECT_EQ(log.messages("wifi"), std::vector<std::string>{"public IP lookup failed: <private>"});
    }
}

TEST(WiFiMonitor, IsValidIPAddress) {
    for (const char* ok : {"203.0.113.7", "0.0.0.0", "2001:db8::7", "::1", "::ffff:192.0.2.1"}) {
        EXPECT_TRUE(WiFiMonitor::isValidIPAddress(ok)) << ok;
    }
    // The whole text must be one address: a trailing blank or line end is enough to refuse it, as
    // are a part over 255 and a second double colon.
    for (const char* bad : {"", "203.0.113", "203.0.113.7 ", "203.0.113.256", "<html>", "2001:db8::7::1", "1.2.3.4\n"}) {
        EXPECT_FALSE(WiFiMonitor::isValidIPAddress(bad)) << bad;
    }
    // The explicit length keeps what lies past the NUL: 11 characters of address, the NUL and 4
    // more make 16. A check that read a C string would stop at the NUL and accept this.
    EXPECT_FALSE(WiFiMonitor::isValidIPAddress(std::string("203.0.113.7\0\x1B[2J", 16)));
    EXPECT_FALSE(WiFiMonitor::isValidIPAddress(std::string("::1\0", 4)));
}

namespace {

// NetworkManager on a private bus: wlan0 is device 3, on access point 7 named "Home Net";
// eth0 is a device without Wi-Fi, wlan1 a Wi-Fi device on no access point.
class FakeNetworkManager {
public:
    // Objects are registered before the name is requested, so a client that finds the name also
    // finds them. ok_ turns true only when the bus was reached and the name obtained, so a test
    // has to check it before querying.
    explicit FakeNetworkManager(const std::string& address) : peer_(address) {
        if (!peer_.ok()) return;
        add("/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", kManager);
        add("/org/freedesktop/NetworkManager/Devices/3", "org.freedesktop.NetworkManager.Device.Wireless", kDevice3);
        add("/org/freedesktop/NetworkManager/Devices/4", "org.freedesktop.NetworkManager.Device.Wireless", kDevice4);
        add("/org/freedesktop/NetworkManager/AccessPoint/7", "org.freedesktop.NetworkManager.AccessPoint", kAccessPoint);
        ok_ = sd_bus_request_name(peer_.bus(), "org.freedesktop.NetworkManager", 0) >= 0;
        peer_.serve();
    }
    bool ok() const { return ok_; }

private:
    // Passing a slot pointer ties the registration to that slot, and releasing it would remove the
    // object; peer_ therefore keeps it. The vtable must last as long, which the static tables
    // below do.
    void add(const char* path, const char* interface, const sd_bus_vtable* vtable) {
        sd_bus_slot* slot = nullptr;
        sd_bus_add_object_vtable(peer_.bus(), &slot, path, interface, vtable, this);
        peer_.keep(slot);
    }
    // The string read here belongs to the message, so it is used only while the message is at
    // hand. An unknown interface gets a D-Bus error reply, not an empty path.
    static int getDeviceByIpIface(sd_bus_message* m, void*, sd_bus_error* error) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) < 0) return -EINVAL;
        if (std::string_view(name) == "wlan0") return sd_bus_reply_method_return(m, "o", "/org/freedesktop/NetworkManager/Devices/3");
        if (std::string_view(name) == "wlan1") return sd_bus_reply_method_return(m, "o", "/org/freedesktop/NetworkManager/Devices/4");
        return sd_bus_error_set(error, "org.freedesktop.NetworkManager.UnknownDevice", "No device found");
    }
    static int activeAP3(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "o", "/org/freedesktop/NetworkManager/AccessPoint/7");
    }
    // The path / is how NetworkManager says there is no object, here no active access point.
    static int activeAP4(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "o", "/");
    }
    // NetworkManager gives an SSID as a byte array, not a string, so the length 8 is passed and no
    // terminator is sent.
    static int ssid(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append_array(reply, 'y', "Home Net", 8);
    }
    static constexpr sd_bus_vtable kManager[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetDeviceByIpIface", "s", "o", &FakeNetworkManager::getDeviceByIpIface, 0),
        SD_BUS_VTABLE_END};
    static constexpr sd_bus_vtable kDevice3[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_PROPERTY("ActiveAccessPoint", "o", &FakeNetworkManager::activeAP3, 0, 0),
        SD_BUS_VTABLE_END};
    static constexpr sd_bus_vtable kDevice4[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_PROPERTY("ActiveAccessPoint", "o", &FakeNetworkManager::activeAP4, 0, 0),
        SD_BUS_VTABLE_END};
    static constexpr sd_bus_vtable kAccessPoint[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_PROPERTY("Ssid", "ay", &FakeNetworkManager::ssid, 0, 0), SD_BUS_VTABLE_END};

    BusPeer peer_;
    bool ok_ = false;
};

}  // namespace

TEST(WiFiMonitor, NetworkManagerNamesTheActiveAccessPoint) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    FakeNetworkManager nm(bus.address());
    ASSERT_TRUE(nm.ok());
    auto options = fixtureOptions(fixturePath("wifi/up"));
    options.busAddress = bus.address();
    LinuxWiFiPlatform platform(options);
    // The name takes three steps: the manager gives device 3 for wlan0, its ActiveAccessPoint
    // gives access point 7, and the Ssid there holds the bytes.
    EXPECT_EQ(platform.networkManagerSSID("wlan0"), "Home Net");
    EXPECT_EQ(platform.networkManagerSSID("wlan1"), std::nullopt);  // on no access point
    EXPECT_EQ(platform.networkManagerSSID("eth0"), std::nullopt);   // unknown to NetworkManager

    // A bus without NetworkManager, and no bus at all.
    PrivateBus empty;
    options.busAddress = empty.address();
    EXPECT_EQ(LinuxWiFiPlatform(options).networkManagerSSID("wlan0"), std::nullopt);
    options.busAddress = "unix:path=/nonexistent/bus";
    EXPECT_EQ(LinuxWiFiPlatform(options).networkManagerSSID("wlan0"), std::nullopt);
}
