#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Heltor/Platform/OpenFiles.h"
#include "Heltor/Services/Collectors/Collectors.h"
#include "Heltor/Services/Collectors/DailyCounterStore.h"
#include "Shared/RepeatedFailure.h"

namespace heltor {

// Network traffic from /sys/class/net: rates since the previous reading, the byte counters of
// the physical interfaces (where there is none, of the default route's interface), today's
// totals, the default-route interface, its address and the interfaces that have carried traffic.
class NetworkMonitor final : public NetworkCollector {
public:
    struct InterfaceCounters {
        std::string name;
        int64_t ifindex = 0;
        uint64_t bytesIn = 0;
        uint64_t bytesOut = 0;
        bool isVirtual = false;  // its device lives under /sys/devices/virtual
        bool operator==(const InterfaceCounters&) const = default;
    };

    static constexpr const char* kDailyKey = "dailyNetworkCounter";
    // The longest the interfaces' addresses are kept while no link or route changes (seconds).
    static constexpr double kAddressMaxAge = 10;

    explicit NetworkMonitor(const PlatformContext& context);

    NetworkMetrics read() override;
    void flush() override { daily_.flush(); }

    // The interfaces that are up (IFF_UP in their flags), sorted by name; an interface whose
    // index or counters cannot be read is left out. Nothing when /sys/class/net cannot be
    // listed or holds no interface.
    static std::optional<std::vector<InterfaceCounters>> readInterfaces(const SysRoot& root, int* err = nullptr);
    // The first IPv4 default route's interface in /proc/net/route that is not excluded, else
    // the first default route's interface; nothing without an IPv4 default route.
    static std::optional<std::string> primaryInterfaceName(const SysRoot& root);
    // The machine's local address: that of the default route's interface (`primary`), else that of
    // the first physical interface in `interfaces` with an IPv4 address, else with an IPv6 one;
    // each interface's as pickLocalAddress gives it.
    static std::optional<std::string> localAddress(const std::vector<InterfaceAddress>& addresses,
                                                   const std::optional<std::string>& primary,
                                                   const std::vector<InterfaceCounters>& interfaces);
    // Loopback, tunnels, bridges and other links that carry no traffic of their own.
    static bool hasExcludedPrefix(std::string_view name);
    static bool isVirtualInterface(const SysRoot& root, std::string_view name);

private:
    struct Previous {
        int64_t ifindex = 0;
        uint64_t bytesIn = 0;
        uint64_t bytesOut = 0;
    };

    // The interfaces' addresses, read again when the route table or the up links changed, or after
    // kAddressMaxAge; nothing without a source or when it failed.
    const std::vector<InterfaceAddress>* currentAddresses(const std::string& routes,
                                                          const std::vector<InterfaceCounters>& up);
    struct AddressCache {
        std::vector<InterfaceAddress> addresses;
        std::string routes;                                // the route table they were read with
        std::vector<std::pair<std::string, int64_t>> links;  // the up links: name and index
        double at = 0;                                     // monotonic seconds
    };

    // Whether an interface's device is virtual, looked up again at most every 60 s or when the
    // interface was made anew (another index).
    bool isVirtualCached(const std::string& name, std::optional<int64_t> ifindex);

    struct Link {
        bool isVirtual = false;
        int64_t ifindex = 0;
        double at = 0;  // monotonic seconds
    };

    std::shared_ptr<const SysRoot> root_;
    std::shared_ptr<Clock> clock_;
    InterfaceAddressSource addresses_;  // nothing: no addresses to read (a fixture tree)
    RepeatedFailure addressFailure_;
    std::optional<AddressCache> addressCache_;
    OpenFiles files_;  // the listing, each interface's flags, index and counters, the route table
    std::map<std::string, Link> links_;
    std::vector<std::string> listedBefore_;
    DailyCounterStore daily_;
    // Counters of the interfaces counted in the previous good reading, by name.
    std::map<std::string, Previous> previous_;
    std::optional<double> previousTime_;  // monotonic seconds
    // Sums of the per-interface growth since this monitor started: what the daily store sees,
    // so that an interface coming back with its old counters adds nothing.
    uint64_t movedIn_ = 0;
    uint64_t movedOut_ = 0;
};

}  // namespace heltor
