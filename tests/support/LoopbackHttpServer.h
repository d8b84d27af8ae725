/*
 * Lets a test point an HTTP client at a real socket and then check what the client sent. The
 * constructor binds and listens before it starts the thread, so a client can connect as soon as
 * the object exists. From there serve() takes a connection through readRequest(), the request
 * list, the handler and the reply, then closes it or parks it in held_. The mutex guards the
 * request list alone: the handler runs on the server thread, so state it shares with the test
 * needs its own protection.
 */
#pragma once
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace heltor::testing {

// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, answering from a thread of its own
// with what the test's handler returns, one connection at a time, and keeping every request it
// received. A reply can also be held: the connection stays open and silent until the server ends.
class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;                         // path and query as sent
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };
    struct Reply {
        int status = 200;
        std::string body;
        // A handler that assigns its own list replaces this default rather than adding to it.
        std::vector<std::string> headers = {"Content-Type: application/json"};
        bool hold = false;  // never answer
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The zeroed address asks for port 0, so the kernel picks a free one and getsockname()
        // reads it back. port_ stays 0 if a step fails.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(listener_, 16) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            port_ = ntohs(a.sin_port);
        }
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackHttpServer() {
        // An eventfd takes writes of 8 bytes. The count is never read back, so wake_ stays
        // readable and serve() sees it even when it was busy at the time of the write.
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
        // Join first: until serve() returns, the thread may still use the descriptors and add to
        // held_.
        thread_.join();
        for (int fd : held_) ::close(fd);
        ::close(listener_);
        ::close(wake_);
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    static std::string reasonPhrase(int status) {
        switch (status) {
            case 200: return "OK";
            case 302: return "Found";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            case 503: return "Service Unavailable";
            default: return "Status";
        }
    }

private:
    void serve() {
        while (true) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            // Checked before the listener, so shutdown wins over connections still waiting.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            Request request;
            if (!readRequest(c, request)) {
                ::close(c);
                continue;
            }
            {
                // Recorded before the handler runs, so a client that has its reply finds its
                // request in requests(). The lock ends here, which lets the handler call
                // requests() itself.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            const Reply reply = handler_(request);
            if (reply.hold) {
                held_.push_back(c);
                continue;
            }
            std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
            for (const auto& h : reply.headers) out += h + "\r\n";
            // The length is added here, so a handler leaves it out of its headers.
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
            // send() may take only part of the data. MSG_NOSIGNAL turns a closed connection into
            // an error instead of a SIGPIPE that would end the process.
            for (std::size_t sent = 0; sent < out.size();) {
                const auto n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(c);
        }
    }

    // The request line, the headers and a Content-Length body; false when the client gives up
    // or stays silent for 5 s.
    bool readRequest(int c, Request& request) {
        // The limit applies to each recv(), not to the request as a whole.
        timeval t{5, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        std::string data;
        std::size_t headerEnd = std::string::npos;
        char buffer[65536];
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const auto n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        std::size_t lineEnd = data.find("\r\n");
        const std::string line = data.substr(0, lineEnd);
        // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
        // from 4.
        const auto sp1 = line.find(' ');
        const auto sp2 = line.find(' ', sp1 + 1);
        request.method = line.substr(0, sp1);
        request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        // The last header's line break is the one at headerEnd, so find() still succeeds for it.
        // Without headers the loop is skipped.
        for (std::size_t at = lineEnd + 2; at < headerEnd;) {
            const std::size_t end = data.find("\r\n", at);
            const std::string header = data.substr(at, end - at);
            at = end + 2;
            const auto colon = header.find(':');
            if (colon == std::string::npos) continue;
            std::string name = header.substr(0, colon);
            for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            std::string value = header.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            // A repeated name keeps its last value.
            request.headers[name] = value;
        }
        const std::size_t length =
            request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
        // The reads above may already have brought in part of the body; the loop fetches the rest.
        request.body = data.substr(headerEnd + 4);
        while (request.body.size() < length) {
            const auto n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            request.body.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    Handler handler_;
    int listener_ = -1;
    int wake_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<int> held_;  // the server thread's own
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

}  // namespace heltor::testing
