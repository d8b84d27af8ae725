/*
 * Checks the exact text that numbers, sizes, rates, durations and dates turn into, for both the
 * Formatters and the Display functions. Most tests walk a table of inputs that sit on either side
 * of a limit, where the unit or the number of decimals changes, and print the input when a row
 * fails. Many then switch the default locale to German to show which texts follow the locale and
 * which keep a fixed form. Tests that print a clock time also pin the time zone.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Formatters.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedLocale.h"
#include "support/NonFinite.h"

using namespace heltor;

namespace {

using heltor::testing::kNaN;
using heltor::testing::kInf;
constexpr uint64_t kMaxCount = std::numeric_limits<uint64_t>::max();

const QLocale kEnglishUS(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

// Pins the process's default locale to American English for the test, whatever the machine has.
class FormattersTest : public ::testing::Test {
protected:
    // A test can leave another locale set: googletest builds a new fixture for each test, and
    // english_ sets American English again before the body runs.
    static void useLocale(const QLocale& locale) { QLocale::setDefault(locale); }

private:
    heltor::testing::ScopedLocale english_{kEnglishUS};
};

template <class In, class Out>
struct Row {
    In input;
    Out expected;
};

}  // namespace

// Units step by 1024 and are chosen before rounding, so 1'048'575 is 1023.999 KB and shows as
// "1,024 KB" instead of moving up to MB. The largest count is just under 16 * 2^60 and rounds to
// 16 EB.
TEST_F(FormattersTest, FormatBytesIsMemoryStyle) {
    const std::vector<Row<uint64_t, std::string>> rows{
        {0, "0 bytes"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {1023, "1,023 bytes"},
        {1024, "1 KB"},
        {1536, "2 KB"},                 // KB has no decimals
        {1'048'575, "1,024 KB"},        // still below one MB before rounding
        {1'048'576, "1 MB"},
        {1'572'864, "1.5 MB"},
        {1'610'612'736, "1.5 GB"},
        {1'288'490'189, "1.2 GB"},      // 1.2000000002: the zero decimal is dropped
        {2'147'483'648, "2 GB"},
        {1'395'864'371, "1.3 GB"},      // 1.29999… rounds to 1.30, shown as 1.3
        {1ULL << 40, "1 TB"},
        {1ULL << 50, "1 PB"},
        {kMaxCount, "16 EB"},
    };
    for (const auto& r : rows) EXPECT_EQ(Formatters::formatBytes(r.input), r.expected) << r.input;

    // The locale changes the separators, comma for decimals and full stop for thousands, but not
    // the unit names.
    useLocale(kGerman);
    EXPECT_EQ(Formatters::formatBytes(1'610'612'736), "1,5 GB");
    EXPECT_EQ(Formatters::formatBytes(1'048'575), "1.024 KB");
}

// Same style as formatBytes but with steps of 1000: 999'999 is 999.999 KB and rounds to "1,000
// KB". The largest count is 18.4467 * 10^18, hence 18.45 EB.
TEST_F(FormattersTest, FormatStorageIsFileStyle) {
    const std::vector<Row<uint64_t, std::string>> rows{
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {999'999, "1,000 KB"},
        {1'000'000, "1 MB"},
        {500'000'000, "500 MB"},
        {1'250'000'000, "1.25 GB"},
        {1'000'000'000'000, "1 TB"},
        {kMaxCount, "18.45 EB"},
    };
    for (const auto& r : rows) EXPECT_EQ(Formatters::formatStorage(r.input), r.expected) << r.input;

    useLocale(kGerman);
    EXPECT_EQ(Formatters::formatStorage(1'250'000'000), "1,25 GB");
}

// Decimals depend on the unit: none for B/s, one for kB/s and MB/s, two for GB/s. GB/s is also the
// last unit, so the largest count stays there with a long whole part.
TEST_F(FormattersTest, FormatBytesPerSecChoosesTheUnitBeforeRounding) {
    const std::vector<Row<uint64_t, std::string>> rows{
        {0, "0 B/s"},
        {999, "999 B/s"},
        {1000, "1.0 kB/s"},
        {1250, "1.2 kB/s"},             // printf rounding: 1.25 is exact, a tie goes to even
        {999'999, "1000.0 kB/s"},       // intended: kB/s is chosen before rounding
        {1'000'000, "1.0 MB/s"},
        {1'500'000, "1.5 MB/s"},
        {999'999'999, "1000.0 MB/s"},
        {1'000'000'000, "1.00 GB/s"},
        {kMaxCount, "18446744073.71 GB/s"},  // no grouping in printf-style numbers
    };
    for (const auto& r : rows) EXPECT_EQ(Formatters::formatBytesPerSec(r.input), r.expected) << r.input;

    useLocale(kGerman);  // printf-style numbers keep the full stop
    EXPECT_EQ(Formatters::formatBytesPerSec(1'500'000), "1.5 MB/s");
}

// Minutes are cut off, not rounded: 3599.9 s is 59 full minutes, and 7384 s is 2 * 3600 + 3 * 60 +
// 4, so "2h 3m". Infinity gives the text of the largest int64_t: 9'223'372'036'854'775'807 s is
// 2'562'047'788'015'215 hours and 1807 s, which is 30 full minutes.
TEST_F(FormattersTest, FormatDuration) {
    const std::vector<Row<double, std::string>> rows{
        {0, "0m"},
        {59, "0m"},
        {125, "2m"},
        {3599.9, "59m"},
        {3600, "1h 0m"},
        {7384, "2h 3m"},
        {86'400, "24h 0m"},             // there is no day unit
        {kNaN, "0m"},
        {-3599, "0m"},                  // a negative duration has lasted no time
        {-kInf, "0m"},
        {kInf, "2562047788015215h 30m"},  // saturates instead of overflowing
    };
    for (const auto& r : rows) EXPECT_EQ(Formatters::formatDuration(r.input), r.expected) << r.input;
}

TEST_F(FormattersTest, FormatCPUPercent) {
    const std::vector<Row<double, std::string>> rows{
        {-3, "0.0%"},
        {kNaN, "0.0%"},
        {0, "0.0%"},
        {5.25, "5.3%"},
        {9.96, "10.0%"},                // one fraction digit: below 10 before rounding
        {10, "10%"},
        {42.4, "42%"},
        {1234.5, "1,235%"},
    };
    for (const auto& r : rows) EXPECT_EQ(Formatters::formatCPUPercent(r.input), r.expected) << r.input;

    useLocale(kGerman);
    EXPECT_EQ(Formatters::formatCPUPercent(5.25), "5,3%");
    EXPECT_EQ(Formatters::formatCPUPercent(1234.5), "1.235%");
}

// Steps are 1024, with two decimals below 100 and one from 100 up: 102'394'880 is 97.651 MB and
// shows 97.65, while 150 KB shows 150.0. With TB as the last unit, the largest count is about 2^64
// / 2^40 = 2^24 = 16,777,216 TB.
TEST_F(FormattersTest, DisplayBytes) {
    const std::vector<Row<uint64_t, NumberAndUnit>> rows{
        {0, {"0", "bytes"}},
        {1, {"1", "byte"}},
        {1023, {"1023", "bytes"}},      // plain digits below one KB
        {1024, {"1.00", "KB"}},
        {1536, {"1.50", "KB"}},
        {150 * 1024, {"150.0", "KB"}},
        {1'048'575, {"1,024.0", "KB"}},  // 1023.999 is below 1024, so it stays in KB
        {1'048'576, {"1.00", "MB"}},
        {102'394'880, {"97.65", "MB"}},
        {1ULL << 40, {"1.00", "TB"}},
        {1ULL << 50, {"1,024.0", "TB"}},  // TB is the largest unit
        {kMaxCount, {"16,777,216.0", "TB"}},
    };
    for (const auto& r : rows) EXPECT_EQ(Display::bytes(r.input), r.expected) << r.input;

    useLocale(kGerman);
    // The parentheses around NumberAndUnit are needed: the preprocessor does not treat braces as
    // grouping, so the comma inside would split the macro's arguments.
    EXPECT_EQ(Display::bytes(1'048'575), (NumberAndUnit{"1.024,0", "KB"}));
    EXPECT_EQ(Display::bytes(1536), (NumberAndUnit{"1,50", "KB"}));
}

// Follows the digit rule of Display::bytes with steps of 1000. The neighbours 99'999 and 100'000
// show the switch: "100.00" still has the two digits chosen for 99.999, "100.0" has one.
TEST_F(FormattersTest, DisplayStorage) {
    const std::vector<Row<uint64_t, NumberAndUnit>> rows{
        {0, {"0", "bytes"}},
        {1, {"1", "byte"}},
        {999, {"999", "bytes"}},
        {1000, {"1.00", "KB"}},
        {99'999, {"100.00", "KB"}},     // 99.999 is below 100: two digits, then rounding
        {100'000, {"100.0", "KB"}},
        {1'000'000, {"1.00", "MB"}},
        {500'000'000'000, {"500.0", "GB"}},
        {1'000'000'000'000'000, {"1,000.0", "TB"}},
    };
    for (const auto& r : rows) EXPECT_EQ(Display::storage(r.input), r.expected) << r.input;
}

// One decimal below 100 and none from 100 up; plain B/s has none either. Both the unit and the
// digits are settled before rounding, so 999'999 stays in kB/s and shows "1,000".
TEST_F(FormattersTest, DisplayRate) {
    const std::vector<Row<uint64_t, NumberAndUnit>> rows{
        {0, {"0", "B/s"}},
        {999, {"999", "B/s"}},
        {1000, {"1.0", "kB/s"}},
        {1500, {"1.5", "kB/s"}},
        {99'999, {"100.0", "kB/s"}},    // 99.999 is below 100: one digit, then rounding
        {100'000, {"100", "kB/s"}},
        {250'000, {"250", "kB/s"}},
        {999'999, {"1,000", "kB/s"}},
        {1'000'000, {"1.0", "MB/s"}},
        {1'000'000'000'000, {"1,000", "GB/s"}},  // GB/s is the largest unit
    };
    for (const auto& r : rows) EXPECT_EQ(Display::rate(r.input), r.expected) << r.input;

    // Unlike formatBytesPerSec, this text takes its decimal separator from the locale.
    useLocale(kGerman);
    EXPECT_EQ(Display::rate(1500), (NumberAndUnit{"1,5", "kB/s"}));
}

// One decimal below 100, none from there up. The two ranges treat ties differently: 0.25 goes to
// the even 0.2, but 150.5 goes up to 151, where ties to even would give 150.
TEST_F(FormattersTest, DisplayCPU) {
    const std::vector<Row<double, std::string>> rows{
        {0, "0.0%"},
        {-5, "0.0%"},
        {kNaN, "0.0%"},
        {0.25, "0.2%"},                 // printf rounding: an exact tie goes to even
        {12.5, "12.5%"},
        {99.9, "99.9%"},
        {99.96, "100.0%"},              // the branch is chosen before rounding
        {100, "100%"},
        {150, "150%"},
        {150.5, "151%"},
    };
    for (const auto& r : rows) EXPECT_EQ(Display::cpu(r.input), r.expected) << r.input;

    useLocale(kGerman);  // printf-style: the full stop stays
    EXPECT_EQ(Display::cpu(12.5), "12.5%");
}

// Input is in milliwatts. Whole mW are shown below 1000, with a tie going up (0.5 gives 1), then
// watts with one decimal: 12'345 mW is 12.345 W, so "12.3 W". NaN counts as zero.
TEST_F(FormattersTest, DisplayPower) {
    const std::vector<Row<double, std::string>> rows{
        {0, "0 mW"},
        {0.5, "1 mW"},
        {250, "250 mW"},
        {999.4, "999 mW"},
        {999.6, "1000 mW"},             // intended: mW is chosen before rounding
        {1000, "1.0 W"},
        {1500, "1.5 W"},
        {12'345, "12.3 W"},
        {kNaN, "0 mW"},
    };
    for (const auto& r : rows) EXPECT_EQ(Display::power(r.input), r.expected) << r.input;
}

// Shows the two largest units once an hour has passed, cutting off the rest. Days start at 48
// hours, not 24: 172'799 s is still "47h 59m", and one second more is "2d 0h". A missing or NaN
// boot date gives a dash, but a future one, even 1e300 s ahead, gives "0s".
TEST_F(FormattersTest, DisplayUptime) {
    const Date now = Date::fromReference(818'949'360);
    EXPECT_EQ(Display::uptime(std::nullopt, now), "\u2014");
    EXPECT_EQ(Display::uptime(Date::fromReference(kNaN), now), "\u2014");
    const std::vector<Row<double, std::string>> rows{
        {0, "0s"},
        {45, "45s"},
        {45.9, "45s"},
        {59, "59s"},
        {60, "1m"},
        {300, "5m"},
        {3599, "59m"},
        {3600, "1h 0m"},
        {3 * 3600 + 7 * 60, "3h 7m"},
        {29 * 3600, "29h 0m"},
        {172'799, "47h 59m"},
        {172'800, "2d 0h"},
        {3 * 86'400 + 4 * 3600, "3d 4h"},
        {-3599, "0s"},                  // a boot date in the future
        {-1e300, "0s"},
    };
    for (const auto& r : rows) {
        // Each row holds the time since boot, so it is subtracted: 300 means a boot date 300 s
        // before now.
        EXPECT_EQ(Display::uptime(now.addingSeconds(-r.input), now), r.expected) << r.input;
    }
}

// Up to a day the text counts whole minutes or hours, cut off rather than rounded: 3599 s is "59
// min ago". From exactly 86'400 s it becomes a date. The last row goes back 40 days and one hour,
// from Dec 14, 1:56 PM to Nov 4, 12:56 PM.
TEST_F(FormattersTest, DisplayRelative) {
    // The date form is local time; pin the zone so the expected text does not depend on the machine.
    const heltor::testing::ScopedTimeZone utc("UTC");

    const Date now = Date::fromUnix(1'797'256'560);  // 2026-12-14 13:56:00 UTC
    const std::vector<Row<double, std::string>> rows{
        {-30, "just now"},              // a date in the future
        {0, "just now"},
        {59.9, "just now"},
        {60, "1 min ago"},
        {3599, "59 min ago"},
        {3600, "1 h ago"},
        {86'399, "23 h ago"},
        {86'400, "Dec 13, 2026, 1:56 PM"},
        {40 * 86'400 + 3600, "Nov 4, 2026, 12:56 PM"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Display::relative(now.addingSeconds(-r.input), now), r.expected) << r.input;
    }
    EXPECT_EQ(Display::relative(Date::fromReference(kNaN), now), "\u2014");
    EXPECT_EQ(Display::relative(Date::fromReference(-kInf), now), "\u2014");

    // Only the date form follows the locale; the counted form keeps its English words.
    useLocale(kGerman);
    EXPECT_EQ(Display::relative(now.addingSeconds(-86'400), now), "13. Dez. 2026, 13:56");
    EXPECT_EQ(Display::relative(now.addingSeconds(-120), now), "2 min ago");

    useLocale(QLocale(QStringLiteral("C.UTF-8")));
    // Just the ending is compared, which proves the 24-hour clock and leaves the date part open.
    EXPECT_TRUE(Display::relative(now.addingSeconds(-86'400), now).ends_with(", 13:56"))
        << Display::relative(now.addingSeconds(-86'400), now);

}

// The locale picks the clock: American English has a 12-hour one with AM or PM, C and German a
// 24-hour one.
TEST_F(FormattersTest, TimeOfDayWithAndWithoutSeconds) {
    // Both functions get an instant, so the expected hour holds for one zone alone.
    const heltor::testing::ScopedTimeZone utc("UTC");
    const Date t = Date::fromUnix(1'797'256'567);  // 2026-12-14 13:56:07 UTC
    struct Case {
        QLocale locale;
        const char* withSeconds;
        const char* withoutSeconds;
    };
    for (const Case& c : {Case{kEnglishUS, "1:56:07 PM", "1:56 PM"}, Case{QLocale(QStringLiteral("C.UTF-8")), "13:56:07", "13:56"},
                          Case{kGerman, "13:56:07", "13:56"}}) {
        useLocale(c.locale);
        EXPECT_EQ(Formatters::timeWithSeconds(t), c.withSeconds) << c.locale.name().toStdString();
        EXPECT_EQ(Formatters::timeWithoutSeconds(t), c.withoutSeconds) << c.locale.name().toStdString();
    }
}

// Gives the same form that Display::relative uses for older dates, including the dash for a date
// that is not finite.
TEST_F(FormattersTest, DateAndTimeWithoutSeconds) {
    const heltor::testing::ScopedTimeZone utc("UTC");
    const Date date = Date::fromUnix(1'797'256'567);  // 2026-12-14 13:56:07 UTC
    EXPECT_EQ(Formatters::dateAndTimeWithoutSeconds(date), "Dec 14, 2026, 1:56 PM");
    EXPECT_EQ(Formatters::dateAndTimeWithoutSeconds(Date::fromReference(kNaN)), "\u2014");
    useLocale(kGerman);
    EXPECT_EQ(Formatters::dateAndTimeWithoutSeconds(date), "14. Dez. 2026, 13:56");
}
