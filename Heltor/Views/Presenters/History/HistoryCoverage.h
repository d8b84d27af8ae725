#pragma once
#include <QString>

#include <span>

#include "Heltor/Services/Stores/HistoryRecords.h"

namespace heltor {

// The line under the chart's title telling what the readings of a range cover: "No readings in
// this range", else the count ("readings" also for one), the first reading's date and time, the
// last one's time, and what the gaps mean. Local time, the user's locale.
QString historyCoverageText(std::span<const HistoricalMetricSample> readings);

}  // namespace heltor
