// The text sanitiser: its output is always valid UTF-8, leaves valid text alone, and the display
// form holds no control character and no bidirectional control.
#include "FuzzSupport.h"

namespace {
// Whether valid UTF-8 text holds a C0, DEL or C1 control character, or a bidirectional
// embedding, override or isolate control (U+202A…U+202E, U+2066…U+2069).
bool hasControl(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
        if (c == 0xE2 && i + 2 < text.size()) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            const auto b2 = static_cast<unsigned char>(text[i + 2]);
            if (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) return true;
            if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return true;
        }
    }
    return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::asText(data, size);
    const std::string valid = heltor::toValidUTF8(text);
    FUZZ_CHECK(heltor::toValidUTF8(valid) == valid);
    if (fuzz::isValidUTF8(text)) FUZZ_CHECK(valid == text);
    const std::string shown = heltor::sanitizeForDisplay(text);
    FUZZ_CHECK(heltor::toValidUTF8(shown) == shown);
    FUZZ_CHECK(!hasControl(shown));
    FUZZ_CHECK(heltor::sanitizeForDisplay(shown) == shown);
    return 0;
}
