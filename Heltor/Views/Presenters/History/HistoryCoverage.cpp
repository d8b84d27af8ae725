/*
 * Sums up a range of stored readings in one line of text.
 */
#include "Heltor/Views/Presenters/History/HistoryCoverage.h"

#include "Heltor/Platform/PlatformTexts.h"
#include "Shared/Formatters.h"

namespace heltor {

QString historyCoverageText(std::span<const HistoricalMetricSample> readings) {
    // Must come first: front and back are undefined on an empty span. They are taken as earliest
    // and latest, so readings have to arrive in time order.
    if (readings.empty()) return QStringLiteral("No readings in this range");
    return QString::number(readings.size()) + QStringLiteral(" readings \u00B7 ") +
           QString::fromStdString(Formatters::dateAndTimeWithoutSeconds(readings.front().timestamp)) +
           QStringLiteral(" \u2013 ") +
           QString::fromStdString(Formatters::timeWithoutSeconds(readings.back().timestamp)) +
           platformText(QStringLiteral(" \u00B7 gaps are times Vexlor was closed or the Mac slept"));
}

}  // namespace heltor
