// The network collector's sources: /proc/net/route and one interface's files in /sys/class/net
// (flags, ifindex, byte counters), each from the input (cut at NUL bytes). Any text reads or is
// left out; interfaces come sorted by name, and the primary one is a name from the route table.
#include "FuzzSupport.h"
#include "Heltor/Services/Collectors/NetworkMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::FileTree tree;
    static const bool setUp = [] {
        fuzz::silenceLog();
        // A second interface that is always fine, so order and counting have something to compare.
        tree.put("/sys/class/net/wlan0/flags", "0x1003\n");
        tree.put("/sys/class/net/wlan0/ifindex", "3\n");
        tree.put("/sys/class/net/wlan0/statistics/rx_bytes", "1000\n");
        tree.put("/sys/class/net/wlan0/statistics/tx_bytes", "2000\n");
        return true;
    }();
    (void)setUp;
    const auto parts = fuzz::split(fuzz::asText(data, size), 5);
    tree.put("/proc/net/route", parts[0]);
    tree.put("/sys/class/net/eth0/flags", parts[1]);
    tree.put("/sys/class/net/eth0/ifindex", parts[2]);
    tree.put("/sys/class/net/eth0/statistics/rx_bytes", parts[3]);
    tree.put("/sys/class/net/eth0/statistics/tx_bytes", parts[4]);

    const heltor::SysRoot root(tree.root());
    if (const auto interfaces = heltor::NetworkMonitor::readInterfaces(root)) {
        for (size_t i = 1; i < interfaces->size(); ++i) FUZZ_CHECK((*interfaces)[i - 1].name < (*interfaces)[i].name);
    }
    if (const auto primary = heltor::NetworkMonitor::primaryInterfaceName(root)) {
        FUZZ_CHECK(!primary->empty());
        FUZZ_CHECK(parts[0].find(*primary) != std::string_view::npos);
    }
    return 0;
}
