/*
 * Turns the text of a server URL into host, port and base path, and holds the host to the loopback
 * interface. That happens in two stages with the same test, isLoopbackAddress(): a numeric host is
 * judged while parsing, a name only once loopbackAddressesOf() has resolved it. A successfully
 * parsed address with a host name therefore says nothing yet about where it leads. A connection
 * has to use the numeric addresses that loopbackAddressesOf() returns, since resolving the name
 * again could give others.
 */
#include "Heltor/Services/Assistant/ModelServerAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <memory>

#include "Shared/TextParsing.h"

namespace heltor {

namespace {

// Changes ASCII letters only and doesn't depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// `prefix` has to be in lower case already, as only `s` is lowered.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(s[i]) != prefix[i]) return false;
    }
    return true;
}

// inet_pton takes only the full form of four decimal parts, so "127.1" is not a literal here.
bool isIPv4(const std::string& s) {
    in_addr a{};
    return ::inet_pton(AF_INET, s.c_str(), &a) == 1;
}

bool isIPv6(const std::string& s) {
    in6_addr a{};
    return ::inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

// Expects a lowered host; capitals would be refused.
bool isHostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Characters a path may hold as written: unreserved, sub-delimiters, ':', '@', '/' and '%'.
bool isPathCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~!$&'()*+,;=:@/%").find(c) != std::string_view::npos;
}

ParsedModelServerURL refuse(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

// The host is stored without brackets, and only an IPv6 literal contains a colon. "::1" with port
// 8080 becomes "[::1]:8080".
std::string ModelServerAddress::authority() const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

ParsedModelServerURL parseModelServerURL(std::string_view url) {
    url = trimASCIIWhitespace(url);
    constexpr std::string_view scheme = "http://";
    if (!startsWithNoCase(url, scheme)) {
        return refuse("only http:// addresses of a server on this machine are accepted");
    }
    std::string_view rest = url.substr(scheme.size());
    // A query or fragment would end up in the middle of the URL once a request path is appended to
    // the base path.
    if (rest.find_first_of("?#") != std::string_view::npos) {
        return refuse("an address with a query or fragment is not accepted");
    }
    // Without a slash the whole rest is the authority and the path is empty; otherwise the path
    // keeps its leading slash.
    const std::string_view authority = rest.substr(0, rest.find('/'));
    std::string_view path = rest.substr(authority.size());
    // This has to come before the host is split off: in "user:pw@host" the first colon would make
    // "user" the host.
    if (authority.find('@') != std::string_view::npos) {
        return refuse("a user name or password in the address is not accepted");
    }

    ModelServerAddress address;
    std::string_view portText;
    bool hasPort = false;
    if (authority.starts_with('[')) {
        // In "[::1]:8080" the closing bracket is at index 4, so the host is the three characters
        // "::1" and the port text follows the colon after the bracket.
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return refuse("the address's host is not valid");
        address.host = lowered(authority.substr(1, close - 1));
        if (!isIPv6(address.host)) return refuse("the address's host is not valid");
        address.hostIsLiteral = true;
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return refuse("the address's host is not valid");
            portText = after.substr(1);
            hasPort = true;
        }
    } else {
        // The first colon ends the host, so an IPv6 address without brackets is not accepted:
        // "::1" has an empty host here.
        const auto colon = authority.find(':');
        address.host = lowered(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            hasPort = true;
        }
        if (address.host.empty()) return refuse("the address has no host");
        if (address.host.size() > 253) return refuse("the address's host is not valid");
        for (char c : address.host) {
            if (!isHostNameCharacter(c)) return refuse("the address's host is not valid");
        }
        address.hostIsLiteral = isIPv4(address.host);
        // A name must not pass for a number ("2130706433", "127.1", "0x7f.1"): resolvers and URL
        // parsers read those as addresses in ways that need not agree. Nor may it end in a dot.
        const auto lastLabel = address.host.substr(address.host.rfind('.') + 1);
        // A name without a dot is its own last label, because rfind's npos plus one wraps to 0.
        // "localhost" passes; "0x7f.1" fails on its last label "1"; a final dot leaves an empty
        // label. Digits at the start of earlier labels are allowed, as in "1.local".
        if (!address.hostIsLiteral &&
            (lastLabel.empty() || (lastLabel[0] >= '0' && lastLabel[0] <= '9') || address.host.front() == '.' ||
             address.host.find("..") != std::string::npos)) {
            return refuse("the address's host is not valid");
        }
    }
    // `hasPort` is kept apart from the text so that "localhost:" reaches this check with an empty
    // port instead of silently getting the default.
    if (hasPort) {
        // Five characters can still spell 99999, so the range is checked before the value is
        // narrowed to 16 bits.
        const auto port = portText.size() <= 5 ? parseNumber<uint32_t>(portText) : std::nullopt;
        if (!port || *port == 0 || *port > 65535) return refuse("the address's port is not a number from 1 to 65535");
        address.port = static_cast<uint16_t>(*port);
    }
    for (char c : path) {
        if (!isPathCharacter(c)) return refuse("the address's path is not valid");
    }
    while (path.ends_with('/')) path.remove_suffix(1);
    // Request paths start with "/v1" themselves, so a final "/v1" is dropped to avoid doubling it:
    // "/api/v1/" becomes "/api". Slashes are trimmed before, so that the suffix is found, and
    // again after, for a path such as "/api//v1".
    if (path.ends_with("/v1")) path.remove_suffix(3);
    while (path.ends_with('/')) path.remove_suffix(1);
    address.basePath = std::string(path);

    // Only a literal can be judged without a lookup; a name is left to loopbackAddressesOf().
    if (address.hostIsLiteral && !isLoopbackAddress(address.host)) {
        return refuse("the address is not on this machine's loopback interface");
    }
    return {std::move(address), {}};
}

bool isLoopbackAddress(std::string_view numericAddress) {
    const std::string text(numericAddress);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    // Text that is no numeric address, a host name included, is not loopback.
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
    static constexpr std::array<uint8_t, 16> loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr std::array<uint8_t, 12> mappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    const uint8_t* b = v6.s6_addr;
    if (std::equal(loopback.begin(), loopback.end(), b)) return true;
    return std::equal(mappedPrefix.begin(), mappedPrefix.end(), b) && b[12] == 127;
}

std::vector<std::string> resolveWithSystem(const std::string& host, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        error = ::gai_strerror(rc);
        return {};
    }
    // The list is owned only from here on, since a failed lookup returns none to free.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
    std::vector<std::string> addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = nullptr;
        if (a->ai_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        else if (a->ai_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
        if (raw && ::inet_ntop(a->ai_family, raw, text, sizeof text)) {
            // Repeated addresses are dropped and the resolver's order is kept.
            if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
        }
    }
    if (addresses.empty()) error = "no address";
    return addresses;
}

std::vector<std::string> loopbackAddressesOf(const ModelServerAddress& address, const HostResolver& resolver,
                                             std::string& error) {
    // A literal is tested here too, so the result doesn't depend on the address having come from
    // parseModelServerURL().
    if (address.hostIsLiteral) {
        if (isLoopbackAddress(address.host)) return {address.host};
        error = "the address is not on this machine's loopback interface";
        return {};
    }
    std::string why;
    std::vector<std::string> found = resolver ? resolver(address.host, why) : resolveWithSystem(address.host, why);
    if (found.empty()) {
        error = "the host name could not be resolved" + (why.empty() ? std::string() : " (" + why + ")");
        return {};
    }
    for (const std::string& a : found) {
        if (!isLoopbackAddress(a)) {
            error = "the host name resolves to an address off this machine's loopback interface";
            return {};
        }
    }
    return found;
}

}  // namespace heltor
