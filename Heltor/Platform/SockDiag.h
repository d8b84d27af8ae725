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

private:
    bool dumpFamily(int family, std::vector<TCPSocketCounters>& out, int* error);
    void closeSocket();

    int fd_ = -1;
    uint32_t sequence_ = 0;
    std::string buffer_;
};

}  // namespace heltor
