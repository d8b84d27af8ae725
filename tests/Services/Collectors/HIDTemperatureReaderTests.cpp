/*
 * Checks how raw sensor readings become the per-component temperatures. The first test feeds name
 * and value pairs straight to the static summarize(), so the grouping rules are checked without
 * files. The other two build a reader on a fixture tree and call scan(), which yields named
 * sensors with their limits; read() is then compared with the summary expected for the same tree.
 * The reader looks for its sources when it is constructed, so a tree has to be populated before
 * the reader is made.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Heltor/Services/Collectors/HIDTemperatureReader.h"
#include "support/FixtureTree.h"
#include "support/LogCapture.h"

using namespace heltor;
using heltor::testing::FixtureTree;
using heltor::testing::fixturePath;
using heltor::testing::LogCapture;
using Readings = std::vector<std::pair<std::string, double>>;
using Reading = HIDTemperatureReader::Reading;

namespace {
constexpr std::nullopt_t none = std::nullopt;

// The five arguments share one type, so a swapped pair still compiles. The order is CPU, GPU, SSD,
// battery, hottest.
Reading reading(std::optional<double> cpu, std::optional<double> gpu, std::optional<double> ssd,
                std::optional<double> battery, std::optional<double> hottest) {
    return Reading{cpu, gpu, ssd, battery, hottest};
}
}  // namespace

TEST(HIDTemperatureReader, SummarizeTable) {
    struct Case {
        const char* what;
        Readings in;
        Reading want;
    };
    // Example for the bounds row: 5 and 130 are dropped, which leaves the die group empty, so the
    // CPU value falls back to the cores: (5.5 + 129.5) / 2 = 67.5, with 129.5 as the hottest. In
    // the Tdie row the Tctl value of 80 is left out of both the mean and the hottest, which is why
    // both are 60.
    const Case cases[] = {
        {"no sensors", {}, reading(none, none, none, none, none)},
        {"SoC fallback without a die sensor",
         {{"coretemp Core 0", 45}, {"coretemp Core 1", 47}},
         reading(46, none, none, none, 47)},
        {"die group wins the mean, hottest spans die and SoC",
         {{"coretemp Package id 0", 50}, {"x86_pkg_temp", 60}, {"coretemp Core 3", 70}},
         reading(55, none, none, none, 70)},
        {"a hotter GPU or battery does not raise hottest",
         {{"cpu-thermal", 50}, {"amdgpu edge", 90}, {"BAT0 temp", 95}},
         reading(50, 90, none, 95, 50)},
        {"GPU mean over edge and gpu zones; junction is not a GPU sensor",
         {{"amdgpu edge", 40}, {"gpu0-thermal", 44}, {"amdgpu junction", 99}, {"gpu_thermal temp1", 99}},
         reading(none, 42, none, none, none)},
        {"NAND takes the largest",
         {{"nvme Composite", 38}, {"nvme Composite", 41}, {"drivetemp temp1", 40}, {"nvme Sensor 1", 60}},
         reading(none, none, 41, none, none)},
        {"bounds 5 and 130 are excluded",
         {{"coretemp Package id 0", 5}, {"coretemp Package id 1", 130}, {"coretemp Core 0", 5.5},
          {"coretemp Core 1", 129.5}},
         reading(67.5, none, none, none, 129.5)},
        {"k10temp Tdie wins over Tctl",
         {{"k10temp Tctl", 80}, {"k10temp Tdie", 60}, {"k10temp Tccd1", 58}},
         reading(60, none, none, none, 60)},
        {"Tctl stands in when Tdie is missing",
         {{"k10temp Tctl", 65}, {"k10temp Tccd1", 70}},
         reading(65, none, none, none, 70)},
        {"Tctl stands in when Tdie is implausible",
         {{"zenpower Tdie", 0}, {"zenpower Tctl", 66}},
         reading(66, none, none, none, 66)},
        {"names compare case-sensitively and whole",
         {{"Coretemp Package id 0", 50}, {"x86_pkg_temp2", 50}, {"BAT0 temp ambient", 30}, {"acpitz temp1", 50}},
         reading(none, none, none, none, none)},
        {"battery mean over BAT* supplies",
         {{"BAT0 temp", 30}, {"BAT1 temp", 32}},
         reading(none, none, none, 31, none)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HIDTemperatureReader::summarize(c.in), c.want) << c.what;
    }
}

TEST(HIDTemperatureReader, ScanNamesSensorsInChipOrderWithLimits) {
    HIDTemperatureReader reader(std::make_shared<SysRoot>(fixturePath("thermal/intel-laptop")));
    const auto scan = reader.scan();
    std::vector<std::string> names;
    for (const auto& s : scan.sensors) names.push_back(s.name);
    // The comparison covers order as well as names: hwmon chips come first, then thermal zones,
    // then the battery supply. The indexes used below depend on this order.
    EXPECT_EQ(names, (std::vector<std::string>{"acpitz temp1", "coretemp Package id 0", "coretemp Core 0",
                                               "coretemp Core 1", "nvme Composite", "nvme Sensor 1", "acpitz",
                                               "x86_pkg_temp", "BAT0 temp"}));
    // Stops the test here on a wrong count, since the lines below index up to element 8.
    ASSERT_EQ(scan.sensors.size(), 9u);
    EXPECT_DOUBLE_EQ(scan.sensors[4].celsius, 38.85);
    EXPECT_EQ(scan.sensors[1].limits, (std::vector<ThermalLimit>{{ThermalLimitKind::hwmonMax, 80},
                                                                  {ThermalLimitKind::hwmonCrit, 100}}));
    EXPECT_EQ(scan.sensors[6].limits, (std::vector<ThermalLimit>{{ThermalLimitKind::zoneCritical, 128}}));
    EXPECT_TRUE(scan.sensors[7].limits.empty()) << "trip points at 0 are disabled";
    EXPECT_DOUBLE_EQ(scan.sensors[8].celsius, 31.2);

    // SSD and battery repeat the single values checked above (38.85 and 31.2). "nvme Sensor 1"
    // does not enter the SSD figure.
    EXPECT_EQ(reader.read(), reading(55, none, 38.85, 31.2, 61));
}

TEST(HIDTemperatureReader, ZoneTripTypesAndUnreadableSources) {
    HIDTemperatureReader arm(std::make_shared<SysRoot>(fixturePath("thermal/arm-board")));
    const auto scan = arm.scan();
    ASSERT_EQ(scan.sensors.size(), 2u);
    EXPECT_EQ(scan.sensors[0].limits, (std::vector<ThermalLimit>{{ThermalLimitKind::zonePassive, 80},
                                                                  {ThermalLimitKind::zoneCritical, 110}}))
        << "active trips only switch fans on";

    // The capture has to exist before the reader, because the log record is written during
    // construction; no scan has run when the records are taken.
    LogCapture capture;
    FixtureTree empty;
    // This local hides the nullopt constant of the same name for the rest of the test.
    HIDTemperatureReader none(empty.root());
    const std::vector<LogRecord> logs = capture.records();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].category, "thermal");
    EXPECT_EQ(logs[0].level, LogLevel::debug) << "no sensor classes at all is no failure";
    EXPECT_EQ(logs[0].message,
              "/sys/class/hwmon and /sys/class/thermal could not be read: errno=2 — temperatures unavailable");
    empty.write("/sys/class/hwmon/hwmon0/name", "coretemp\n");
    empty.write("/sys/class/hwmon/hwmon0/temp1_input", "50000\n");
    EXPECT_TRUE(none.scan().sensors.empty()) << "sources missing at creation stay unavailable";
}
