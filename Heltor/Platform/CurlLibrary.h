#pragma once
// libcurl, loaded when a request is first made, never at start-up: with its TLS, Kerberos, LDAP
// and SSH libraries it costs more to map than a whole headless run. The headers only supply the
// types: the core links no HTTP or TLS library. Include this only from .cpp files of the core
// (curl's include folder is private to it).
#include <curl/curl.h>

#include <string>
#include <string_view>

#include "Shared/HeltorLog.h"

namespace heltor {

// The libcurl calls this code base makes, resolved from the loaded library. A call used anywhere
// is added here (and to the list in CurlLibrary.cpp).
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
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&curl_multi_perform) multiPerform = nullptr;
    decltype(&curl_multi_poll) multiPoll = nullptr;
    decltype(&curl_multi_wakeup) multiWakeup = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
};

// The named library, loaded once per process and never unloaded (curl keeps global state); null
// when it is missing, lacks a call or fails to initialise. The first time each `purpose` (the
// feature that can't work without it, e.g. "the public IP lookup") finds it unusable, one error
// is logged to `log`: "dlopen(<name>) failed, <purpose> is unavailable: <why>".
const CurlLibrary* loadCurlLibrary(const std::string& name, const Logger& log, std::string_view purpose);

}  // namespace heltor
