#pragma once
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Shared/Date.h"

namespace heltor {

// How far back the History screen looks. The raw text is the range's id, the word after "Last "
// in the picker and the word in the export's file name.
class HistoryRange {
public:
    enum class Case : uint8_t { hour, day, week, month, year };
    using enum Case;

    constexpr HistoryRange(Case c) : case_(c) {}
    constexpr operator Case() const { return case_; }

    // Exact and case-sensitive: "Day" is a range, "day" is not.
    static std::optional<HistoryRange> fromRawValue(std::string_view raw);
    // Hour to year, in order.
    static std::span<const HistoryRange> allCases();

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // 3,600 s to 365 days; a month is 30 days, not a calendar month.
    double spanSeconds() const;
    // "Last Hour", "Last Day", ...
    QString pickerLabel() const;
    // Whether times within the range need their date to be told apart: from a week up.
    bool showsDates() const { return case_ >= Case::week; }

    // The stored readings at or after now minus the span (the one exactly a span old included),
    // in their stored order.
    std::vector<HistoricalMetricSample> readings(std::span<const HistoricalMetricSample> stored, Date now) const;

private:
    Case case_;
};

}  // namespace heltor

template <> struct std::hash<heltor::HistoryRange> {
    size_t operator()(heltor::HistoryRange v) const noexcept {
        return static_cast<size_t>(heltor::HistoryRange::Case(v));
    }
};
