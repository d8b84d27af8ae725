#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The one place a fraction or a percentage becomes the whole percent a person reads, so the tray,
// every screen, the widgets, the command line and the assistant agree on the same reading.
// Every function may be called from any thread.

namespace heltor::Percent {

enum class Rule : uint8_t {
    // Toward zero, after a hair's nudge away from it, so a product such as 0.29 × 100
    // (28.999999999999996) reads 29 and 0.57 reads 57; 0.999 still reads 99. The texts that cut.
    cut,
    // To the nearest whole number, halves away from zero (0.125 reads 13). The texts that round.
    rounded,
    // Toward zero on the double product as it is: 0.57 (57 of 100) reads 56. The storage widget's.
    rawCut,
};

// The largest whole percent printed. Beyond it a figure is not a reading a person can use
// (a shared reading with a used space of 2^64 − 1 would print ten digits); an over-full disk
// still prints its 104 %.
inline constexpr int64_t kLargestShown = 999;

// What is printed instead of a percent that is not a finite number or lies beyond ±999.
inline constexpr std::string_view kNoValue = "\u2014";

// The whole percent of a fraction (0.57 → 57), or nothing when it can't be printed.
std::optional<int64_t> whole(double fraction, Rule rule = Rule::cut);
// The same for a value already in percent (57.3 → 57).
std::optional<int64_t> wholeFromPercent(double percent, Rule rule = Rule::cut);

// "57%", or "—".
std::string text(double fraction, Rule rule = Rule::cut);
std::string textFromPercent(double percent, Rule rule = Rule::cut);
// "57" without the sign, for a figure whose unit is drawn apart; "—" without one.
std::string digits(double fraction, Rule rule = Rule::cut);
std::string digitsFromPercent(double percent, Rule rule = Rule::cut);

// A fraction held to 0…1 for a bar or a ring; not a number reads as 0. An over-full disk's
// ring is full, whatever its printed percent.
double held(double fraction);

}  // namespace heltor::Percent
