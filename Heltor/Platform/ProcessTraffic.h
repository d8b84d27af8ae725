#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/ProcFS.h"
#include "Heltor/Platform/SockDiag.h"

namespace heltor {

// The socket inode a /proc/PID/fd link names ("socket:[12345]"); nothing for other files.
std::optional<uint64_t> parseSocketLink(std::string_view target);

// Which process holds each socket, from the descriptors in /proc/PID/fd (only one's own
// processes can be read, unless running as root).
struct SocketOwners {
    std::unordered_map<uint64_t, int32_t> ownerOf;  // socket inode → the lowest pid holding it
    std::vector<int32_t> pids;                      // processes whose descriptors could be read
};
SocketOwners readSocketOwners(const ProcessReader& reader);
// Every process that holds one of `wanted` (socket inodes), ascending: a server and the workers
// it forked all hold its listening socket. Only processes whose descriptors can be read count,
// and with `only` (ascending) only those.
std::unordered_map<uint64_t, std::vector<int32_t>> readSocketHolders(const ProcessReader& reader,
                                                                    const std::unordered_set<uint64_t>& wanted,
                                                                    const std::vector<int32_t>* only = nullptr);

// Bytes a process received and sent over TCP.
struct TrafficCounters {
    uint64_t received = 0;
    uint64_t sent = 0;
    bool operator==(const TrafficCounters&) const = default;
};

// A counter per process that only grows: the sum of what each of its TCP sockets moved between
// samples. A socket that closes takes nothing away (what it moved after its last sample is not
// seen: the kernel keeps no figures for closed sockets); a socket several processes hold counts
// once, for the lowest pid; the first sample takes the sockets already open as its starting
// point. Which process holds a socket is read again only when a socket shows up that is not
// known yet. Not thread-safe: one owner.
class ProcessTrafficCounters {
public:
    // `onlyUID`: sockets of other users are skipped (their processes cannot be read anyway).
    ProcessTrafficCounters(std::shared_ptr<TCPSocketSource> source, std::shared_ptr<const ProcessReader> reader,
                           std::optional<uint32_t> onlyUID, std::shared_ptr<Clock> clock = SystemClock::shared());

    // pid → its counters, for every process whose descriptors were read at the last look;
    // nothing when the sockets could not be listed (errno in *error).
    std::optional<std::unordered_map<int32_t, TrafficCounters>> sample(int* error = nullptr);
    // When the last good sample's sockets were asked for (monotonic seconds): the moment its
    // counters stand for. Neither the rest of the dump nor the descriptor walk after it counts.
    std::optional<double> listedAt() const { return listedAt_; }

    // How often the owners have been read, for tests and benchmarks.
    uint64_t ownerReads() const { return ownerReads_; }

private:
    struct SocketState {
        uint64_t cookie = 0;
        uint64_t received = 0;
        uint64_t sent = 0;
        uint64_t seen = 0;  // the sample that last listed it
    };

    std::shared_ptr<TCPSocketSource> source_;
    std::shared_ptr<const ProcessReader> reader_;
    std::optional<uint32_t> onlyUID_;
    std::shared_ptr<Clock> clock_;

    bool started_ = false;
    std::optional<double> listedAt_;
    uint64_t generation_ = 0;
    uint64_t ownerReads_ = 0;
    std::unordered_map<uint64_t, SocketState> sockets_;
    SocketOwners owners_;
    std::unordered_set<uint64_t> unowned_;  // inodes no readable process held at the last look
    std::unordered_map<int32_t, TrafficCounters> totals_;
};

}  // namespace heltor
