/*
 * Checks the path of a log call from its format string to where the text ends up. Most tests put
 * in a sink that collects LogRecords, then compare the message, where private arguments are
 * hidden, with the line meant for standard error, where they are shown. Others count conversions
 * to prove that an unwanted line costs no formatting, or capture the real descriptors to see what
 * is written. The sink is shared by the whole process, so each test that sets one clears it again.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Shared/HeltorLog.h"

using namespace heltor;

namespace {

using CategoryFn = const Logger& (*)();

// Pairs a category's expected name with the function that returns its logger.
struct Category {
    const char* name;
    CategoryFn get;
};

const std::array<Category, 14> kCategories = {{
    {"app", HeltorLog::app},         {"power", HeltorLog::power},     {"sharing", HeltorLog::sharing},
    {"cpu", HeltorLog::cpu},         {"gpu", HeltorLog::gpu},         {"processes", HeltorLog::processes},
    {"memory", HeltorLog::memory},   {"battery", HeltorLog::battery}, {"thermal", HeltorLog::thermal},
    {"network", HeltorLog::network}, {"wifi", HeltorLog::wifi},       {"disk", HeltorLog::disk},
    {"systemInfo", HeltorLog::systemInfo}, {"widgets", HeltorLog::widgets},
}};

// Only the exact value "1" counts; an unset variable or another text leaves private data hidden.
bool privateDataShown() {
    const char* v = std::getenv("VEXLOR_LOG_PRIVATE");
    return v && std::string(v) == "1";
}

// Points a standard descriptor at a temporary file for the lifetime of the object.
class CapturedFd {
public:
    explicit CapturedFd(int fd) : fd_(fd) {
        // Empties the stdio buffers first, or text printed earlier would land in the captured
        // file.
        std::fflush(nullptr);
        char name[] = "/tmp/vexlor-log-XXXXXX";
        file_ = ::mkstemp(name);
        // Copied after mkstemp, which replaces the X's in name with the real ending.
        path_ = name;
        saved_ = ::dup(fd_);
        ::dup2(file_, fd_);
    }
    // Puts the original descriptor back and returns what was captured. Call it once: it closes
    // both kept descriptors and deletes the file.
    std::string finish() {
        // Buffered output has to go out while fd_ still points at the file, or it would be missing
        // from the result.
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
        ::close(file_);
        // Opens the file anew to read from its start; the offset of file_ stands behind the last
        // write.
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        ::unlink(path_.c_str());
        return s.str();
    }

private:
    int fd_;
    int file_ = -1;
    int saved_ = -1;
    std::string path_;
};

}  // namespace

TEST(HeltorLog, CategoriesAreMadeOnceEvenWhenThreadsRaceForThem) {
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<std::vector<const Logger*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Holds each thread until all eight have arrived, so that their first requests for a
            // logger overlap.
            start.arrive_and_wait();
            // Each thread fills just its own list, and the outer vector was sized beforehand, so
            // no lock is needed.
            for (const auto& c : kCategories) seen[t].push_back(&c.get());
        });
    }
    for (auto& th : threads) th.join();
    // Compares addresses: equal lists mean that every thread got the same Logger objects.
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
    for (std::size_t i = 0; i < kCategories.size(); ++i) {
        EXPECT_EQ(seen[0][i]->category(), kCategories[i].name);
        EXPECT_EQ(seen[0][i]->subsystem(), "com.korvadesh.heltor");
    }
}

// An argument is private unless its placeholder says %{public}, whatever its type: the number and
// the fraction in the fifth call are hidden as well. The record still keeps the values, which is
// how standardErrorLine can show them later.
TEST(HeltorLog, PrivateArgumentsAreRedactedAndPublicOnesShown) {
    if (privateDataShown()) GTEST_SKIP() << "VEXLOR_LOG_PRIVATE=1 shows private data";
    std::vector<LogRecord> records;
    HeltorLog::setSinkForTesting([&](const LogRecord& r) { records.push_back(r); });
    HeltorLog::cpu().error("/proc/stat could not be read: errno=%{public}d", 13);
    HeltorLog::sharing().error("writeMetrics failed: %s", std::string("/home/ada/secret"));
    HeltorLog::app().info("startMonitoring: interval=%{public}fs batterySaving=%{public}s", 2.0, false);
    HeltorLog::widgets().debug("using fresh shared metrics age=%{public}lds", int64_t{12});
    HeltorLog::sharing().debug("readMetrics: read %ld bytes, cpu=%f", 4096L, 0.5);
    // A null C string must come out as "(null)", and the same call checks that %% becomes a single
    // percent sign.
    const char* missing = nullptr;
    HeltorLog::wifi().error("public IP lookup failed: %{public}s, 100%% sure", missing);
    // Cleared before the checks: the sink refers to the local records, and a failing ASSERT leaves
    // the function at once.
    HeltorLog::setSinkForTesting({});

    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].message, "/proc/stat could not be read: errno=13");
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].category, "cpu");
    EXPECT_EQ(records[1].message, "writeMetrics failed: <private>");
    EXPECT_EQ(records[2].message, "startMonitoring: interval=2.000000s batterySaving=false");
    EXPECT_EQ(records[2].level, LogLevel::info);
    EXPECT_EQ(records[3].message, "using fresh shared metrics age=12s");
    EXPECT_EQ(records[4].message, "readMetrics: read <private> bytes, cpu=<private>");
    EXPECT_EQ(records[5].message, "public IP lookup failed: (null), 100% sure");
    // Standard error is read by the user who started the process alone: there a private argument
    // is shown, so a failure says what failed.
    EXPECT_EQ(HeltorLog::standardErrorLine(records[1], false),
              "com.korvadesh.heltor [sharing] error: writeMetrics failed: /home/ada/secret\n");
    // Passes true because this is a debug record, for which false gives an empty line.
    EXPECT_EQ(HeltorLog::standardErrorLine(records[4], true),
              "com.korvadesh.heltor [sharing] debug: readMetrics: read 4096 bytes, cpu=0.500000\n");
    EXPECT_EQ(HeltorLog::standardErrorLine(records[0], false),
              "com.korvadesh.heltor [cpu] error: /proc/stat could not be read: errno=13\n");

    // The last argument of format decides whether a private value is shown; with true, the text
    // "x" replaces %s.
    EXPECT_EQ(HeltorLog::format("writeMetrics failed: %s", {LogArg{LogArg::Kind::text, 0, 0, 0, "x"}}, true),
              "writeMetrics failed: x");
}

// A log argument that counts how often it is turned into text.
struct CountedText {
    // A pointer, so copies made on the way through the logger still raise the same count.
    int* conversions;
    explicit operator std::string_view() const {
        ++*conversions;
        return "wlan0";
    }
};

TEST(HeltorLog, ADebugLineThatNothingShowsIsNeverFormatted) {
    // The check for zero conversions holds only where a debug line has no reader, so the test is
    // skipped when the journal socket exists or the variable below asks for debug lines.
    if (::access("/run/systemd/journal/socket", F_OK) == 0) GTEST_SKIP() << "the journal keeps debug lines";
    if (const char* v = std::getenv("VEXLOR_LOG_DEBUG"); v && std::string(v) == "1") {
        GTEST_SKIP() << "VEXLOR_LOG_DEBUG=1 shows debug lines";
    }
    int conversions = 0;
    HeltorLog::wifi().debug("no Wi-Fi interface: %{public}s", CountedText{&conversions});
    HeltorLog::gpu().debugOncePerProcess("no DRM card: %{public}s", CountedText{&conversions});
    EXPECT_EQ(conversions, 0);

    // A sink that keeps every record gets the line, formatted.
    std::vector<LogRecord> records;
    HeltorLog::setSinkForTesting([&](const LogRecord& r) { records.push_back(r); });
    HeltorLog::wifi().debug("no Wi-Fi interface: %{public}s", CountedText{&conversions});
    HeltorLog::setSinkForTesting({});
    // The two calls above added nothing, and this line was turned into text exactly once.
    EXPECT_EQ(conversions, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "no Wi-Fi interface: wlan0");
}

TEST(HeltorLog, StandardErrorLines) {
    const LogRecord error{LogLevel::error, "com.korvadesh.heltor", "disk", "statvfs failed: errno=5"};
    EXPECT_EQ(HeltorLog::standardErrorLine(error, false), "com.korvadesh.heltor [disk] error: statvfs failed: errno=5\n");
    const LogRecord debug{LogLevel::debug, "com.korvadesh.heltor", "wifi", "Wi-Fi not connected"};
    EXPECT_EQ(HeltorLog::standardErrorLine(debug, false), "");
    EXPECT_EQ(HeltorLog::standardErrorLine(debug, true), "com.korvadesh.heltor [wifi] debug: Wi-Fi not connected\n");
    // Outside text in a message cannot start a forged line.
    const LogRecord forged{LogLevel::info, "com.korvadesh.heltor", "app", "a\nfake [app] error: b"};
    const std::string line = HeltorLog::standardErrorLine(forged, false);
    // The first line break found is the last character, so the one inside the message did not
    // survive.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(HeltorLog, NothingReachesStandardOutput) {
    CapturedFd out(STDOUT_FILENO);
    CapturedFd err(STDERR_FILENO);
    HeltorLog::cpu().error("/proc/stat could not be read: errno=%{public}d", 2);
    HeltorLog::power().info("power source changed: onBattery=%{public}s", true);
    HeltorLog::app().error("settings could not be saved in %s: %{public}s", "/home/ada/.config/Vexlor/Vexlor.ini",
                           "Permission denied");
    HeltorLog::wifi().debug("Wi-Fi not connected");
    // Both captures end before the first check, so that a failure message reaches the real output
    // and not the temporary file.
    const std::string errText = err.finish();
    const std::string outText = out.finish();

    EXPECT_EQ(outText, "");
    if (::access("/run/systemd/journal/socket", F_OK) != 0) {
        // No journal here: the lines went to standard error instead.
        EXPECT_NE(errText.find("[cpu] error: /proc/stat could not be read: errno=2"), std::string::npos) << errText;
        EXPECT_NE(errText.find("[power] info: power source changed: onBattery=true"), std::string::npos) << errText;
        // The path is a private argument, yet it appears in full here, as standard error shows
        // private data.
        EXPECT_NE(errText.find("[app] error: settings could not be saved in /home/ada/.config/Vexlor/Vexlor.ini: "
                               "Permission denied\n"),
                  std::string::npos)
            << errText;
    }
}
