/*
 * Sends one HTTP request to a model server on this machine and returns its status and body, or an
 * outcome with an error text. Both public calls end in perform(), which checks the address, ties
 * curl to it, sets the options and drives a single transfer through curl's multi interface. A
 * Transfer on its stack links the loop with the two curl callbacks: one collects the body up to a
 * cap, the other reports a requested stop. What ended the transfer is then sorted into outcomes,
 * in an order that matters.
 */
#include "Heltor/Services/Assistant/LoopbackHttp.h"

#include <memory>

#include "Heltor/Platform/CurlLibrary.h"
#include "Shared/HeltorLog.h"

namespace heltor {

namespace {

// The callbacks receive its address as userdata. They run inside multiPerform on the calling
// thread, so its fields need no lock.
struct Transfer {
    std::string body;
    std::size_t cap = 0;
    bool overflow = false;
    std::stop_token stop;
};

std::size_t appendCapped(char* ptr, std::size_t size, std::size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    const std::size_t n = size * count;
    // A chunk that does not fit is refused whole. With a cap of 10 and 8 bytes held, 2 more are
    // accepted and 3 are not.
    if (t->body.size() + n > t->cap) {
        t->overflow = true;
        return 0;  // curl stops with CURLE_WRITE_ERROR
    }
    t->body.append(ptr, n);
    return n;
}

// Any value but 0 makes curl abort with CURLE_ABORTED_BY_CALLBACK, which perform() reports as
// cancelled.
int checkStop(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(userdata)->stop.stop_requested() ? 1 : 0;
}

LoopbackHttpResponse ended(LoopbackHttpResponse::Outcome outcome, std::string error) {
    LoopbackHttpResponse r;
    r.outcome = outcome;
    r.error = std::move(error);
    return r;
}

}  // namespace

LoopbackHttpResponse LoopbackHttpClient::get(const ModelServerAddress& server, const std::string& path,
                                             std::chrono::milliseconds timeout, std::stop_token stop) const {
    return perform(server, path, nullptr, timeout, std::move(stop));
}

LoopbackHttpResponse LoopbackHttpClient::postJSON(const ModelServerAddress& server, const std::string& path,
                                                  const std::string& body, std::chrono::milliseconds timeout,
                                                  std::stop_token stop) const {
    // The pointer being set is what makes the request a POST, so an empty body is still posted.
    return perform(server, path, &body, timeout, std::move(stop));
}

LoopbackHttpResponse LoopbackHttpClient::perform(const ModelServerAddress& server, const std::string& path,
                                                 const std::string* body, std::chrono::milliseconds timeout,
                                                 std::stop_token stop) const {
    using Outcome = LoopbackHttpResponse::Outcome;
    if (stop.stop_requested()) return ended(Outcome::cancelled, "cancelled");
    // Curl takes a timeout of 0 as no limit at all, so it must not get that far.
    if (timeout.count() <= 0) return ended(Outcome::timedOut, "timed out");

    // Resolved and checked here, once; curl gets these addresses and never resolves the name.
    std::string refusal;
    const std::vector<std::string> addresses = loopbackAddressesOf(server, options_.resolver, refusal);
    if (addresses.empty()) return ended(Outcome::refused, refusal);

    const CurlLibrary* lib = loadCurlLibrary(options_.library, HeltorLog::app(), "the on-device assistant");
    if (!lib) return ended(Outcome::failed, options_.library + " is not available");

    // What the handles point to is declared first, so it outlives them.
    using List = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;
    List resolve(nullptr, lib->slistFreeAll);
    if (!server.hostIsLiteral) {
        std::string entry = server.host + ":" + std::to_string(server.port) + ":";
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const bool v6 = addresses[i].find(':') != std::string::npos;
            entry += (i ? "," : "") + (v6 ? "[" + addresses[i] + "]" : addresses[i]);
        }
        resolve.reset(lib->slistAppend(nullptr, entry.c_str()));
        if (!resolve) return ended(Outcome::failed, "curl could not start a request");
    }
    List headers(nullptr, lib->slistFreeAll);
    // "Expect:" with no value removes that header, so a large POST does not pause for a 100
    // Continue reply.
    for (const char* h : {"Accept: application/json", "Content-Type: application/json", "Expect:"}) {
        if (!body && std::string_view(h).starts_with("Content-Type")) continue;
        curl_slist* longer = lib->slistAppend(headers.get(), h);
        if (!longer) return ended(Outcome::failed, "curl could not start a request");
        // A successful append returns the head of the same list, so ownership is released first; a
        // plain reset would free the list just extended. A failed append leaves the old list with
        // `headers`.
        headers.release();
        headers.reset(longer);
    }

    Transfer transfer;
    transfer.cap = options_.bodyCap;
    transfer.stop = stop;
    char errorText[CURL_ERROR_SIZE] = {};

    using Easy = std::unique_ptr<CURL, void (*)(CURL*)>;
    using Multi = std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)>;
    Easy easy(lib->easyInit(), lib->easyCleanup);
    Multi multi(lib->multiInit(), lib->multiCleanup);
    if (!easy || !multi) return ended(Outcome::failed, "curl could not start a request");
    CURL* c = easy.get();
    const std::string url = "http://" + server.authority() + server.basePath + path;
    lib->easySetopt(c, CURLOPT_URL, url.c_str());
    lib->easySetopt(c, CURLOPT_PROTOCOLS_STR, "http");
    lib->easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    // A redirect could lead to an address that was not checked above. It is returned as an
    // ordinary answer with its 3xx status.
    lib->easySetopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    lib->easySetopt(c, CURLOPT_PROXY, "");
    // The asterisk matches every host, so curl connects directly even where the environment names
    // a proxy.
    lib->easySetopt(c, CURLOPT_NOPROXY, "*");
    if (resolve) lib->easySetopt(c, CURLOPT_RESOLVE, resolve.get());
    lib->easySetopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (body) {
        lib->easySetopt(c, CURLOPT_POST, 1L);
        // Curl keeps this pointer and makes no copy, which works because the body outlives this
        // blocking call. The size is given separately, so zero bytes in the body do not cut it
        // short.
        lib->easySetopt(c, CURLOPT_POSTFIELDS, body->data());
        lib->easySetopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    lib->easySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
    lib->easySetopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    lib->easySetopt(c, CURLOPT_NOSIGNAL, 1L);  // called from worker threads
    // Stops early when the server announces a length above the cap; appendCapped covers answers
    // that announce none.
    lib->easySetopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.bodyCap));
    lib->easySetopt(c, CURLOPT_WRITEFUNCTION, &appendCapped);
    lib->easySetopt(c, CURLOPT_WRITEDATA, &transfer);
    // Curl calls the progress function only when NOPROGRESS is off.
    lib->easySetopt(c, CURLOPT_NOPROGRESS, 0L);
    lib->easySetopt(c, CURLOPT_XFERINFOFUNCTION, &checkStop);
    lib->easySetopt(c, CURLOPT_XFERINFODATA, &transfer);
    lib->easySetopt(c, CURLOPT_ERRORBUFFER, errorText);

    if (lib->multiAddHandle(multi.get(), c) != CURLM_OK) return ended(Outcome::failed, "curl could not start a request");
    // Stays CURLE_OK until curl reports the transfer done, so it means success only together with
    // `finished`.
    CURLcode result = CURLE_OK;
    bool finished = false;
    {
        // A stop wakes the wait at once; the progress callback alone would see it only about
        // once a second while the server is silent.
        std::stop_callback wake(stop, [&] { lib->multiWakeup(multi.get()); });
        // The wakeup may come from the thread that requests the stop, which curl allows for this
        // call. Leaving the block destroys the callback and waits for one still running, so
        // `multi` is not cleaned up beneath it.
        while (!stop.stop_requested()) {
            int running = 0;
            if (lib->multiPerform(multi.get(), &running) != CURLM_OK) break;
            int queued = 0;
            while (CURLMsg* m = lib->multiInfoRead(multi.get(), &queued)) {
                if (m->msg == CURLMSG_DONE && m->easy_handle == c) {
                    // The message belongs to curl and does not survive removal of the handle, so
                    // the code is copied out here.
                    result = m->data.result;
                    finished = true;
                }
            }
            if (finished || running == 0) break;
            // Sleeps until there is socket activity, a curl timer or a wakeup, and for at most
            // 1000 ms.
            if (lib->multiPoll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) break;
        }
    }
    // Detached before the handles are destroyed, on every path that added it.
    lib->multiRemoveHandle(multi.get(), c);

    // Checked first, so a stop that arrives just as the transfer completes still discards the
    // answer.
    if (stop.stop_requested() || result == CURLE_ABORTED_BY_CALLBACK) return ended(Outcome::cancelled, "cancelled");
    if (!finished) return ended(Outcome::failed, "curl could not complete the request");
    // An overflow reaches curl as a plain write error, so the flag must be tested before the
    // general failure below.
    if (transfer.overflow || result == CURLE_FILESIZE_EXCEEDED) {
        return ended(Outcome::tooLarge, "the answer is larger than " + std::to_string(options_.bodyCap) + " bytes");
    }
    if (result == CURLE_OPERATION_TIMEDOUT) return ended(Outcome::timedOut, "timed out");
    if (result != CURLE_OK) {
        // Curl does not fill the buffer for every error; the generic text for the code stands in
        // when it is empty.
        return ended(Outcome::failed, errorText[0] ? std::string(errorText) : std::string(lib->easyStrerror(result)));
    }
    LoopbackHttpResponse response;
    // Complete means that the exchange finished, whatever the server said: a 404 or 500 arrives
    // here too, and the caller has to look at the status.
    response.outcome = Outcome::complete;
    lib->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    return response;
}

}  // namespace heltor
