#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace heltor {

// The answer to one HTTPS GET.
struct HttpsResponse {
    // Set when no complete HTTP answer came (refused URL, connection, TLS, time-out, body too
    // large); a text for the log, never containing the body.
    std::optional<std::string> transportError;
    long status = 0;
    std::string body;
};

class HttpsGetter {
public:
    virtual ~HttpsGetter() = default;
    virtual HttpsResponse get(const std::string& url, std::chrono::milliseconds timeout) = 0;
};

// The one rule for the address of a request: the host a request to `url` contacts, or nothing
// when the address is refused and no request is made. Accepted is an absolute https:// URL (the
// scheme in any case) without spaces or control characters, naming a host of letters, digits,
// ".", "-" and "_" or a bracketed IPv6 address, with a port of at most 65535 if any; a user part
// ends at the first "@", as libcurl reads it. Pure, so Settings shows where the lookup goes
// without loading libcurl.
std::optional<std::string> httpsURLHost(std::string_view url);

// libcurl, kept to what a small text answer needs: https only (redirects too), the peer's
// certificate and host name verified, at most kBodyCap bytes of body.
// libcurl and its TLS stack are loaded (dlopen) at the first request, never at start-up, so the
// headless modes don't pay for them. When it can't be loaded, one error is logged and every
// request fails with a transport error.
class CurlHttpsGetter final : public HttpsGetter {
public:
    static constexpr std::size_t kBodyCap = 1024;
    static constexpr const char* kLibrary = "libcurl.so.4";

    struct Options {
        // Trust anchors instead of the system's; only tests that serve their own certificate set it.
        std::optional<std::string> caFile;
        // The shared object to load; tests name a missing one.
        std::string library = kLibrary;
    };
    CurlHttpsGetter() : CurlHttpsGetter(Options{}) {}
    explicit CurlHttpsGetter(Options options);

    HttpsResponse get(const std::string& url, std::chrono::milliseconds timeout) override;

private:
    Options options_;
};

}  // namespace heltor
