#include <gtest/gtest.h>

#include "CommandLineHarness.h"
#include "support/GoldenReadings.h"
#include "support/NonFinite.h"

using namespace heltor;

namespace {

// `status` in each of its forms, byte for byte, for a reading with every figure and one without
// the optional ones.
TEST(StatusGolden, EveryFormIsKeptByteForByte) {
    struct Case {
        const char* name;
        SystemMetrics reading;
    };
    const Case cases[] = {
        {"full", heltor::testing::goldenFullReading()},
        {"bare", heltor::testing::goldenBareReading()},
    };
    for (const auto& c : cases) {
        for (const auto& [flag, extension] : {std::pair{"", "txt"}, std::pair{"--json", "json"},
                                              std::pair{"--csv", "csv"}}) {
            CommandLineHarness h;
            h.readings = {c.reading};
            std::vector<std::string> arguments{"status"};
            if (*flag) arguments.emplace_back(flag);
            EXPECT_EQ(h.run(arguments), 0) << c.name << " " << flag;
            EXPECT_EQ(h.err, "");
            heltor::testing::expectGolden(std::string("status-") + c.name + "." + extension, h.out);
        }
    }
}

// Figures that are not finite: the text and CSV forms still print, the JSON form refuses.
TEST(StatusGolden, FiguresThatAreNotFinite) {
    using heltor::testing::kInf;
    using heltor::testing::kNaN;
    SystemMetrics m = heltor::testing::goldenFullReading();
    m.cpu.totalUsage = kNaN;
    m.gpu.utilization = kInf;
    m.thermal.cpuTemperature = -kInf;
    m.cpu.loadAverage1Min = kNaN;
    CommandLineHarness text;
    text.readings = {m};
    EXPECT_EQ(text.run({"status"}), 0);
    CommandLineHarness csv;
    csv.readings = {m};
    EXPECT_EQ(csv.run({"status", "--csv"}), 0);
    heltor::testing::expectGolden("status-nonfinite.txt", text.out + "--\n" + csv.out);
    CommandLineHarness json;
    json.readings = {m};
    EXPECT_EQ(json.run({"status", "--json"}), 1);
    EXPECT_EQ(json.out, "");
    EXPECT_EQ(json.err, "Could not encode command output: cpu.totalUsage is not a finite number\n");
}

}  // namespace
