#include "Heltor/Services/Collectors/HttpsGetter.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

#include "Shared/HeltorLog.h"

namespace heltor {

namespace {

// The libcurl calls used here, resolved from a library loaded at run time. The headers only
// supply the types: the core links no HTTP or TLS library.
struct CurlLibrary {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_cleanup) urlCleanup = nullptr;
    decltype(&curl_url_set) urlSet = nullptr;
    decltype(&curl_url_get) urlGet = nullptr;
    decltype(&curl_free) free = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
};

template <class F>
bool resolve(void* handle, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(handle, name));
    return out != nullptr;
}

// Loads the named library once per process (never unloaded: curl keeps global state) and logs
// once when it can't. Null when it is missing or lacks a call.
const CurlLibrary* loadCurl(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<CurlLibrary>> loaded;
    std::lock_guard lock(mutex);
    if (auto found = loaded.find(name); found != loaded.end()) return found->second.get();

    std::unique_ptr<CurlLibrary> lib;
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        HeltorLog::wifi().error("dlopen(%{public}s) failed, the public IP lookup is unavailable: %{public}s", name,
                                why ? why : "unknown error");
    } else {
        lib = std::make_unique<CurlLibrary>();
        const bool complete =
            resolve(handle, "curl_global_init", lib->globalInit) && resolve(handle, "curl_url", lib->url) &&
            resolve(handle, "curl_url_cleanup", lib->urlCleanup) && resolve(handle, "curl_url_set", lib->urlSet) &&
            resolve(handle, "curl_url_get", lib->urlGet) && resolve(handle, "curl_free", lib->free) &&
            resolve(handle, "curl_easy_init", lib->easyInit) && resolve(handle, "curl_easy_cleanup", lib->easyCleanup) &&
            resolve(handle, "curl_easy_setopt", lib->easySetopt) &&
            resolve(handle, "curl_easy_perform", lib->easyPerform) &&
            resolve(handle, "curl_easy_getinfo", lib->easyGetinfo) &&
            resolve(handle, "curl_easy_strerror", lib->easyStrerror);
        if (!complete) {
            HeltorLog::wifi().error("dlsym in %{public}s failed, the public IP lookup is unavailable", name);
            lib.reset();
        } else if (lib->globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            HeltorLog::wifi().error("curl_global_init failed, the public IP lookup is unavailable");
            lib.reset();
        }
    }
    return (loaded[name] = std::move(lib)).get();
}

// Only without libcurl: an https scheme (any case) and a non-empty host.
bool looksLikeHttpsURL(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = url[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i]) return false;
    }
    const std::string_view rest = std::string_view(url).substr(scheme.size());
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    return !host.empty() && host.front() != ':';
}

bool isHttpsURLWith(const CurlLibrary& lib, const std::string& url) {
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(lib.url(), lib.urlCleanup);
    if (!u || lib.urlSet(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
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
    if (body->data.size() + n > CurlHttpsGetter::kBodyCap) {
        body->overflow = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    body->data.append(ptr, n);
    return n;
}

}  // namespace

bool isHttpsURL(const std::string& url) {
    const CurlLibrary* lib = loadCurl(CurlHttpsGetter::kLibrary);
    return lib ? isHttpsURLWith(*lib, url) : looksLikeHttpsURL(url);
}

CurlHttpsGetter::CurlHttpsGetter(Options options) : options_(std::move(options)) {}

HttpsResponse CurlHttpsGetter::get(const std::string& url, std::chrono::milliseconds timeout) {
    HttpsResponse response;
    const CurlLibrary* lib = loadCurl(options_.library);
    if (!lib ? !looksLikeHttpsURL(url) : !isHttpsURLWith(*lib, url)) {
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
    char errorText[CURL_ERROR_SIZE] = {};
    lib->easySetopt(c, CURLOPT_URL, url.c_str());
    lib->easySetopt(c, CURLOPT_PROTOCOLS_STR, "https");
    lib->easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    lib->easySetopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib->easySetopt(c, CURLOPT_MAXREDIRS, 5L);
    lib->easySetopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    lib->easySetopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.caFile) lib->easySetopt(c, CURLOPT_CAINFO, options_.caFile->c_str());
    lib->easySetopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    lib->easySetopt(c, CURLOPT_NOSIGNAL, 1L);  // called from worker threads
    lib->easySetopt(c, CURLOPT_MAXFILESIZE, static_cast<long>(kBodyCap));
    lib->easySetopt(c, CURLOPT_WRITEFUNCTION, &appendCapped);
    lib->easySetopt(c, CURLOPT_WRITEDATA, &body);
    lib->easySetopt(c, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = lib->easyPerform(c);
    if (body.overflow || code == CURLE_FILESIZE_EXCEEDED) {
        response.transportError = "response body larger than 1024 bytes";
        return response;
    }
    if (code != CURLE_OK) {
        response.transportError = errorText[0] ? std::string(errorText) : std::string(lib->easyStrerror(code));
        return response;
    }
    lib->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(body.data);
    return response;
}

}  // namespace heltor
