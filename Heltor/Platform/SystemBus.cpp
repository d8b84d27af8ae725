#include "Heltor/Platform/SystemBus.h"

#include <cerrno>

namespace heltor {

namespace {

int openBusAt(const std::string& address, sd_bus** bus) {
    if (address.empty()) return -ENOENT;
    sd_bus* b = nullptr;
    int r = sd_bus_new(&b);
    if (r >= 0) r = sd_bus_set_address(b, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(b, 1);
    if (r >= 0) r = sd_bus_start(b);
    if (r < 0) {
        sd_bus_flush_close_unref(b);
        return r;
    }
    *bus = b;
    return r;
}

}  // namespace

int openSystemBus(const std::optional<std::string>& address, sd_bus** bus) {
    *bus = nullptr;
    if (!address) return sd_bus_open_system(bus);
    return openBusAt(*address, bus);
}

int openSessionBus(const std::optional<std::string>& address, sd_bus** bus) {
    *bus = nullptr;
    if (!address) return sd_bus_open_user(bus);
    return openBusAt(*address, bus);
}

}  // namespace heltor
