#pragma once
#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

#include "Heltor/Services/Assistant/ModelServerAddress.h"

namespace heltor {

// The answer to one request to the model server.
struct LoopbackHttpResponse {
    enum class Outcome {
        complete,   // an HTTP answer came (any status)
        refused,    // the address is not loopback: nothing was sent
        failed,     // no connection, a broken answer, or no libcurl
        timedOut,
        cancelled,  // the stop token was set
        tooLarge,   // the body went past the cap
    };
    Outcome outcome = Outcome::failed;
    std::string error;  // for the log and the user, when not complete; never the body
    long status = 0;
    std::string body;
};

// Plain HTTP to a server on the loopback interface, apart from the HTTPS-only public-address
// getter: the host is resolved once and each of its addresses checked to be loopback, and the
// connection goes to those addresses only (the name is never resolved again); http only, no
// redirect followed (a 3xx is just a status), no proxy, a body cap, time-outs, and the stop
// token ends a request within milliseconds. libcurl is loaded at the first request.
class LoopbackHttpClient {
public:
    struct Options {
        std::string library = "libcurl.so.4";
        HostResolver resolver;  // none: the system's (getaddrinfo)
        std::chrono::milliseconds connectTimeout{3000};
        std::size_t bodyCap = 4 * 1024 * 1024;
    };
    LoopbackHttpClient() : LoopbackHttpClient(Options{}) {}
    explicit LoopbackHttpClient(Options options) : options_(std::move(options)) {}

    // `path` starts with "/" and follows the address's base path.
    LoopbackHttpResponse get(const ModelServerAddress& server, const std::string& path,
                             std::chrono::milliseconds timeout, std::stop_token stop) const;
    LoopbackHttpResponse postJSON(const ModelServerAddress& server, const std::string& path, const std::string& body,
                                  std::chrono::milliseconds timeout, std::stop_token stop) const;

private:
    LoopbackHttpResponse perform(const ModelServerAddress& server, const std::string& path, const std::string* body,
                                 std::chrono::milliseconds timeout, std::stop_token stop) const;
    Options options_;
};

}  // namespace heltor
