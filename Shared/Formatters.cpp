#include "Shared/Formatters.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "Shared/Numeric.h"
#include "Shared/TimeFormat.h"

namespace heltor {

namespace {

constexpr const char* kEmDash = "\u2014";

// The current locale, read at each call so a change of locale is followed.
QLocale currentLocale() { return QLocale(); }

std::string localeNumber(double value, int fractionDigits) {
    return currentLocale().toString(value, 'f', fractionDigits).toStdString();
}

// Up to maxDigits decimals with trailing zero decimals dropped ("1.5", "2", "1.25").
// Qt rounds the same way in every locale, so the C locale's digits show which decimals are zero.
std::string localeNumberTrimmed(double value, int maxDigits) {
    const QString plain = QLocale::c().toString(value, 'f', maxDigits);
    int digits = maxDigits;
    qsizetype i = plain.size() - 1;
    while (digits > 0 && plain.at(i) == u'0') {
        --digits;
        --i;
    }
    return localeNumber(value, digits);
}

// The byte-count text of the memory (1024) and file (1000) styles.
std::string byteCountText(uint64_t bytes, uint64_t base) {
    if (bytes < base) {
        const std::string count = currentLocale().toString(static_cast<qulonglong>(bytes)).toStdString();
        return count + (bytes == 1 ? " byte" : " bytes");
    }
    static constexpr std::array<const char*, 6> kUnits{"KB", "MB", "GB", "TB", "PB", "EB"};
    const double step = static_cast<double>(base);
    double x = static_cast<double>(bytes) / step;
    size_t index = 0;
    while (x >= step && index + 1 < kUnits.size()) {
        x /= step;
        ++index;
    }
    // No decimals for KB, one for MB, two from GB up.
    const int maxDigits = index == 0 ? 0 : index == 1 ? 1 : 2;
    return localeNumberTrimmed(x, maxDigits) + " " + kUnits[index];
}

// Display's sizes: the count below one step, then KB to TB with two decimals below 100 and
// one from 100 up; 1024 TB and more stay in TB.
NumberAndUnit sizeParts(uint64_t bytes, uint64_t base) {
    static constexpr std::array<const char*, 5> kUnits{"bytes", "KB", "MB", "GB", "TB"};
    if (bytes < base) return {std::to_string(bytes), bytes == 1 ? "byte" : "bytes"};
    const double step = static_cast<double>(base);
    double x = static_cast<double>(bytes) / step;
    size_t index = 1;
    while (x >= step && index < 4) {
        x /= step;
        ++index;
    }
    return {localeNumber(x, x < 100 ? 2 : 1), kUnits[index]};
}

Date currentDate() { return Date::fromSystemClock(std::chrono::system_clock::now()); }

// Qt has no medium date format, so the abbreviated style (abbreviated month, day and year) is
// derived from the locale's long format: the weekday and the separators that tie it in are
// dropped and the full month name is shortened ("dddd, MMMM d, yyyy" becomes "MMM d, yyyy",
// "dddd, d. MMMM yyyy" becomes "d. MMM yyyy").
QString abbreviatedDateFormat(const QLocale& locale) {
    const QString longFormat = locale.dateFormat(QLocale::LongFormat);
    const auto isSeparator = [](QChar c) { return c.isSpace() || c == u',' || c == u'\u060C' || c == u'\u3001'; };
    QString out;
    bool quoted = false;
    bool skipSeparators = false;
    for (qsizetype i = 0; i < longFormat.size();) {
        const QChar c = longFormat.at(i);
        if (skipSeparators && !quoted && isSeparator(c)) {
            ++i;
            continue;
        }
        skipSeparators = false;
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        if (quoted || (c != u'd' && c != u'M')) {
            out += c;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < longFormat.size() && longFormat.at(end) == c) ++end;
        const qsizetype run = end - i;
        if (c == u'd' && run >= 3) {
            // The weekday: with nothing before it, drop the separators after it, else those before.
            while (!out.isEmpty() && isSeparator(out.back())) out.chop(1);
            skipSeparators = out.isEmpty();
        } else if (c == u'M' && run >= 4) {
            out += QStringLiteral("MMM");
        } else {
            out += longFormat.mid(i, run);
        }
        i = end;
    }
    return out;
}

}  // namespace

namespace Formatters {

std::string formatBytes(uint64_t bytes) { return byteCountText(bytes, 1024); }

std::string formatStorage(uint64_t bytes) { return byteCountText(bytes, 1000); }

std::string formatBytesPerSec(uint64_t v) {
    const double x = static_cast<double>(v);
    if (v <= 999) return fmt::format("{} B/s", v);
    if (v <= 999'999) return fmt::format("{:.1f} kB/s", x / 1e3);
    if (v <= 999'999'999) return fmt::format("{:.1f} MB/s", x / 1e6);
    return fmt::format("{:.2f} GB/s", x / 1e9);
}

std::string formatDuration(double seconds) {
    const int64_t s = std::max<int64_t>(truncateOrZero<int64_t>(seconds), 0);
    const int64_t minutes = (s / 60) % 60;
    if (s < 3600) return fmt::format("{}m", minutes);
    return fmt::format("{}h {}m", s / 3600, minutes);
}

std::string formatCPUPercent(double percent) {
    const double v = (std::isnan(percent) || percent < 0) ? 0.0 : percent;
    return localeNumber(v, v < 10 ? 1 : 0) + "%";
}

namespace {

std::string timeOfDay(Date date, QLocale::FormatType length) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(roundOrZero<qint64>(date.unixSeconds() * 1000));
    const QLocale locale = currentLocale();
    const QString format =
        length == QLocale::ShortFormat ? shortTimeFormat(locale) : withoutTimeZone(locale.timeFormat(length));
    return locale.toString(local.time(), format).toStdString();
}

}  // namespace

std::string timeWithSeconds(Date date) { return timeOfDay(date, QLocale::LongFormat); }

std::string timeWithoutSeconds(Date date) { return timeOfDay(date, QLocale::ShortFormat); }

std::string dateAndTimeWithoutSeconds(Date date) {
    if (!std::isfinite(date.secondsSinceReferenceDate)) return kEmDash;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(roundOrZero<qint64>(date.unixSeconds() * 1000));
    if (!local.isValid()) return kEmDash;
    const QLocale locale = currentLocale();
    const QString text = locale.toString(local, abbreviatedDateFormat(locale)) + QStringLiteral(", ") +
                         locale.toString(local.time(), shortTimeFormat(locale));
    return text.toStdString();
}

}  // namespace Formatters

namespace Display {

NumberAndUnit bytes(uint64_t b) { return sizeParts(b, 1024); }

NumberAndUnit storage(uint64_t b) { return sizeParts(b, 1000); }

NumberAndUnit rate(uint64_t v) {
    static constexpr std::array<const char*, 4> kUnits{"B/s", "kB/s", "MB/s", "GB/s"};
    double x = static_cast<double>(v);
    size_t index = 0;
    if (v >= 1000) {
        x /= 1000;
        index = 1;
        while (x >= 1000 && index < 3) {
            x /= 1000;
            ++index;
        }
    }
    return {localeNumber(x, (x < 100 && index != 0) ? 1 : 0), kUnits[index]};
}

std::string cpu(double v) {
    if (v >= 100) return std::to_string(roundOrZero<int64_t>(v)) + "%";
    return fmt::format("{:.1f}%", v > 0 ? v : 0.0);  // NaN fails v > 0 too
}

std::string power(double milliwatts) {
    if (milliwatts >= 1000) return fmt::format("{:.1f} W", milliwatts / 1000);
    return std::to_string(roundOrZero<int64_t>(milliwatts)) + " mW";
}

std::string uptime(std::optional<Date> since, Date now) {
    if (!since) return kEmDash;
    const auto elapsed = saturatingTruncate<int64_t>(now.timeIntervalSince(*since));
    if (!elapsed) return kEmDash;
    // A start in the future (a boot date from a clock set back) has lasted no time yet.
    const int64_t s = std::max<int64_t>(*elapsed, 0);
    if (s <= 59) return fmt::format("{}s", s);
    if (s <= 3599) return fmt::format("{}m", s / 60);
    if (s >= 172'800) return fmt::format("{}d {}h", s / 86'400, (s / 3600) % 24);
    return fmt::format("{}h {}m", s / 3600, (s / 60) % 60);
}

std::string uptime(std::optional<Date> since) { return uptime(since, currentDate()); }

std::string relative(Date date, Date now) {
    const double d = now.timeIntervalSince(date);
    if (std::isnan(d)) return kEmDash;
    if (d < 60) return "just now";
    if (d < 3600) return fmt::format("{} min ago", truncateOrZero<int64_t>(d / 60));
    if (d < 86'400) return fmt::format("{} h ago", truncateOrZero<int64_t>(d / 3600));
    return Formatters::dateAndTimeWithoutSeconds(date);
}

std::string relative(Date date) { return relative(date, currentDate()); }

}  // namespace Display

}  // namespace heltor
