#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>
#include <vector>

#include "Heltor/Views/Presenters/ChartCursor.h"
#include "Heltor/Views/Presenters/ChartReadout.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;

namespace {

Date chartTime(double s) { return Date::fromUnix(1'797'256'560 + s); }

std::vector<ChartPoint> points(std::initializer_list<std::pair<double, double>> list) {
    std::vector<ChartPoint> out;
    for (const auto& [t, v] : list) out.push_back({chartTime(t), v});
    return out;
}

QString percent(double v) { return QString::number(static_cast<int>(v)) + u'%'; }

}  // namespace

// The cursor stands on every drawn time once, whichever series draws it, and on no time a series
// cannot place.
TEST(ChartCursor, StandsOnEveryDrawnTimeOnce) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<ChartSeries> series{
        ChartSeries("Download", Qt::blue, points({{120, 5}, {0, 1}, {60, nan}})),
        ChartSeries("Upload", Qt::red, points({{0, 2}, {180, 3}, {240, -std::numeric_limits<double>::infinity()}})),
    };
    EXPECT_EQ(chartCursorTimes(series), (std::vector<Date>{chartTime(0), chartTime(120), chartTime(180)}));
    EXPECT_TRUE(chartCursorTimes({}).empty());
}

// Left and Right step one drawn point, Home and End go to the ends, Page Up and Page Down about a
// page of time (the drawn point nearest it, past a gap too, one at least), and a move toward a bound it stands on
// stays.
TEST(ChartCursor, KeysMoveAmongTheDrawnTimes) {
    // Minutes 0 to 59, with a gap of ten minutes from 20 to 30 (the computer slept).
    std::vector<Date> times;
    for (int m = 0; m < 60; ++m) {
        if (m > 20 && m < 30) continue;
        times.push_back(chartTime(m * 60.0));
    }
    const auto index = [&](int minute) {
        const auto found = std::find(times.begin(), times.end(), chartTime(minute * 60.0));
        return static_cast<std::size_t>(found - times.begin());
    };
    struct Case {
        int key;
        int from;  // minute
        int to;
    };
    const double page = 360;  // a tenth of an hour
    for (const Case c : {Case{Qt::Key_Left, 10, 9}, Case{Qt::Key_Right, 10, 11}, Case{Qt::Key_Right, 20, 30},
                         Case{Qt::Key_Left, 30, 20}, Case{Qt::Key_Left, 0, 0}, Case{Qt::Key_Right, 59, 59},
                         Case{Qt::Key_Home, 40, 0}, Case{Qt::Key_End, 10, 59}, Case{Qt::Key_PageDown, 0, 6},
                         Case{Qt::Key_PageUp, 50, 44}, Case{Qt::Key_PageDown, 17, 20}, Case{Qt::Key_PageUp, 32, 30},
                         Case{Qt::Key_PageDown, 56, 59}, Case{Qt::Key_PageUp, 3, 0}, Case{Qt::Key_PageUp, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << "key " << std::hex << c.key << std::dec << " from minute " << c.from);
        const auto move = chartCursorMove(c.key);
        ASSERT_TRUE(move.has_value());
        EXPECT_EQ(moveChartCursor(times, index(c.from), *move, page), index(c.to));
    }
    EXPECT_FALSE(chartCursorMove(Qt::Key_Up).has_value());
    EXPECT_FALSE(chartCursorMove(Qt::Key_Space).has_value());
    // A page shorter than a step is still a step.
    EXPECT_EQ(moveChartCursor(times, index(10), ChartCursorMove::pageLater, 1), index(11));
}

// The readout's words are what the pointer's box shows: the time of day with seconds, then each
// series with points and its nearest value; said with a full stop between them.
TEST(ChartReadout, TheTimeThenEachSeriesNearestValue) {
    const heltor::testing::ScopedTimeZone utc("UTC");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const std::vector<ChartSeries> series{
        ChartSeries("Download", Qt::blue, points({{0, 12}, {60, 37}})),
        ChartSeries("Upload", Qt::red, points({{30, 3}})),
        ChartSeries("Nothing", Qt::green, {}),
    };
    const ChartReadoutContent readout = chartReadout(series, chartTime(30), percent, english);
    EXPECT_TRUE(readout.time == QStringLiteral("1:56:30 PM") || readout.time == QStringLiteral("1:56:30\u202FPM"))
        << readout.time.toStdString();
    ASSERT_EQ(readout.rows.size(), 2u) << "only the series with points";
    EXPECT_EQ(readout.rows[0].value, QStringLiteral("12%")) << "a tie goes to the earlier point";
    EXPECT_EQ(readout.rows[1].value, QStringLiteral("3%"));
    EXPECT_EQ(readout.spoken(), readout.time + QStringLiteral(". Download, 12%. Upload, 3%."));
}
