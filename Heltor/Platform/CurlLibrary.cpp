/*
 * Opens libcurl by name at run time, fills a table of function pointers from it and initialises
 * it, then hands that same table to later callers. The outcome, good or bad, is kept per library
 * name under one mutex, so a failed load is not tried again. A failure is logged once for each
 * pair of library name and purpose.
 */
#include "Heltor/Platform/CurlLibrary.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace heltor {

namespace {

template <class F>
bool resolve(void* handle, const char* name, F& out) {
    // The cast takes its type from the field passed in and nothing checks it, so a name must be
    // paired with the field of its own signature.
    out = reinterpret_cast<F>(::dlsym(handle, name));
    return out != nullptr;
}

// Why a library could not be used, kept for the callers that come later.
enum class Failure { none, dlopen, dlsym, globalInit };

struct Loaded {
    std::unique_ptr<CurlLibrary> library;
    Failure failure = Failure::none;
    std::string why;  // dlerror() of a failed dlopen
};

Loaded load(const std::string& name) {
    Loaded out;
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Read before any other dl call can replace the text; it may be null, which a std::string
        // cannot be built from.
        const char* why = ::dlerror();
        out.failure = Failure::dlopen;
        out.why = why ? why : "unknown error";
        return out;
    }
    auto lib = std::make_unique<CurlLibrary>();
    // The chain stops at the first missing name and leaves the later fields null; such a table is
    // dropped with `lib`, and curl_global_init is not called.
    const bool complete =
        resolve(handle, "curl_global_init", lib->globalInit) && resolve(handle, "curl_url", lib->url) &&
        resolve(handle, "curl_url_cleanup", lib->urlCleanup) && resolve(handle, "curl_url_set", lib->urlSet) &&
        resolve(handle, "curl_url_get", lib->urlGet) && resolve(handle, "curl_free", lib->free) &&
        resolve(handle, "curl_easy_init", lib->easyInit) && resolve(handle, "curl_easy_cleanup", lib->easyCleanup) &&
        resolve(handle, "curl_easy_setopt", lib->easySetopt) && resolve(handle, "curl_easy_perform", lib->easyPerform) &&
        resolve(handle, "curl_easy_getinfo", lib->easyGetinfo) &&
        resolve(handle, "curl_easy_strerror", lib->easyStrerror) &&
        resolve(handle, "curl_slist_append", lib->slistAppend) &&
        resolve(handle, "curl_slist_free_all", lib->slistFreeAll) &&
        resolve(handle, "curl_multi_init", lib->multiInit) && resolve(handle, "curl_multi_cleanup", lib->multiCleanup) &&
        resolve(handle, "curl_multi_add_handle", lib->multiAddHandle) &&
        resolve(handle, "curl_multi_remove_handle", lib->multiRemoveHandle) &&
        resolve(handle, "curl_multi_perform", lib->multiPerform) && resolve(handle, "curl_multi_poll", lib->multiPoll) &&
        resolve(handle, "curl_multi_wakeup", lib->multiWakeup) &&
        resolve(handle, "curl_multi_info_read", lib->multiInfoRead);
    if (!complete) {
        out.failure = Failure::dlsym;
    } else if (lib->globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        out.failure = Failure::globalInit;
    } else {
        out.library = std::move(lib);
    }
    return out;
}

}  // namespace

const CurlLibrary* loadCurlLibrary(const std::string& name, const Logger& log, std::string_view purpose) {
    static std::mutex mutex;
    static std::map<std::string, Loaded> loaded;
    static std::set<std::pair<std::string, std::string>> reported;
    std::lock_guard lock(mutex);
    auto found = loaded.find(name);
    // Loading under the mutex makes a second thread wait and then find the entry. Entries are
    // never erased, so the pointer returned below stays valid.
    if (found == loaded.end()) found = loaded.emplace(name, load(name)).first;
    const Loaded& entry = found->second;
    if (entry.library) return entry.library.get();

    // Two purposes failing on one library log two lines; a repeat of either logs nothing.
    if (reported.emplace(name, std::string(purpose)).second) {
        switch (entry.failure) {
            case Failure::dlopen:
                log.error("dlopen(%{public}s) failed, %{public}s is unavailable: %{public}s", name, purpose, entry.why);
                break;
            case Failure::dlsym:
                log.error("dlsym in %{public}s failed, %{public}s is unavailable", name, purpose);
                break;
            case Failure::globalInit:
            // `none` goes with a loaded library, which has already returned above.
            case Failure::none:
                log.error("curl_global_init failed, %{public}s is unavailable", purpose);
                break;
        }
    }
    return nullptr;
}

}  // namespace heltor
