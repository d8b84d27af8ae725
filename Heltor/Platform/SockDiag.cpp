/*
 * Asks the kernel over a netlink socket for its TCP sockets, either the connected ones with byte
 * counters or the listening ones with their addresses. A dump sends one request per address family
 * and receives buffers until the kernel marks the end. Each buffer goes through a shared message
 * walker that hands the payloads to the parser for the kind of socket wanted. The open descriptor,
 * the sequence number and the receive buffer carry over from one dump to the next.
 */
#include "Heltor/Platform/SockDiag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace heltor {

namespace {

// Copies the bytes out, since a position inside a received buffer need not be aligned for T and a
// cast pointer would be undefined behaviour.
template <class T>
T load(const char* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// The states whose sockets a process holds and moves data over; LISTEN, SYN-RECV and
// TIME-WAIT entries are the kernel's own.
constexpr uint32_t kConnectedStates = (1u << 1) /* ESTABLISHED */ | (1u << 2) /* SYN_SENT */ |
                                      (1u << 4) /* FIN_WAIT1 */ | (1u << 5) /* FIN_WAIT2 */ |
                                      (1u << 7) /* CLOSE */ | (1u << 8) /* CLOSE_WAIT */ |
                                      (1u << 9) /* LAST_ACK */ | (1u << 11) /* CLOSING */;

// The kernel's tcp_info has grown over time, and an older kernel sends a shorter one. These ends
// tell whether a reply reaches far enough to hold each counter.
constexpr std::size_t kAckedEnd = offsetof(tcp_info, tcpi_bytes_acked) + sizeof(uint64_t);
constexpr std::size_t kReceivedEnd = offsetof(tcp_info, tcpi_bytes_received) + sizeof(uint64_t);

constexpr uint32_t kListenState = 1u << 10;  // TCP_LISTEN

// A socket's reply: the diag message, then its attributes.
void parseSocket(const char* payload, std::size_t length, std::vector<TCPSocketCounters>& out) {
    if (length < sizeof(inet_diag_msg)) return;
    const auto msg = load<inet_diag_msg>(payload);
    if (msg.idiag_inode == 0) return;
    TCPSocketCounters s;
    s.inode = msg.idiag_inode;
    s.uid = msg.idiag_uid;
    // The kernel gives the cookie as two 32-bit halves, low half first: 5 and 1 make 4294967301.
    s.cookie = static_cast<uint64_t>(msg.id.idiag_cookie[0]) | (static_cast<uint64_t>(msg.id.idiag_cookie[1]) << 32);
    bool counted = false;
    std::size_t at = NLMSG_ALIGN(sizeof(inet_diag_msg));
    while (at + sizeof(rtattr) <= length) {
        const auto attr = load<rtattr>(payload + at);
        // A length below the header's own size would stall the walk or wrap the subtraction below,
        // and one beyond the rest would read past the payload. Attributes read before this point
        // still count.
        if (attr.rta_len < sizeof(rtattr) || attr.rta_len > length - at) break;
        const std::size_t dataLength = attr.rta_len - RTA_LENGTH(0);
        const char* data = payload + at + RTA_LENGTH(0);
        if (attr.rta_type == INET_DIAG_INFO && dataLength >= kAckedEnd && dataLength >= kReceivedEnd) {
            s.bytesAcked = load<uint64_t>(data + offsetof(tcp_info, tcpi_bytes_acked));
            s.bytesReceived = load<uint64_t>(data + offsetof(tcp_info, tcpi_bytes_received));
            counted = true;
        }
        // Attributes start on 4-byte boundaries: one of length 5 is followed by 3 bytes of
        // padding, so the step is 8.
        at += RTA_ALIGN(attr.rta_len);
    }
    // Without counters the socket is left out rather than reported with zeros, which would look
    // like a socket that moved no data.
    if (counted) out.push_back(s);
}

// Needs only the fixed message, as address and port are in it. The port arrives in network order,
// so ntohs is needed to give 8080 for the bytes 1F 90.
void parseListener(const char* payload, std::size_t length, std::vector<TCPListeningSocket>& out) {
    if (length < sizeof(inet_diag_msg)) return;
    const auto msg = load<inet_diag_msg>(payload);
    if (msg.idiag_inode == 0) return;
    auto address = listeningAddressText(msg.idiag_family, msg.id.idiag_src);
    if (!address) return;
    out.push_back(TCPListeningSocket{msg.idiag_inode, msg.idiag_uid, std::move(*address), ntohs(msg.id.idiag_sport)});
}

// Walks the netlink messages of one received buffer, handing each socket's payload to `onSocket`.
template <class OnSocket>
SockDiagChunk forEachSocket(std::string_view buffer, uint32_t sequence, int* error, OnSocket&& onSocket) {
    const char* p = buffer.data();
    std::size_t left = buffer.size();
    const auto fail = [&](int e) {
        if (error) *error = e;
        return SockDiagChunk::failed;
    };
    // An empty buffer also fails here, so a receive of zero bytes ends the dump instead of
    // repeating it.
    if (left < sizeof(nlmsghdr)) return fail(EPROTO);
    while (left >= sizeof(nlmsghdr)) {
        const auto header = load<nlmsghdr>(p);
        // Checked before anything uses the length: it keeps the payload size from wrapping below
        // zero and the payload inside the buffer.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > left) return fail(EPROTO);
        const char* payload = p + NLMSG_HDRLEN;
        const std::size_t payloadLength = header.nlmsg_len - NLMSG_HDRLEN;
        // Messages with another number are stepped over, so the end or error of a different
        // request cannot finish this dump.
        if (header.nlmsg_seq == sequence) {
            if (header.nlmsg_type == NLMSG_DONE) return SockDiagChunk::done;
            if (header.nlmsg_type == NLMSG_ERROR) {
                if (payloadLength < sizeof(int)) return fail(EPROTO);
                const int code = load<int>(payload);
                // The kernel sends errors as negative errno values, so -13 becomes 13 (EACCES).
                // Zero, a positive code or one beyond the errno range becomes EPROTO.
                return fail(code < 0 && code > -4096 ? -code : EPROTO);
            }
            if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY) onSocket(payload, payloadLength);
        }
        const std::size_t step = NLMSG_ALIGN(header.nlmsg_len);
        // The last message may come without its padding: with 21 bytes left and a length of 21 the
        // step is 24, and subtracting it would wrap the unsigned count.
        if (step >= left) break;
        p += step;
        left -= step;
    }
    return SockDiagChunk::more;
}

// Fits the typed parser to the untyped ChunkParser signature. `out` must point to a vector of
// exactly this element type, because the cast back is unchecked.
SockDiagChunk parseCountersInto(std::string_view buffer, uint32_t sequence, void* out, int* error) {
    return parseInetDiagChunk(buffer, sequence, *static_cast<std::vector<TCPSocketCounters>*>(out), error);
}

SockDiagChunk parseListenersInto(std::string_view buffer, uint32_t sequence, void* out, int* error) {
    return parseInetDiagListenChunk(buffer, sequence, *static_cast<std::vector<TCPListeningSocket>*>(out), error);
}

}  // namespace

std::optional<std::string> listeningAddressText(int family, const uint32_t (&words)[4]) {
    char text[INET6_ADDRSTRLEN] = {};
    if (family == AF_INET) {
        if (words[0] == 0) return std::string("*");
        // The words are already in network order, which is what inet_ntop expects, so no swap is
        // made.
        if (!::inet_ntop(AF_INET, &words[0], text, sizeof text)) return std::nullopt;
        return std::string(text);
    }
    if (family == AF_INET6) {
        if ((words[0] | words[1] | words[2] | words[3]) == 0) return std::string("*");
        if (!::inet_ntop(AF_INET6, words, text, sizeof text)) return std::nullopt;
        return "[" + std::string(text) + "]";
    }
    return std::nullopt;
}

SockDiagChunk parseInetDiagChunk(std::string_view buffer, uint32_t sequence, std::vector<TCPSocketCounters>& out,
                                 int* error) {
    return forEachSocket(buffer, sequence, error,
                         [&](const char* payload, std::size_t length) { parseSocket(payload, length, out); });
}

SockDiagChunk parseInetDiagListenChunk(std::string_view buffer, uint32_t sequence, std::vector<TCPListeningSocket>& out,
                                       int* error) {
    return forEachSocket(buffer, sequence, error,
                         [&](const char* payload, std::size_t length) { parseListener(payload, length, out); });
}

SockDiagTCPSource::~SockDiagTCPSource() { closeSocket(); }

void SockDiagTCPSource::closeSocket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Does nothing when a socket is already open; after a failed dump has closed it, the next dump
// gets a new one here.
bool SockDiagTCPSource::open(int* error) {
    if (fd_ >= 0) return true;
    fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd_ < 0) {
        if (error) *error = errno;
        return false;
    }
    // A reply that never comes must not hold the process scan or the port list.
    timeval limit{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return true;
}

// Collects both families into one vector, IPv4 first. A failure in either discards everything, so
// a caller never takes half a list for the whole. `Socket` must be the element type that `parse`
// casts to; the compiler cannot check it through the void pointer.
template <class Socket>
std::optional<std::vector<Socket>> SockDiagTCPSource::dumpBoth(uint32_t states, uint8_t extensions, ChunkParser parse,
                                                               int* error) {
    if (!open(error)) return std::nullopt;
    std::vector<Socket> sockets;
    for (const int family : {AF_INET, AF_INET6}) {
        if (!dumpFamily(family, states, extensions, parse, &sockets, error)) {
            // What is left unread of the failed dump would only confuse the next one.
            closeSocket();
            return std::nullopt;
        }
    }
    return sockets;
}

std::optional<std::vector<TCPSocketCounters>> SockDiagTCPSource::dump(int* error) {
    // Extensions are asked for by bit, number n at bit n - 1. INET_DIAG_INFO is 2, so the mask is
    // 2. Without it no tcp_info would come back and parseSocket would drop every socket.
    return dumpBoth<TCPSocketCounters>(kConnectedStates, static_cast<uint8_t>(1u << (INET_DIAG_INFO - 1)),
                                       parseCountersInto, error);
}

std::optional<std::vector<TCPListeningSocket>> SockDiagTCPSource::dumpListening(int* error) {
    return dumpBoth<TCPListeningSocket>(kListenState, 0, parseListenersInto, error);
}

// Sends one dump request and reads until the parser reports the end or an error. Needs an open
// descriptor. On failure `out` may already hold some sockets, which dumpBoth throws away.
bool SockDiagTCPSource::dumpFamily(int family, uint32_t states, uint8_t extensions, ChunkParser parse, void* out,
                                   int* error) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    // A new number for each request lets the parser tell its replies from leftovers; unsigned
    // wrap-around is harmless.
    const uint32_t sequence = ++sequence_;
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = sequence;
    message.request.sdiag_family = static_cast<uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_ext = extensions;
    message.request.idiag_states = states;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(fd_, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    // A short send leaves errno unset, so EIO stands in for it.
    if (sent != static_cast<ssize_t>(sizeof message)) {
        if (error) *error = sent < 0 ? errno : EIO;
        return false;
    }
    buffer_.resize(64 * 1024);
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The receive timeout also ends up here, as EAGAIN. It limits each wait for a buffer,
            // not the dump as a whole.
            if (error) *error = errno;
            return false;
        }
        switch (parse(std::string_view(buffer_.data(), static_cast<std::size_t>(n)), sequence, out, error)) {
            case SockDiagChunk::more: break;
            case SockDiagChunk::done: return true;
            case SockDiagChunk::failed: return false;
        }
    }
}

}  // namespace heltor
