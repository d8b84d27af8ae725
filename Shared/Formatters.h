#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "Shared/Date.h"

// The one way sizes, rates, percentages of a core and times are written, so every screen, the
// menu-bar line, the command line, the assistant, the insight texts and the health report agree.
// Whole percents of a fraction are Shared/Percent.h's.
// Locale-aware numbers use the process's current Qt locale (QLocale(), the system locale unless
// a default is set), read at each call; printf-style numbers always use "." and no grouping.
// Every function may be called from any thread.

namespace heltor {

// A value written as its number and its unit separately, so a view can style them apart.
struct NumberAndUnit {
    std::string number;
    std::string unit;
    bool operator==(const NumberAndUnit&) const = default;
};

namespace Formatters {

// Memory style, 1024-based: "1,023 bytes", "1 byte", "512 KB", "1.5 MB", "1.5 GB"; KB without
// decimals, MB with one, GB and above with two, trailing zero decimals dropped.
std::string formatBytes(uint64_t bytes);
// File style: the same in 1000-based steps ("500 MB" for 500,000,000 bytes).
std::string formatStorage(uint64_t bytes);
// "999 B/s", "1.0 kB/s", "1.5 MB/s", "1.00 GB/s". The unit is chosen before rounding, so
// 999,999 B/s reads "1000.0 kB/s".
std::string formatBytesPerSec(uint64_t bytesPerSecond);
// "2m", "2h 3m"; no day unit. A NaN or a negative duration reads as 0.
std::string formatDuration(double seconds);
// Percent of one core: one fraction digit below 10, none from 10 up ("5.3%", "42%").
// Negative and NaN read as 0.
std::string formatCPUPercent(double percent);
// The local time of day, no date, in the locale's long time format ("1:56:07 PM" in American
// English) or its short one ("1:56 PM"); the time-zone name left out.
std::string timeWithSeconds(Date date);
std::string timeWithoutSeconds(Date date);
// The local date in the locale's abbreviated style and the short time of day: "Dec 13, 2026,
// 1:56 PM" in American English, "13. Dez. 2026, 13:56" in German; "—" for a time that is not a
// finite number.
std::string dateAndTimeWithoutSeconds(Date date);

}  // namespace Formatters

namespace Display {

// 1024-based: ("1023", "bytes"), ("1.50", "KB"), ("150.0", "KB"); TB is the largest unit.
NumberAndUnit bytes(uint64_t bytes);
// 1000-based with the same units.
NumberAndUnit storage(uint64_t bytes);
// ("999", "B/s"), ("1.5", "kB/s"), ("250", "kB/s"); GB/s is the largest unit.
NumberAndUnit rate(uint64_t bytesPerSecond);
// Percent of one core: "150%", "12.5%", "0.0%". Negative and NaN read as "0.0%".
std::string cpu(double percentOfOneCore);
// "250 mW", "1.5 W". The unit is chosen before rounding, so 999.6 reads "1000 mW". NaN reads "0 mW".
std::string power(double milliwatts);
// Elapsed time since a start: "45s", "5m", "3h 7m", "3d 4h"; "—" without a start or for a
// time that is not a number; "0s" for a start after `now`.
std::string uptime(std::optional<Date> since, Date now);
std::string uptime(std::optional<Date> since);
// "just now", "5 min ago", "3 h ago", then the date and time ("Dec 13, 2026, 1:56 PM" in
// American English, local time zone); "—" for a time that is not a finite number.
std::string relative(Date date, Date now);
std::string relative(Date date);

}  // namespace Display

}  // namespace heltor
