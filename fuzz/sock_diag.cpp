// One received buffer of a socket-diagnostics dump (the first 4 bytes choose the request's
// sequence number), read as connected sockets and as listening ones: any bytes give "more",
// "done" or "failed", never a read past the buffer; every socket taken has an inode, and a
// buffer of n bytes holds at most n / 88 of them (a netlink header and a diag message each); a
// listener's address is "*", a dotted IPv4 address or a bracketed IPv6 one, its port 0…65535.
#include "FuzzSupport.h"
#include "Heltor/Platform/SockDiag.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t sequence = 0;
    std::memcpy(&sequence, data, 4);
    const std::string_view buffer = fuzz::asText(data + 4, size - 4);
    std::vector<heltor::TCPSocketCounters> out;
    int error = 0;
    const auto result = heltor::parseInetDiagChunk(buffer, sequence, out, &error);
    FUZZ_CHECK(result != heltor::SockDiagChunk::failed || error > 0);
    FUZZ_CHECK(out.size() <= buffer.size() / 88);
    for (const auto& s : out) FUZZ_CHECK(s.inode != 0);

    std::vector<heltor::TCPListeningSocket> listeners;
    error = 0;
    const auto listened = heltor::parseInetDiagListenChunk(buffer, sequence, listeners, &error);
    FUZZ_CHECK(listened == result);
    FUZZ_CHECK(listened != heltor::SockDiagChunk::failed || error > 0);
    FUZZ_CHECK(listeners.size() <= buffer.size() / 88);
    for (const auto& l : listeners) {
        FUZZ_CHECK(l.inode != 0 && l.port >= 0 && l.port <= 65535);
        FUZZ_CHECK(l.address == "*" || (l.address.front() >= '0' && l.address.front() <= '9') ||
                   (l.address.front() == '[' && l.address.back() == ']'));
    }
    return 0;
}
