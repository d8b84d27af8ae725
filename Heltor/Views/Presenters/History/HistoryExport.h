#pragma once
#include <QString>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Heltor/Views/Presenters/History/HistoryRange.h"

namespace heltor {

// The readings of a range as a CSV file: the system-wide values only, no app names.
namespace HistoryExport {

inline constexpr std::string_view kHeader =
    "timestamp,cpu_percent,memory_used_percent,disk_used_percent,download_bytes_per_s,upload_bytes_per_s,"
    "gpu_percent,battery_percent,system_power_w";

// The header, then one line per reading in the order given, each ended by a line feed. Times
// in UTC to the second ("2025-03-04T09:41:00Z"); fractions as percents with one decimal, watts
// with two, rates and the charge as whole numbers; an absent value leaves its field empty.
// Numbers never follow the locale: a full stop for decimals, no grouping.
std::string csvText(std::span<const HistoricalMetricSample> readings);

// "Vexlor History Day.csv" for the day range.
QString proposedFileName(HistoryRange range);

// What became of a save, and the export alert's message: "Saved <n> readings. App names are
// not included." or "Could not save: <reason>".
struct Result {
    bool saved = false;
    QString message;
};

// Writes the CSV text of the readings to `path`: a new file created 0644 (less the umask),
// synced and renamed over any file there, so a failed save leaves that file as it was. A path
// that names something other than a regular file (a folder, a link, a device) is refused.
// Blocks on the disk: a year's text is a few megabytes.
Result save(const QString& path, std::span<const HistoricalMetricSample> readings);

}  // namespace HistoryExport

}  // namespace heltor
