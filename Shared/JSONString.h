#pragma once
#include <string>
#include <string_view>

namespace heltor {

// How a text is written as a JSON string. Every style writes valid UTF-8 (a broken sequence
// becomes U+FFFD) and escapes what JSON requires: the quote, the backslash and the C0 controls
// (\b \f \n \r \t, the others as \u00xx).
struct JSONStringStyle {
    // What a bidirectional control (TextSanitizer's isBidiControl) becomes.
    enum class Bidi : unsigned char { kept, replaced, escaped };

    bool escapeSlash = false;          // "/" as "\/"
    bool escapeDeleteAndC1 = false;    // DEL and U+0080…U+009F as \u escapes, like C0
    Bidi bidi = Bidi::kept;

    // Stored files: nothing escaped beyond what JSON requires, so the text reads back as it was.
    static constexpr JSONStringStyle stored() { return {}; }
    // Command and MCP output, which may reach a terminal: no control sequence and no text turned
    // around; a bidirectional control replaced by U+FFFD.
    static constexpr JSONStringStyle terminal() { return {true, true, Bidi::replaced}; }
    // The same, with a bidirectional control written as its escape, for text a peer must get
    // back exactly.
    static constexpr JSONStringStyle terminalExact() { return {true, true, Bidi::escaped}; }
};

// Appends `text` as a JSON string, quotes included.
void appendJSONString(std::string& out, std::string_view text, JSONStringStyle style);

}  // namespace heltor
