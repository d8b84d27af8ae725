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

}  // namespace ChartMath

// What a chart's readout shows for a time: the time of day, then, for each series with points,
// its point nearest to that time, written by the chart's format. The pointer's readout draws it;
// the keyboard's cursor says it, in the same words.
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
                                 const QLocale& locale);

}  // namespace heltor
