#include "Heltor/Views/Presenters/History/HistoryRange.h"

#include <array>

namespace heltor {

namespace {

struct RangeRow {
    std::string_view raw;
    double span;
};

// Declaration order; a case's underlying value is its row index.
constexpr std::array<RangeRow, 5> kRangeRows{{
    {"Hour", 3'600},
    {"Day", 86'400},
    {"Week", 604'800},
    {"Month", 2'592'000},
    {"Year", 31'536'000},
}};

constexpr std::array<HistoryRange, 5> kAllRanges{HistoryRange::hour, HistoryRange::day, HistoryRange::week,
                                                 HistoryRange::month, HistoryRange::year};

const RangeRow& row(HistoryRange range) { return kRangeRows[static_cast<std::size_t>(HistoryRange::Case(range))]; }

}  // namespace

std::optional<HistoryRange> HistoryRange::fromRawValue(std::string_view raw) {
    for (const HistoryRange range : kAllRanges) {
        if (row(range).raw == raw) return range;
    }
    return std::nullopt;
}

std::span<const HistoryRange> HistoryRange::allCases() { return kAllRanges; }

std::string_view HistoryRange::rawValue() const { return row(*this).raw; }

double HistoryRange::spanSeconds() const { return row(*this).span; }

QString HistoryRange::pickerLabel() const {
    const std::string_view raw = rawValue();
    return QStringLiteral("Last ") + QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

std::vector<HistoricalMetricSample> HistoryRange::readings(std::span<const HistoricalMetricSample> stored,
                                                           Date now) const {
    const Date start = now.addingSeconds(-spanSeconds());
    std::vector<HistoricalMetricSample> out;
    // Stored readings are chronological, so the range is usually their tail; a clock set back
    // can leave an older one after newer ones, which the filter still drops.
    auto first = stored.begin();
    while (first != stored.end() && first->timestamp < start) ++first;
    out.reserve(static_cast<std::size_t>(stored.end() - first));
    for (auto it = first; it != stored.end(); ++it) {
        if (it->timestamp >= start) out.push_back(*it);
    }
    return out;
}

}  // namespace heltor
