/*
 * Checks the arithmetic behind the charts, gauges, bars and meters through static functions,
 * without building a widget. Most tests walk a table of inputs and expected results, and the axis
 * ceiling tables share one helper that compares with a relative tolerance. The time axis is tested
 * as a chain: a span picks a label style, the style gives the smallest step between marks, and
 * that step limits the marks. Missing, negative, infinite and not-a-number inputs run through the
 * tables, since measured data can hold them. No test leaves state for another, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>
#include <vector>

#include "Heltor/Views/Design/Charts.h"
#include "Heltor/Views/Design/GaugeView.h"
#include "Heltor/Views/Design/Panels.h"
#include "support/ScopedEnvironment.h"
#include "support/NonFinite.h"

using namespace heltor;

namespace {

using heltor::testing::kNaN;
using heltor::testing::kInf;
constexpr double KiB = 1024.0, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024;

// The tolerance scales with the expected value, because the tables run from 2.5e-6 to many
// terabytes: 1e13 may be off by 10, 0.005 only by 5e-15. An expected zero would leave no tolerance
// at all.
void expectNear(double actual, double expected, const char* what) {
    EXPECT_NEAR(actual, expected, std::abs(expected) * 1e-12) << what << " " << expected;
}

}  // namespace

TEST(ChartMath, TidyCeiling) {
    struct Case {
        double value, ceiling;
    };
    // A value already on a tidy step stays there (100, 250, 0.001), and one just past it moves to
    // the next: 1001 gives 2000, 2.6 gives 5. The tiny exact steps such as 2.5e-6 catch rounding
    // in the power of ten, which could push them one step too high.
    const Case cases[] = {{0.73, 1},  {1.2, 2},       {37, 50},         {99.9, 100},      {100, 100},
                          {250, 250}, {0.004, 0.005}, {2.5e-6, 2.5e-6}, {5e-6, 5e-6},     {1000, 1000},
                          {1001, 2000}, {0.001, 0.001}, {7.3e12, 1e13}, {2.6, 5}};
    for (const auto& c : cases) expectNear(ChartMath::niceCeiling(c.value), c.ceiling, "niceCeiling");

    // Wraps the values in a single series with points one second apart.
    const auto series = [](std::vector<double> values) {
        std::vector<ChartPoint> points;
        for (size_t i = 0; i < values.size(); ++i) points.push_back({Date::fromReference(double(i)), values[i]});
        return std::vector<ChartSeries>{ChartSeries("s", Qt::red, points)};
    };
    // Without a positive finite value the ceiling is 1, so the axis never has zero height to
    // divide by.
    EXPECT_EQ(ChartMath::chartCeiling({}, std::nullopt), 1);
    EXPECT_EQ(ChartMath::chartCeiling(series({0, 0, 0}), std::nullopt), 1);
    EXPECT_EQ(ChartMath::chartCeiling(series({-3, kNaN}), std::nullopt), 1);
    // The not-a-number and infinite values are passed over, so 37 is the largest and rounds up to
    // 50.
    EXPECT_EQ(ChartMath::chartCeiling(series({12, 37, kNaN, kInf}), std::nullopt), 50);
    // A maximum given by the caller wins even when the data, here 37, goes above it.
    EXPECT_EQ(ChartMath::chartCeiling(series({12, 37}), 1.0), 1);
}

TEST(ChartMath, BytesCeiling) {
    struct Case {
        double bytes, ceiling;
    };
    // Rounding happens within the binary unit the value falls in: 1536000 bytes is about 1.46 MiB
    // and gives 2 MiB, and 700 MiB gives 1000 MiB, not 1 GiB. 1023 still counts as plain bytes and
    // gives 2000, while 1024 is exactly one KiB and stays. Zero, negative and non-finite input
    // falls back to one GiB.
    const Case cases[] = {{0, GiB},          {-5, GiB},          {kNaN, GiB},        {kInf, GiB},
                          {500, 500},        {1023, 2000},       {1024, 1024},       {1536000, 2 * MiB},
                          {700 * MiB, 1000 * MiB}, {3.2 * GiB, 5 * GiB}, {12 * TiB, 20 * TiB}};
    for (const auto& c : cases) expectNear(TimeSeriesChart::niceBytesCeiling(c.bytes), c.ceiling, "niceBytesCeiling");
}

TEST(ChartMath, TimeLabelStylesAndFormats) {
    using S = ChartMath::TimeLabelStyle;
    // The pairs sit on both sides of each limit: exactly ten minutes (600) and exactly two days
    // (172800) already take the coarser style.
    const std::pair<double, S> spans[] = {{0, S::hourMinuteSecond},   {599, S::hourMinuteSecond},
                                          {600, S::hourMinute},        {172799, S::hourMinute},
                                          {172800, S::monthDay},       {1e9, S::monthDay}};
    for (const auto& [span, style] : spans) EXPECT_EQ(ChartMath::timeLabelStyle(span), style) << span;

    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QString usSeconds = ChartMath::timeLabelFormat(S::hourMinuteSecond, us);
    EXPECT_TRUE(usSeconds.contains(QLatin1String("ss")) && usSeconds.contains(QLatin1String("AP"))) << usSeconds.toStdString();
    EXPECT_FALSE(usSeconds.contains(u't')) << "no time zone";
    EXPECT_FALSE(ChartMath::timeLabelFormat(S::hourMinute, us).contains(QLatin1String("ss")));
    EXPECT_FALSE(ChartMath::timeLabelFormat(S::hourMinute, de).contains(QLatin1String("AP")));
    // The C locale (C.UTF-8 on servers) has seconds in its short format; a 20-minute span has none.
    EXPECT_EQ(ChartMath::timeLabelFormat(S::hourMinute, QLocale(QStringLiteral("C.UTF-8"))), QStringLiteral("HH:mm"));
    // The order of month and day follows the locale.
    EXPECT_EQ(ChartMath::timeLabelFormat(S::monthDay, us), QStringLiteral("MMM d"));
    EXPECT_EQ(ChartMath::timeLabelFormat(S::monthDay, de), QStringLiteral("d MMM"));
}

TEST(ChartMath, TimeMarksAreRoundAndFitTheSpan) {
    heltor::testing::ScopedTimeZone zone("Asia/Kolkata");  // +05:30: round local times are not round UTC ones
    // The start is off any round time, so a mark placed simply at the start would fail the check
    // below.
    const double start = Date::fromUnix(1700000123.4).secondsSinceReferenceDate;
    for (double span : {30.0, 300.0, 599.0, 3600.0, 86400.0, 172800.0, 30 * 86400.0}) {
        const auto style = ChartMath::timeLabelStyle(span);
        const auto marks = ChartMath::timeMarks(Date::fromReference(start), Date::fromReference(start + span), 4,
                                                ChartMath::minimumMarkStep(style));
        // Has to stop the test here, because the step is read from the first two marks.
        ASSERT_GE(marks.size(), 2u) << span;
        EXPECT_LE(marks.size(), 5u) << span;
        const double step = marks[1].timeIntervalSince(marks[0]);
        EXPECT_GE(step, ChartMath::minimumMarkStep(style)) << span;
        for (const Date& m : marks) {
            EXPECT_GE(m.secondsSinceReferenceDate, start - 1e-6);
            EXPECT_LE(m.secondsSinceReferenceDate, start + span + 1e-6);
            // Moves the mark to local time before testing it against the step. With a one-hour
            // step, a whole local hour lies at half past in UTC and would leave a remainder of
            // 1800.
            const double local = m.unixSeconds() + 5.5 * 3600;
            EXPECT_NEAR(std::fmod(local, step), 0, 1e-3) << span;
        }
    }
}

TEST(ChartMath, NearestPointPrefersTheEarlierInTheListOnATie) {
    const auto at = [](double s) { return Date::fromReference(s); };
    const std::vector<ChartPoint> older{{at(0), 1}, {at(10), 2}};
    const std::vector<ChartPoint> reversed{{at(10), 2}, {at(0), 1}};
    // 5 is equally far from both points, so the first in the list wins. In the reversed list that
    // is the later date, which shows that position decides, not time.
    EXPECT_EQ(ChartMath::nearestPointIndex(older, at(5)), 0u);
    EXPECT_EQ(ChartMath::nearestPointIndex(older, at(5.01)), 1u);
    EXPECT_EQ(ChartMath::nearestPointIndex(older, at(-100)), 0u);
    EXPECT_EQ(ChartMath::nearestPointIndex(older, at(100)), 1u);
    EXPECT_EQ(ChartMath::nearestPointIndex(reversed, at(5)), 0u);
    EXPECT_EQ(ChartMath::nearestPointIndex({}, at(5)), std::nullopt);
}

TEST(ChartMath, MonotoneCurveNeverLeavesTheRangeOfItsPoints) {
    // Spikes, plateaus and a lone peak: shapes where a plain cubic spline overshoots.
    const std::vector<std::vector<double>> shapes{
        {0, 100, 0, 100, 100, 0, 0, 50, 100, 0}, {0, 0, 0, 100, 0, 0}, {100, 100, 0, 0, 100}, {0, 1e-9, 100, 99.9}};
    for (const auto& ys : shapes) {
        std::vector<QPointF> points;
        // The x gaps are uneven (8, 8, 5, repeating), and y is flipped as on screen, where a value
        // of 100 lies at 0.
        for (size_t i = 0; i < ys.size(); ++i) points.emplace_back(double(i) * 7.0 + (i % 3), 100 - ys[i]);
        // The last step is wider than every gap between points, so the points themselves must
        // still appear on the line.
        for (double step : {0.5, 2.0, 50.0}) {
            const QPolygonF line = ChartMath::monotoneCubicPolyline(points, step);
            for (const QPointF& p : line) {
                ASSERT_GE(p.y(), -1e-9);
                ASSERT_LE(p.y(), 100 + 1e-9);
            }
            // It passes through every point, in order, with pieces no wider than the step.
            size_t next = 0;
            for (qsizetype k = 0; k < line.size(); ++k) {
                // Moves on only when the awaited point turns up, so reaching the full count proves
                // that all were met in order.
                if (next < points.size() && line[k] == points[next]) ++next;
                if (k > 0) {
                    ASSERT_LE(line[k].x() - line[k - 1].x(), std::max(step, 1e-9) + 1e-9);
                }
            }
            EXPECT_EQ(next, points.size());
        }
    }
}

TEST(ChartMath, SparklinePoints) {
    const double w = 100, h = 20;
    EXPECT_TRUE(ChartMath::sparklinePoints({}, std::nullopt, w, h).empty());
    // One value gives no line, as a line needs two ends.
    EXPECT_TRUE(ChartMath::sparklinePoints({3}, std::nullopt, w, h).empty());
    struct Case {
        std::vector<double> values;
        std::optional<double> max;
        std::vector<double> ys;
    };
    // y grows downward: h is the bottom edge and 0 the top. Without a maximum the largest value is
    // the divisor, so 5 / 5 reaches the top.
    const Case cases[] = {
        {{0, 0, 0}, std::nullopt, {h, h, h}},              // divisor 0.0001: all on the bottom
        {{5, 5, 5}, std::nullopt, {0, 0, 0}},              // a constant runs along the top
        {{1.5, -1, 0.5}, 1.0, {0, h, h / 2}},              // clamped to the edges
        {{2, 3}, 0.0, {0, 0}},                             // a zero maximum: positives on the top
        {{kNaN, 1}, 2.0, {h, h / 2}},                      // not a number on the bottom
    };
    for (const auto& c : cases) {
        const auto points = ChartMath::sparklinePoints(c.values, c.max, w, h);
        ASSERT_EQ(points.size(), c.ys.size());
        for (size_t i = 0; i < points.size(); ++i) EXPECT_DOUBLE_EQ(points[i].y(), c.ys[i]) << i;
        EXPECT_DOUBLE_EQ(points.front().x(), 0);
        EXPECT_DOUBLE_EQ(points.back().x(), w);
    }
}

TEST(Fractions, GaugeBarAndMeterNeverLeaveTheirRange) {
    struct Case {
        double value, sweep;
        const char* centre;
        double barFill;  // in 200 points
        double meterFill;
        const char* meterText;
    };
    // The ring and both bars clamp to the full range, but the centre text does not: 1.2 fills the
    // ring and still reads 120. Percentages are cut, not rounded, so 0.379 reads 37. The meter
    // shows at least 2 points for a positive value: 0.001 of 200 is 0.2, which the bar keeps and
    // the meter raises to 2.
    const Case cases[] = {
        {0, 0, "0", 0, 0, "0 percent"},
        {0.001, 0.36, "0", 0.2, 2, "0 percent"},
        {0.379, 136.44, "37", 75.8, 75.8, "37 percent"},
        {0.5, 180, "50", 100, 100, "50 percent"},
        {0.29, 104.4, "29", 58, 58, "29 percent"},  // 0.29 × 100 is 28.999999999999996 in binary
        {0.57, 205.2, "57", 114, 114, "57 percent"},
        {1, 360, "100", 200, 200, "100 percent"},
        {1.2, 360, "120", 200, 200, "100 percent"},
        {1.5, 360, "150", 200, 200, "100 percent"},
        {-0.3, 0, "-30", 0, 0, "0 percent"},
        {-0.29, 0, "-29", 0, 0, "0 percent"},
        {kNaN, 0, "\u2014", 0, 0, "0 percent"},
        {9.99, 360, "999", 200, 200, "100 percent"},
        {1e300, 360, "\u2014", 200, 200, "100 percent"},  // beyond 999 the number reads as a dash; the ring is full
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(GaugeView::sweepDegrees(c.value), c.sweep, 1e-9) << c.value;
        EXPECT_EQ(GaugeView::centreText(c.value), QString::fromUtf8(c.centre)) << c.value;
        EXPECT_NEAR(UsageBarView::fillWidth(c.value, 200), c.barFill, 1e-9) << c.value;
        EXPECT_NEAR(Meter::fillWidth(c.value, 200), c.meterFill, 1e-9) << c.value;
        EXPECT_EQ(Meter::percentText(c.value), QLatin1String(c.meterText)) << c.value;
    }
}
