#pragma once
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace heltor {

// Small pieces for reading the kernel's text files and tools' output.

// Without leading and trailing spaces, tabs, carriage returns and line feeds.
inline std::string_view trimSpaces(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The same, also without vertical tabs and form feeds (all that isspace takes in the C locale).
inline std::string_view trimASCIIWhitespace(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The first line of `rest` without its line feed; `rest` keeps what follows. Used as
// `while (!rest.empty()) { const auto line = takeLine(rest); ... }`: a trailing line feed
// gives no empty last line.
inline std::string_view takeLine(std::string_view& rest) {
    const auto nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    return line;
}

// The whole of `s` as a T (an integer in `base`, or a floating-point number); nothing when `s`
// is empty, holds anything more, or is beyond T's range.
template <class T>
std::optional<T> parseNumber(std::string_view s, int base = 10) {
    static_assert(std::is_arithmetic_v<T>);
    T v{};
    std::from_chars_result r{};
    if constexpr (std::is_integral_v<T>) {
        r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    } else {
        r = std::from_chars(s.data(), s.data() + s.size(), v);
    }
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace heltor
