/*
 * Performs one HTTPS GET through a libcurl loaded at run time and returns either status and body
 * or an error text. httpsURLHost() judges the address without the library; get() applies it first
 * and then asks libcurl's own parser to agree. Each request uses a fresh handle, and
 * appendCapped() gathers the body in a local buffer that reaches the response only after a
 * complete transfer. An HTTP status such as 404 is a normal answer here, not a transport error.
 */
#include "Heltor/Services/Collectors/HttpsGetter.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>

#include "Heltor/Platform/CurlLibrary.h"
#include "Shared/HeltorLog.h"

namespace heltor {

namespace {

constexpr std::string_view kPurpose = "the public IP lookup";

const CurlLibrary* loadCurl(const std::string& name) { return loadCurlLibrary(name, HeltorLog::wifi(), kPurpose); }

// libcurl's own reading of an address the rule accepted: https with a host, or the request is
// not made (a guard should the two ever read an address apart).
bool isHttpsURLWith(const CurlLibrary& lib, const std::string& url) {
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(lib.url(), lib.urlCleanup);
    if (!u || lib.urlSet(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    // Both start as null so that they can be freed whichever step fails. The && chain looks at the
    // strings only after both lookups have succeeded.
    char* scheme = nullptr;
    char* host = nullptr;
    const bool ok = lib.urlGet(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                    lib.urlGet(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                    std::string_view(scheme) == "https" && host[0] != '\0';
    lib.free(scheme);
    lib.free(host);
    return ok;
}

struct Body {
    std::string data;
    bool overflow = false;
};

std::size_t appendCapped(char* ptr, std::size_t size, std::size_t count, void* userdata) {
    auto* body = static_cast<Body*>(userdata);
    const std::size_t n = size * count;
    // Tested before appending, so the buffer never exceeds the cap: with 1000 bytes held, 24 more
    // are taken and 25 are refused whole.
    if (body->data.size() + n > CurlHttpsGetter::kBodyCap) {
        // Lets get() tell an oversized body from other write errors.
        body->overflow = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    body->data.append(ptr, n);
    return n;
}

}  // namespace

std::optional<std::string> httpsURLHost(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = url[i];
        // Folds ASCII letters by hand, which keeps the comparison independent of the locale.
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i]) return std::nullopt;
    }
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // for control characters.
    if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
        return std::nullopt;
    const std::string_view rest = url.substr(scheme.size());
    // The authority is cut off before "@" is searched, so an "@" in the path or query is not
    // mistaken for the end of a user part. Without any delimiter the whole rest is the authority.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The user part ends at the first "@", as libcurl reads it: a second one is no host's.
    if (const auto at = authority.find('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // inet_pton takes the address without brackets, while the returned host keeps them.
        const std::string address(authority.substr(1, close - 1));
        in6_addr parsed{};
        if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return std::nullopt;
        host = authority.substr(0, close + 1);
        port = authority.substr(close + 1);
    } else {
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        // The colon stays in front, as in the bracketed case, so one check below serves both
        // forms.
        port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        const auto hostCharacter = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                   c == '_';
        };
        if (!std::all_of(host.begin(), host.end(), hostCharacter)) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    if (!port.empty()) {
        // ":" and up to five digits; an empty port is the scheme's.
        if (port.front() != ':' || port.size() > 6) return std::nullopt;
        port.remove_prefix(1);
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
        // The length check has left at most five digits, so stoi sees 99999 at most and cannot
        // overflow; the empty test keeps it from throwing on a bare ":".
        if (!port.empty() && std::stoi(std::string(port)) > 65535) return std::nullopt;
    }
    return std::string(host);
}

CurlHttpsGetter::CurlHttpsGetter(Options options) : options_(std::move(options)) {}

HttpsResponse CurlHttpsGetter::get(const std::string& url, std::chrono::milliseconds timeout) {
    HttpsResponse response;
    const CurlLibrary* lib = loadCurl(options_.library);
    // The address is judged before the missing library is reported, so a refused URL gives the
    // same error whether or not libcurl could be loaded.
    if (!httpsURLHost(url) || (lib && !isHttpsURLWith(*lib, url))) {
        response.transportError = "only https URLs are accepted";
        return response;
    }
    if (!lib) {
        response.transportError = options_.library + " is not available";
        return response;
    }
    std::unique_ptr<CURL, void (*)(CURL*)> curl(lib->easyInit(), lib->easyCleanup);
    if (!curl) {
        response.transportError = "curl_easy_init failed";
        return response;
    }
    CURL* c = curl.get();
    Body body;
    // Zeroed so that an empty text after a failure means libcurl wrote no detail; the general text
    // for the code is used then.
    char errorText[CURL_ERROR_SIZE] = {};
    lib->easySetopt(c, CURLOPT_URL, url.c_str());
    // These two protocol lists, not httpsURLHost(), hold redirect targets to https, since only the
    // first address passes through that rule.
    lib->easySetopt(c, CURLOPT_PROTOCOLS_STR, "https");
    lib->easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    lib->easySetopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib->easySetopt(c, CURLOPT_MAXREDIRS, 5L);
    lib->easySetopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    lib->easySetopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.caFile) lib->easySetopt(c, CURLOPT_CAINFO, options_.caFile->c_str());
    lib->easySetopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    lib->easySetopt(c, CURLOPT_NOSIGNAL, 1L);  // called from worker threads
    // Stops early when the server announces a length above the cap. A body without an announced
    // length is caught by appendCapped(). Numeric options go through a variadic call, hence the
    // casts to long.
    lib->easySetopt(c, CURLOPT_MAXFILESIZE, static_cast<long>(kBodyCap));
    lib->easySetopt(c, CURLOPT_WRITEFUNCTION, &appendCapped);
    lib->easySetopt(c, CURLOPT_WRITEDATA, &body);
    lib->easySetopt(c, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = lib->easyPerform(c);
    // Checked before the general failure branch, because an overflow arrives as CURLE_WRITE_ERROR,
    // whose own text would hide the cause.
    if (body.overflow || code == CURLE_FILESIZE_EXCEEDED) {
        response.transportError = "response body larger than 1024 bytes";
        return response;
    }
    if (code != CURLE_OK) {
        response.transportError = errorText[0] ? std::string(errorText) : std::string(lib->easyStrerror(code));
        return response;
    }
    // libcurl writes a long through this pointer, so the status field must keep that type.
    lib->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(body.data);
    return response;
}

}  // namespace heltor
