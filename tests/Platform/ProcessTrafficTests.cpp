/*
 * Tests how TCP byte counts are read from the kernel and assigned to processes. Hand-built netlink
 * replies go through the chunk parsers, then live dumps are searched for sockets the test opened
 * itself. For the totals, FakeSource supplies socket counters and TrafficHarness supplies fd links
 * in a fixture tree; sample() joins the two by socket inode. Its first call sets the baseline, so
 * the order of set, link and sample calls decides the expected numbers. The last test runs the
 * whole path against a real child process.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include "Heltor/Platform/ProcessTraffic.h"
#include "Heltor/Platform/SockDiag.h"
#include "support/FixtureTree.h"

using namespace heltor;
using heltor::testing::FixtureTree;

namespace {

// ---- netlink replies built by hand ----

struct SocketReply {
    // Left at 0 the socket has no owner and the parser drops it, so a test that wants a result
    // must set this.
    uint64_t inode = 0;
    uint32_t uid = 1000;
    // Tells apart two sockets that had the same inode one after the other; it travels as two
    // 32-bit halves.
    uint64_t cookie = 1;
    uint64_t received = 0;
    uint64_t acked = 0;
    std::size_t infoLength = sizeof(tcp_info);  // shorter: an old kernel's tcp_info
    bool withInfo = true;
};

// Copies a struct's raw bytes, which is the form netlink uses: host layout and host byte order.
void append(std::string& out, const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
// Netlink aligns to 4 bytes, so 5 bytes grow to 8 and 100 stay 100. Without this the next
// attribute or message would not start where a parser looks for it.
void pad(std::string& out) { out.resize(NLMSG_ALIGN(out.size()), '\0'); }

// The body is built first because the header in front of it must state the total length. Results
// can be joined with + into one chunk, as the kernel packs several messages into one read.
std::string socketMessage(const SocketReply& r, uint32_t sequence) {
    std::string body;
    inet_diag_msg msg{};
    msg.idiag_family = AF_INET;
    msg.idiag_state = 1;
    msg.idiag_uid = r.uid;
    // The field in the reply has 32 bits, so a larger inode would be cut here.
    msg.idiag_inode = static_cast<uint32_t>(r.inode);
    // Low half first: 0x100000002 is sent as the words 2 and 1.
    msg.id.idiag_cookie[0] = static_cast<uint32_t>(r.cookie);
    msg.id.idiag_cookie[1] = static_cast<uint32_t>(r.cookie >> 32);
    append(body, &msg, sizeof msg);
    pad(body);
    if (r.withInfo) {
        tcp_info info{};
        info.tcpi_bytes_acked = r.acked;
        info.tcpi_bytes_received = r.received;
        rtattr attr{};
        attr.rta_type = INET_DIAG_INFO;
        // The length counts the attribute's own 4-byte header but not the padding: 100 bytes of
        // info give 104.
        attr.rta_len = static_cast<unsigned short>(RTA_LENGTH(r.infoLength));
        append(body, &attr, sizeof attr);
        // Copies just the front of the struct, so infoLength must not exceed sizeof info. At 100
        // bytes the copy ends before both byte counters.
        append(body, &info, r.infoLength);
        pad(body);
    }
    nlmsghdr h{};
    h.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + body.size());
    h.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    h.nlmsg_flags = NLM_F_MULTI;
    // Ties the reply to its request; the parser skips messages with another number.
    h.nlmsg_seq = sequence;
    std::string out;
    append(out, &h, sizeof h);
    out += body;
    return out;
}

std::string doneMessage(uint32_t sequence) {
    nlmsghdr h{};
    h.nlmsg_len = NLMSG_HDRLEN + sizeof(int);
    h.nlmsg_type = NLMSG_DONE;
    h.nlmsg_seq = sequence;
    std::string out;
    append(out, &h, sizeof h);
    // The end message carries a status after its header, here 0 for success.
    const int zero = 0;
    append(out, &zero, sizeof zero);
    return out;
}

std::string errorMessage(uint32_t sequence, int error) {
    nlmsghdr h{};
    h.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + sizeof(nlmsgerr));
    h.nlmsg_type = NLMSG_ERROR;
    h.nlmsg_seq = sequence;
    nlmsgerr e{};
    // The kernel reports errno values negated, so EPERM travels as -EPERM; the parser is expected
    // to return it positive.
    e.error = -error;
    std::string out;
    append(out, &h, sizeof h);
    append(out, &e, sizeof e);
    return out;
}

}  // namespace

TEST(SockDiagTest, ReadsSocketsOfItsOwnDumpUntilDone) {
    std::vector<TCPSocketCounters> out;
    const std::string chunk = socketMessage({.inode = 11, .cookie = 0x100000002, .received = 500, .acked = 70}, 7) +
                              socketMessage({.inode = 0, .received = 9}, 7) +          // orphaned: no process holds it
                              socketMessage({.inode = 12, .withInfo = false}, 7) +     // no counters
                              socketMessage({.inode = 13, .infoLength = 100}, 7) +     // tcp_info too short
                              socketMessage({.inode = 14, .received = 1}, 6) +         // another request's
                              socketMessage({.inode = 15, .uid = 0, .received = 3, .acked = 4}, 7);
    // Six messages go in and two come out, those with inodes 11 and 15. The result is "more"
    // because the chunk holds no end message yet.
    EXPECT_EQ(parseInetDiagChunk(chunk, 7, out), SockDiagChunk::more);
    ASSERT_EQ(out.size(), 2u);
    // The cookie is whole again, joined from its two halves.
    EXPECT_EQ(out[0], (TCPSocketCounters{11, 0x100000002, 1000, 500, 70}));
    // A socket of uid 0 is kept: choosing by user is not the parser's work but that of
    // ProcessTrafficCounters.
    EXPECT_EQ(out[1], (TCPSocketCounters{15, 1, 0, 3, 4}));
    EXPECT_EQ(parseInetDiagChunk(doneMessage(7), 7, out), SockDiagChunk::done);
    // The end message adds nothing and does not clear what earlier chunks put into out.
    EXPECT_EQ(out.size(), 2u);
}

TEST(SockDiagTest, ErrorsAndBrokenBuffersFail) {
    std::vector<TCPSocketCounters> out;
    int error = 0;
    EXPECT_EQ(parseInetDiagChunk(errorMessage(3, EPERM), 3, out, &error), SockDiagChunk::failed);
    EXPECT_EQ(error, EPERM);
    const std::string whole = socketMessage({.inode = 11, .received = 5}, 3);
    // The cuts leave an empty buffer, half of the 16-byte header, and a header whose length
    // reaches 4 bytes past the end. They all fail with EPROTO, and no partial socket is stored.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{8}, whole.size() - 4}) {
        // Reset so that a value left by the previous pass cannot satisfy the check.
        error = 0;
        EXPECT_EQ(parseInetDiagChunk(std::string_view(whole).substr(0, cut), 3, out, &error), SockDiagChunk::failed) << cut;
        EXPECT_EQ(error, EPROTO);
    }
    EXPECT_TRUE(out.empty());
}

// A listening socket's reply: the family, the local address (network order) and port.
std::string listenerMessage(int family, const char* address, uint16_t port, uint64_t inode, uint32_t uid,
                            uint32_t sequence) {
    inet_diag_msg msg{};
    msg.idiag_family = static_cast<uint8_t>(family);
    msg.idiag_state = 10;
    msg.idiag_uid = uid;
    msg.idiag_inode = static_cast<uint32_t>(inode);
    msg.id.idiag_sport = htons(port);
    // Writes the address in network order; IPv4 fills the first 4 of the 16 bytes and the rest
    // stay zero. This is an EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(::inet_pton(family, address, msg.id.idiag_src), 1) << address;
    std::string body;
    append(body, &msg, sizeof msg);
    pad(body);
    nlmsghdr h{};
    h.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + body.size());
    h.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    h.nlmsg_flags = NLM_F_MULTI;
    h.nlmsg_seq = sequence;
    std::string out;
    append(out, &h, sizeof h);
    return out + body;
}

// Addresses as lsof prints them: both any-addresses as "*", IPv6 in brackets. The kernel's own
// listeners (no inode) belong to no process.
TEST(SockDiagTest, ListeningSocketsInLsofsForms) {
    std::vector<TCPListeningSocket> out;
    const std::string chunk = listenerMessage(AF_INET, "0.0.0.0", 22, 101, 0, 4) +
                              listenerMessage(AF_INET6, "::", 22, 102, 0, 4) +
                              listenerMessage(AF_INET, "127.0.0.1", 5432, 103, 113, 4) +
                              listenerMessage(AF_INET6, "::1", 9300, 104, 1000, 4) +
                              listenerMessage(AF_INET6, "fe80::1", 631, 105, 0, 4) +
                              listenerMessage(AF_INET6, "::ffff:127.0.0.1", 8080, 106, 1000, 4) +
                              listenerMessage(AF_INET, "0.0.0.0", 2049, 0, 0, 4) +    // the kernel's NFS server
                              listenerMessage(AF_INET, "10.0.0.2", 80, 107, 33, 3);   // another request's
    EXPECT_EQ(parseInetDiagListenChunk(chunk, 4, out), SockDiagChunk::more);
    // The IPv4-mapped address keeps its IPv6 form in brackets and does not turn into 127.0.0.1.
    // Both listeners on port 22 stay separate entries, told apart by their inodes.
    EXPECT_EQ(out, (std::vector<TCPListeningSocket>{{101, 0, "*", 22},
                                                    {102, 0, "*", 22},
                                                    {103, 113, "127.0.0.1", 5432},
                                                    {104, 1000, "[::1]", 9300},
                                                    {105, 0, "[fe80::1]", 631},
                                                    {106, 1000, "[::ffff:127.0.0.1]", 8080}}));
    EXPECT_EQ(parseInetDiagListenChunk(doneMessage(4), 4, out), SockDiagChunk::done);
    int error = 0;
    EXPECT_EQ(parseInetDiagListenChunk(errorMessage(4, EPERM), 4, out, &error), SockDiagChunk::failed);
    EXPECT_EQ(error, EPERM);
    // Four words, the size of the address field in a reply. A family other than IPv4 and IPv6 has
    // no text form.
    const uint32_t none[4] = {};
    EXPECT_FALSE(listeningAddressText(AF_UNIX, none));
}

// Every user's listeners, from the kernel: one of this process's own is among them.
TEST(SockDiagTest, LiveDumpListsAListeningSocket) {
    const int server = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    // The port in addr is still 0, so the kernel picks a free one; getsockname below reads it back
    // for the comparison.
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    socklen_t length = sizeof addr;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &length);
    // The inode from fstat is the number that the dump reports, which is how the test finds its
    // own socket among the others.
    struct stat st {};
    ASSERT_EQ(::fstat(server, &st), 0);

    int error = 0;
    const auto sockets = SockDiagTCPSource().dumpListening(&error);
    ASSERT_TRUE(sockets) << std::strerror(error);
    const auto found = std::find_if(sockets->begin(), sockets->end(),
                                    [&](const TCPListeningSocket& s) { return s.inode == st.st_ino; });
    ASSERT_NE(found, sockets->end());
    // The kernel's port is in network order in addr, while the parsed entry holds it in host
    // order.
    EXPECT_EQ(*found, (TCPListeningSocket{st.st_ino, static_cast<uint32_t>(::geteuid()), "[::1]", ntohs(addr.sin6_port)}));
    ::close(server);
}

TEST(SockDiagTest, LiveDumpListsAConnectedLoopbackPair) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Works in a single thread: the kernel completes the connection into the listener's backlog,
    // and accept4 picks it up afterwards.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(::write(client, "hello", 5), 5);
    char buf[8];
    // Reading the five bytes proves that they have arrived, so the counter must already show them
    // when the dump is made.
    ASSERT_EQ(::read(accepted, buf, sizeof buf), 5);

    struct stat st{};
    ::fstat(accepted, &st);
    SockDiagTCPSource source;
    for (int pass = 0; pass < 2; ++pass) {  // the netlink socket is kept and reused
        const auto sockets = source.dump();
        ASSERT_TRUE(sockets);
        const auto it = std::find_if(sockets->begin(), sockets->end(),
                                     [&](const TCPSocketCounters& s) { return s.inode == st.st_ino; });
        ASSERT_NE(it, sockets->end());
        EXPECT_EQ(it->bytesReceived, 5u);
        // The listening socket is not asked for.
        ::fstat(server, &st);
        // st holds the listener's inode at this point; the line after sets it back to the accepted
        // socket for the second pass.
        EXPECT_TRUE(std::none_of(sockets->begin(), sockets->end(),
                                 [&](const TCPSocketCounters& s) { return s.inode == st.st_ino; }));
        ::fstat(accepted, &st);
    }
    ::close(accepted);
    ::close(client);
    ::close(server);
}

TEST(ProcessTrafficTest, SocketLinks) {
    // Inode 0 means no socket and is refused. The last number is larger than 64 bits can hold and
    // must be refused too, not wrapped to some other inode.
    const std::pair<const char*, std::optional<uint64_t>> cases[] = {
        {"socket:[12345]", 12345}, {"socket:[0]", std::nullopt}, {"socket:[]", std::nullopt},
        {"socket:[12x]", std::nullopt}, {"pipe:[12345]", std::nullopt}, {"/dev/null", std::nullopt},
        {"socket:[12345", std::nullopt}, {"socket:[99999999999999999999]", std::nullopt},
    };
    for (const auto& [text, inode] : cases) EXPECT_EQ(parseSocketLink(text), inode) << text;
}

namespace {

// Stands in for the kernel: dump() returns a copy of whatever the test has put into sockets, or
// fails with EPERM while failing is set.
class FakeSource final : public TCPSocketSource {
public:
    std::optional<std::vector<TCPSocketCounters>> dump(int* error) override {
        if (failing) {
            if (error) *error = EPERM;
            return std::nullopt;
        }
        return sockets;
    }
    // Replaces the entry with the same inode, so an inode appears at most once. Cookie and uid go
    // back to their defaults unless given again.
    void set(uint64_t inode, uint64_t received, uint64_t sent, uint64_t cookie = 1, uint32_t uid = 1000) {
        std::erase_if(sockets, [&](const TCPSocketCounters& s) { return s.inode == inode; });
        sockets.push_back({inode, cookie, uid, received, sent});
    }
    // Removes the socket from the dump but leaves its fd link in the fixture tree.
    void close(uint64_t inode) {
        std::erase_if(sockets, [&](const TCPSocketCounters& s) { return s.inode == inode; });
    }
    std::vector<TCPSocketCounters> sockets;
    bool failing = false;
};

// A small /proc with three readable processes and one without an fd folder, joined to a
// FakeSource. Tests may add links and sockets between samples, since both sides are read while
// sampling.
struct TrafficHarness {
    TrafficHarness() {
        // The text is no valid stat line, so the samples expected below must not depend on parsing
        // it.
        for (const int pid : {100, 200, 300}) tree.write("/proc/" + std::to_string(pid) + "/stat", "x");
        tree.link("/proc/100/fd/0", "/dev/null");
        tree.link("/proc/100/fd/3", "socket:[1]");
        tree.link("/proc/200/fd/4", "socket:[2]");
        tree.link("/proc/200/fd/5", "pipe:[77]");
        tree.link("/proc/300/fd/6", "socket:[2]");  // shared with 200, which forked it
        tree.write("/proc/400/stat", "x");          // no fd folder: another user's
        reader = std::make_shared<ProcessReader>(tree.root(), HostCPU::other, 100);
        // 1000 is the uid to count and matches the default in FakeSource::set.
        counters = std::make_unique<ProcessTrafficCounters>(source, reader, 1000);
    }
    // A missing pid fails the test but still returns zeros, so the checks after it can run.
    TrafficCounters of(const std::unordered_map<int32_t, TrafficCounters>& m, int32_t pid) {
        const auto it = m.find(pid);
        EXPECT_NE(it, m.end()) << pid;
        return it == m.end() ? TrafficCounters{} : it->second;
    }
    // Declared first and so destroyed last, after the reader and counters that work on it.
    FixtureTree tree;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    std::shared_ptr<ProcessReader> reader;
    std::unique_ptr<ProcessTrafficCounters> counters;
};

}  // namespace

TEST(ProcessTrafficTest, CountersStartAtTheOpenSocketsAndNeverFall) {
    TrafficHarness h;
    h.source->set(1, 1000, 100);
    h.source->set(2, 50, 5000);
    auto first = h.counters->sample();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 3u);  // every readable process, with or without sockets
    EXPECT_FALSE(first->contains(400));
    // Socket 1 already stood at 1000 and 100, but traffic from before the first sample is not
    // credited.
    EXPECT_EQ(h.of(*first, 100), (TrafficCounters{0, 0}));
    EXPECT_EQ(h.of(*first, 200), (TrafficCounters{0, 0}));

    // Socket 1 moves on, then closes; the shared socket 2 counts once, for the lower pid.
    h.source->set(1, 4000, 300);
    h.source->set(2, 150, 5100);
    auto second = h.counters->sample();
    // 4000 - 1000 = 3000 received and 300 - 100 = 200 sent.
    EXPECT_EQ(h.of(*second, 100), (TrafficCounters{3000, 200}));
    // 150 - 50 and 5100 - 5000. Process 300 holds the same socket and gets nothing, so adding up
    // the processes does not count it twice.
    EXPECT_EQ(h.of(*second, 200), (TrafficCounters{100, 100}));
    EXPECT_EQ(h.of(*second, 300), (TrafficCounters{0, 0}));

    h.source->close(1);
    auto third = h.counters->sample();
    // The socket is gone from the dump, yet what it moved stays in the process's total.
    EXPECT_EQ(h.of(*third, 100), (TrafficCounters{3000, 200}));

    // A new socket of 100: everything it moved since it opened is new.
    h.tree.link("/proc/100/fd/7", "socket:[3]");
    h.source->set(3, 700, 70);
    // A counter that fell (never seen from the kernel) adds nothing.
    h.source->set(2, 10, 10);
    auto fourth = h.counters->sample();
    // 3000 + 700 = 3700 and 200 + 70 = 270: after the baseline, a new socket counts from zero.
    EXPECT_EQ(h.of(*fourth, 100), (TrafficCounters{3700, 270}));
    // Socket 2 fell from 150 to 10, which must neither lower the total nor wrap around as an
    // unsigned difference.
    EXPECT_EQ(h.of(*fourth, 200), (TrafficCounters{100, 100}));

    // Another socket under an old inode (its cookie tells): counted from zero.
    h.source->set(3, 50, 5, /*cookie=*/9);
    auto fifth = h.counters->sample();
    // 3700 + 50 and 270 + 5. With the old cookie this would be a fall from 700 to 50 and would add
    // nothing.
    EXPECT_EQ(h.of(*fifth, 100), (TrafficCounters{3750, 275}));
}

TEST(ProcessTrafficTest, OwnersAreReadAgainOnlyForAnUnknownSocket) {
    TrafficHarness h;
    h.source->set(1, 10, 10);
    h.source->set(9, 10, 10, 1, /*uid=*/0);  // another user's: skipped
    ASSERT_TRUE(h.counters->sample());
    // Finding owners means reading the fd links of the processes, so the test counts how often
    // that happens.
    EXPECT_EQ(h.counters->ownerReads(), 1u);
    h.source->set(1, 20, 20);
    ASSERT_TRUE(h.counters->sample());
    // Socket 1 has a known owner, and the skipped socket 9 must not cause another read.
    EXPECT_EQ(h.counters->ownerReads(), 1u);

    // A socket no readable process holds is looked for once, then left alone.
    h.source->set(8, 10, 10);
    ASSERT_TRUE(h.counters->sample());
    ASSERT_TRUE(h.counters->sample());
    // Two samples, one more read: the fruitless search for socket 8 is remembered.
    EXPECT_EQ(h.counters->ownerReads(), 2u);

    // A new process with a new socket: found at the next look.
    h.tree.write("/proc/500/stat", "x");
    h.tree.link("/proc/500/fd/3", "socket:[5]");
    h.source->set(5, 100, 100);
    auto s = h.counters->sample();
    EXPECT_EQ(h.counters->ownerReads(), 3u);
    // The socket appeared after the baseline, so its full 100 and 100 count.
    EXPECT_EQ(h.of(*s, 500), (TrafficCounters{100, 100}));

    h.source->failing = true;
    int error = 0;
    // A failed dump fails the whole sample and passes on the source's error, instead of returning
    // old totals.
    EXPECT_FALSE(h.counters->sample(&error));
    EXPECT_EQ(error, EPERM);
}

// A child process sends a known number of bytes over loopback: its counter shows them.
TEST(ProcessTrafficTest, LiveChildSendingOverLoopbackIsCounted) {
    constexpr std::size_t kBytes = 200'000;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    // Controls the child: one byte tells it to send, and closing the pipe tells it to exit. The
    // child closes its own copy of the write end, or its last read would never see the end.
    int go[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only calls that are safe after fork.
        ::close(go[1]);
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(1);
        char c;
        // Holds back the data until the parent has taken its baseline; bytes sent earlier would be
        // missing from the difference.
        if (::read(go[0], &c, 1) != 1) ::_exit(2);
        // Static, so the child needs neither an allocation after fork nor 200,000 bytes of stack.
        static char block[kBytes];
        std::size_t done = 0;
        while (done < kBytes) {
            // A write may take just part of the block, so the loop goes on from where it stopped.
            const ssize_t n = ::write(s, block + done, kBytes - done);
            if (n <= 0) ::_exit(3);
            done += static_cast<std::size_t>(n);
        }
        ::read(go[0], &c, 1);  // until the test closes the pipe
        ::_exit(0);
    }
    ::close(go[0]);
    // Returns once the child has connected, so its socket exists before the baseline sample.
    const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);

    // Root can read the fd folders of other users, so no uid filter is set; otherwise counting is
    // limited to this user's sockets.
    const std::optional<uint32_t> onlyUID =
        ::geteuid() == 0 ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(::getuid()));
    ProcessTrafficCounters counters(std::make_shared<SockDiagTCPSource>(), std::make_shared<ProcessReader>(), onlyUID);
    const auto before = counters.sample();
    ASSERT_TRUE(before);
    // The child is listed although it has sent nothing yet; at(child) below would throw without
    // its entry.
    ASSERT_TRUE(before->contains(child));

    ASSERT_EQ(::write(go[1], "g", 1), 1);
    std::vector<char> sink(65536);
    std::size_t got = 0;
    // The data must be drained: a full receive buffer would block the child's writes.
    while (got < kBytes) {
        const ssize_t n = ::read(accepted, sink.data(), sink.size());
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    // The last acknowledgements may trail the data by a moment.
    std::optional<std::unordered_map<int32_t, TrafficCounters>> after;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Samples at least once, then every 20 ms for up to 5 seconds. The child is still waiting on
    // the pipe, so its entry does not vanish meanwhile.
    do {
        after = counters.sample();
        ASSERT_TRUE(after);
        if (after->at(child).sent >= kBytes) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    EXPECT_GE(after->at(child).sent - before->at(child).sent, kBytes);
    // The upper bound catches double counting; 16 bytes of slack are allowed.
    EXPECT_LE(after->at(child).sent - before->at(child).sent, kBytes + 16);
    // The test sends nothing back to the child.
    EXPECT_LE(after->at(child).received, 16u);
    // The receiving end is this test process.
    EXPECT_GE(after->at(::getpid()).received - before->at(::getpid()).received, kBytes);

    ::close(go[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit codes 1, 2 and 3 from the child name the step that failed: connect, the wait for the
    // signal, or a write.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(accepted);
    ::close(server);
}
