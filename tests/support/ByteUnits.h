#pragma once
#include <cstdint>

namespace heltor::testing {

// Binary byte units, for sizes written as a person reads them (3 * GiB + 200 * MiB).
inline constexpr uint64_t KiB = 1ULL << 10;
inline constexpr uint64_t MiB = 1ULL << 20;
inline constexpr uint64_t GiB = 1ULL << 30;

}  // namespace heltor::testing
