#pragma once
#include <systemd/sd-bus.h>

#include <optional>
#include <string>

namespace heltor {

// A client connection to the system bus, or to the bus at `address` when one is given (tests
// use a private bus there); an empty address asks no bus. Returns sd-bus's result: on failure a
// negative errno, with *bus left null; on success the caller owns *bus.
int openSystemBus(const std::optional<std::string>& address, sd_bus** bus);

// The same for the user's session bus (desktop notifications).
int openSessionBus(const std::optional<std::string>& address, sd_bus** bus);

}  // namespace heltor
