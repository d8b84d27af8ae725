#include "Heltor/Platform/ProcessTraffic.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include "Shared/Numeric.h"
#include "Shared/TextParsing.h"

namespace heltor {

std::optional<uint64_t> parseSocketLink(std::string_view target) {
    constexpr std::string_view prefix = "socket:[";
    if (target.size() <= prefix.size() + 1 || target.substr(0, prefix.size()) != prefix || target.back() != ']') {
        return std::nullopt;
    }
    const auto inode = parseNumber<uint64_t>(target.substr(prefix.size(), target.size() - prefix.size() - 1));
    if (!inode || *inode == 0) return std::nullopt;
    return inode;
}

namespace {

// Calls onSocket(pid, inode) for every socket descriptor of each of `pids` whose descriptors can
// be read, in their order, and readable(pid) once for each such process first.
template <class Readable, class OnSocket>
void forEachSocketDescriptor(const ProcessReader& reader, const std::vector<int32_t>& pids, Readable&& readable,
                             OnSocket&& onSocket) {
    char target[64];
    for (const int32_t pid : pids) {
        const int processDir = reader.openProcessDir(pid);
        if (processDir < 0) continue;
        const int fdDir = reader.openEntryAt(pid, processDir, "fd");
        ::close(processDir);
        if (fdDir < 0) continue;  // another user's process, or one that has ended
        DIR* dir = ::fdopendir(fdDir);
        if (!dir) {
            ::close(fdDir);
            continue;
        }
        readable(pid);
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            const ssize_t n = reader.readLinkEntry(pid, ::dirfd(dir), e->d_name, target, sizeof target);
            if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) continue;
            const auto inode = parseSocketLink(std::string_view(target, static_cast<std::size_t>(n)));
            if (inode) onSocket(pid, *inode);
        }
        ::closedir(dir);
    }
}

}  // namespace

SocketOwners readSocketOwners(const ProcessReader& reader) {
    SocketOwners owners;
    forEachSocketDescriptor(
        reader, reader.listPIDs(), [&](int32_t pid) { owners.pids.push_back(pid); },
        // The pids come in ascending order: the first holder is the lowest.
        [&](int32_t pid, uint64_t inode) { owners.ownerOf.try_emplace(inode, pid); });
    return owners;
}

std::unordered_map<uint64_t, std::vector<int32_t>> readSocketHolders(const ProcessReader& reader,
                                                                    const std::unordered_set<uint64_t>& wanted,
                                                                    const std::vector<int32_t>* only) {
    std::unordered_map<uint64_t, std::vector<int32_t>> holders;
    if (wanted.empty()) return holders;
    forEachSocketDescriptor(
        reader, only ? *only : reader.listPIDs(), [](int32_t) {},
        [&](int32_t pid, uint64_t inode) {
            if (!wanted.contains(inode)) return;
            auto& pids = holders[inode];
            // A process may hold one socket under several descriptors (dup, a socket passed back).
            if (pids.empty() || pids.back() != pid) pids.push_back(pid);
        });
    return holders;
}

ProcessTrafficCounters::ProcessTrafficCounters(std::shared_ptr<TCPSocketSource> source,
                                               std::shared_ptr<const ProcessReader> reader,
                                               std::optional<uint32_t> onlyUID, std::shared_ptr<Clock> clock)
    : source_(std::move(source)), reader_(std::move(reader)), onlyUID_(onlyUID), clock_(std::move(clock)) {
    if (!clock_) clock_ = SystemClock::shared();
}

std::optional<std::unordered_map<int32_t, TrafficCounters>> ProcessTrafficCounters::sample(int* error) {
    // The kernel reads the counters as it answers the request (IPv4's first, in its first reply):
    // the moment before asking stands for them, not the end of a dump the scheduler may stretch.
    const double asked = clock_->monotonicSeconds();
    auto sockets = source_->dump(error);
    if (!sockets) return std::nullopt;
    listedAt_ = asked;
    if (onlyUID_) {
        std::erase_if(*sockets, [this](const TCPSocketCounters& s) { return s.uid != *onlyUID_; });
    }
    // The owners are read again only when a socket is neither held by a known process nor one
    // that no readable process held at the last look.
    const bool unknown = std::any_of(sockets->begin(), sockets->end(), [this](const TCPSocketCounters& s) {
        return !owners_.ownerOf.contains(s.inode) && !unowned_.contains(s.inode);
    });
    if (unknown || !started_) {
        owners_ = readSocketOwners(*reader_);
        unowned_.clear();
        ++ownerReads_;
        std::unordered_map<int32_t, TrafficCounters> kept;
        kept.reserve(owners_.pids.size());
        for (const int32_t pid : owners_.pids) {
            if (const auto it = totals_.find(pid); it != totals_.end()) kept.emplace(pid, it->second);
        }
        totals_ = std::move(kept);
    }

    ++generation_;
    for (const auto& s : *sockets) {
        auto [it, added] = sockets_.try_emplace(s.inode);
        SocketState& state = it->second;
        uint64_t received = 0, sent = 0;
        if (!added && state.cookie == s.cookie) {
            // The kernel's counters only grow; a fall would be a fault, never traffic.
            received = s.bytesReceived >= state.received ? s.bytesReceived - state.received : 0;
            sent = s.bytesAcked >= state.sent ? s.bytesAcked - state.sent : 0;
        } else if (started_) {
            // Opened since the last sample: all it moved is new.
            received = s.bytesReceived;
            sent = s.bytesAcked;
        }
        state = SocketState{s.cookie, s.bytesReceived, s.bytesAcked, generation_};
        const auto owner = owners_.ownerOf.find(s.inode);
        if (owner == owners_.ownerOf.end()) {
            unowned_.insert(s.inode);
            continue;
        }
        if (received == 0 && sent == 0) continue;
        TrafficCounters& total = totals_[owner->second];
        total.received = saturatingAdd(total.received, received);
        total.sent = saturatingAdd(total.sent, sent);
    }
    std::erase_if(sockets_, [this](const auto& entry) { return entry.second.seen != generation_; });
    started_ = true;

    std::unordered_map<int32_t, TrafficCounters> result;
    result.reserve(owners_.pids.size());
    for (const int32_t pid : owners_.pids) {
        const auto it = totals_.find(pid);
        result.emplace(pid, it == totals_.end() ? TrafficCounters{} : it->second);
    }
    return result;
}

}  // namespace heltor
