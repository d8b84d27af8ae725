/*
 * Pins the edges of the small parsing helpers: which blanks each trimmer removes, how a text is
 * consumed line by line, and that a number parses only if the entire text is a value its type can
 * hold.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Shared/TextParsing.h"

using namespace heltor;

TEST(TextParsing, TrimmingKeepsInnerBlanks) {
    EXPECT_EQ(trimSpaces(" \t a b \r\n"), "a b");
    EXPECT_EQ(trimSpaces("\v a \f"), "\v a \f") << "vertical tabs and form feeds stay";
    EXPECT_EQ(trimSpaces(" \n "), "");
    EXPECT_EQ(trimASCIIWhitespace("\v\f a b \t\r\n"), "a b");
    EXPECT_EQ(trimASCIIWhitespace(""), "");
}

TEST(TextParsing, LinesWithoutTheirLineFeeds) {
    // takeLine() shortens the view it is given, which is what ends the loop. A final line feed
    // closes the last line instead of opening an empty one.
    const auto lines = [](std::string_view text) {
        std::vector<std::string> out;
        while (!text.empty()) out.emplace_back(takeLine(text));
        return out;
    };
    using L = std::vector<std::string>;
    EXPECT_EQ(lines(""), L{});
    EXPECT_EQ(lines("a\nb\n"), (L{"a", "b"}));
    EXPECT_EQ(lines("a\n\nb"), (L{"a", "", "b"}));
    EXPECT_EQ(lines("\n"), L{""});
    EXPECT_EQ(lines("a\r\n"), L{"a\r"});
}

TEST(TextParsing, NumbersMustFillTheWholeText) {
    EXPECT_EQ(parseNumber<int64_t>("-42"), -42);
    EXPECT_EQ(parseNumber<uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(parseNumber<uint16_t>("73bf", 16), 0x73bf);
    EXPECT_EQ(parseNumber<double>("0.52"), 0.52);
    for (const char* bad : {"", " 1", "1 ", "12x", "+1", "0x10", "18446744073709551616"}) {
        EXPECT_EQ(parseNumber<uint64_t>(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(parseNumber<uint64_t>("-1"), std::nullopt);
    // Hexadecimal 10000 is 65536, one past the largest uint16_t, so it fails rather than wrapping
    // to 0.
    EXPECT_EQ(parseNumber<uint16_t>("10000", 16), std::nullopt);
    EXPECT_EQ(parseNumber<double>("1.5s"), std::nullopt);
}
