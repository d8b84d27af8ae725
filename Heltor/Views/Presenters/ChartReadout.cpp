/*
 * Produces what a chart says about one moment: the formatted time and, for each series, the value
 * of its nearest point. chartReadout gathers the rows and spoken() joins them into sentences,
 * while the ChartMath functions pick points and time formats, the latter also serving axis labels.
 * Every format is derived from the locale passed in.
 */
#include "Heltor/Views/Presenters/ChartReadout.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>
#include <limits>

#include "Heltor/Views/Presenters/ShownText.h"
#include "Shared/Numeric.h"
#include "Shared/TimeFormat.h"

namespace heltor {

namespace ChartMath {

// Checks every point, so the list need not be sorted.
std::optional<std::size_t> nearestPointIndex(const std::vector<ChartPoint>& points, Date t) {
    std::optional<std::size_t> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double d = std::abs(points[i].date.timeIntervalSince(t));
        // Strictly nearer only: on a tie the earlier point stays.
        if (!best || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

QString timeOfDayFormat(const QLocale& locale) { return withoutTimeZone(locale.timeFormat(QLocale::LongFormat)); }

// The limits belong to the coarser style: a span of exactly 600 s drops the seconds, and one of
// 172,800 s (two days) shows days.
TimeLabelStyle timeLabelStyle(double spanSeconds) {
    if (spanSeconds < 600) return TimeLabelStyle::hourMinuteSecond;
    if (spanSeconds < 172800) return TimeLabelStyle::hourMinute;
    return TimeLabelStyle::monthDay;
}

QString timeLabelFormat(TimeLabelStyle style, const QLocale& locale) {
    switch (style) {
        case TimeLabelStyle::hourMinuteSecond: return timeOfDayFormat(locale);
        case TimeLabelStyle::hourMinute: return shortTimeFormat(locale);
        case TimeLabelStyle::monthDay: {
            // Only the order of day and month is taken from the locale's short format:
            // "dd/MM/yyyy" gives "d MMM" and "M/d/yy" gives "MMM d". If either letter is missing,
            // the month goes first.
            const QString date = locale.dateFormat(QLocale::ShortFormat);
            const auto day = date.indexOf(u'd');
            const auto month = date.indexOf(u'M');
            return day >= 0 && month >= 0 && day < month ? QStringLiteral("d MMM") : QStringLiteral("MMM d");
        }
    }
    return {};
}

}  // namespace ChartMath

QString readoutTimeFormat(ReadoutTime time, const QLocale& locale) {
    using ChartMath::TimeLabelStyle;
    if (time == ReadoutTime::timeOfDay) return ChartMath::timeOfDayFormat(locale);
    return QStringLiteral("ddd ") + ChartMath::timeLabelFormat(TimeLabelStyle::monthDay, locale) + QStringLiteral(", ") +
           ChartMath::timeLabelFormat(TimeLabelStyle::hourMinute, locale);
}

QString ChartReadoutContent::spoken() const {
    QStringList parts{time + u'.'};
    for (const Row& row : rows) parts << spokenFigure(row.name, row.value) + u'.';
    return spokenParts(parts);
}

ChartReadoutContent chartReadout(const std::vector<ChartSeries>& series, Date t, const ChartFormat& format,
                                 const QLocale& locale, ReadoutTime time) {
    ChartReadoutContent content;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(roundOrZero<qint64>(t.unixSeconds() * 1000.0));
    // The heading is the time asked for, not that of a point; each series is searched on its own,
    // so its point may lie a little before or after.
    content.time = locale.toString(local, readoutTimeFormat(time, locale));
    for (const ChartSeries& s : series) {
        const auto i = ChartMath::nearestPointIndex(s.points, t);
        // A series without points gets no row, rather than an empty value.
        if (!i) continue;
        const double value = s.points[*i].value;
        // Without a chart format the plain number is written, since calling an empty std::function
        // would throw.
        content.rows.push_back({s.color, s.name, format ? format(value) : QString::number(value)});
    }
    return content;
}

}  // namespace heltor
