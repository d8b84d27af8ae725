/*
 * Runs the built executable as a separate process and checks what its status command prints as
 * text, JSON and CSV. The first test reads the real machine, so it matches shapes, labels and
 * lower bounds instead of fixed figures. The second points the settings directory at a temporary
 * one holding a fifo or a huge file, and expects a normal report with that file left unchanged.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "support/ExecutableRunner.h"

namespace {

// The one test that reads this machine: only invariants that hold on any Linux host.
TEST(LiveStatus, ExecutableReportsThisMachineInEveryMode) {
    const auto text = runVexlor({"--cli", "status"});
    ASSERT_TRUE(text.finished);
    EXPECT_EQ(text.status, 0) << text.err;
    std::vector<std::string> labels;
    for (const auto& l : lines(text.out)) labels.push_back(l.substr(0, 10));
    // Index 5 is the place between Network and Thermal. Once that entry is dropped, the six fixed
    // labels must stand in the same order with or without a battery.
    if (labels.size() == 7) labels.erase(labels.begin() + 5);  // a battery line is allowed
    EXPECT_EQ(labels, (std::vector<std::string>{"CPU       ", "Memory    ", "GPU       ", "Disk      ",
                                                "Network   ", "Thermal   "}))
        << text.out;
    EXPECT_TRUE(std::regex_search(text.out, std::regex("^CPU       \\d+% \xC2\xB7 .*, \\d+ cores\n")))
        << text.out;

    const auto json = runVexlor({"--cli", "status", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_TRUE(std::regex_match(doc.at("timestamp").get<std::string>(),
                                 std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")));
    EXPECT_GE(doc.at("cpu").at("totalCores").get<int64_t>(), 1);
    EXPECT_GT(doc.at("memory").at("total").get<uint64_t>(), 0u);
    for (const char* domain : {"cpu", "memory", "network", "disk", "thermal", "wifi", "gpu", "systemInfo"}) {
        EXPECT_TRUE(doc.at(domain).is_object()) << domain;
    }

    const auto csv = runVexlor({"--cli", "--csv", "status"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    const auto rows = lines(csv.out);
    // One header and six metrics. The check is fatal because rows[0] to rows[2] are indexed next.
    ASSERT_EQ(rows.size(), 7u) << csv.out;
    EXPECT_EQ(rows[0], "metric,unit,value");
    EXPECT_EQ(rows[1].rfind("CPU,%,", 0), 0u);
    EXPECT_TRUE(std::regex_match(rows[2], std::regex("Memory,bytes,\\d+")));
}

TEST(LiveStatus, ASettingsFileThatIsAFifoOrHugeIsLeftAlone) {
    for (const auto kind : {HostileSettings::fifo, HostileSettings::huge}) {
        SCOPED_TRACE(describe(kind));
        QTemporaryDir config;
        const std::string ini = config.path().toStdString() + "/Vexlor/Vexlor.ini";
        ASSERT_TRUE(makeHostileSettings(ini, kind));
        // Opening a fifo for reading normally blocks until someone writes to it, so a run that
        // tried could hang; the finished check catches that before the status is compared.
        const auto r = runExecutable(VEXLOR_BINARY, {"--cli", "status"}, {{"XDG_CONFIG_HOME", config.path().toStdString()}},
                                     20000);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("CPU       ", 0), 0u) << r.out;
        EXPECT_TRUE(isUntouched(ini, kind));
    }
}

}  // namespace
