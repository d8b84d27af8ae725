/*
 * Turns history readings into CSV text and saves that text at a path the caller gives. csvText
 * builds the whole text in memory, with the metric values going through appendNumber, and save
 * hands it to the atomic writer in one piece after checking what the path names. No state is kept
 * between calls. A failure comes back in the Result as a message ready to show, its reason taken
 * from the system's error text or from a fixed phrase.
 */
#include "Heltor/Views/Presenters/History/HistoryExport.h"

#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "Heltor/Platform/AtomicFile.h"
#include "Shared/SystemMetricsJSON.h"

namespace heltor::HistoryExport {

namespace {

// std::to_chars never reads the locale, so a German desktop still gets "12.3", not "12,3",
// which would split the field in two.
template <class T, class... Format>
void appendNumber(std::string& out, T value, Format... format) {
    // 64 bytes hold any 64-bit integer. A double whose fixed form is longer makes to_chars report
    // an error, and then nothing is appended: the field stays empty instead of holding cut-off
    // digits.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format...);
    if (error == std::errc()) out.append(buffer, end);
}

void appendFixed(std::string& out, double value, int decimals) {
    appendNumber(out, value, std::chars_format::fixed, decimals);
}

}  // namespace

std::string csvText(std::span<const HistoricalMetricSample> readings) {
    std::string out;
    out.reserve(kHeader.size() + 1 + readings.size() * 80);
    out += kHeader;
    out += '\n';
    for (const HistoricalMetricSample& r : readings) {
        out += iso8601(r.timestamp);
        out += ',';
        appendFixed(out, r.cpuUsage * 100, 1);
        out += ',';
        appendFixed(out, r.memoryUsage * 100, 1);
        out += ',';
        appendFixed(out, r.diskUsage * 100, 1);
        out += ',';
        appendNumber(out, r.downloadBytesPerSecond);
        out += ',';
        appendNumber(out, r.uploadBytesPerSecond);
        out += ',';
        // The comma is written outside the condition, so a reading without this value still gets
        // its field and the later columns stay under their names in kHeader.
        if (r.gpuUsage) appendFixed(out, *r.gpuUsage * 100, 1);
        out += ',';
        if (r.batteryPercent) appendNumber(out, *r.batteryPercent);
        out += ',';
        if (r.systemPowerWatts) appendFixed(out, *r.systemPowerWatts, 2);
        out += '\n';
    }
    return out;
}

QString proposedFileName(HistoryRange range) {
    const std::string_view raw = range.rawValue();
    return QStringLiteral("Vexlor History ") + QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())) +
           QStringLiteral(".csv");
}

Result save(const QString& path, std::span<const HistoricalMetricSample> readings) {
    const auto failed = [](const QString& reason) {
        return Result{false, QStringLiteral("Could not save: ") + reason};
    };
    const std::string file = QFile::encodeName(path).toStdString();
    if (file.empty()) return failed(QString::fromLocal8Bit(std::strerror(ENOENT)));

    // The new file replaces only a regular file: renaming over a link, a pipe or a device would
    // quietly swap out something that is not a document.
    struct stat existing {};
    // lstat looks at the link itself, so a link to a regular file is refused too. When it fails,
    // as for a file that does not exist yet, the write below goes ahead.
    if (::lstat(file.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        if (S_ISDIR(existing.st_mode)) return failed(QString::fromLocal8Bit(std::strerror(EISDIR)));
        return failed(QStringLiteral("Not a regular file"));
    }
    if (const int error = writeFileAtomically(file, csvText(readings), 0644)) {
        return failed(QString::fromLocal8Bit(std::strerror(error)));
    }
    return {true, QStringLiteral("Saved ") + QString::number(readings.size()) +
                      QStringLiteral(" readings. App names are not included.")};
}

}  // namespace heltor::HistoryExport
