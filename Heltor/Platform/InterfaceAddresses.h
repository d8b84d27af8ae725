#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace heltor {

// One address of a network interface.
struct InterfaceAddress {
    std::string interface;
    int family = 0;       // AF_INET or AF_INET6
    std::string address;  // numeric text
    bool operator==(const InterfaceAddress&) const = default;
};

// Every interface's IPv4 and IPv6 addresses; nothing on failure with errno in *err.
using InterfaceAddressSource = std::function<std::optional<std::vector<InterfaceAddress>>(int* err)>;

// The machine's own, from getifaddrs, as numeric texts in the kernel's order.
std::optional<std::vector<InterfaceAddress>> readInterfaceAddresses(int* err);

// The address shown for an interface: its last IPv4 address, else its first IPv6 address.
std::optional<std::string> pickLocalAddress(const std::vector<InterfaceAddress>& addresses,
                                            const std::string& interface);

}  // namespace heltor
