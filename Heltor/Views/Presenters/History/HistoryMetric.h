#pragma once
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Shared/HeltorTab.h"

namespace heltor {

// The value a chart series takes from one stored reading; nothing when the reading lacks it.
using HistoryValue = std::optional<double> (*)(const HistoricalMetricSample&);

// One line of a metric's chart: its name (also its legend text), the tab whose tint colours it
// and the value it takes from each reading.
struct HistorySeriesDefinition {
    std::string_view name;
    HeltorTab tint;
    HistoryValue value;
};

// What the History screen's main chart shows. The raw text is both the metric picker's segment
// label and the chart panel's title.
class HistoryMetric {
public:
    enum class Case : uint8_t { cpu, memory, network, disk, battery, power };
    using enum Case;

    constexpr HistoryMetric(Case c) : case_(c) {}
    constexpr operator Case() const { return case_; }

    // Exact and case-sensitive.
    static std::optional<HistoryMetric> fromRawValue(std::string_view raw);
    // CPU, Memory, Network, Disk, Battery, Power.
    static std::span<const HistoryMetric> allCases();

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    QString title() const;
    // The chart panel's symbol and accent: those of the metric's tab ("bolt" and the battery
    // tab's tint for Power).
    std::string_view symbol() const;
    SRGBColor accent() const;
    // One series, or Download then Upload for Network.
    std::span<const HistorySeriesDefinition> seriesDefinitions() const;
    // 100 for the percentages; none for Network and Power, whose chart picks a tidy top itself.
    std::optional<double> yTop() const;
    // The axis and readout text of a value: a whole percent cut toward zero, a rate, or watts
    // with one decimal.
    QString format(double value) const;

private:
    Case case_;
};

}  // namespace heltor

template <> struct std::hash<heltor::HistoryMetric> {
    size_t operator()(heltor::HistoryMetric v) const noexcept {
        return static_cast<size_t>(heltor::HistoryMetric::Case(v));
    }
};
