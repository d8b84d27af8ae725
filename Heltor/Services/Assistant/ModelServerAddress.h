#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace heltor {

// Where the user's model server listens: plain http on this machine's loopback interface. The
// server holds no secrets worth TLS on loopback, and nothing is ever sent anywhere else.
struct ModelServerAddress {
    std::string host;      // lower case; an IPv6 literal without its brackets
    bool hostIsLiteral = false;  // an IPv4 or IPv6 address rather than a name
    uint16_t port = 80;
    std::string basePath;  // "" or "/prefix", without a trailing "/" or "/v1"

    // host:port as in a URL (IPv6 in brackets).
    std::string authority() const;
    bool operator==(const ModelServerAddress&) const = default;
};

struct ParsedModelServerURL {
    std::optional<ModelServerAddress> address;
    std::string refusal;  // why not, when absent
};

// Reads the address the user set ("http://127.0.0.1:8080", "http://localhost:11434/", with an
// optional base path; "/v1" at its end is dropped, since the endpoints add it). Refused: any
// scheme but http, user names or passwords, queries and fragments, a bad port, and an address
// literal off the loopback interface. A host name is accepted here and checked when resolved.
ParsedModelServerURL parseModelServerURL(std::string_view url);

// Whether the numeric address is on the loopback interface: 127.0.0.0/8, ::1 or ::ffff:127.x.x.x.
bool isLoopbackAddress(std::string_view numericAddress);

// The numeric addresses of a host name; empty, with `error` set, when it has none.
using HostResolver = std::function<std::vector<std::string>(const std::string& host, std::string& error)>;
std::vector<std::string> resolveWithSystem(const std::string& host, std::string& error);

// The addresses to connect to: the literal itself, or every address the name resolves to when
// each of them is loopback. Empty, with `error` set, otherwise.
std::vector<std::string> loopbackAddressesOf(const ModelServerAddress& address, const HostResolver& resolver,
                                             std::string& error);

}  // namespace heltor
