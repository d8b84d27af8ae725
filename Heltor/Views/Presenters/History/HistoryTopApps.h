#pragma once
#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Heltor/Services/Stores/HistoryRecords.h"

namespace heltor {

// One row of the Apps in This Range panel: the app's name as recorded (shown as plain text, its
// control characters and broken bytes as U+FFFD), the figure and its text.
struct HistoryAppRow {
    QString name;
    double figure = 0;  // the average percent of one core, or the peak bytes
    QString value;      // "60.0%", "150%"; "1.5 GB"
    bool operator==(const HistoryAppRow&) const = default;
};

// The busiest and the largest apps of a range, grouped by app id (the bundle id, else the name).
struct HistoryTopApps {
    // Whether any reading of the range lists an app.
    bool hasApps = false;
    // Average CPU over the readings that list the app (a minute it was not among the recorded
    // apps does not lower it), highest first.
    std::vector<HistoryAppRow> averageCPU;
    // The largest memory any reading recorded for the app, highest first; an app always at 0
    // bytes is not listed.
    std::vector<HistoryAppRow> peakMemory;

    // At most `limit` rows per list; equal figures keep the order in which the apps first appear.
    static HistoryTopApps find(std::span<const HistoricalMetricSample> readings, std::size_t limit = 6);
};

}  // namespace heltor
