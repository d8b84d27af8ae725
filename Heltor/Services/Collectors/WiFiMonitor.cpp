/*
 * Builds one Wi-Fi reading: it picks a wireless interface from sysfs, takes the link figures from
 * nl80211, and adds the network name, the local address and, on request, the public address.
 * WiFiMonitor makes the decisions and keeps the caches, while the platform object does the file
 * reads, bus calls, tool run and HTTPS request. A reading ends early and empty when there is no
 * interface, its radio is off, or nothing hints at a connection. One mutex guards the open files
 * and hardware layouts, another the cached name, public address and last noted link state. The
 * second is let go during the tool run and the HTTPS request, so timestamps are set before it is
 * released.
 */
#include "Heltor/Services/Collectors/WiFiMonitor.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstring>

#include "Heltor/Platform/SystemBus.h"
#include "Shared/HeltorLog.h"
#include "Shared/Numeric.h"
#include "Shared/TextParsing.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

constexpr double kSSIDToolInterval = 60;     // seconds between two runs of the tool
constexpr double kPublicIPMaxAge = 300;      // seconds a found public address is kept
constexpr auto kPublicIPTimeout = std::chrono::milliseconds(3000);
constexpr auto kToolTimeout = std::chrono::milliseconds(2000);
constexpr std::size_t kToolOutputCap = 64 * 1024;
constexpr uint64_t kBusCallTimeoutUsec = 1'000'000;

// Text is valid exactly when making it valid changes nothing.
bool isValidUTF8(std::string_view s) { return toValidUTF8(s) == s; }

// The kernel writes interface flags as text such as "0x1003": the prefix is cut off and "1003" is
// read in base 16 as 4099, whose lowest bit is set, so the interface is up.
std::optional<uint64_t> parseHexFlags(std::string_view s) {
    if (s.substr(0, 2) == "0x") s.remove_prefix(2);
    return parseNumber<uint64_t>(s, 16);
}

// With these two deleters every early return in networkManagerSSID releases what it holds;
// unique_ptr does not call a deleter for a null pointer.
struct BusCloser {
    void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};

}  // namespace

bool isValidInterfaceName(std::string_view name) {
    // The kernel's own rule (dev_valid_name): 1 to 15 bytes, not "." or "..", no '/', ':' or blank.
    if (name.empty() || name.size() > 15 || name == "." || name == "..") return false;
    for (char c : name) {
        // A string_view may hold a NUL, but a C string ends there, so the name checked and the
        // name used would differ.
        if (c == '/' || c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' ||
            c == '\0') {
            return false;
        }
    }
    return true;
}

// Takes what follows the first "SSID: " up to the end of that line: "SSID: Home Net" followed by a
// "freq:" line gives "Home Net". Blanks at either end of the name are lost to the trim, and a name
// of blanks alone counts as none.
std::optional<std::string> parseIwLink(std::string_view output) {
    if (output.empty() || output.find("Not connected.") != std::string_view::npos) return std::nullopt;
    constexpr std::string_view marker = "SSID: ";
    const auto at = output.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = output.substr(at + marker.size());
    // Without a newline find() gives npos, and substr then keeps the whole rest.
    rest = rest.substr(0, rest.find('\n'));
    rest = trimASCIIWhitespace(rest);
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

// ---- Linux sources ----

const LinuxWiFiPlatform::Layout& LinuxWiFiPlatform::layoutOf(const std::string& name) {
    // Call with filesMutex_ held. The returned reference points into layouts_, so it must not be
    // used after that name's entry is erased or replaced.
    const double now = options_.clock->monotonicSeconds();
    auto it = layouts_.find(name);
    if (it != layouts_.end() && now - it->second.at < kHardwareLayoutMaxAge) return it->second;

    const SysRoot& root = *options_.root;
    const std::string dir = "/sys/class/net/" + name;
    Layout layout;
    layout.at = now;
    layout.wireless = root.exists(dir + "/wireless") || root.exists(dir + "/phy80211");
    if (layout.wireless) {
        const std::string phy = dir + "/phy80211";
        if (auto entries = root.listDir(phy)) {
            for (const auto& e : *entries) {
                if (e.rfind("rfkill", 0) == 0) layout.radioSwitches.push_back(phy + "/" + e);
            }
        }
        // Fallback when the interface's own phy folder lists no switch: every switch of type
        // "wlan" on the machine is taken, whichever adapter it belongs to.
        if (layout.radioSwitches.empty()) {
            if (auto entries = root.listDir("/sys/class/rfkill")) {
                for (const auto& e : *entries) {
                    const std::string sw = "/sys/class/rfkill/" + e;
                    if (root.readLine(sw + "/type") == "wlan") layout.radioSwitches.push_back(sw);
                }
            }
        }
    }
    // Files kept open under this folder are let go together with the old layout, since the name
    // may by now belong to a different device.
    files_.close(dir);
    return layouts_.insert_or_assign(name, std::move(layout)).first->second;
}

bool LinuxWiFiPlatform::radioBlocked(const Layout& layout) {
    // One switch is enough to block the radio, by software or by hardware. A file that cannot be
    // read counts as 0, so an interface without known switches is not blocked.
    for (const auto& sw : layout.radioSwitches) {
        if (files_.readInt(sw + "/soft").value_or(0) != 0 || files_.readInt(sw + "/hard").value_or(0) != 0) {
            return true;
        }
    }
    return false;
}

std::optional<WirelessInterface> LinuxWiFiPlatform::defaultInterface() {
    // Held for the whole search, because layoutOf and radioBlocked use the shared files and
    // layouts without locking themselves.
    std::lock_guard lock(filesMutex_);
    // Listed at every reading, so a Wi-Fi adapter plugged in shows at once.
    auto names = files_.listDir("/sys/class/net");
    if (!names) return std::nullopt;
    // An interface gone since the last listing loses its open files and layout, so an adapter that
    // returns under the same name is examined afresh. This has to run before listedBefore_ is
    // overwritten.
    for (const auto& name : listedBefore_) {
        if (std::find(names->begin(), names->end(), name) != names->end()) continue;
        files_.close("/sys/class/net/" + name);
        layouts_.erase(name);
    }
    listedBefore_ = *names;
    // The first wireless interface that is up wins, else the first one found: with wlan0 down and
    // wlan1 up the answer is wlan1, with both down it is wlan0. Only the up flag decides, so an
    // interface that is up but blocked is still chosen and reported as powered off.
    std::optional<WirelessInterface> first;
    for (const auto& name : *names) {
        if (!isValidInterfaceName(name)) continue;
        const Layout& layout = layoutOf(name);
        if (!layout.wireless) continue;
        const std::string dir = "/sys/class/net/" + name;
        WirelessInterface w;
        w.name = name;
        if (auto index = files_.readUInt(dir + "/ifindex"); index && *index <= UINT32_MAX) {
            w.ifindex = static_cast<uint32_t>(*index);
        }
        bool up = false;
        if (auto flags = files_.readLine(dir + "/flags")) {
            if (auto v = parseHexFlags(*flags)) up = (*v & 0x1) != 0;  // IFF_UP
        }
        w.poweredOn = up && !radioBlocked(layout);
        if (up) return w;
        if (!first) first = w;
    }
    return first;
}

std::optional<Nl80211Link> LinuxWiFiPlatform::link(const WirelessInterface& interface) {
    // An index from a tree that is not live means nothing to the running kernel, which may use the
    // same number for another interface.
    if (!options_.root->isLive() || !interface.ifindex) return std::nullopt;
    return queryNl80211Link(*interface.ifindex);
}

// Three calls, each needing the answer before it: interface name to device path, device to its
// active access point, access point to the bytes of its name. A failure at any step gives nothing,
// and the collector goes on to its next source.
std::optional<std::string> LinuxWiFiPlatform::networkManagerSSID(const std::string& interface) {
    sd_bus* raw = nullptr;
    int r = openSystemBus(options_.busAddress, &raw);
    std::unique_ptr<sd_bus, BusCloser> bus(raw);
    if (r < 0) return std::nullopt;  // no system bus: nothing to ask
    // The limit holds for each call, so three slow answers can add up to about 3 s.
    sd_bus_set_method_call_timeout(bus.get(), kBusCallTimeoutUsec);

    constexpr const char* nm = "org.freedesktop.NetworkManager";
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus.get(), nm, "/org/freedesktop/NetworkManager", nm, "GetDeviceByIpIface", &error,
                           &reply, "s", interface.c_str());
    // Owned before the result is checked, so a failed read still releases it. It must also outlive
    // the next call, because the device path read below points into this message.
    std::unique_ptr<sd_bus_message, MessageUnref> deviceReply(reply);
    // Freeing also resets the error to its null state, which lets the next call reuse it.
    sd_bus_error_free(&error);
    const char* device = nullptr;
    if (r < 0 || sd_bus_message_read(reply, "o", &device) < 0 || !device) return std::nullopt;

    reply = nullptr;
    r = sd_bus_get_property(bus.get(), nm, device, "org.freedesktop.NetworkManager.Device.Wireless",
                            "ActiveAccessPoint", &error, &reply, "o");
    std::unique_ptr<sd_bus_message, MessageUnref> apReply(reply);
    sd_bus_error_free(&error);
    const char* accessPoint = nullptr;
    // D-Bus has no null object path; NetworkManager gives "/" when no access point is active.
    if (r < 0 || sd_bus_message_read(reply, "o", &accessPoint) < 0 || !accessPoint ||
        std::strcmp(accessPoint, "/") == 0) {
        return std::nullopt;
    }

    reply = nullptr;
    r = sd_bus_get_property(bus.get(), nm, accessPoint, "org.freedesktop.NetworkManager.AccessPoint", "Ssid", &error,
                            &reply, "ay");
    std::unique_ptr<sd_bus_message, MessageUnref> ssidReply(reply);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    const void* bytes = nullptr;
    size_t size = 0;
    // An SSID is raw bytes, at most 32 by the Wi-Fi standard, and not a terminated string, hence
    // the array with its size. The bytes belong to ssidReply and must be copied out before it is
    // released.
    if (sd_bus_message_read_array(reply, 'y', &bytes, &size) < 0 || size == 0) return std::nullopt;
    // Outside text, kept as data (made valid UTF-8 only): whoever shows it shows it as plain text.
    return toValidUTF8(std::string_view(static_cast<const char*>(bytes), std::min<size_t>(size, 32)));
}

ChildProcessResult LinuxWiFiPlatform::runTool(const ChildProcessRequest& request) { return runChildProcess(request); }

std::optional<std::vector<InterfaceAddress>> LinuxWiFiPlatform::interfaceAddresses(int* err) {
    return readInterfaceAddresses(err);
}

HttpsResponse LinuxWiFiPlatform::httpsGet(const std::string& url, std::chrono::milliseconds timeout) {
    return options_.getter->get(url, timeout);
}

// ---- the collector ----

namespace {
LinuxWiFiPlatform::Options liveOptions(const PlatformContext& context) {
    LinuxWiFiPlatform::Options o;
    o.root = context.root;
    o.clock = context.clock;
    // A fixture tree has no bus of its own to ask.
    if (!context.root->isLive()) o.busAddress = std::string();
    return o;
}
}  // namespace

WiFiMonitor::WiFiMonitor(const PlatformContext& context)
    : WiFiMonitor(std::make_shared<LinuxWiFiPlatform>(liveOptions(context)), context.clock, context.settings) {}

WiFiMonitor::WiFiMonitor(std::shared_ptr<WiFiPlatform> platform, std::shared_ptr<Clock> clock,
                         std::shared_ptr<SettingsStore> settings)
    : platform_(std::move(platform)), clock_(std::move(clock)), settings_(std::move(settings)) {}

bool WiFiMonitor::isValidIPAddress(const std::string& text) {
    // inet_pton reads a C string: it would stop at a NUL and pass whatever follows it.
    if (text.find('\0') != std::string::npos) return false;
    // IPv4 is tried first, then IPv6. inet_pton accepts nothing around the address, not even a
    // newline, so callers have to trim first.
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return true;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

WiFiMetrics WiFiMonitor::read(bool includePublicIP) {
    const auto interface = platform_->defaultInterface();
    if (!interface) {
        noteLinkState(LinkState::noInterface);
        return WiFiMetrics::empty();
    }
    if (!interface->poweredOn) {
        noteLinkState(LinkState::poweredOff);
        return WiFiMetrics::empty();
    }
    const std::string& name = interface->name;
    const Nl80211Link link = platform_->link(*interface).value_or(Nl80211Link{});
    // From here on zero stands for a figure the link did not give: its field stays unset, and a
    // zero signal is no hint of a connection.
    const int64_t rssi = link.signal.value_or(0);
    const int64_t noise = link.noise.value_or(0);
    const double txRate = link.txBitrate.value_or(0);
    std::optional<std::string> channel;
    if (link.frequency) {
        if (auto c = channelFromFrequency(*link.frequency)) channel = std::to_string(*c);
    }

    // Network name: the interface's own, else NetworkManager's, else `iw` at most once a minute.
    std::optional<std::string> own;
    // An empty name is treated as missing, so NetworkManager is asked next.
    if (link.ssid && !link.ssid->empty()) own = toValidUTF8(*link.ssid);  // outside text: show as plain text
    if (!own) {
        own = platform_->networkManagerSSID(name);
        if (own && own->empty()) own.reset();
    }
    std::optional<std::string> ssid;
    {
        // Locked only after the bus calls above, so a slow bus does not hold up other users of the
        // caches.
        std::unique_lock lock(mutex_);
        const double now = clock_->monotonicSeconds();
        // A name found directly also restarts the tool's waiting time. If it was found at second
        // 100 and is missing at 130, the cached name is shown; at 160 the full 60 s have passed
        // and the tool runs.
        if (own) {
            cachedSSID_ = own;
            lastSSIDRefresh_ = now;
        } else if (now - lastSSIDRefresh_ >= kSSIDToolInterval) {
            // Set before unlocking, so a reading that enters during the run uses the cached name
            // and does not start a second tool. A failed run counts too: the next try comes a
            // minute later.
            lastSSIDRefresh_ = now;
            lock.unlock();
            auto fromTool = readSSIDViaShell(name);
            lock.lock();
            // Stored even when the tool found nothing, so the name of a network that was left does
            // not linger.
            cachedSSID_ = std::move(fromTool);
        }
        ssid = cachedSSID_;
    }

    const auto localIP = getLocalIP(name);
    if (!ssid) {
        // Either a signal or a local address is enough to count as connected; the name is then the
        // placeholder.
        if (rssi == 0 && !localIP) {
            noteLinkState(LinkState::notConnected);
            return WiFiMetrics::empty();
        }
        ssid = kConnectedPlaceholder;
    }
    noteLinkState(LinkState::connected);

    std::optional<std::string> publicIP;
    {
        std::unique_lock lock(mutex_);
        const double now = clock_->monotonicSeconds();
        // Switching the lookup off forgets the address and its time, so switching it on again asks
        // at once.
        if (!includePublicIP) {
            cachedPublicIP_.reset();
            lastPublicIPRefresh_ = kNever;
        } else if (!cachedPublicIP_ || now - lastPublicIPRefresh_ >= kPublicIPMaxAge) {
            lastPublicIPRefresh_ = now;
            lock.unlock();
            auto found = getPublicIP();
            lock.lock();
            cachedPublicIP_ = std::move(found);
        }
        publicIP = cachedPublicIP_;
    }

    WiFiMetrics m;
    m.ssid = ssid;
    if (rssi != 0) m.rssi = rssi;
    if (noise != 0) m.noise = noise;
    if (txRate > 0) m.txRate = saturatingTruncate<int64_t>(txRate);
    m.channel = channel;
    m.localIP = localIP;
    m.publicIP = publicIP;
    return m;
}

void WiFiMonitor::noteLinkState(LinkState state) {
    {
        // Comparing and storing happen under one lock, so two readings with the same new state log
        // it once; the logging itself runs after the lock is released.
        std::lock_guard lock(mutex_);
        if (state == lastLinkState_) return;
        lastLinkState_ = state;
    }
    // Said when it becomes so, not at every reading: a machine without Wi-Fi would otherwise
    // send the journal a line every 2 s for as long as it runs.
    switch (state) {
        case LinkState::noInterface: HeltorLog::wifi().debug("no Wi-Fi interface available"); break;
        case LinkState::poweredOff: HeltorLog::wifi().debug("Wi-Fi interface powered off"); break;
        case LinkState::notConnected: HeltorLog::wifi().debug("Wi-Fi not connected"); break;
        // Not logged, yet already stored above, so losing a connection later is a change again and
        // gets its line.
        case LinkState::unknown:
        case LinkState::connected: break;
    }
}

std::optional<std::string> WiFiMonitor::readSSIDViaShell(const std::string& interface) {
    // The name reaches the tool as one argument and comes from the kernel's own list; checked
    // again so that nothing else can ever be passed.
    if (!isValidInterfaceName(interface)) return std::nullopt;
    ChildProcessRequest request;
    request.program = kSSIDTool;
    request.arguments = {"dev", interface, "link"};
    // LC_ALL=C asks for untranslated output, because parseIwLink searches for fixed English words.
    request.environment = std::map<std::string, std::string>{{"LC_ALL", "C"}, {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
    request.standardError = ChildProcessRequest::StandardError::discard;
    request.outputCap = kToolOutputCap;
    // A hung tool would stall every reading: the coordinator awaits the Wi-Fi reading.
    request.timeout = kToolTimeout;
    const auto result = platform_->runTool(request);
    // Output with broken UTF-8 is dropped whole, not repaired.
    if (!result.started || result.timedOut || !isValidUTF8(result.output)) return std::nullopt;
    // Outside text, kept as data (iw writes unprintable bytes as \xNN): show it as plain text.
    return parseIwLink(result.output);
}

std::optional<std::string> WiFiMonitor::getLocalIP(const std::string& interface) {
    int err = 0;
    const auto addresses = platform_->interfaceAddresses(&err);
    // An empty list is handled as a failure too. The reading goes on without a local address.
    if (!addresses || addresses->empty()) {
        HeltorLog::wifi().error("getifaddrs failed for local IP: errno=%{public}d", err);
        return std::nullopt;
    }
    return pickLocalAddress(*addresses, interface);
}

// A setting that is absent or holds only blanks gives the default, as does a null store. The text
// is not checked here; getPublicIP refuses it unless it is an https URL.
std::string WiFiMonitor::publicIPURL(const SettingsStore* settings) {
    if (auto configured = settings ? settings->value(kPublicIPURLSetting) : std::nullopt) {
        if (auto t = trimASCIIWhitespace(*configured); !t.empty()) return std::string(t);
    }
    return kDefaultPublicIPURL;
}

// Every failure returns nothing, and read() then stores that in place of the older address.
std::optional<std::string> WiFiMonitor::getPublicIP() {
    const std::string url = publicIPURL(settings_.get());
    if (!httpsURLHost(url)) {
        HeltorLog::wifi().error("public IP lookup failed: %s", "only https URLs are accepted");
        return std::nullopt;
    }
    const auto response = platform_->httpsGet(url, kPublicIPTimeout);
    if (response.transportError) {
        HeltorLog::wifi().error("public IP lookup failed: %s", *response.transportError);
        return std::nullopt;
    }
    if (response.status != 200) {
        HeltorLog::wifi().error("public IP lookup: unexpected HTTP response");
        return std::nullopt;
    }
    // The body is never logged: it is whatever the far end chose to send.
    if (!isValidUTF8(response.body)) return std::nullopt;
    // Plain-text answers often end in a newline, which the address check would refuse.
    const std::string text(trimASCIIWhitespace(response.body));
    if (text.empty()) return std::nullopt;
    if (!isValidIPAddress(text)) {
        HeltorLog::wifi().error("public IP lookup: response was not a valid IP");
        return std::nullopt;
    }
    return text;
}

}  // namespace heltor
