#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace heltor {

// The one place where a double becomes an integer. A plain C++ cast of NaN or of a value
// outside the target's range is undefined behaviour; these saturate instead.

// Cut toward zero and clamp into I's range; NaN gives nothing.
template <class I>
constexpr std::optional<I> saturatingTruncate(double v) {
    static_assert(std::is_integral_v<I>);
    if (std::isnan(v)) return std::nullopt;
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    // 2^63 and 2^64 are exact as doubles; any double >= them is out of range.
    constexpr double hiExclusive = static_cast<double>(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
    if (v <= lo) return std::numeric_limits<I>::min();
    if (v >= hiExclusive) return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}

// Round to nearest, halves away from zero, then clamp; NaN gives nothing.
template <class I>
constexpr std::optional<I> saturatingRound(double v) {
    if (std::isnan(v)) return std::nullopt;
    return saturatingTruncate<I>(std::round(v));
}

// The same with NaN mapped to 0, for figures that must always be a number.
template <class I>
constexpr I truncateOrZero(double v) { return saturatingTruncate<I>(v).value_or(I{0}); }
template <class I>
constexpr I roundOrZero(double v) { return saturatingRound<I>(v).value_or(I{0}); }

// An outside figure that is NaN or infinite counts as not reported.
inline std::optional<double> finiteOrNone(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// Byte and tick counters that stop at the top of the range instead of wrapping.
constexpr uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}
constexpr uint64_t saturatingMultiply(uint64_t a, uint64_t b) {
    return a != 0 && b > std::numeric_limits<uint64_t>::max() / a ? std::numeric_limits<uint64_t>::max() : a * b;
}

}  // namespace heltor
