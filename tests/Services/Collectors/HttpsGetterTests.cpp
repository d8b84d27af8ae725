/*
 * Checks the HTTPS getter against real sockets on loopback and the URL rule httpsURLHost() against
 * a table. TlsServer supplies complete responses over TLS, while PlainListener shows whether a
 * connection was attempted at all. A refused URL must therefore fail with the right message and
 * also leave the listener's queue empty. The tests that need openssl skip when it cannot start;
 * the rest need just a loopback socket or no network.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>

#include "Heltor/Services/Collectors/HttpsGetter.h"
#include "support/LogCapture.h"

using namespace heltor;
using heltor::testing::LogCapture;

namespace {

constexpr auto kTimeout = std::chrono::milliseconds(3000);

// A plain TCP listener on loopback that only notes whether anyone connected.
class PlainListener {
public:
    // Port 0, left by the zeroed address, lets the kernel pick a free port, and getsockname()
    // reads back which one. If a step fails, port_ stays 0.
    PlainListener() {
        // Non-blocking, so that accept() in anyoneConnected() returns at once when nobody came.
        // Close-on-exec keeps the descriptor out of child processes.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd_, 4) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            port_ = ntohs(a.sin_port);
        }
    }
    ~PlainListener() { ::close(fd_); }
    int port() const { return port_; }
    // The kernel completes a TCP connection into the listen queue without accept(), so an attempt
    // is visible even after the client gave up. Each call takes one connection off the queue:
    // after a single connection, a second call returns false.
    bool anyoneConnected() const {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c >= 0) ::close(c);
        return c >= 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// An HTTPS server on loopback (openssl s_server) answering each path with the file of that name,
// which holds a whole HTTP response. Its certificate is made for 127.0.0.1 at start.
class TlsServer {
public:
    // Each early return leaves port_ at 0, which ok() reports as not started. The certificate has
    // to be finished before s_server starts, because the server loads it from the same directory.
    TlsServer() {
        if (!std::filesystem::exists(kOpenSSL)) return;
        QProcess req;
        req.setWorkingDirectory(dir_.path());
        // The address goes into subjectAltName because TLS clients match an IP host against that
        // entry. Without it the request would fail even with the certificate trusted.
        req.start(kOpenSSL, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                             "-keyout", "key.pem", "-out", "cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1",
                             "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!req.waitForFinished(20000) || req.exitCode() != 0) return;
        server_.setWorkingDirectory(dir_.path());
        server_.start(kOpenSSL, {"s_server", "-accept", "127.0.0.1:0", "-cert", "cert.pem", "-key", "key.pem", "-HTTP"});
        if (!server_.waitForStarted(5000)) return;
        QByteArray out;
        // Output can arrive in pieces, so it is accumulated. The loop gives up after 100 waits of
        // up to 100 ms, about 10 seconds.
        for (int i = 0; i < 100 && !out.contains("ACCEPT"); ++i) {
            server_.waitForReadyRead(100);
            out += server_.readAllStandardOutput();
        }
        const int at = out.indexOf("ACCEPT 127.0.0.1:");
        if (at < 0) return;
        port_ = out.mid(at + 17).split('\n').first().trimmed().toInt();
    }
    ~TlsServer() {
        // The process is ended and waited for before the members go, so it no longer uses the
        // temporary directory when that is deleted.
        server_.kill();
        server_.waitForFinished(3000);
    }
    bool ok() const { return port_ > 0; }
    std::string certificate() const { return dir_.filePath("cert.pem").toStdString(); }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + "/" + path; }
    // The response must include its status line and headers, since -HTTP sends the file as it
    // stands. Files can be added while the server runs, because they are opened on request.
    void serve(const std::string& path, const std::string& response) const {
        QFile f(dir_.filePath(QString::fromStdString(path)));
        f.open(QIODevice::WriteOnly);
        f.write(response.data(), static_cast<qint64>(response.size()));
    }

private:
    static constexpr const char* kOpenSSL = "/usr/bin/openssl";
    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
};

// There is no Content-Length, so the body ends where the server closes the connection.
std::string ok(const std::string& body) { return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body; }

}  // namespace

TEST(HttpsGetter, AnswersAndTheirLimits) {
    TlsServer server;
    if (!server.ok()) GTEST_SKIP() << "openssl s_server could not be started";
    PlainListener plain;
    server.serve("ip", ok(" 203.0.113.7\n"));
    server.serve("busy", "HTTP/1.0 503 Service Unavailable\r\n\r\nbusy\n");
    server.serve("exact", ok(std::string(1024, '1')));
    server.serve("big", ok(std::string(1025, '1')));
    server.serve("moved", "HTTP/1.0 302 Found\r\nLocation: " + server.url("ip") + "\r\n\r\n");
    server.serve("downgrade", "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(plain.port()) +
                                  "/\r\n\r\n");
    // The self-signed certificate is handed over as the trusted one; the default getter at the end
    // of this test lacks it and must fail on the same URL.
    CurlHttpsGetter getter({server.certificate()});

    auto r = getter.get(server.url("ip"), kTimeout);
    EXPECT_EQ(r.transportError, std::nullopt);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, " 203.0.113.7\n");

    r = getter.get(server.url("busy"), kTimeout);
    EXPECT_EQ(r.transportError, std::nullopt);
    // An HTTP error status is an answer, not a transport error, so the caller has to look at both
    // fields.
    EXPECT_EQ(r.status, 503);

    // The body is capped at 1 KiB.
    r = getter.get(server.url("exact"), kTimeout);
    EXPECT_EQ(r.transportError, std::nullopt);
    EXPECT_EQ(r.body.size(), 1024u);
    r = getter.get(server.url("big"), kTimeout);
    EXPECT_EQ(r.transportError, "response body larger than 1024 bytes");
    // An oversized body is discarded whole rather than cut to the first 1024 bytes.
    EXPECT_TRUE(r.body.empty());

    // Redirects are followed only to https.
    r = getter.get(server.url("moved"), kTimeout);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, " 203.0.113.7\n");
    r = getter.get(server.url("downgrade"), kTimeout);
    EXPECT_TRUE(r.transportError.has_value());
    // The error alone would not show that the http target was left alone; the empty queue does.
    EXPECT_FALSE(plain.anyoneConnected());

    // The server's certificate is checked: unknown to the system's trust store, it is refused.
    r = CurlHttpsGetter().get(server.url("ip"), kTimeout);
    EXPECT_TRUE(r.transportError.has_value());
    EXPECT_TRUE(r.body.empty());
}

TEST(HttpsGetter, RefusesEveryOtherSchemeWithoutConnecting) {
    PlainListener plain;
    const std::string port = std::to_string(plain.port());
    CurlHttpsGetter getter;
    // The last two entries have no scheme and no host. The std::string wrappers give the list one
    // element type, which the range-for needs to deduce it.
    for (const std::string& url : {"http://127.0.0.1:" + port + "/", "HTTP://127.0.0.1:" + port + "/",
                                   "ftp://127.0.0.1:" + port + "/", std::string("file:///etc/hostname"), "127.0.0.1:" + port,
                                   std::string("https://")}) {
        SCOPED_TRACE(url);
        const auto r = getter.get(url, kTimeout);
        EXPECT_EQ(r.transportError, "only https URLs are accepted");
    }
    EXPECT_FALSE(plain.anyoneConnected());
}

TEST(HttpsGetter, WithoutTheLibraryEveryRequestFailsAfterOneLogLine) {
    LogCapture log;
    CurlHttpsGetter getter({std::nullopt, "libvexlor-absent-curl.so.4"});
    // The second pass shows that a failed load is not logged again, while its requests still
    // return the error.
    for (int i = 0; i < 2; ++i) {
        auto r = getter.get("https://127.0.0.1:9/ip", kTimeout);
        EXPECT_EQ(r.transportError, "libvexlor-absent-curl.so.4 is not available");
        EXPECT_TRUE(r.body.empty());
        // The scheme is judged before the library is needed, so an http URL gets the same refusal
        // as with the library present.
        r = getter.get("http://127.0.0.1:9/ip", kTimeout);
        EXPECT_EQ(r.transportError, "only https URLs are accepted");
    }
    const auto errors = log.errors("wifi");
    ASSERT_EQ(errors.size(), 1u);
    // rfind() from position 0 is a prefix test; the text after it is the loader's own reason,
    // which varies by system.
    EXPECT_EQ(errors[0].rfind("dlopen(libvexlor-absent-curl.so.4) failed, the public IP lookup is unavailable: ", 0), 0u)
        << errors[0];
}

// The one rule of the lookup and the getter, which Settings shows: the host a request contacts,
// or none for an address that is refused.
TEST(HttpsGetter, TheHostAnAddressNames) {
    struct Row { const char* url; std::optional<std::string> host; };
    // The rows come in near pairs around a limit: port 65535 is accepted and 65536 refused, an
    // empty port after the colon is accepted but an empty host is not. An IPv6 host keeps its
    // brackets, and user part and port are cut off.
    const Row rows[] = {
        {"https://api.ipify.org/", "api.ipify.org"},
        {"HTTPS://echo.example:8443/ip?x=1", "echo.example"},
        {"https://user:pw@ip.example#frag", "ip.example"},
        {"https://[2001:db8::1]:443/", "[2001:db8::1]"},
        {"https://ip_v4.example-one.:65535", "ip_v4.example-one."},
        {"https://h.example:/", "h.example"},
        {"https://h.example/caf\xC3\xA9?q=\xC3\xA9", "h.example"},
        {"https://a.example\\@b.example/", "b.example"},  // the user part ends at the "@"
        {"http://127.0.0.1:8766/ip.txt", std::nullopt},
        {"http://api.ipify.org/", std::nullopt},
        {"https://", std::nullopt},
        {"https://:443/", std::nullopt},
        {"https://a@b@c.example/", std::nullopt},  // a second "@" is in no host
        {"https://h.example:65536/", std::nullopt},
        {"https://h.example:443:1/", std::nullopt},
        {"https://h.example:0x10/", std::nullopt},
        {"https://exa mple.example/", std::nullopt},
        {"https://h.example/ a", std::nullopt},
        {"https://h.example/\ta", std::nullopt},
        {"https://h.example;x/", std::nullopt},
        {"https://%61.example/", std::nullopt},
        {"https://caf\xC3\xA9.example/", std::nullopt},
        {"https://[2001:db8::1/", std::nullopt},
        {"https://[zz]/", std::nullopt},
        {"https://[fe80::1%25eth0]/", std::nullopt},
        {"https://[::1]x/", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(httpsURLHost(r.url), r.host) << r.url;
}

// The getter asks the same rule before anything else: what it accepts is connected to, at the
// host the rule names, and what it refuses never is.
TEST(HttpsGetter, ConnectsExactlyWhereTheRuleSays) {
    CurlHttpsGetter getter;
    for (const bool accepted : {true, false}) {
        // A new listener for each pass, so connections from the accepted URLs cannot be counted
        // against the refused ones.
        PlainListener plain;
        const std::string at = "127.0.0.1:" + std::to_string(plain.port());
        // Appending "0000" pushes the port out of range: 40000 becomes 400000000, above 65535.
        const std::vector<std::string> urls =
            accepted ? std::vector<std::string>{"HTTPS://" + at + "/ip", "https://user:pw@" + at + "/",
                                                "https://x\\@" + at + "/?q=\xC3\xA9"}
                     : std::vector<std::string>{"https://a@b@" + at + "/", "https://" + at + " /",
                                                "https://" + at + "/\x7F", "https://" + at + "0000/"};
        for (const std::string& url : urls) {
            SCOPED_TRACE(url);
            EXPECT_EQ(httpsURLHost(url).has_value(), accepted);
            // The listener never answers the TLS handshake, so even an accepted URL ends in a
            // transport error; the short timeout bounds that wait.
            const auto r = getter.get(url, std::chrono::milliseconds(500));
            ASSERT_TRUE(r.transportError);
            // Compares two booleans: a refused URL must give exactly this message, an accepted one
            // must fail with some other.
            EXPECT_EQ(*r.transportError == "only https URLs are accepted", !accepted) << *r.transportError;
            // This also takes the connection off the queue, so the next URL starts with an empty
            // one.
            EXPECT_EQ(plain.anyoneConnected(), accepted);
        }
    }
}
