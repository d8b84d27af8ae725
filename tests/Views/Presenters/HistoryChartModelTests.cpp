/*
 * Checks how stored readings become a chart: which ones a range keeps, how a metric scales, names
 * and formats its values, how long runs are thinned, and how the coverage line reads. Tables of
 * expected cases are compared in order with allCases(), so a new case fails until it has a row.
 * The thinning tests mostly use readings whose CPU value is their index, so a point's value tells
 * which readings were averaged into it. Readings go in oldest first, except where a test sets a
 * clock back on purpose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Heltor/Views/Presenters/History/HistoryCoverage.h"
#include "Heltor/Views/Presenters/History/HistoryMetric.h"
#include "Heltor/Views/Presenters/History/HistoryRange.h"
#include "Heltor/Views/Presenters/History/HistorySeries.h"
#include "HistorySamples.h"

using namespace heltor;
using heltor::testing::HistoryTest;
using heltor::testing::kHistoryNow;
using heltor::testing::reading;

namespace {

// Returned without the factor of 100 that the CPU series applies, so a thinned value can be
// compared directly with the indices it came from.
std::optional<double> cpuValue(const HistoricalMetricSample& s) { return s.cpuUsage; }

// `count` readings `spacing` seconds apart starting at kHistoryNow, cpu value i.
std::vector<HistoricalMetricSample> evenly(int count, double spacing) {
    std::vector<HistoricalMetricSample> out;
    for (int i = 0; i < count; ++i) {
        // A negative age lies after kHistoryNow, so the times rise with i: at 60 s spacing, i = 2
        // is 120 s later.
        HistoricalMetricSample s = reading(-i * spacing);
        s.cpuUsage = i;
        out.push_back(s);
    }
    return out;
}

TEST(HistoryRangeTest, CasesInOrderWithTheirSpansAndLabels) {
    struct Row {
        HistoryRange range;
        const char* raw;
        double span;
        const char* label;
    };
    const std::vector<Row> rows{
        {HistoryRange::hour, "Hour", 3'600, "Last Hour"},
        {HistoryRange::day, "Day", 86'400, "Last Day"},
        {HistoryRange::week, "Week", 604'800, "Last Week"},
        {HistoryRange::month, "Month", 2'592'000, "Last Month"},
        {HistoryRange::year, "Year", 31'536'000, "Last Year"},
    };
    // Fatal, because the loop indexes allCases() by row number and would run past its end if a
    // case were gone.
    ASSERT_EQ(HistoryRange::allCases().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(HistoryRange::allCases()[i], r.range);
        EXPECT_EQ(r.range.rawValue(), r.raw);
        EXPECT_EQ(r.range.spanSeconds(), r.span);
        EXPECT_EQ(r.range.pickerLabel().toStdString(), r.label);
        EXPECT_EQ(HistoryRange::fromRawValue(r.raw), r.range);
    }
    // Raw values match with their exact case; an unknown or empty one gives no range instead of a
    // default.
    EXPECT_EQ(HistoryRange::fromRawValue("day"), std::nullopt);
    EXPECT_EQ(HistoryRange::fromRawValue(""), std::nullopt);
}

TEST(HistoryRangeTest, ReadingsIncludeTheOneExactlyASpanOld) {
    for (const HistoryRange range : HistoryRange::allCases()) {
        const double span = range.spanSeconds();
        // For the hour the ages are 3,601, 3,600 and 0 s: the first is one second too old and
        // drops out, the second sits on the edge and stays.
        const std::vector<HistoricalMetricSample> stored{reading(span + 1), reading(span), reading(0)};
        const auto readings = range.readings(stored, kHistoryNow);
        ASSERT_EQ(readings.size(), 2u) << range.rawValue();
        EXPECT_EQ(readings[0], stored[1]);
        EXPECT_EQ(readings[1], stored[2]);
    }
    // A reading a clock set back left among newer ones is still outside the range.
    const std::vector<HistoricalMetricSample> stored{reading(600), reading(7'200), reading(60)};
    // The 7,200 s reading stands between two that are kept, so each reading has to be tested;
    // taking everything after the first match would let it in.
    EXPECT_EQ(HistoryRange(HistoryRange::hour).readings(stored, kHistoryNow),
              (std::vector<HistoricalMetricSample>{stored[0], stored[2]}));
    EXPECT_TRUE(HistoryRange(HistoryRange::year).readings({}, kHistoryNow).empty());
}

TEST(HistoryMetricTest, TableOfSeriesScalesAndSymbols) {
    struct Row {
        HistoryMetric metric;
        const char* raw;
        // One entry for each line drawn, in order: the series name and the tab whose tint colours
        // it.
        std::vector<std::pair<const char*, HeltorTab>> series;
        // Empty where the scale has no fixed top, as for rates and watts; percentages end at 100.
        std::optional<double> yTop;
        const char* symbol;
        HeltorTab accent;
    };
    const std::vector<Row> rows{
        {HistoryMetric::cpu, "CPU", {{"CPU", HeltorTab::cpu}}, 100, "cpu", HeltorTab::cpu},
        {HistoryMetric::memory, "Memory", {{"Memory used", HeltorTab::memory}}, 100, "memorychip", HeltorTab::memory},
        {HistoryMetric::network,
         "Network",
         {{"Download", HeltorTab::network}, {"Upload", HeltorTab::developer}},
         std::nullopt,
         "network",
         HeltorTab::network},
        {HistoryMetric::disk, "Disk", {{"Startup disk used", HeltorTab::disk}}, 100, "internaldrive", HeltorTab::disk},
        {HistoryMetric::battery, "Battery", {{"Charge", HeltorTab::battery}}, 100, "battery.75percent",
         HeltorTab::battery},
        {HistoryMetric::power, "Power", {{"System power", HeltorTab::battery}}, std::nullopt, "bolt",
         HeltorTab::battery},
    };
    ASSERT_EQ(HistoryMetric::allCases().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.raw);
        EXPECT_EQ(HistoryMetric::allCases()[i], r.metric);
        EXPECT_EQ(r.metric.rawValue(), r.raw);
        EXPECT_EQ(r.metric.title().toStdString(), r.raw);
        EXPECT_EQ(HistoryMetric::fromRawValue(r.raw), r.metric);
        EXPECT_EQ(r.metric.yTop(), r.yTop);
        EXPECT_EQ(r.metric.symbol(), r.symbol);
        EXPECT_EQ(r.metric.accent(), r.accent.tintColor());
        // Without readings the series still come back with their names and colours, just with no
        // points.
        const auto series = historySeries(r.metric, {});
        ASSERT_EQ(series.size(), r.series.size());
        for (std::size_t j = 0; j < series.size(); ++j) {
            EXPECT_EQ(series[j].name.toStdString(), r.series[j].first);
            EXPECT_EQ(series[j].color, r.series[j].second.tintColor());
            EXPECT_TRUE(series[j].points.empty());
        }
    }
    EXPECT_EQ(HistoryMetric::fromRawValue("cpu"), std::nullopt);
}

TEST(HistoryMetricTest, SeriesValuesInTheirUnits) {
    // Usage is stored as a fraction and charted as a percentage, so 0.25 must come out as 25;
    // battery, rates and watts pass through unscaled.
    HistoricalMetricSample full = reading(60, 0.25, 0.5);
    full.diskUsage = 0.75;
    full.downloadBytesPerSecond = 2'000;
    full.uploadBytesPerSecond = 300;
    full.batteryPercent = 80;
    full.systemPowerWatts = 12.5;
    const HistoricalMetricSample bare = reading(0, 0.5, 0.25);  // no battery, no power
    const std::vector<HistoricalMetricSample> readings{full, bare};

    const auto values = [&](HistoryMetric metric, std::size_t index = 0) {
        const auto series = historySeries(metric, readings);
        std::vector<double> out;
        for (const HistoryPoint& p : series[index].points) out.push_back(p.value);
        return out;
    };
    EXPECT_EQ(values(HistoryMetric::cpu), (std::vector<double>{25, 50}));
    EXPECT_EQ(values(HistoryMetric::memory), (std::vector<double>{50, 25}));
    // The second value, 50, comes from the disk fraction of 0.5 that reading() sets by default.
    EXPECT_EQ(values(HistoryMetric::disk), (std::vector<double>{75, 50}));
    // A rate that was not set counts as 0 and still gives a point, unlike an absent charge or
    // power.
    EXPECT_EQ(values(HistoryMetric::network, 0), (std::vector<double>{2'000, 0}));
    EXPECT_EQ(values(HistoryMetric::network, 1), (std::vector<double>{300, 0}));
    // A reading without the value gives no point.
    EXPECT_EQ(values(HistoryMetric::battery), (std::vector<double>{80}));
    EXPECT_EQ(values(HistoryMetric::power), (std::vector<double>{12.5}));
    EXPECT_EQ(historySeries(HistoryMetric::cpu, readings)[0].points[0].date, full.timestamp);
}

TEST(HistoryMetricTest, FormatsCutPercentsRatesAndWatts) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Percentages lose their fraction, so 99.9 gives 99% and 100% appears only once reached. Rates
    // step by 1,000: 1,500.9 becomes 1.5 kB/s. NaN is a dash for a percentage but 0 B/s for a
    // rate, and a negative rate is held at 0.
    const struct {
        HistoryMetric metric;
        double value;
        const char* expected;
    } rows[] = {
        {HistoryMetric::cpu, 99.9, "99%"},
        {HistoryMetric::memory, 49.99, "49%"},
        {HistoryMetric::disk, 0.4, "0%"},
        {HistoryMetric::battery, 100, "100%"},
        {HistoryMetric::cpu, std::nan(""), "\u2014"},  // no reading, not a reading of 0
        {HistoryMetric::cpu, 1e300, "\u2014"},
        {HistoryMetric::network, 999, "999 B/s"},
        {HistoryMetric::network, 1'500.9, "1.5 kB/s"},
        {HistoryMetric::network, -5, "0 B/s"},
        {HistoryMetric::network, std::nan(""), "0 B/s"},
        {HistoryMetric::network, kInf, "18446744073.71 GB/s"},  // stops at the counter's top
        {HistoryMetric::power, 7, "7.0 W"},
        {HistoryMetric::power, 12.345, "12.3 W"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.metric.format(r.value).toStdString(), r.expected) << r.value;
}

TEST(HistoryDownsampleTest, UpToTheLimitPointsStayAsTheyAre) {
    // As many readings as the limit is the largest input returned untouched; one more starts the
    // thinning.
    const auto readings = evenly(360, 60);
    const auto points = downsample(readings, 360, cpuValue);
    ASSERT_EQ(points.size(), 360u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i], (HistoryPoint{readings[i].timestamp, static_cast<double>(i)}));
    }
    // 361 points 60 s apart: steps of 60 s, one point in each, the last in a step of its own.
    const auto thinned = downsample(evenly(361, 60), 360, cpuValue);
    // The result may hold limit + 1 points: 21,600 s cut into 360 steps puts the last reading at
    // 21,600 / 60 = 360, one past steps 0 to 359.
    ASSERT_EQ(thinned.size(), 361u);
    EXPECT_EQ(thinned.back(), (HistoryPoint{kHistoryNow.addingSeconds(360 * 60), 360}));
    // Here the steps do not fit the spacing: 34,993 s / 360 is about 97.2 s, or 13 to 14 readings
    // each, so only the upper bound is checked.
    EXPECT_LE(downsample(evenly(5'000, 7), 360, cpuValue).size(), 361u);
}

TEST(HistoryDownsampleTest, ADayOfMinutesMakesBucketsOfFour) {
    // 1,441 readings 60 s apart span 86,400 s: steps of 240 s hold four readings each, and the
    // last reading a step of its own.
    const auto readings = evenly(1'441, 60);
    const auto points = downsample(readings, 360, cpuValue);
    ASSERT_EQ(points.size(), 361u);
    for (std::size_t b = 0; b < 360; ++b) {
        const std::size_t first = 4 * b;
        // Step b holds the values 4b to 4b + 3, whose mean is 4b + 1.5: for b = 2, 8 to 11 give
        // 9.5. The date is that of a real reading, not a mean of times.
        EXPECT_EQ(points[b].date, readings[first + 2].timestamp) << b;  // the third of four
        EXPECT_DOUBLE_EQ(points[b].value, static_cast<double>(first) + 1.5) << b;
    }
    EXPECT_EQ(points[360], (HistoryPoint{readings.back().timestamp, 1'440}));
}

TEST(HistoryDownsampleTest, DamagedTimesNeverDivideByZero) {
    // Every reading at the same time: no step to cut, one point at the middle reading.
    std::vector<HistoricalMetricSample> same = evenly(400, 0);
    // First and last are 0 s apart, so a step would have no length. The values 0 to 399 average to
    // 399 / 2 = 199.5.
    auto points = downsample(same, 360, cpuValue);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].date, kHistoryNow);
    EXPECT_DOUBLE_EQ(points[0].value, 199.5);

    // A clock set back: the first and the last reading share a time, those between do not.
    std::vector<HistoricalMetricSample> jumped = evenly(400, 60);
    // The readings between still run up to 398 * 60 = 23,880 s later, so the first and last times
    // say 0 s although the data has a span.
    jumped.back().timestamp = jumped.front().timestamp;
    points = downsample(jumped, 360, cpuValue);
    EXPECT_GT(points.size(), 1u);
    EXPECT_LE(points.size(), 361u);
    // One sum covers all points, since a NaN or an infinity in any of them would leave the total
    // not finite.
    double weighted = 0;
    for (const auto& p : points) weighted += p.value;
    EXPECT_TRUE(std::isfinite(weighted));
    for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LE(points[i - 1].date, points[i].date);

    // A limit of 0 still thins into one step rather than dividing by it.
    EXPECT_EQ(downsample(evenly(3, 60), 0, cpuValue).size(), 2u);
}

TEST(HistoryDownsampleTest, GapsStayGaps) {
    // Two hours of minutes at either end of a day, nothing between.
    std::vector<HistoricalMetricSample> readings;
    // Ages fall from 86,400 to 79,260 s here and from 7,200 to 60 s in the next loop.
    for (int i = 0; i < 120; ++i) readings.push_back(reading(86'400 - i * 60.0));
    for (int i = 0; i < 120; ++i) readings.push_back(reading(7'200 - i * 60.0));
    // These raise the count to 440, past the limit of 360, so that thinning takes place at all;
    // they also fix the last point at kHistoryNow.
    for (int i = 0; i < 200; ++i) readings.push_back(reading(0));
    const auto points = downsample(readings, 360, cpuValue);
    for (const HistoryPoint& p : points) {
        const double ago = kHistoryNow.timeIntervalSince(p.date);
        // A point in between would mean an empty step was filled in. The older group may reach
        // down to 86,400 - 7,200 - 240 = 78,960 s, where 240 s is one step of a day, 86,400 / 360.
        EXPECT_TRUE(ago > 86'400 - 7'200 - 240 || ago <= 7'200) << ago;
    }
    EXPECT_EQ(points.back().date, kHistoryNow);
}

// The coverage text shows local dates and times, so these tests need the fixture's fixed locale
// and UTC time zone.
class HistoryCoverageTest : public HistoryTest {};

TEST_F(HistoryCoverageTest, CountFirstDateAndTimeAndLastTime) {
    EXPECT_EQ(historyCoverageText({}).toStdString(), "No readings in this range");
    // 87,000 s before 1:56 PM on Dec 14 is 1:46 PM the day before. The date stands with the first
    // time only, even when the range crosses midnight, and the plural stays for one reading.
    const struct {
        std::vector<HistoricalMetricSample> readings;
        const char* expected;
    } rows[] = {
        {{reading(0)}, "1 readings \u00B7 Dec 14, 2026, 1:56 PM \u2013 1:56 PM"},
        {{reading(86'400 + 600), reading(3'600), reading(0)}, "3 readings \u00B7 Dec 13, 2026, 1:46 PM \u2013 1:56 PM"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(historyCoverageText(r.readings).toStdString(),
                  std::string(r.expected) + " \u00B7 gaps are times Vexlor was closed or the computer slept");
    }
}

}  // namespace
