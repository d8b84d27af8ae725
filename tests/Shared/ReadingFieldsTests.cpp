#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "Shared/ReadingFields.h"
#include "support/ScopedLocale.h"

using namespace heltor;
using namespace heltor::ReadingFields;

namespace {

// Within a record no two rows share a stored or an MCP key, and the status rows take the places
// 1…n once each: a copied row with a key left unchanged would write one figure over another.
TEST(ReadingFields, KeysAreUniqueAndStatusPlacesComplete) {
    std::set<std::string> places;
    const auto check = [&places](auto record) {
        using R = decltype(record);
        std::set<std::string_view> keys, mcpKeys;
        forEachRow<R>([&](const auto& row) {
            EXPECT_TRUE(keys.insert(row.key).second) << row.key;
            if (!row.mcpKey.empty()) {
                EXPECT_TRUE(mcpKeys.insert(row.mcpKey).second) << row.mcpKey;
            }
            if (row.status.place != 0) {
                EXPECT_TRUE(places.insert(std::to_string(row.status.place)).second) << row.key;
                EXPECT_FALSE(row.status.metric.empty()) << row.key;
                EXPECT_FALSE(statusUnit(row.unit).empty()) << row.key;
            }
        });
    };
    check(SystemMetrics{});
    check(CoreMetric{});
    check(CPUMetrics{});
    check(MemoryMetrics{});
    check(NetworkMetrics{});
    check(BatteryMetrics{});
    check(DiskMetrics{});
    check(ThermalMetrics{});
    check(WiFiMetrics{});
    check(GPUMetrics{});
    check(SystemInfoMetrics{});
    EXPECT_EQ(places, (std::set<std::string>{"1", "2", "3", "4", "5", "6"}));
}

// A figure's text follows its unit and its percent rule; an absent figure, or one of a record
// the reading lacks, has none.
TEST(ReadingFields, TextFollowsTheUnit) {
    heltor::testing::ScopedLocale english;
    SystemMetrics m = SystemMetrics::empty();
    m.cpu.totalUsage = 0.29;
    m.cpu.userUsage = std::numeric_limits<double>::quiet_NaN();
    m.cpu.totalCores = 12;
    m.cpu.loadAverage1Min = 1.5;
    m.cpu.chipModel = "Evil\x1B[2J";
    m.memory.used = 1'610'612'736;
    m.memory.pressure = MemoryPressureLevel::warning;
    m.disk.freeSpace = 500'000'000'000;
    m.network.uploadSpeed = 1'500'000;
    m.thermal.cpuTemperature = 52.9;
    m.thermal.gpuTemperature = std::numeric_limits<double>::quiet_NaN();
    m.thermal.fanRPM = 1200;
    struct Case {
        FigureName figure;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {figure("cpu.totalUsage"), "29%"},  // cut after the nudge, as every screen shows it
        {figure("cpu.userUsage"), "\u2014"},
        {figure("cpu.totalCores"), "12"},
        {figure("cpu.loadAverage1Min"), "1.50"},
        {figure("cpu.chipModel"), "Evil\uFFFD[2J"},
        {figure("memory.used"), "1.5 GB"},
        {figure("memory.pressure"), "warning"},
        {figure("disk.freeSpace"), "500 GB"},
        {figure("network.uploadSpeed"), "1.5 MB/s"},
        {figure("thermal.cpuTemperature"), "52 \u00B0C"},
        {figure("thermal.gpuTemperature"), "0 \u00B0C"},
        {figure("thermal.fanRPM"), "1200 rpm"},
        {figure("thermal.fanMaxRPM"), std::nullopt},
        {figure("gpu.utilization"), std::nullopt},
        {figure("battery.percentage"), std::nullopt},
        {figure("battery.healthPercent"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(m, c.figure), c.text) << c.figure.record << "." << c.figure.key;
    }
    m.battery = BatteryMetrics::empty();
    m.battery->percentage = 80;
    m.battery->maxCapacity = 90;
    m.battery->designCapacity = 100;
    EXPECT_EQ(text(m, figure("battery.healthPercent")), "90%");
    EXPECT_EQ(number(m, figure("battery.percentage")), 80.0);
    EXPECT_EQ(number(m, figure("thermal.cpuTemperature")), 52.9);
    EXPECT_EQ(number(m, figure("gpu.utilization")), std::nullopt);
    EXPECT_EQ(number(m, figure("cpu.chipModel")), std::nullopt);
}

}  // namespace
