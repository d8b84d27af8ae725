// One received buffer of a socket-diagnostics dump (the first 4 bytes choose the request's
// sequence number): any bytes give "more", "done" or "failed", never a read past the buffer;
// every socket taken has an inode, and a buffer of n bytes holds at most n / 88 of them (a
// netlink header and a diag message each).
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
    return 0;
}
