/*
 * Checks the CSV export at two levels: the text built from readings, and the saving of that text
 * to a path. The text tests fix each column's decimals, the cut to whole seconds, the empty fields
 * for absent values and the independence from the locale, first by exact lines and then by parsing
 * random readings back. The save tests work in a temporary folder and compare the files there with
 * what is expected, since a failed save must change nothing.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Views/Presenters/History/HistoryExport.h"
#include "HistorySamples.h"
#include "support/ScopedLocale.h"

using namespace heltor;
using heltor::testing::reading;
using heltor::testing::SampleList;

namespace {

const Date kMarch4 = Date::fromUnix(1'741'081'260);  // 2025-03-04 09:41:00 UTC

// Keeps empty parts, which the row checks depend on: "a,,b" gives three. Text without a separator,
// even empty text, comes back as one part.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        // On the last part end is npos; npos - start is at least what remains, and substr stops at
        // the end of the text, so no special case is needed.
        out.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// A path that cannot be opened yields an empty string rather than an error, so compare the result
// with text that is not empty.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps the defaults of reading(), which is why rows that set nothing else show 10.0,20.0,50.0 for
// CPU, memory and disk.
HistoricalMetricSample at(Date timestamp) {
    HistoricalMetricSample s = reading(0);
    s.timestamp = timestamp;
    return s;
}

TEST(HistoryExportTest, OneLinePerReadingInTheColumnsFormats) {
    HistoricalMetricSample bare = at(kMarch4.addingSeconds(0.9));  // the second is cut, not rounded
    bare.cpuUsage = 0.12345;
    bare.memoryUsage = 0.5;
    bare.diskUsage = 1;
    bare.downloadBytesPerSecond = 1'024;
    bare.uploadBytesPerSecond = 512;
    HistoricalMetricSample full = at(kMarch4.addingSeconds(60));
    full.cpuUsage = 0;
    full.memoryUsage = 0.0025;  // 0.25 exactly: printf's rounding keeps the even digit
    // 0.375 percent is no tie at one decimal and goes up to 0.4, while the 0.25 above goes down to
    // 0.2.
    full.diskUsage = 0.00375;
    // The largest 64-bit count must come out digit for digit; a trip through double would turn it
    // into 18446744073709551616.
    full.downloadBytesPerSecond = UINT64_MAX;
    full.gpuUsage = 0.999;
    full.batteryPercent = 87;
    full.systemPowerWatts = 7;
    HistoricalMetricSample tie = at(kMarch4.addingSeconds(120));
    tie.systemPowerWatts = 0.125;  // exactly halfway: the even digit again
    // A charge of 0 is a value and prints as 0, whereas an absent one leaves its field empty.
    tie.batteryPercent = 0;
    HistoricalMetricSample below = at(kMarch4.addingSeconds(180));
    below.systemPowerWatts = 2.675;  // just below 2.675 in binary

    // Absent values leave nothing between their commas, so each row keeps nine fields; the first
    // one ends in three bare commas.
    EXPECT_EQ(HistoryExport::csvText(SampleList{bare, full, tie, below}),
              "timestamp,cpu_percent,memory_used_percent,disk_used_percent,download_bytes_per_s,upload_bytes_per_s,"
              "gpu_percent,battery_percent,system_power_w\n"
              "2025-03-04T09:41:00Z,12.3,50.0,100.0,1024,512,,,\n"
              "2025-03-04T09:42:00Z,0.0,0.2,0.4,18446744073709551615,0,99.9,87,7.00\n"
              "2025-03-04T09:43:00Z,10.0,20.0,50.0,0,0,,0,0.12\n"
              "2025-03-04T09:44:00Z,10.0,20.0,50.0,0,0,,,2.67\n");
    EXPECT_EQ(HistoryExport::csvText({}), std::string(HistoryExport::kHeader) + "\n");
}

TEST(HistoryExportTest, NumbersIgnoreTheLocale) {
    HistoricalMetricSample s = at(kMarch4);
    s.cpuUsage = 0.123;
    s.downloadBytesPerSecond = 1'234'567;
    s.systemPowerWatts = 1'234.5;
    const std::string expected = std::string(HistoryExport::kHeader) +
                                 "\n2025-03-04T09:41:00Z,12.3,20.0,50.0,1234567,0,,,1234.50\n";
    EXPECT_EQ(HistoryExport::csvText(SampleList{s}), expected);
    // A German format would write 12,3, whose comma splits the field in two, and could group the
    // digits of 1234567.
    for (const char* name : {"de_DE.UTF-8", "C.UTF-8"}) {
        const heltor::testing::ScopedLocale qtLocale(QLocale(QString::fromLatin1(name).section(u'.', 0, 0)));
        // This machine may lack the German C locale; Qt's German locale is always there.
        const heltor::testing::ScopedCLocale cLocale(name);
        // applied() only feeds the failure text: the output must be the same whether or not the C
        // locale could be set.
        EXPECT_EQ(HistoryExport::csvText(SampleList{s}), expected)
            << name << " (C library locale applied: " << cLocale.applied() << ")";
    }
}

// A year-like fixture of mixed readings written out and read back: every number comes back as
// the reading's value, rounded to the column's decimals.
TEST(HistoryExportTest, ReadsBackToTheSameNumbersRounded) {
    // The fixed seed gives the same readings on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> fraction(0, 1);
    std::vector<HistoricalMetricSample> readings;
    for (int i = 0; i < 2'000; ++i) {
        HistoricalMetricSample s = at(kMarch4.addingSeconds(i * 60.0 + fraction(rng)));
        s.cpuUsage = fraction(rng);
        s.memoryUsage = fraction(rng);
        s.diskUsage = fraction(rng);
        // Shifting by 0 to 63 bits spreads the counts over all magnitudes; unshifted, nearly all
        // would be close to 64 bits long.
        s.downloadBytesPerSecond = rng() >> (rng() % 64);
        s.uploadBytesPerSecond = rng() % 100'000;
        // GPU is absent in every third reading, the charge in every fourth and power in every
        // fifth, so the gaps meet in changing combinations; reading 0 lacks all three.
        if (i % 3) s.gpuUsage = fraction(rng);
        if (i % 4) s.batteryPercent = static_cast<int64_t>(rng() % 101);
        if (i % 5) s.systemPowerWatts = fraction(rng) * 300;
        readings.push_back(s);
    }

    const heltor::testing::ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    const std::string text = HistoryExport::csvText(readings);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    // The final newline comes off first, or split would add an empty last line and make the count
    // 2,002 instead of 2,001.
    const auto lines = split(std::string_view(text).substr(0, text.size() - 1), '\n');
    ASSERT_EQ(lines.size(), readings.size() + 1);
    EXPECT_EQ(lines[0], HistoryExport::kHeader);

    // Checks the text as well as the number: the field needs a dot, exactly the given count of
    // characters after it, and a parse that uses it up, so a decimal comma fails.
    const auto decimal = [](const std::string& field, int decimals, double expected) {
        const std::size_t dot = field.find('.');
        EXPECT_NE(dot, std::string::npos) << field;
        EXPECT_EQ(field.size() - dot - 1, static_cast<std::size_t>(decimals)) << field;
        double value = 0;
        // std::from_chars ignores the locale, so the German setting cannot change how the field is
        // read back.
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        EXPECT_TRUE(error == std::errc() && end == field.data() + field.size()) << field;
        // Rounding moves a value by at most half a unit of the last decimal, 0.05 for one decimal
        // and 0.005 for two; 1e-9 allows for binary error at a tie.
        EXPECT_NEAR(value, expected, 0.5 * std::pow(10, -decimals) + 1e-9) << field;
    };
    // Parses as an integer, not through double, because counts above 2^53 would lose their low
    // digits.
    const auto whole = [](const std::string& field) {
        uint64_t value = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        EXPECT_TRUE(error == std::errc() && end == field.data() + field.size()) << field;
        return value;
    };
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const HistoricalMetricSample& r = readings[i];
        const auto fields = split(lines[i + 1], ',');
        // Fatal, since the checks below index the fields up to 8.
        ASSERT_EQ(fields.size(), 9u) << lines[i + 1];
        const QDateTime time = QDateTime::fromString(QString::fromStdString(fields[0]), Qt::ISODate);
        EXPECT_EQ(fields[0].back(), 'Z');
        EXPECT_EQ(time.toSecsSinceEpoch(), static_cast<qint64>(std::floor(r.timestamp.unixSeconds())));
        decimal(fields[1], 1, r.cpuUsage * 100);
        decimal(fields[2], 1, r.memoryUsage * 100);
        decimal(fields[3], 1, r.diskUsage * 100);
        EXPECT_EQ(whole(fields[4]), r.downloadBytesPerSecond);
        EXPECT_EQ(whole(fields[5]), r.uploadBytesPerSecond);
        if (r.gpuUsage) decimal(fields[6], 1, *r.gpuUsage * 100);
        else EXPECT_EQ(fields[6], "");
        if (r.batteryPercent) EXPECT_EQ(whole(fields[7]), static_cast<uint64_t>(*r.batteryPercent));
        else EXPECT_EQ(fields[7], "");
        if (r.systemPowerWatts) decimal(fields[8], 2, *r.systemPowerWatts);
        else EXPECT_EQ(fields[8], "");
    }
}

TEST(HistoryExportTest, ProposedNameFollowsTheRange) {
    // The word in the name is the range's raw value, Day, not its picker label, Last Day.
    EXPECT_EQ(HistoryExport::proposedFileName(HistoryRange::day).toStdString(), "Vexlor History Day.csv");
    EXPECT_EQ(HistoryExport::proposedFileName(HistoryRange::week).toStdString(), "Vexlor History Week.csv");
}

// Each test gets a new temporary folder, which QTemporaryDir removes with the fixture, and two
// readings a minute apart.
class HistoryExportSaveTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)).toStdString(); }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path().toStdString())) {
            out.push_back(e.path().filename().string());
        }
        // The directory iterator promises no order, so the names are sorted before lists are
        // compared.
        std::sort(out.begin(), out.end());
        return out;
    }
    static HistoryExport::Result save(const std::string& to, const std::vector<HistoricalMetricSample>& readings) {
        return HistoryExport::save(QString::fromStdString(to), readings);
    }

    QTemporaryDir dir_;
    const std::vector<HistoricalMetricSample> readings_{at(kMarch4), at(kMarch4.addingSeconds(60))};
};

TEST_F(HistoryExportSaveTest, ReplacesTheFileWhole) {
    const std::string file = path("Vexlor History Day.csv");
    // A save that wrote over the start without dropping the rest would leave a tail of x's. The
    // stream is a temporary, so it is flushed and closed before save() runs.
    std::ofstream(file) << "an older export that is much longer than the new one\n" << std::string(10'000, 'x');

    const auto result = save(file, readings_);
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(result.message.toStdString(), "Saved 2 readings. App names are not included.");
    EXPECT_EQ(fileText(file), HistoryExport::csvText(readings_));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The file must end up with ordinary permissions: a mask of 022 leaves 0644, one of 077 leaves
    // 0600.
    EXPECT_EQ(st.st_mode & 07777, 0644 & ~mask);
    EXPECT_EQ(entries(), std::vector<std::string>{"Vexlor History Day.csv"});

    // The plural stays for one reading.
    EXPECT_EQ(save(file, {readings_[0]}).message.toStdString(), "Saved 1 readings. App names are not included.");
}

TEST_F(HistoryExportSaveTest, AFailedSaveSaysWhyAndLeavesWhatWasThere) {
    const std::string kept = path("kept.csv");
    std::ofstream(kept) << "kept\n";
    // The link leads to a regular file and must still be refused: following it would replace
    // kept.csv, and replacing it would lose the link.
    ASSERT_EQ(::symlink(kept.c_str(), path("link.csv").c_str()), 0);
    // A plain open for writing waits while a pipe has no reader, so this row also shows that the
    // save returns.
    ASSERT_EQ(::mkfifo(path("pipe.csv").c_str(), 0600), 0);
    std::filesystem::create_directory(path("folder.csv"));

    const struct {
        std::string target;
        const char* message;
    } rows[] = {
        {path("missing/out.csv"), "Could not save: No such file or directory"},
        {path("folder.csv"), "Could not save: Is a directory"},
        {path("link.csv"), "Could not save: Not a regular file"},
        {path("pipe.csv"), "Could not save: Not a regular file"},
        {"", "Could not save: No such file or directory"},
    };
    const auto before = entries();
    for (const auto& r : rows) {
        const auto result = save(r.target, readings_);
        EXPECT_FALSE(result.saved) << r.target;
        EXPECT_EQ(result.message.toStdString(), r.message) << r.target;
    }
    EXPECT_EQ(entries(), before);  // no temporary file left behind
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.csv")));
    EXPECT_EQ(fileText(kept), "kept\n");
    EXPECT_TRUE(std::filesystem::is_fifo(path("pipe.csv")));
    EXPECT_TRUE(std::filesystem::is_empty(path("folder.csv")));
}

TEST_F(HistoryExportSaveTest, AFolderWithoutWritePermission) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    const std::string folder = path("locked");
    std::filesystem::create_directory(folder);
    const std::string file = folder + "/out.csv";
    // Written before the folder is locked. The file itself stays writable, so the refusal comes
    // from the folder, where the save needs to make an entry.
    std::ofstream(file) << "kept\n";
    ::chmod(folder.c_str(), 0500);
    // The mode is put back right after the save, ahead of the checks, so the temporary folder can
    // be removed even if one of them fails.
    const auto result = save(file, readings_);
    ::chmod(folder.c_str(), 0700);
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.message.toStdString(), "Could not save: Permission denied");
    EXPECT_EQ(fileText(file), "kept\n");
}

}  // namespace
