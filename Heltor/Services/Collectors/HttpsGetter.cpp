#include "Heltor/Services/Collectors/HttpsGetter.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace heltor {

namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
    std::string data;
    bool overflow = false;
};

std::size_t appendCapped(char* ptr, std::size_t size, std::size_t count, void* userdata) {
    auto* body = static_cast<Body*>(userdata);
    const std::size_t n = size * count;
    if (body->data.size() + n > CurlHttpsGetter::kBodyCap) {
        body->overflow = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    body->data.append(ptr, n);
    return n;
}

}  // namespace

bool isHttpsURL(const std::string& url) {
    initCurlOnce();
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    char* host = nullptr;
    const bool ok = curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                    curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                    std::string_view(scheme) == "https" && host[0] != '\0';
    curl_free(scheme);
    curl_free(host);
    return ok;
}

CurlHttpsGetter::CurlHttpsGetter(Options options) : options_(std::move(options)) { initCurlOnce(); }

HttpsResponse CurlHttpsGetter::get(const std::string& url, std::chrono::milliseconds timeout) {
    HttpsResponse response;
    if (!isHttpsURL(url)) {
        response.transportError = "only https URLs are accepted";
        return response;
    }
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        response.transportError = "curl_easy_init failed";
        return response;
    }
    CURL* c = curl.get();
    Body body;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.caFile) curl_easy_setopt(c, CURLOPT_CAINFO, options_.caFile->c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // called from worker threads
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE, static_cast<long>(kBodyCap));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &appendCapped);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(c);
    if (body.overflow || code == CURLE_FILESIZE_EXCEEDED) {
        response.transportError = "response body larger than 1024 bytes";
        return response;
    }
    if (code != CURLE_OK) {
        response.transportError = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
        return response;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(body.data);
    return response;
}

}  // namespace heltor
