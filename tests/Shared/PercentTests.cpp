/*
 * Compares the three ways of turning a number into a whole percent, cut, rounded and raw cut, on
 * the same inputs. The text, digits and whole-number functions are checked against one another, so
 * they agree on which values print as a dash. The entry points that take a value already in
 * percent follow in a second table, and the last test covers the clamp used for drawing.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "Shared/Percent.h"
#include "support/NonFinite.h"

using namespace heltor;
using Percent::Rule;

namespace {

using heltor::testing::kNaN;
using heltor::testing::kInf;
const std::string kDash = "\u2014";

}  // namespace

TEST(Percent, EachRuleOnTheSameFractions) {
    struct Case { double fraction; const char* cut; const char* rounded; const char* rawCut; };
    // Cut lifts a value lying a hair below a whole number before cutting: 0.57 gives
    // 56.99999999999999 and prints 57%, while the raw cut prints 56%. The lift is small, as 0.999
    // still cuts to 99%. More than three digits become a dash, tested after the rule is applied:
    // 9.999 is 999.9, which cuts to 999% but rounds to 1000 and so prints a dash.
    const Case cases[] = {
        {0.57, "57%", "57%", "56%"},     // 56.99999999999999: the raw cut is the storage widget's own
        {0.29, "29%", "29%", "28%"},     // 28.999999999999996
        {0.999, "99%", "100%", "99%"},
        {0.129, "12%", "13%", "12%"},
        {0.125, "12%", "13%", "12%"},    // a half rounds away from zero
        {0, "0%", "0%", "0%"},
        {1, "100%", "100%", "100%"},
        {1.04, "104%", "104%", "104%"},  // an over-full disk prints past 100
        {9.99, "999%", "999%", "999%"},
        {9.999, "999%", "\u2014", "999%"},
        {10, "\u2014", "\u2014", "\u2014"},
        {18446744073709551615.0 / 1e12, "\u2014", "\u2014", "\u2014"},  // 2^64 − 1 bytes used of 1 TB
        {-0.2, "-20%", "-20%", "-20%"},
        {-10, "\u2014", "\u2014", "\u2014"},
        {kNaN, "\u2014", "\u2014", "\u2014"},
        {kInf, "\u2014", "\u2014", "\u2014"},
        {-kInf, "\u2014", "\u2014", "\u2014"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Percent::text(c.fraction, Rule::cut), c.cut) << c.fraction;
        EXPECT_EQ(Percent::text(c.fraction, Rule::rounded), c.rounded) << c.fraction;
        EXPECT_EQ(Percent::text(c.fraction, Rule::rawCut), c.rawCut) << c.fraction;
        const std::string digits = Percent::digits(c.fraction, Rule::cut);
        // digits() leaves out the percent sign but returns the same dash as text(), so the sign is
        // added here only to a real number.
        EXPECT_EQ(digits == kDash ? digits : digits + "%", c.cut) << c.fraction;
        // whole() is empty for exactly those fractions whose text is a dash.
        EXPECT_EQ(Percent::whole(c.fraction).has_value(), std::string(c.cut) != kDash) << c.fraction;
    }
    EXPECT_EQ(Percent::text(0.57), "57%") << "the texts cut by default";
}

TEST(Percent, ValuesAlreadyInPercent) {
    struct Case { double percent; const char* cut; const char* rounded; };
    // Cutting goes toward zero and rounding takes halves away from it, so −5.5 gives −5% and −6%.
    // A value that ends at zero loses its sign: −0.4 prints 0%, not −0%.
    const Case cases[] = {
        {99.9, "99%", "100%"}, {49.99, "49%", "50%"}, {0.4, "0%", "0%"},    {100, "100%", "100%"},
        {-0.4, "0%", "0%"},    {-5.5, "-5%", "-6%"},  {99.9999, "99%", "100%"}, {12.4, "12%", "12%"},
        {12.6, "12%", "13%"},  {1234.5, "\u2014", "\u2014"}, {kNaN, "\u2014", "\u2014"}, {kInf, "\u2014", "\u2014"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Percent::textFromPercent(c.percent, Rule::cut), c.cut) << c.percent;
        EXPECT_EQ(Percent::textFromPercent(c.percent, Rule::rounded), c.rounded) << c.percent;
    }
    EXPECT_EQ(Percent::digitsFromPercent(28.999999999999996), "29");
    struct Digits { double fraction; const char* rounded; };
    for (const Digits& d : {Digits{0.126, "13"}, Digits{0.994, "99"}, Digits{1.5, "150"}, Digits{kNaN, "\u2014"}}) {
        EXPECT_EQ(Percent::digits(d.fraction, Rule::rounded), d.rounded) << d.fraction;
    }
    // 999.5 rounds to 1000, which has too many digits, so there is no value. −999.9 under the
    // default cut stops at −999 and still fits.
    EXPECT_EQ(Percent::wholeFromPercent(999.5, Rule::rounded), std::nullopt);
    EXPECT_EQ(Percent::wholeFromPercent(-999.9), -999);
}

TEST(Percent, BarsAndRingsHoldTheFractionToOne) {
    struct Case { double fraction; double held; };
    // NaN needs its own answer, since it compares false with both bounds and a plain clamp would
    // pass it on; here it is held to 0.
    for (const Case& c : {Case{0.5, 0.5}, Case{1.04, 1}, Case{1.8e7, 1}, Case{kInf, 1}, Case{-0.2, 0}, Case{-kInf, 0},
                          Case{kNaN, 0}}) {
        EXPECT_EQ(Percent::held(c.fraction), c.held) << c.fraction;
    }
}
