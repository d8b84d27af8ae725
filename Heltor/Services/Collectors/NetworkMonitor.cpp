#include "Heltor/Services/Collectors/NetworkMonitor.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <set>
#include <sstream>

#include "Shared/HeltorLog.h"
#include "Shared/Numeric.h"
#include "Shared/TextParsing.h"

namespace heltor {

namespace {

constexpr std::array<std::string_view, 13> kExcludedPrefixes = {
    "lo", "utun", "awdl", "llw", "bridge", "gif", "stf", "anpi", "ap", "ipsec", "ppp", "vmenet", "XHC"};

constexpr uint64_t kIffUp = 0x1;
constexpr uint64_t kRtfUp = 0x1;
constexpr uint64_t kRtfGateway = 0x2;

std::optional<uint64_t> parseHex(std::string_view s) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    return parseNumber<uint64_t>(s, 16);
}

uint64_t growth(uint64_t now, uint64_t before) { return now >= before ? now - before : 0; }

uint64_t rate(uint64_t bytes, double seconds) {
    return truncateOrZero<uint64_t>(static_cast<double>(bytes) / seconds);
}

}  // namespace

NetworkMonitor::NetworkMonitor(const PlatformContext& context)
    : root_(context.root),
      clock_(context.clock),
      addresses_(context.interfaceAddresses),
      files_(context.root),
      daily_(kDailyKey, context.settings, context.clock, context.dataFolder) {
    if (!addresses_ && root_->isLive()) addresses_ = readInterfaceAddresses;
}

std::optional<std::string> NetworkMonitor::localAddress(const std::vector<InterfaceAddress>& addresses,
                                                        const std::optional<std::string>& primary,
                                                        const std::vector<InterfaceCounters>& interfaces) {
    if (primary) {
        if (auto address = pickLocalAddress(addresses, *primary)) return address;
    }
    // No default route, or none through an interface with an address (a LAN without a gateway):
    // a physical interface's, one with an IPv4 address first (any link with a carrier has an
    // IPv6 link-local one).
    std::optional<std::string> ipv6;
    for (const auto& c : interfaces) {
        if (c.isVirtual || hasExcludedPrefix(c.name)) continue;
        auto address = pickLocalAddress(addresses, c.name);
        if (!address) continue;
        const bool ipv4 = std::any_of(addresses.begin(), addresses.end(), [&](const InterfaceAddress& a) {
            return a.interface == c.name && a.family == AF_INET && !a.address.empty();
        });
        if (ipv4) return address;
        if (!ipv6) ipv6 = std::move(address);
    }
    return ipv6;
}

bool NetworkMonitor::hasExcludedPrefix(std::string_view name) {
    for (auto prefix : kExcludedPrefixes) {
        if (name.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

bool NetworkMonitor::isVirtualInterface(const SysRoot& root, std::string_view name) {
    const auto target = root.resolveLink("/sys/class/net/" + std::string(name));
    return target && target->rfind("/sys/devices/virtual/", 0) == 0;
}

namespace {

// The up interfaces through `files` (a SysRoot, or OpenFiles that keep them open), with
// `isVirtual(name, ifindex)` telling where each one's device lives.
template <class Files, class IsVirtual>
std::optional<std::vector<NetworkMonitor::InterfaceCounters>> upInterfaces(Files& files, IsVirtual&& isVirtual,
                                                                           int* err,
                                                                           std::vector<std::string>* listed = nullptr) {
    int listErr = 0;
    auto names = files.listDir("/sys/class/net", &listErr);
    if (!names || names->empty()) {
        if (err) *err = names ? 0 : listErr;
        return std::nullopt;
    }
    std::vector<NetworkMonitor::InterfaceCounters> out;
    for (const auto& name : *names) {
        const std::string base = "/sys/class/net/" + name;
        const auto flagsText = files.readLine(base + "/flags");
        const auto flags = flagsText ? parseHex(*flagsText) : std::nullopt;
        if (!flags || !(*flags & kIffUp)) continue;
        const auto index = files.readInt(base + "/ifindex");
        if (!index || *index <= 0) continue;
        const auto in = files.readUInt(base + "/statistics/rx_bytes");
        const auto outBytes = files.readUInt(base + "/statistics/tx_bytes");
        if (!in || !outBytes) continue;
        out.push_back({name, *index, *in, *outBytes, isVirtual(name, *index)});
    }
    if (listed) *listed = std::move(*names);
    return out;
}

template <class IsVirtual>
std::optional<std::string> primaryInterfaceIn(std::string_view table, IsVirtual&& isVirtual) {
    takeLine(table);  // column titles
    std::optional<std::string> fallback;
    while (!table.empty()) {
        std::istringstream fields{std::string(takeLine(table))};
        std::string iface, destination, gateway, flagsText;
        if (!(fields >> iface >> destination >> gateway >> flagsText)) continue;
        const auto dest = parseHex(destination);
        const auto flags = parseHex(flagsText);
        if (!dest || *dest != 0 || !flags) continue;
        if ((*flags & (kRtfUp | kRtfGateway)) != (kRtfUp | kRtfGateway)) continue;
        if (!NetworkMonitor::hasExcludedPrefix(iface) && !isVirtual(iface)) return iface;
        if (!fallback) fallback = iface;
    }
    return fallback;
}

}  // namespace

std::optional<std::vector<NetworkMonitor::InterfaceCounters>> NetworkMonitor::readInterfaces(const SysRoot& root,
                                                                                              int* err) {
    return upInterfaces(root, [&](const std::string& name, int64_t) { return isVirtualInterface(root, name); }, err);
}

std::optional<std::string> NetworkMonitor::primaryInterfaceName(const SysRoot& root) {
    const auto table = root.readFile("/proc/net/route");
    if (!table) return std::nullopt;
    return primaryInterfaceIn(*table, [&](const std::string& name) { return isVirtualInterface(root, name); });
}

const std::vector<InterfaceAddress>* NetworkMonitor::currentAddresses(const std::string& routes,
                                                                     const std::vector<InterfaceCounters>& up) {
    if (!addresses_) return nullptr;
    // An address comes or goes with a link or a route (DHCP sets both); the rest (a static
    // address changed on a link that stays) shows within kAddressMaxAge. getifaddrs dumps every
    // link and address: at every reading it would cost as much as the rest of the reading.
    std::vector<std::pair<std::string, int64_t>> links;
    links.reserve(up.size());
    for (const auto& c : up) links.emplace_back(c.name, c.ifindex);
    const double now = clock_->monotonicSeconds();
    if (addressCache_ && addressCache_->routes == routes && addressCache_->links == links &&
        now - addressCache_->at < kAddressMaxAge && now >= addressCache_->at) {
        return &addressCache_->addresses;
    }
    int err = 0;
    auto addresses = addresses_(&err);
    if (!addresses) {
        addressCache_.reset();
        if (addressFailure_.failed(std::to_string(err))) HeltorLog::network().error("getifaddrs failed: errno=%{public}d", err);
        return nullptr;
    }
    if (addressFailure_.succeeded()) HeltorLog::network().info("getifaddrs works again");
    addressCache_ = AddressCache{std::move(*addresses), routes, std::move(links), now};
    return &addressCache_->addresses;
}

bool NetworkMonitor::isVirtualCached(const std::string& name, std::optional<int64_t> ifindex) {
    const double now = clock_->monotonicSeconds();
    auto it = links_.find(name);
    // Where a link leads changes only when its device is made anew (a new index) or comes and goes.
    if (it == links_.end() || now - it->second.at >= kHardwareLayoutMaxAge ||
        (ifindex && it->second.ifindex != *ifindex)) {
        Link link{isVirtualInterface(*root_, name), ifindex.value_or(0), now};
        it = links_.insert_or_assign(name, link).first;
    }
    return it->second.isVirtual;
}

NetworkMetrics NetworkMonitor::read() {
    int err = 0;
    std::vector<std::string> listed;
    const auto interfaces = upInterfaces(
        files_, [&](const std::string& name, int64_t index) { return isVirtualCached(name, index); }, &err, &listed);
    const double time = clock_->monotonicSeconds();
    const Date now = clock_->now();

    // Interfaces gone from the listing: their files are closed, their links forgotten.
    if (interfaces) {
        const std::set<std::string> present(listed.begin(), listed.end());
        for (const auto& name : listedBefore_) {
            if (present.count(name)) continue;
            files_.close("/sys/class/net/" + name);
            links_.erase(name);
        }
        listedBefore_ = std::move(listed);
    }

    NetworkMetrics m;
    const auto table = files_.readFile("/proc/net/route");
    if (table) {
        m.primaryInterface =
            primaryInterfaceIn(*table, [&](const std::string& name) { return isVirtualCached(name, std::nullopt); });
    }
    static const std::vector<InterfaceCounters> none;
    const std::vector<InterfaceCounters>& up = interfaces ? *interfaces : none;
    if (const auto* addresses = currentAddresses(table.value_or(std::string()), up)) {
        m.localIP = localAddress(*addresses, m.primaryInterface, up);
    }

    if (!interfaces) {
        HeltorLog::network().error("/sys/class/net could not be read: errno=%{public}d", err);
        // Keep the previous counters and leave the daily totals alone, so the next good reading
        // measures from the last good one instead of reporting every byte ever moved. After
        // midnight the totals are the new day's, not yesterday's.
        const DailyCounter today = daily_.current(now);
        m.todayDownloaded = today.first;
        m.todayUploaded = today.second;
        return m;
    }

    // Physical links carry every byte the machine sends or receives. Where there is none (a
    // container's veth, a modem's PPP link), the default route's interface carries them instead;
    // beside a physical link it would count the same bytes twice (a VPN tunnel, PPPoE), and so
    // would bridges and veths of a container host.
    const auto physical = [](const InterfaceCounters& c) { return !c.isVirtual && !hasExcludedPrefix(c.name); };
    const bool anyPhysical = std::any_of(interfaces->begin(), interfaces->end(), physical);
    std::map<std::string, Previous> current;
    uint64_t movedIn = 0, movedOut = 0;
    for (const auto& c : *interfaces) {
        const bool carriesTheDefaultRoute = !anyPhysical && m.primaryInterface == c.name;
        if (!physical(c) && !carriesTheDefaultRoute) continue;
        m.totalDownloaded = saturatingAdd(m.totalDownloaded, c.bytesIn);
        m.totalUploaded = saturatingAdd(m.totalUploaded, c.bytesOut);
        if (c.bytesIn != 0 || c.bytesOut != 0) m.activeInterfaces.push_back(c.name);
        // Only an interface counted last time under the same index adds its growth: one that is
        // new, back from being down, or re-created under the same name starts from here.
        if (const auto it = previous_.find(c.name); it != previous_.end() && it->second.ifindex == c.ifindex) {
            movedIn = saturatingAdd(movedIn, growth(c.bytesIn, it->second.bytesIn));
            movedOut = saturatingAdd(movedOut, growth(c.bytesOut, it->second.bytesOut));
        }
        current[c.name] = {c.ifindex, c.bytesIn, c.bytesOut};
    }

    movedIn_ = saturatingAdd(movedIn_, movedIn);
    movedOut_ = saturatingAdd(movedOut_, movedOut);
    const DailyCounter today = daily_.observe(movedIn_, movedOut_, now);
    m.todayDownloaded = today.first;
    m.todayUploaded = today.second;

    if (previousTime_) {
        const double dt = time - *previousTime_;
        if (dt > 0) {
            m.downloadSpeed = rate(movedIn, dt);
            m.uploadSpeed = rate(movedOut, dt);
        }
    }
    previous_ = std::move(current);
    previousTime_ = time;
    return m;
}

}  // namespace heltor
