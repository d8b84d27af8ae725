#include <gtest/gtest.h>

#include "Shared/TextSanitizer.h"

using namespace heltor;

TEST(TextSanitizer, ReplacesInvalidUTF8AndControls) {
    struct Case { std::string in, valid, display; };
    const std::string R = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFFz", "a" + R + "z", "a" + R + "z"},
        {"\xC0\xAF", R + R, R + R},                    // overlong slash
        {"\xED\xA0\x80", R + R + R, R + R + R},        // a surrogate
        {"\xE2\x82", R + R, R + R},                    // cut short
        {"eth0\x1B[2J", "eth0\x1B[2J", "eth0" + R + "[2J"},
        {"tab\there", "tab\there", "tab" + R + "here"},
        {"c1\xC2\x9B", "c1\xC2\x9B", "c1" + R},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toValidUTF8(c.in), c.valid) << c.in;
        EXPECT_EQ(sanitizeForDisplay(c.in), c.display) << c.in;
    }
}

TEST(TextSanitizer, TruncatesWithoutSplittingACharacter) {
    const std::string text = "ab\xC3\xA9\xE2\x82\xAC";  // "abé€": 2 + 2 + 3 bytes
    EXPECT_EQ(truncateUTF8(text, 100), text);
    EXPECT_EQ(truncateUTF8(text, 7), text);
    EXPECT_EQ(truncateUTF8(text, 6), "ab\xC3\xA9");
    EXPECT_EQ(truncateUTF8(text, 3), "ab");
    EXPECT_EQ(truncateUTF8(text, 0), "");
}
