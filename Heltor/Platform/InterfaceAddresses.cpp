/*
 * Reads the addresses of the machine's network interfaces and chooses one to show for a named
 * interface. readInterfaceAddresses copies the system's list into plain values, and
 * pickLocalAddress works on such a vector alone, with no system call.
 */
#include "Heltor/Platform/InterfaceAddresses.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>

namespace heltor {

std::optional<std::vector<InterfaceAddress>> readInterfaceAddresses(int* err) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        if (err) *err = errno;
        return std::nullopt;
    }
    std::vector<InterfaceAddress> out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface can be listed with no address at all, and reading sa_family through that
        // null pointer would crash.
        if (!a->ifa_addr || !a->ifa_name) continue;
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        char host[1025] = {};
        const socklen_t len = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (::getnameinfo(a->ifa_addr, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) continue;
        // The name and text are copied into strings here, as freeifaddrs releases the list below.
        out.push_back({a->ifa_name, family, host});
    }
    ::freeifaddrs(list);
    if (err) *err = 0;
    return out;
}

std::optional<std::string> pickLocalAddress(const std::vector<InterfaceAddress>& addresses,
                                            const std::string& interface) {
    std::optional<std::string> v4;
    std::optional<std::string> v6;
    for (const auto& a : addresses) {
        if (a.interface != interface || a.address.empty()) continue;
        if (a.family == AF_INET) {
            v4 = a.address;  // the last one listed wins
        } else if (a.family == AF_INET6 && !v6) {
            v6 = a.address;
        }
    }
    return v4 ? v4 : v6;
}

}  // namespace heltor
