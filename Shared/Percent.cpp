/*
 * Turns fractions and percentages into whole percents and their texts. The printing functions all
 * pass through wholeFromPercent, so rule and limit are applied in one place; fractions are
 * multiplied by 100 first.
 */
#include "Shared/Percent.h"

#include <algorithm>
#include <cmath>

#include "Shared/Numeric.h"

namespace heltor::Percent {

std::optional<int64_t> wholeFromPercent(double percent, Rule rule) {
    if (!std::isfinite(percent)) return std::nullopt;
    std::optional<int64_t> p;
    switch (rule) {
        case Rule::cut:
            // The relative part of the nudge grows with the value and the fixed part covers values
            // near zero. copysign points it away from zero, so -28.999999999999996 reads -29.
            p = saturatingTruncate<int64_t>(percent + std::copysign(std::abs(percent) * 1e-12 + 1e-9, percent));
            break;
        case Rule::rounded: p = saturatingRound<int64_t>(percent); break;
        case Rule::rawCut: p = saturatingTruncate<int64_t>(percent); break;
    }
    // Checked after rounding: under the rounded rule 999.4 passes as 999, while 999.5 becomes 1000
    // and gives nothing.
    if (!p || *p > kLargestShown || *p < -kLargestShown) return std::nullopt;
    return p;
}

std::optional<int64_t> whole(double fraction, Rule rule) { return wholeFromPercent(fraction * 100, rule); }

std::string digitsFromPercent(double percent, Rule rule) {
    const auto p = wholeFromPercent(percent, rule);
    return p ? std::to_string(*p) : std::string(kNoValue);
}

std::string textFromPercent(double percent, Rule rule) {
    const auto p = wholeFromPercent(percent, rule);
    return p ? std::to_string(*p) + "%" : std::string(kNoValue);
}

std::string digits(double fraction, Rule rule) { return digitsFromPercent(fraction * 100, rule); }

std::string text(double fraction, Rule rule) { return textFromPercent(fraction * 100, rule); }

// NaN is tested first because clamp would let it through.
double held(double fraction) { return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0); }

}  // namespace heltor::Percent
