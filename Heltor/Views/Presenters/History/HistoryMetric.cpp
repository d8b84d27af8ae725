/*
 * Describes each chart metric by one row of a constant table: its text, tab, symbol, series, fixed
 * chart top and way of writing values. The methods of HistoryMetric look up their row and return a
 * part of it, so a metric's look is changed in the table and not in the methods. The series point
 * to small functions that take one value from a reading, already in the unit that format expects
 * back. Everything here is constant, so calls need no order.
 */
#include "Heltor/Views/Presenters/History/HistoryMetric.h"

#include <fmt/format.h>

#include <array>
#include <span>

#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {

enum class ValueStyle : uint8_t { wholePercent, rate, watts };

// Usages are stored as fractions: 0.42 becomes 42 here, on the same scale as the top of 100 in the
// metric's row.
std::optional<double> cpuPercent(const HistoricalMetricSample& s) { return s.cpuUsage * 100; }
std::optional<double> memoryPercent(const HistoricalMetricSample& s) { return s.memoryUsage * 100; }
std::optional<double> download(const HistoricalMetricSample& s) {
    return static_cast<double>(s.downloadBytesPerSecond);
}
std::optional<double> upload(const HistoricalMetricSample& s) { return static_cast<double>(s.uploadBytesPerSecond); }
std::optional<double> diskPercent(const HistoricalMetricSample& s) { return s.diskUsage * 100; }
// The charge is already a percent, so it is not multiplied by 100. A reading without one gives
// nothing and not 0, which would plot as an empty battery.
std::optional<double> charge(const HistoricalMetricSample& s) {
    if (!s.batteryPercent) return std::nullopt;
    return static_cast<double>(*s.batteryPercent);
}
std::optional<double> systemPower(const HistoricalMetricSample& s) { return s.systemPowerWatts.optional(); }

constexpr std::array<HistorySeriesDefinition, 1> kCPUSeries{{{"CPU", HeltorTab::cpu, cpuPercent}}};
constexpr std::array<HistorySeriesDefinition, 1> kMemorySeries{{{"Memory used", HeltorTab::memory, memoryPercent}}};
constexpr std::array<HistorySeriesDefinition, 2> kNetworkSeries{{
    {"Download", HeltorTab::network, download},
    {"Upload", HeltorTab::developer, upload},
}};
constexpr std::array<HistorySeriesDefinition, 1> kDiskSeries{{{"Startup disk used", HeltorTab::disk, diskPercent}}};
constexpr std::array<HistorySeriesDefinition, 1> kBatterySeries{{{"Charge", HeltorTab::battery, charge}}};
constexpr std::array<HistorySeriesDefinition, 1> kPowerSeries{{{"System power", HeltorTab::battery, systemPower}}};

// The span refers to one of the series arrays above. They have static storage, so what
// seriesDefinitions hands out stays valid however long a caller keeps it.
struct MetricRow {
    std::string_view raw;
    HeltorTab tab;                // symbol and accent, unless `symbol` says otherwise
    std::string_view symbol;      // empty: the tab's
    std::span<const HistorySeriesDefinition> series;
    std::optional<double> yTop;
    ValueStyle style;
};

// Declaration order; a case's underlying value is its row index.
const std::array<MetricRow, 6> kMetricRows{{
    {"CPU", HeltorTab::cpu, {}, kCPUSeries, 100, ValueStyle::wholePercent},
    {"Memory", HeltorTab::memory, {}, kMemorySeries, 100, ValueStyle::wholePercent},
    {"Network", HeltorTab::network, {}, kNetworkSeries, std::nullopt, ValueStyle::rate},
    {"Disk", HeltorTab::disk, {}, kDiskSeries, 100, ValueStyle::wholePercent},
    {"Battery", HeltorTab::battery, {}, kBatterySeries, 100, ValueStyle::wholePercent},
    {"Power", HeltorTab::battery, "bolt", kPowerSeries, std::nullopt, ValueStyle::watts},
}};

// Sets the order of allCases and is also what fromRawValue searches: a new case missing from this
// list could not be found by its text.
constexpr std::array<HistoryMetric, 6> kAllMetrics{HistoryMetric::cpu,     HistoryMetric::memory,
                                                   HistoryMetric::network, HistoryMetric::disk,
                                                   HistoryMetric::battery, HistoryMetric::power};

// The index is not checked. HistoryMetric::network is 2 and so takes the third row; a case added
// to the enum without a row in the same place would read the wrong row or past the end.
const MetricRow& row(HistoryMetric metric) {
    return kMetricRows[static_cast<std::size_t>(HistoryMetric::Case(metric))];
}

}  // namespace

std::optional<HistoryMetric> HistoryMetric::fromRawValue(std::string_view raw) {
    for (const HistoryMetric metric : kAllMetrics) {
        if (row(metric).raw == raw) return metric;
    }
    return std::nullopt;
}

std::span<const HistoryMetric> HistoryMetric::allCases() { return kAllMetrics; }

std::string_view HistoryMetric::rawValue() const { return row(*this).raw; }

QString HistoryMetric::title() const {
    const std::string_view raw = rawValue();
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

// Power shares the battery tab with Battery, so it names its own symbol to be told apart; its
// accent still comes from the tab.
std::string_view HistoryMetric::symbol() const {
    const MetricRow& r = row(*this);
    return r.symbol.empty() ? r.tab.sfSymbol() : r.symbol;
}

SRGBColor HistoryMetric::accent() const { return row(*this).tab.tintColor(); }

std::span<const HistorySeriesDefinition> HistoryMetric::seriesDefinitions() const { return row(*this).series; }

std::optional<double> HistoryMetric::yTop() const { return row(*this).yTop; }

// Takes a value in the unit of the metric's series, so a percent arrives as 87.6 and not 0.876.
// For Power, 12.34 becomes "12.3 W".
QString HistoryMetric::format(double value) const {
    switch (row(*this).style) {
        case ValueStyle::wholePercent:
            return QString::fromStdString(Percent::textFromPercent(value));
        case ValueStyle::rate:
            // Negative and NaN rates read as 0; rates beyond the counter's range stop at its top.
            return QString::fromStdString(
                Formatters::formatBytesPerSec(truncateOrZero<uint64_t>(value > 0 ? value : 0)));
        case ValueStyle::watts:
            return QString::fromStdString(fmt::format("{:.1f} W", value));
    }
    return {};
}

}  // namespace heltor
