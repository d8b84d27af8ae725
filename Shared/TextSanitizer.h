#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace heltor {

// Replaces every invalid UTF-8 sequence by U+FFFD, so outside text always encodes as JSON.
std::string toValidUTF8(std::string_view text);

// For outside text printed in text mode: invalid UTF-8 and every control character
// (C0, DEL, C1) become U+FFFD, so a crafted name cannot move the cursor or break columns.
std::string sanitizeForDisplay(std::string_view text);

// The longest start of valid UTF-8 `text` that fits in `maxBytes` without splitting a character.
std::string_view truncateUTF8(std::string_view text, std::size_t maxBytes);

}  // namespace heltor
