/*
 * Cleans outside text and cuts it to size without breaking UTF-8. clean walks the bytes, asks
 * decodeOne for the character at each position, and either copies its bytes or writes U+FFFD. The
 * public functions differ in whether controls are replaced too and whether isolates go around the
 * result.
 */
#include "Shared/TextSanitizer.h"

#include <cstdint>

namespace heltor {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at s[i] and its code point, or 0 when invalid.
std::size_t decodeOne(std::string_view s, std::size_t i, uint32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len;
    // Smallest code point that needs this length: C0 AF decodes to 0x2F, below 0x80, and is
    // refused.
    uint32_t min;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

std::string clean(std::string_view text, bool stripControls) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        uint32_t cp = 0;
        const std::size_t len = decodeOne(text, i, cp);
        if (len == 0) {
            out += kReplacement;
            // One byte on, so a good character after a broken one survives: E2 82 41 gives two
            // U+FFFD, then "A".
            ++i;
            continue;
        }
        const bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || isBidiControl(cp);
        if (stripControls && control) out += kReplacement;
        else out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace

std::string toValidUTF8(std::string_view text) { return clean(text, false); }

std::string sanitizeForDisplay(std::string_view text) { return clean(text, true); }

// Cleaning must come before wrapping: isBidiControl covers U+2068 and U+2069, so marks added first
// would be replaced.
std::string isolatedForDisplay(std::string_view text) {
    // U+2068 and U+2069 in UTF-8.
    return "\xE2\x81\xA8" + clean(text, true) + "\xE2\x81\xA9";
}

std::string_view truncateUTF8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[cut] is the first byte left out. For "a€" (4 bytes) and a limit of 3, cut goes 3, 2, 1
    // and leaves "a".
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

}  // namespace heltor
