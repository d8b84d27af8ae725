#pragma once
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Platform/ChildProcess.h"
#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/InterfaceAddresses.h"
#include "Heltor/Platform/Nl80211.h"
#include "Heltor/Platform/OpenFiles.h"
#include "Heltor/Platform/SettingsStore.h"
#include "Heltor/Platform/SysRoot.h"
#include "Heltor/Services/Collectors/Collectors.h"
#include "Heltor/Services/Collectors/HttpsGetter.h"

namespace heltor {

struct WirelessInterface {
    std::string name;  // as the kernel lists it under /sys/class/net
    std::optional<uint32_t> ifindex;
    bool poweredOn = true;  // up, and its radio not blocked by rfkill
};

// The Linux sources of a Wi-Fi reading; tests replace some of them.
class WiFiPlatform {
public:
    virtual ~WiFiPlatform() = default;
    virtual std::optional<WirelessInterface> defaultInterface() = 0;
    virtual std::optional<Nl80211Link> link(const WirelessInterface& interface) = 0;
    // The SSID of the access point NetworkManager has the interface on.
    virtual std::optional<std::string> networkManagerSSID(const std::string& interface) = 0;
    virtual ChildProcessResult runTool(const ChildProcessRequest& request) = 0;
    // getifaddrs as numeric texts; nothing on failure with errno in *err.
    virtual std::optional<std::vector<InterfaceAddress>> interfaceAddresses(int* err) = 0;
    virtual HttpsResponse httpsGet(const std::string& url, std::chrono::milliseconds timeout) = 0;
};

class LinuxWiFiPlatform : public WiFiPlatform {
public:
    struct Options {
        std::shared_ptr<const SysRoot> root = std::make_shared<SysRoot>("/");
        // Ages the cached layout: which interfaces are wireless, where their radio switches are.
        std::shared_ptr<Clock> clock = SystemClock::shared();
        // Where NetworkManager is asked: the system bus when nothing is given; "" asks no bus.
        std::optional<std::string> busAddress;
        std::shared_ptr<HttpsGetter> getter = std::make_shared<CurlHttpsGetter>();
    };
    explicit LinuxWiFiPlatform(Options options) : options_(std::move(options)), files_(options_.root) {}

    // The first wireless interface (one with a wireless or phy80211 entry) that is up, else the
    // first one; names in the kernel's order by name.
    std::optional<WirelessInterface> defaultInterface() override;
    std::optional<Nl80211Link> link(const WirelessInterface& interface) override;
    std::optional<std::string> networkManagerSSID(const std::string& interface) override;
    ChildProcessResult runTool(const ChildProcessRequest& request) override;
    std::optional<std::vector<InterfaceAddress>> interfaceAddresses(int* err) override;
    HttpsResponse httpsGet(const std::string& url, std::chrono::milliseconds timeout) override;

private:
    // What an interface is, looked up again at most every 60 s: whether it is wireless and the
    // rfkill switches of its radio (its phy's own, else every Wi-Fi switch of the machine).
    struct Layout {
        bool wireless = false;
        std::vector<std::string> radioSwitches;
        double at = 0;  // monotonic seconds
    };
    const Layout& layoutOf(const std::string& name);
    bool radioBlocked(const Layout& layout);

    Options options_;
    std::mutex filesMutex_;  // readings may overlap: the coordinator does not hold its lock here
    OpenFiles files_;
    std::map<std::string, Layout> layouts_;
    std::vector<std::string> listedBefore_;
};

// The Wi-Fi part of each reading. An actor: its state sits behind its own lock, which is never
// held while the `iw` tool or the public-address request runs.
class WiFiMonitor final : public WiFiCollector {
public:
    static constexpr const char* kPublicIPURLSetting = "publicIPLookupURL";
    static constexpr const char* kDefaultPublicIPURL = "https://api.ipify.org/";
    static constexpr const char* kSSIDTool = "/usr/sbin/iw";
    static constexpr const char* kConnectedPlaceholder = "Connected";
    // The address the public-IP lookup asks: the "publicIPLookupURL" setting when it holds one,
    // else kDefaultPublicIPURL.
    static std::string publicIPURL(const SettingsStore* settings);

    explicit WiFiMonitor(const PlatformContext& context);
    WiFiMonitor(std::shared_ptr<WiFiPlatform> platform, std::shared_ptr<Clock> clock,
                std::shared_ptr<SettingsStore> settings);

    WiFiMetrics read(bool includePublicIP) override;

    // The whole text is one IPv4 or IPv6 address (a NUL anywhere fails).
    static bool isValidIPAddress(const std::string& text);

private:
    enum class LinkState { unknown, noInterface, poweredOff, notConnected, connected };
    // Logs a state without a reading when the link has just come to it.
    void noteLinkState(LinkState state);
    std::optional<std::string> getPublicIP();
    std::optional<std::string> readSSIDViaShell(const std::string& interface);
    std::optional<std::string> getLocalIP(const std::string& interface);

    static constexpr double kNever = -std::numeric_limits<double>::infinity();

    std::shared_ptr<WiFiPlatform> platform_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<SettingsStore> settings_;

    std::mutex mutex_;
    std::optional<std::string> cachedSSID_;
    double lastSSIDRefresh_ = kNever;  // monotonic seconds
    std::optional<std::string> cachedPublicIP_;
    double lastPublicIPRefresh_ = kNever;
    LinkState lastLinkState_ = LinkState::unknown;
};

// The network name in the output of `iw dev <if> link`; nothing when not connected.
std::optional<std::string> parseIwLink(std::string_view output);

// A name the kernel could have given a network interface, safe to hand to a tool as one argument.
bool isValidInterfaceName(std::string_view name);

}  // namespace heltor
