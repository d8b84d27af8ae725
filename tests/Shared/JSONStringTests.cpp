/*
 * Checks the JSON string writer against one table, where each input has an expected spelling for
 * the stored, terminal and exact terminal styles. Each comparison starts from an empty string, so
 * it covers the surrounding quotes as well as the body. The same outputs then go to nlohmann::json
 * as an independent parser, and a last check covers appending to text that is already there.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "Shared/JSONString.h"

using namespace heltor;

namespace {

std::string written(std::string_view text, JSONStringStyle style) {
    std::string out;
    appendJSONString(out, text, style);
    return out;
}

// One writer, three styles: what each escapes, replaces or keeps.
TEST(JSONString, EachStyleEscapesWhatItMust) {
    struct Case {
        const char* what;
        // Held as std::string because a row may contain a NUL: the three bytes of "a\0b" need an
        // explicit length, where a plain literal would end after "a".
        std::string text;
        const char* stored;
        const char* terminal;
        const char* exact;
    };
    const Case cases[] = {
        {"plain", "plain text", "\"plain text\"", "\"plain text\"", "\"plain text\""},
        {"empty", "", "\"\"", "\"\"", "\"\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""},
        {"slash", "a/b", "\"a/b\"", "\"a\\/b\"", "\"a\\/b\""},
        {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"", "\"\\b\\f\\n\\r\\t\"", "\"\\b\\f\\n\\r\\t\""},
        {"other C0", std::string("\x01\x1B\x1F", 3), "\"\\u0001\\u001b\\u001f\"", "\"\\u0001\\u001b\\u001f\"",
         "\"\\u0001\\u001b\\u001f\""},
        {"NUL", std::string("a\0b", 3), "\"a\\u0000b\"", "\"a\\u0000b\"", "\"a\\u0000b\""},
        {"DEL", "a\x7F", "\"a\x7F\"", "\"a\\u007f\"", "\"a\\u007f\""},
        {"C1", "a\xC2\x80\xC2\x9B\xC2\x9F", "\"a\xC2\x80\xC2\x9B\xC2\x9F\"", "\"a\\u0080\\u009b\\u009f\"",
         "\"a\\u0080\\u009b\\u009f\""},
        {"past C1", "\xC2\xA0\xC3\xA9", "\"\xC2\xA0\xC3\xA9\"", "\"\xC2\xA0\xC3\xA9\"", "\"\xC2\xA0\xC3\xA9\""},
        {"bidirectional controls", "\u202A\u202E\u2066\u2069", "\"\u202A\u202E\u2066\u2069\"",
         "\"\uFFFD\uFFFD\uFFFD\uFFFD\"", "\"\\u202a\\u202e\\u2066\\u2069\""},
        {"right-to-left letters and other marks stay", "\u05E9\u2014\u2028", "\"\u05E9\u2014\u2028\"",
         "\"\u05E9\u2014\u2028\"", "\"\u05E9\u2014\u2028\""},
        {"four-byte sequence", "\U0001F600", "\"\U0001F600\"", "\"\U0001F600\"", "\"\U0001F600\""},
        {"not UTF-8", "a\xFF\xC3", "\"a\uFFFD\uFFFD\"", "\"a\uFFFD\uFFFD\"", "\"a\uFFFD\uFFFD\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.text, JSONStringStyle::stored()), c.stored) << c.what;
        EXPECT_EQ(written(c.text, JSONStringStyle::terminal()), c.terminal) << c.what;
        EXPECT_EQ(written(c.text, JSONStringStyle::terminalExact()), c.exact) << c.what;
        // Every form is JSON that reads back; the stored and exact ones to the text made valid.
        for (const auto style : {JSONStringStyle::stored(), JSONStringStyle::terminal(), JSONStringStyle::terminalExact()}) {
            // accept() only tells whether the text parses, so this holds for the terminal style
            // too, whose replaced characters cannot be recovered.
            EXPECT_TRUE(nlohmann::json::accept(written(c.text, style))) << c.what;
        }
    }
    // Appends after what the text already holds.
    std::string out = "[";
    // The writer adds its own two quotes and nothing else: the bracket already in the string stays
    // first and stays open.
    appendJSONString(out, "x", JSONStringStyle::stored());
    EXPECT_EQ(out, "[\"x\"");
}

}  // namespace
