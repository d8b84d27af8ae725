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
        // Bidirectional embeddings, overrides and isolates would turn the text around them.
        {"rlo\u202Exyz (PID 8983)", "rlo\u202Exyz (PID 8983)", "rlo" + R + "xyz (PID 8983)"},
        {"\u202A\u202B\u202C\u202D", "\u202A\u202B\u202C\u202D", R + R + R + R},
        {"\u2066a\u2067b\u2068c\u2069", "\u2066a\u2067b\u2068c\u2069", R + "a" + R + "b" + R + "c" + R},
        // Right-to-left letters are text.
        {"\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627",
         "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627",
         "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627"},
        // The marks are as strong as letters: "vxspin\u200F (3935)" would read "vxspin(3935)" with
        // the figures on the wrong side. The right-to-left, left-to-right and Arabic letter marks.
        {"vxspin\u200F (3935) 99.6%", "vxspin\u200F (3935) 99.6%", "vxspin" + R + " (3935) 99.6%"},
        {"\u200Elrm \u061Calm", "\u200Elrm \u061Calm", R + "lrm " + R + "alm"},
        // Their neighbours are not controls: U+200D (joiner), U+2010 (hyphen), U+061B, U+061D.
        {"a\u200Db\u2010c\u061Bd\u061De", "a\u200Db\u2010c\u061Bd\u061De", "a\u200Db\u2010c\u061Bd\u061De"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toValidUTF8(c.in), c.valid) << c.in;
        EXPECT_EQ(sanitizeForDisplay(c.in), c.display) << c.in;
    }
}

// A name inside a sentence on screen: cleaned first, then isolated.
TEST(TextSanitizer, IsolatesACleanedName) {
    EXPECT_EQ(isolatedForDisplay("\u05E9\u05DC\u05D5\u05DD"), "\u2068\u05E9\u05DC\u05D5\u05DD\u2069");
    EXPECT_EQ(isolatedForDisplay("rlo\u202Exyz\u2069"), "\u2068rlo\uFFFDxyz\uFFFD\u2069");
    EXPECT_EQ(isolatedForDisplay(""), "\u2068\u2069");
}

TEST(TextSanitizer, TruncatesWithoutSplittingACharacter) {
    const std::string text = "ab\xC3\xA9\xE2\x82\xAC";  // "abé€": 2 + 2 + 3 bytes
    EXPECT_EQ(truncateUTF8(text, 100), text);
    EXPECT_EQ(truncateUTF8(text, 7), text);
    EXPECT_EQ(truncateUTF8(text, 6), "ab\xC3\xA9");
    EXPECT_EQ(truncateUTF8(text, 3), "ab");
    EXPECT_EQ(truncateUTF8(text, 0), "");
}
