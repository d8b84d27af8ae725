#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace heltor {

// The byte counters of one connected TCP socket, as the kernel's socket diagnostics report it
// (NETLINK_SOCK_DIAG with the socket's tcp_info).
struct TCPSocketCounters {
    uint64_t inode = 0;   // the socket's inode: /proc/PID/fd/N links to "socket:[inode]"
    uint64_t cookie = 0;  // never reused while the system runs: tells a new socket under an old inode
    uint32_t uid = 0;     // the user who created it
    uint64_t bytesReceived = 0;
    uint64_t bytesAcked = 0;  // bytes sent and acknowledged by the peer

    bool operator==(const TCPSocketCounters&) const = default;
};

// One listening TCP socket as the kernel lists it, whoever holds it.
struct TCPListeningSocket {
    uint64_t inode = 0;  // /proc/PID/fd/N links to "socket:[inode]" in each process holding it
    uint32_t uid = 0;    // the user who created it
    // The local address as lsof prints it: "*" for the any-address of IPv4 and of IPv6, a
    // dotted IPv4 address, or an IPv6 address in brackets ("[::1]").
    std::string address;
    int64_t port = 0;

    bool operator==(const TCPListeningSocket&) const = default;
};

// The text of a socket's local address (`words` as inet_diag_sockid.idiag_src holds it, in
// network order): "*", "127.0.0.1", "[::1]"; nothing for another family.
std::optional<std::string> listeningAddressText(int family, const uint32_t (&words)[4]);

// What one buffer of a socket-diagnostics dump held.
enum class SockDiagChunk {
    more,    // the dump goes on in the next buffer
    done,    // the dump ended (NLMSG_DONE)
    failed,  // the kernel answered with an error, or the buffer is not a netlink reply
};

// Reads one received buffer of an inet_diag dump: appends each socket that has an inode (an
// orphaned socket has none and no process holds it) and whose reply carries the byte counters.
// Only messages of `sequence` count. `error` gets the kernel's errno on failure, or EPROTO.
SockDiagChunk parseInetDiagChunk(std::string_view buffer, uint32_t sequence, std::vector<TCPSocketCounters>& out,
                                 int* error = nullptr);
// The same for a dump of listening sockets: appends each one that has an inode (the kernel's own
// listeners have none and belong to no process).
SockDiagChunk parseInetDiagListenChunk(std::string_view buffer, uint32_t sequence, std::vector<TCPListeningSocket>& out,
                                       int* error = nullptr);

// The connected TCP sockets of the machine (IPv4 and IPv6; listening, half-open and TIME-WAIT
// entries carry no traffic of a process and are not asked for).
class TCPSocketSource {
public:
    virtual ~TCPSocketSource() = default;
    // Nothing when the sockets could not be listed; errno in *error.
    virtual std::optional<std::vector<TCPSocketCounters>> dump(int* error = nullptr) = 0;
};

// The live source: one netlink socket, kept open between dumps. Not thread-safe.
class SockDiagTCPSource final : public TCPSocketSource {
public:
    SockDiagTCPSource() = default;
    ~SockDiagTCPSource() override;
    SockDiagTCPSource(const SockDiagTCPSource&) = delete;
    SockDiagTCPSource& operator=(const SockDiagTCPSource&) = delete;

    std::optional<std::vector<TCPSocketCounters>> dump(int* error = nullptr) override;
    // Every listening TCP socket of this network namespace (IPv4, then IPv6), any user's.
    // Nothing when the kernel refused or the dump failed; errno in *error.
    std::optional<std::vector<TCPListeningSocket>> dumpListening(int* error = nullptr);

private:
    using ChunkParser = SockDiagChunk (*)(std::string_view, uint32_t, void* out, int* error);
    template <class Socket>
    std::optional<std::vector<Socket>> dumpBoth(uint32_t states, uint8_t extensions, ChunkParser parse, int* error);
    bool dumpFamily(int family, uint32_t states, uint8_t extensions, ChunkParser parse, void* out, int* error);
    bool open(int* error);
    void closeSocket();

    int fd_ = -1;
    uint32_t sequence_ = 0;
    std::string buffer_;
};

}  // namespace heltor
