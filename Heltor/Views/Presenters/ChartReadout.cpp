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

}  // namespace ChartMath

QString ChartReadoutContent::spoken() const {
    QStringList parts{time + u'.'};
    for (const Row& row : rows) parts << spokenFigure(row.name, row.value) + u'.';
    return spokenParts(parts);
}

ChartReadoutContent chartReadout(const std::vector<ChartSeries>& series, Date t, const ChartFormat& format,
                                 const QLocale& locale) {
    ChartReadoutContent content;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(roundOrZero<qint64>(t.unixSeconds() * 1000.0));
    content.time = locale.toString(local, ChartMath::timeOfDayFormat(locale));
    for (const ChartSeries& s : series) {
        const auto i = ChartMath::nearestPointIndex(s.points, t);
        if (!i) continue;
        const double value = s.points[*i].value;
        content.rows.push_back({s.color, s.name, format ? format(value) : QString::number(value)});
    }
    return content;
}

}  // namespace heltor
