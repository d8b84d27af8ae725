#pragma once
#include <bit>
#include <cstdint>
#include <string>

namespace heltor::testing {

// The 64-byte header of an ELF executable built for `machine`, in this machine's byte order
// unless `otherOrder`; the rest of the header is zeros.
inline std::string elfHeader(uint16_t machine, bool otherOrder = false) {
    const bool little = (std::endian::native == std::endian::little) != otherOrder;
    std::string h = std::string("\x7f" "ELF", 4) + '\x02' + (little ? '\x01' : '\x02') + '\x01';
    h.resize(16, '\0');
    const auto put16 = [&](uint16_t v) {
        const char lo = static_cast<char>(v & 0xff);
        const char hi = static_cast<char>(v >> 8);
        h += little ? std::string{lo, hi} : std::string{hi, lo};
    };
    put16(2);  // an executable
    put16(machine);
    h.resize(64, '\0');
    return h;
}

}  // namespace heltor::testing
