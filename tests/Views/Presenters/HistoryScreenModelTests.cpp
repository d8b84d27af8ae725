/*
 * Checks the complete screen model that presentHistory builds from the stored readings, a range, a
 * metric and the current time. The readings inside the range decide the chart and the export
 * button, while the clear button depends on whether anything is stored at all. Most checks compare
 * finished texts, so the tests run on the fixture that fixes locale and time zone. The last test
 * hands the model's series and readout time on to chartReadout, to check the two together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Views/Presenters/ChartReadout.h"
#include "Heltor/Views/Presenters/History/HistoryScreenModel.h"
#include "HistorySamples.h"

using namespace heltor;
using heltor::testing::HistoryTest;
using heltor::testing::kHistoryNow;
using heltor::testing::reading;
using heltor::testing::SampleList;

namespace {

class HistoryScreenModelTest : public HistoryTest {};

// The start of the text shown in place of a chart; each test adds the count. Unlike the coverage
// line, it has a singular: "1 reading."
const std::string kNotEnough =
    "Vexlor stores one reading a minute while it runs (hourly averages after 30 days, kept for a year). "
    "This range has ";

TEST_F(HistoryScreenModelTest, NothingStored) {
    const HistoryScreenModel model = presentHistory({}, HistoryRange::day, HistoryMetric::cpu, kHistoryNow);
    EXPECT_FALSE(model.canExport);
    EXPECT_FALSE(model.canClear);
    EXPECT_EQ(model.chart.coverage.toStdString(), "No readings in this range");
    EXPECT_FALSE(model.chart.showsChart);
    EXPECT_EQ(model.chart.emptyMessage.toStdString(), kNotEnough + "0 readings.");
    // Without readings a peak is a dash, not a 0 that could pass for a measured value.
    for (const HistoryPeakCell& cell : model.peaks) EXPECT_EQ(cell.value.toStdString(), "\u2014");
    EXPECT_TRUE(model.atALimit.count.isEmpty());
    EXPECT_FALSE(model.apps.hasApps);
}

TEST_F(HistoryScreenModelTest, WhatTheRangeHoldsDecidesTheButtonsAndTheChart) {
    // Ages of three days, two hours and one minute: the hour holds one reading, the day two and
    // the week three.
    const std::vector<HistoricalMetricSample> stored{reading(3 * 86'400), reading(7'200, 0.95), reading(60, 0.5)};
    const struct {
        HistoryRange range;
        std::size_t readings;
        bool canExport;
        // One reading is enough to export but not to draw; the chart appears from two.
        bool showsChart;
        const char* emptyMessageEnd;  // null with a chart
    } rows[] = {
        {HistoryRange::hour, 1, true, false, "1 reading."},
        {HistoryRange::day, 2, true, true, nullptr},
        {HistoryRange::week, 3, true, true, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.range.rawValue());
        const HistoryScreenModel model = presentHistory(stored, r.range, HistoryMetric::cpu, kHistoryNow);
        EXPECT_EQ(model.readings.size(), r.readings);
        EXPECT_EQ(model.canExport, r.canExport);
        EXPECT_TRUE(model.canClear);
        EXPECT_EQ(model.chart.showsChart, r.showsChart);
        EXPECT_EQ(model.chart.emptyMessage.toStdString(), r.emptyMessageEnd ? kNotEnough + r.emptyMessageEnd : "");
        const std::string coverage = model.chart.coverage.toStdString();
        // The coverage line keeps its plural for a single reading, "1 readings", so one pattern
        // fits all rows.
        EXPECT_TRUE(coverage.starts_with(std::to_string(r.readings) + " readings \u00B7 ")) << coverage;
    }

    // Older readings only: nothing to export, still something to clear.
    const HistoryScreenModel empty =
        presentHistory(SampleList{reading(7'200)}, HistoryRange::hour, HistoryMetric::cpu, kHistoryNow);
    EXPECT_FALSE(empty.canExport);
    EXPECT_TRUE(empty.canClear);
}

TEST_F(HistoryScreenModelTest, PanelsForTheRangeAndMetric) {
    HistoricalMetricSample busy = reading(600, 0.95);
    busy.downloadBytesPerSecond = 5'000;
    // An app's CPU is already a percentage, 95, while the reading's own is a fraction, 0.95.
    busy.apps = std::vector{heltor::testing::app("Builder", 95, 1 << 20)};
    const std::vector<HistoricalMetricSample> stored{busy, reading(300, 0.2)};
    FakeClock clock(kHistoryNow);

    const HistoryScreenModel model = presentHistory(stored, HistoryRange::week, HistoryMetric::network, clock);
    EXPECT_EQ(model.range, HistoryRange::week);
    EXPECT_EQ(model.metric, HistoryMetric::network);
    EXPECT_EQ(model.exportFileName.toStdString(), "Vexlor History Week.csv");
    EXPECT_EQ(model.chart.title.toStdString(), "Network");
    EXPECT_EQ(model.chart.symbol, HeltorTab(HeltorTab::network).sfSymbol());
    EXPECT_EQ(model.chart.yTop, std::nullopt);
    ASSERT_EQ(model.chart.series.size(), 2u);
    EXPECT_EQ(model.chart.series[0].name.toStdString(), "Download");
    EXPECT_EQ(model.chart.series[0].points,
              (std::vector<HistoryPoint>{{stored[0].timestamp, 5'000}, {stored[1].timestamp, 0}}));
    EXPECT_EQ(model.chart.series[1].name.toStdString(), "Upload");
    EXPECT_EQ(model.peaks[0].time.toStdString(), "Dec 14, 2026, 1:46 PM");
    // Of the CPU values 0.95 and 0.2 only the first counts as at a limit. A stretch of one reading
    // starts and ends at the same time, so 1:46 PM stands twice.
    ASSERT_EQ(model.atALimit.rows.size(), 1u);
    EXPECT_EQ(model.atALimit.rows[0].times.toStdString(), "1:46 PM \u2013 1:46 PM");
    ASSERT_EQ(model.apps.averageCPU.size(), 1u);
    // Only the busy reading lists apps, and the average stays at 95.0% rather than being halved
    // over both readings.
    EXPECT_EQ(model.apps.averageCPU[0].value.toStdString(), "95.0%");

    // The range's edge moves with the clock.
    clock.advance(3'600 * 24 * 7 - 450);
    // The clock has moved 604,350 s, so the ages are now 604,950 and 604,650 s: the first is past
    // the week's 604,800, the second still inside.
    EXPECT_EQ(presentHistory(stored, HistoryRange::week, HistoryMetric::cpu, clock).readings.size(), 1u);
}

// The chart's readout, drawn and said, names a point on another day with its day from a week up,
// in the words the time axis writes a day in, in the locale's order and clock; the hour and the day
// say the time of day alone, as they always have.
TEST_F(HistoryScreenModelTest, TheChartsReadoutNamesTheDayFromAWeekUp) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    // 72,000 s is 20 hours, so that point lies at 17:56 the day before, yet the day range shows no
    // date. Three days and 17 minutes before 13:56 on the 14th is 13:39 on Friday the 11th.
    const struct {
        HistoryRange range;
        double secondsAgo;  // before Mon 14 Dec 2026, 13:56:00
        const QLocale& locale;
        const char* time;
    } rows[] = {
        {HistoryRange::hour, 1'800, us, "1:26:00 PM"},
        {HistoryRange::day, 72'000, us, "5:56:00 PM"},
        {HistoryRange::day, 72'000, uk, "17:56:00"},
        {HistoryRange::week, 3 * 86'400 + 17 * 60, us, "Fri Dec 11, 1:39 PM"},
        {HistoryRange::week, 3 * 86'400 + 17 * 60, uk, "Fri 11 Dec, 13:39"},
        {HistoryRange::month, 20 * 86'400, uk, "Tue 24 Nov, 13:56"},
        {HistoryRange::year, 200 * 86'400, us, "Thu May 28, 1:56 PM"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.range.rawValue());
        SCOPED_TRACE(r.locale.name().toStdString());
        // The second reading is there because a chart needs two, and its 80% would show up in the
        // spoken text if the wrong point were picked.
        const HistoryScreenModel model = presentHistory(SampleList{reading(r.secondsAgo, 0.3), reading(60, 0.8)},
                                                        r.range, HistoryMetric::cpu, kHistoryNow);
        std::vector<ChartPoint> points;
        for (const HistoryPoint& p : model.chart.series.at(0).points) points.push_back({p.date, p.value});
        const std::vector<ChartSeries> series{ChartSeries(model.chart.series[0].name, Qt::blue, points)};
        const ChartReadoutContent readout =
            chartReadout(series, kHistoryNow.addingSeconds(-r.secondsAgo),
                         [&](double v) { return HistoryMetric(HistoryMetric::cpu).format(v); }, r.locale,
                         model.chart.readoutTime);
        // Some locale data puts a narrow no-break space, U+202F, before AM and PM; turning it into
        // a plain one lets the expected text fit either way.
        EXPECT_EQ(QString(readout.time).replace(QChar(0x202F), u' ').toStdString(), r.time);
        EXPECT_EQ(readout.spoken(), readout.time + QStringLiteral(". CPU, 30%."));
    }
}

}  // namespace
