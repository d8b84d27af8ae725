#pragma once
#include <QColor>
#include <QLocale>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

#include "Heltor/Views/Presenters/ChartSeries.h"
#include "Shared/Date.h"

namespace heltor {

namespace ChartMath {

// The index of the point nearest to t; on a tie the earlier in the list. None for no points.
std::optional<std::size_t> nearestPointIndex(const std::vector<ChartPoint>& points, Date t);
// The time of day with seconds, in the locale's standard time style.
QString timeOfDayFormat(const QLocale& locale);

// The words of a chart's time axis.
enum class TimeLabelStyle { hourMinuteSecond, hourMinute, monthDay };
// Below 600 s: hour, minute, second; below 172,800 s: hour and minute; else month and day.
TimeLabelStyle timeLabelStyle(double spanSeconds);
// The date format of a style in a locale: its clock (12 or 24 hours), its order of month and day.
QString timeLabelFormat(TimeLabelStyle style, const QLocale& locale);

}  // namespace ChartMath

// How a readout says its time: the time of day with seconds; or, for points days apart (History
// from a week up), the weekday and the day as the time axis writes a day, then the hour and
// minute ("Tue 15 Dec, 14:27"; "Tue Dec 15, 2:27 PM").
enum class ReadoutTime { timeOfDay, dayAndTime };
QString readoutTimeFormat(ReadoutTime time, const QLocale& locale);

// What a chart's readout shows for a time: the time (of day, or with its day), then, for each
// series with points, its point nearest to that time, written by the chart's format. The pointer's
// readout draws it; the keyboard's cursor says it, in the same words.
struct ChartReadoutContent {
    struct Row {
        QColor color;
        QString name;
        QString value;
        bool operator==(const Row&) const = default;
    };
    QString time;
    std::vector<Row> rows;

    // As a screen reader says it: the time, then each series and its value ("2:32:00 PM. CPU,
    // 62%."; "2:32:00 PM. Download, 1.2 MB/s. Upload, 35.0 kB/s.").
    QString spoken() const;
    bool operator==(const ChartReadoutContent&) const = default;
};

ChartReadoutContent chartReadout(const std::vector<ChartSeries>& series, Date t, const ChartFormat& format,
                                 const QLocale& locale, ReadoutTime time = ReadoutTime::timeOfDay);

}  // namespace heltor
