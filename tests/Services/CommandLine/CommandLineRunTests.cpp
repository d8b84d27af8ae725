/*
 * Runs whole commands through CommandLineHarness and checks the exit status, both output streams
 * and how often the command slept, scanned or made a monitor. The fake clock moves when the
 * command sleeps, so the printed times follow from the sleeps alone. The watch loop has no end of
 * its own; those tests leave it by throwing from the afterSleep hook. The last tests call the
 * argument helpers directly, without a harness.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CommandLineHarness.h"
#include "Heltor/Services/CommandLine/CommandLineOutput.h"

using namespace heltor;

namespace {

// Thrown from afterSleep to leave the watch loop. It must stay unrelated to CommandLineExit, which
// the harness catches and turns into a status; this type passes through run and reaches
// EXPECT_THROW.
struct StopWatching {};

SystemMetrics readingWithCPU(double usage) {
    SystemMetrics m = fullReading();
    m.cpu.totalUsage = usage;
    return m;
}

TEST(CommandLineRun, StatusReportsTheSecondOfTwoReadingsOneSecondApart) {
    CommandLineHarness h;
    // The two readings differ so that the output tells which one was used: 0% would mean the
    // first, 25% the second.
    h.readings = {readingWithCPU(0), readingWithCPU(0.25)};
    EXPECT_EQ(h.run({"status"}), 0);
    EXPECT_EQ(h.monitorsMade, 1);
    EXPECT_EQ(h.readingsTaken, 2);
    EXPECT_EQ(h.sleeps, std::vector<double>{1.0});
    EXPECT_EQ(h.out, CommandLineOutput::statusText(readingWithCPU(0.25)));
    EXPECT_EQ(h.out.rfind("CPU       25% \u00B7 ", 0), 0u) << h.out;
    EXPECT_EQ(h.err, "");
}

TEST(CommandLineRun, StatusOutputModes) {
    // "--csv" anywhere is taken out of the command list, so it may stand before the command word;
    // "--help" after a command word is not a request for help.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--csv", "status"}, {"status", "--csv"}, {"status", "--help", "--csv"}}) {
        CommandLineHarness h;
        h.readings = {readingWithCPU(0), readingWithCPU(0.25)};
        EXPECT_EQ(h.run(args), 0) << args[0];
        EXPECT_EQ(h.out,
                  "metric,unit,value\n"
                  "CPU,%,25.0\n"
                  "Memory,bytes,1610612736\n"
                  "GPU,%,12.0\n"
                  "Disk free,bytes,500000000000\n"
                  "Network download,bytes/s,1500000\n"
                  "Network upload,bytes/s,999\n")
            << args[0];
    }

    CommandLineHarness json;
    json.readings = {readingWithCPU(0), readingWithCPU(0.25)};
    EXPECT_EQ(json.run({"status", "--json"}), 0);
    ASSERT_FALSE(json.out.empty());
    EXPECT_EQ(json.out.back(), '\n');
    const auto parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed.at("cpu").at("totalUsage").get<double>(), 0.25);
    EXPECT_EQ(parsed.at("timestamp"), "2023-11-14T22:13:20Z");
}

TEST(CommandLineRun, EncodeFailureWritesNothingToStandardOutput) {
    CommandLineHarness h;
    SystemMetrics bad = fullReading();
    // A NaN in the reading fails the encoding as a whole with status 1, whereas
    // CommandLineOutput::writeJSON writes null for such a number. The harness repeats its last
    // reading, so this one serves for both that status takes.
    bad.cpu.loadAverage1Min = std::numeric_limits<double>::quiet_NaN();
    h.readings = {bad};
    EXPECT_EQ(h.run({"status", "--json"}), 1);
    EXPECT_EQ(h.out, "");
    EXPECT_EQ(h.err.rfind("Could not encode command output: ", 0), 0u) << h.err;
    EXPECT_EQ(h.err.back(), '\n');
}

TEST(CommandLineRun, WatchPrintsUpdatedLineBetweenPassesAndErasesNothing) {
    CommandLineHarness h;
    h.readings = {readingWithCPU(0), readingWithCPU(0.5)};
    // Sleeps: 1 s (first status), 2 s (watch), 1 s (second status), 2 s (watch) -> stop.
    h.afterSleep = [](std::size_t n) {
        if (n == 4) throw StopWatching{};
    };
    EXPECT_THROW(h.run({"--watch", "status"}), StopWatching);
    EXPECT_EQ(h.sleeps, (std::vector<double>{1.0, 2.0, 1.0, 2.0}));
    // The output could not show this: the readings repeat their last entry, so a monitor kept from
    // the first pass would print 50% as well.
    EXPECT_EQ(h.monitorsMade, 2) << "every pass starts from a fresh monitor";
    const std::string pass = CommandLineOutput::statusText(readingWithCPU(0.5));
    // The clock starts at 22:13:20. The first pass sleeps 1 s and prints :21, the watch pause of 2
    // s leads to :23, and the second pass sleeps 1 s again and prints :24.
    EXPECT_EQ(h.out, pass +
                         "Updated 2023-11-14T22:13:21Z \u00B7 refreshing in 2s\n\n" + pass +
                         "Updated 2023-11-14T22:13:24Z \u00B7 refreshing in 2s\n\n");
    EXPECT_EQ(h.out.find('\x1B'), std::string::npos);
    EXPECT_EQ(h.err, "");
}

TEST(CommandLineRun, WatchEndsWhenACommandEndsTheProcess) {
    CommandLineHarness h;
    // An unknown sort key ends the first pass after its scan: no "Updated" line and no sleep follow.
    EXPECT_EQ(h.run({"top", "--watch", "--by", "size"}), 2);
    EXPECT_EQ(h.out, "");
    EXPECT_EQ(h.err, "Unknown top sort: size. Use memory, cpu, power, or network.\n");
    EXPECT_EQ(h.scans.size(), 1u);
    EXPECT_TRUE(h.sleeps.empty());
}

TEST(CommandLineRun, WatchRunsTopAfreshEveryPass) {
    CommandLineHarness h;
    // A pass of top takes one scan and no sleep of its own, so the second sleep already closes the
    // second pass, and the printed times lie just 2 s apart.
    h.afterSleep = [](std::size_t n) {
        if (n == 2) throw StopWatching{};
    };
    EXPECT_THROW(h.run({"top", "--watch"}), StopWatching);
    EXPECT_EQ(h.scans.size(), 2u);
    EXPECT_EQ(h.out, "APP\tMEMORY\tCPU\tPROCESSES\n\n0 apps \u00B7 sorted by memory\n"
                     "Updated 2023-11-14T22:13:20Z \u00B7 refreshing in 2s\n\n"
                     "APP\tMEMORY\tCPU\tPROCESSES\n\n0 apps \u00B7 sorted by memory\n"
                     "Updated 2023-11-14T22:13:22Z \u00B7 refreshing in 2s\n\n");
}

TEST(CommandLineRun, HelpAndUsageErrorsNeverTouchTheMonitor) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"help", "status"}, {"--help"}}) {
        CommandLineHarness h;
        EXPECT_EQ(h.run(args), 0);
        EXPECT_EQ(h.out, VexlorCommandLine::helpText());
        EXPECT_EQ(h.monitorsMade, 0);
    }
    CommandLineHarness unknown;
    EXPECT_EQ(unknown.run({"sta"}), 2);
    EXPECT_EQ(unknown.err, "Unknown command: sta\n\n" + VexlorCommandLine::helpText());
    EXPECT_EQ(unknown.monitorsMade, 0);
    EXPECT_EQ(unknown.out, "");

    // A word with terminal escapes is shown, not obeyed.
    CommandLineHarness escapes;
    EXPECT_EQ(escapes.run({"st\x1B[2J\x1B]0;owned\x07\xFF"}), 2);
    EXPECT_EQ(escapes.err, "Unknown command: st" + R + "[2J" + R + "]0;owned" + R + R + "\n\n" +
                               VexlorCommandLine::helpText());
}

TEST(CommandLineRun, OptionValues) {
    using V = std::vector<std::string>;
    using VexlorCommandLine::value;
    // The lookup takes the word right after the first exact match, case included, even when that
    // word looks like an option itself. With nothing after the match there is no value.
    EXPECT_EQ(value("--by", V{"top", "--by", "cpu"}), "cpu");
    EXPECT_EQ(value("--by", V{"top", "--by", "cpu", "--by", "memory"}), "cpu");
    EXPECT_EQ(value("--by", V{"top", "--by", "--json"}), "--json");
    EXPECT_EQ(value("--by", V{"top", "--by"}), std::nullopt);
    EXPECT_EQ(value("--by", V{"top", "--BY", "cpu"}), std::nullopt);
    EXPECT_EQ(value("--by", V{}), std::nullopt);
}

TEST(CommandLineRun, WholeNumbers) {
    struct Case {
        std::string text;
        std::optional<int64_t> as64;
        std::optional<int32_t> as32;
    };
    // The whole text has to be a number: one optional sign, then ASCII digits, with no spaces
    // around them. A number too large for the type gives no value instead of the nearest limit, so
    // 2147483648 reads as 64 bits and not as 32. Leading zeros do not count towards overflow.
    const Case cases[] = {
        {"10", 10, 10},
        {"+10", 10, 10},
        {"-3", -3, -3},
        {"007", 7, 7},
        {"-0", 0, 0},
        {"", {}, {}},
        {"+", {}, {}},
        {"-", {}, {}},
        {"+-1", {}, {}},
        {"--1", {}, {}},
        {" 1", {}, {}},
        {"1 ", {}, {}},
        {"1.0", {}, {}},
        {"0x10", {}, {}},
        {"1e3", {}, {}},
        {"\xD9\xA1", {}, {}},  // an Arabic-Indic digit one
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", 2147483648, {}},
        {"-2147483648", -2147483648LL, INT32_MIN},
        {"9223372036854775807", INT64_MAX, {}},
        {"9223372036854775808", {}, {}},
        {"-9223372036854775808", INT64_MIN, {}},
        {"000000000000000000000000000042", 42, 42},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VexlorCommandLine::readInt64(c.text), c.as64) << c.text;
        EXPECT_EQ(VexlorCommandLine::readInt32(c.text), c.as32) << c.text;
    }
}

}  // namespace
