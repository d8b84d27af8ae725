/*
 * Writes text as a quoted JSON string under a chosen style. Plain ASCII is copied in one step;
 * other text is first repaired to valid UTF-8 and then walked one character at a time, so each can
 * be kept, escaped or replaced. The helpers that measure and decode sequences rely on that repair
 * having happened.
 */
#include "Shared/JSONString.h"

#include <cstdint>

#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, char32_t c) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
}

// Whether the bytes can be copied as they are: printable ASCII with nothing to escape.
bool isPlain(std::string_view text, JSONStringStyle style) {
    // DEL and non-ASCII bytes are not plain even if the style keeps them, because non-ASCII text
    // still needs its UTF-8 checked.
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F || ch == '"' || ch == '\\' || (ch == '/' && style.escapeSlash)) return false;
    }
    return true;
}

// The length of the UTF-8 sequence led by `lead` (the text is valid UTF-8 here).
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Joins the payload bits of a sequence of two to four bytes. For E2 80 AE that is 0x2 << 12 | 0x00
// << 6 | 0x2E, which is U+202E.
char32_t codePoint(std::string_view sequence) {
    const auto byte = [&](std::size_t i) { return char32_t{static_cast<unsigned char>(sequence[i])}; };
    switch (sequence.size()) {
        case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
        case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
        default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    }
}

void appendEscaped(std::string& out, std::string_view text, JSONStringStyle style) {
    for (std::size_t i = 0; i < text.size();) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            const std::size_t length = sequenceLength(c);
            const std::string_view sequence = text.substr(i, length);
            const char32_t cp = codePoint(sequence);
            i += sequence.size();
            // JSON printed to a terminal must not carry a control sequence (U+009B is CSI).
            if (style.escapeDeleteAndC1 && cp < 0xA0) {
                // A valid multi-byte sequence encodes at least U+0080, so a value below U+00A0
                // here is always a C1 control.
                appendUnicodeEscape(out, cp);
            } else if (style.bidi != JSONStringStyle::Bidi::kept && isBidiControl(cp)) {
                // A bidirectional control would turn the text around it.
                if (style.bidi == JSONStringStyle::Bidi::escaped) appendUnicodeEscape(out, cp);
                else out += "\uFFFD";
            } else {
                out += sequence;
            }
            continue;
        }
        ++i;
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '/': out += style.escapeSlash ? "\\/" : "/"; break;
            default:
                // Controls without a short form above must be escaped in every style; DEL is legal
                // in JSON and is escaped only on request.
                if (c < 0x20 || (c == 0x7F && style.escapeDeleteAndC1)) appendUnicodeEscape(out, c);
                else out += ch;
        }
    }
}

}  // namespace

void appendJSONString(std::string& out, std::string_view text, JSONStringStyle style) {
    out += '"';
    if (isPlain(text, style)) out.append(text);
    else appendEscaped(out, toValidUTF8(text), style);
    out += '"';
}

}  // namespace heltor
