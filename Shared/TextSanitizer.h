#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace heltor {

// Replaces every invalid UTF-8 sequence by U+FFFD, so outside text always encodes as JSON.
std::string toValidUTF8(std::string_view text);

// For outside text printed in text mode: invalid UTF-8, every control character (C0, DEL, C1)
// and every bidirectional control (the embedding, override and isolate controls U+202A…U+202E
// and U+2066…U+2069, and the marks U+200E, U+200F and U+061C) become U+FFFD, so a crafted name
// cannot move the cursor, break columns or turn the text around it.
std::string sanitizeForDisplay(std::string_view text);

// Whether a code point is one of the bidirectional controls above. A mark is as strong as a
// letter of its direction: at a name's end it takes the words and figures after it into the
// name's direction ("vxspin\u200F (3935) 99.6%" reads "vxspin99.6% (3935)").
constexpr bool isBidiControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}
inline constexpr char32_t kFirstStrongIsolate = 0x2068;
inline constexpr char32_t kPopDirectionalIsolate = 0x2069;

// Outside text drawn inside a sentence on screen: cleaned as above, then wrapped in U+2068 …
// U+2069, so a right-to-left name reads right and cannot move the words and figures beside it.
// Screens only: the command line, JSON, logs, stored files and the clipboard take
// sanitizeForDisplay, which adds no marks.
std::string isolatedForDisplay(std::string_view text);

// The longest start of valid UTF-8 `text` that fits in `maxBytes` without splitting a character.
std::string_view truncateUTF8(std::string_view text, std::size_t maxBytes);

}  // namespace heltor
