#include <gtest/gtest.h>

#include "Heltor/Services/Collectors/BatteryMonitor.h"
#include "Heltor/Services/Collectors/ThermalMonitor.h"
#include "support/FixtureTree.h"
#include "support/LogCapture.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

struct Monitor {
    explicit Monitor(const std::string& root)
        : clock(std::make_shared<FakeClock>()),
          monitor(std::make_shared<SysfsBatterySource>(std::make_shared<SysRoot>(root)), clock) {}
    std::shared_ptr<FakeClock> clock;
    BatteryMonitor monitor;
};

constexpr const char* kBat0 = "/sys/class/power_supply/BAT0";

}  // namespace

TEST(BatteryMonitor, ReadingsFromFixtureTrees) {
    struct Case {
        const char* fixture;
        BatteryMetrics expected;
    };
    auto make = [](auto fill) {
        BatteryMetrics m;
        fill(m);
        return m;
    };
    const Case cases[] = {
        // Charging from a USB-PD charger, time from time_to_full_now, power from current × voltage.
        {"battery/charging", make([](BatteryMetrics& m) {
             m.percentage = 62, m.isCharging = true, m.isPluggedIn = true, m.timeRemaining = 2700;
             m.cycleCount = 120, m.maxCapacity = 4500, m.designCapacity = 5000, m.powerWatts = 25.2;
             m.adapterWatts = 65, m.adapterName = "PD Charger", m.temperature = 30.5;
         })},
        // Full on AC: no time although the battery would give one; energy figures at 11.4 V.
        {"battery/full_on_ac", make([](BatteryMetrics& m) {
             m.percentage = 100, m.isPluggedIn = true, m.isFullyCharged = true;
             m.maxCapacity = 4386, m.designCapacity = 5000, m.powerWatts = 0.0;
         })},
        {"battery/not_charging_on_ac", make([](BatteryMetrics& m) {
             m.percentage = 80, m.isPluggedIn = true, m.maxCapacity = 4500, m.powerWatts = 0.0;
         })},
        // Discharging, power_now positive and current_now negative: negative watts; the time is
        // estimated from energy_now / power_now (30 Wh at 18 W); an offline PD source is no adapter.
        {"battery/discharging_energy", make([](BatteryMetrics& m) {
             m.percentage = 60, m.timeRemaining = 6000, m.cycleCount = 0;
             m.maxCapacity = 4386, m.designCapacity = 5000, m.powerWatts = -18.0;
         })},
        // Charge-only driver: time from charge_now / |current_now| (2.25 Ah at 1.5 A), watts from
        // current × voltage; no charge_full_design, and the energy design figure is not mixed in.
        {"battery/discharging_charge", make([](BatteryMetrics& m) {
             m.percentage = 50, m.timeRemaining = 5400, m.maxCapacity = 4500, m.powerWatts = -18.0;
         })},
        // Energy figures without a design voltage: capacities stay absent.
        {"battery/energy_no_voltage", make([](BatteryMetrics& m) {
             m.percentage = 40, m.timeRemaining = 3600;
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        Monitor m(fixturePath(c.fixture));
        EXPECT_TRUE(m.monitor.isAvailable());
        auto reading = m.monitor.read();
        ASSERT_TRUE(reading.has_value());
        // Watts come out of a division: compare them apart, with a tolerance.
        ASSERT_EQ(reading->powerWatts.has_value(), c.expected.powerWatts.has_value());
        if (reading->powerWatts) {
            EXPECT_NEAR(*reading->powerWatts, *c.expected.powerWatts, 1e-9);
        }
        BatteryMetrics got = *reading;
        got.powerWatts = c.expected.powerWatts;
        EXPECT_EQ(got, c.expected);
    }
}

TEST(BatteryMonitor, NoInternalBattery) {
    // A mouse battery (scope Device), an empty battery slot, and no power-supply class at all.
    for (const char* f : {"battery/device_battery_only", "battery/empty_slot", "battery/no_such_tree"}) {
        SCOPED_TRACE(f);
        LogCapture log;
        Monitor m(fixturePath(f));
        EXPECT_FALSE(m.monitor.isAvailable());
        EXPECT_EQ(m.monitor.read(), std::nullopt);
        EXPECT_EQ(log.messages("battery"), std::vector<std::string>{"no internal battery power source"});
    }
}

TEST(BatteryMonitor, NearZeroFlowGivesNoTimeInEitherUnitFamily) {
    // The same physical state in energy and in charge figures (at 12 V): a flow below 0.01 W is
    // noise and gives no time, one above it gives the time left, whatever units the driver uses.
    struct Case {
        const char* fixture;
        std::vector<std::pair<std::string, std::string>> files;
        std::optional<double> want;
    };
    const Case cases[] = {
        {"battery/discharging_energy", {{"energy_now", "480000"}, {"power_now", "4800"}}, std::nullopt},
        {"battery/discharging_energy", {{"energy_now", "480000"}, {"power_now", "19200"}}, 90000},
        {"battery/discharging_charge", {{"charge_now", "40000"}, {"current_now", "-400"}}, std::nullopt},
        {"battery/discharging_charge", {{"charge_now", "40000"}, {"current_now", "-1600"}}, 90000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.files[1].second);
        FixtureTree tree(c.fixture);
        for (const auto& [file, text] : c.files) tree.write(std::string(kBat0) + "/" + file, text + "\n");
        Monitor m(tree.rootPath());
        EXPECT_EQ(m.monitor.read()->timeRemaining, c.want);
    }

    // Charge figures without any voltage: nothing to weigh the flow by, so only 0 is no flow.
    FixtureTree tree("battery/discharging_charge");
    tree.write(std::string(kBat0) + "/charge_now", "40000\n");
    tree.write(std::string(kBat0) + "/current_now", "-400\n");
    tree.remove(std::string(kBat0) + "/voltage_now");
    tree.remove(std::string(kBat0) + "/voltage_min_design");
    Monitor m(tree.rootPath());
    EXPECT_EQ(m.monitor.read()->timeRemaining, 360000);
}

TEST(BatteryMonitor, GaugeIsReadAtMostEveryTenSeconds) {
    FixtureTree tree("battery/charging");
    Monitor m(tree.rootPath());
    EXPECT_NEAR(*m.monitor.read()->powerWatts, 25.2, 1e-9);

    tree.write(std::string(kBat0) + "/current_now", "1000000\n");
    tree.write(std::string(kBat0) + "/capacity", "63\n");
    m.clock->advance(5);
    auto r = m.monitor.read();
    EXPECT_NEAR(*r->powerWatts, 25.2, 1e-9);  // gauge cached
    EXPECT_EQ(r->percentage, 63);             // the power-source state is always fresh

    m.clock->advance(5);
    EXPECT_NEAR(*m.monitor.read()->powerWatts, 12.6, 1e-9);
}

TEST(BatteryMonitor, HealthEveryFiveMinutesAndDesignCapacityOnce) {
    FixtureTree tree("battery/charging");
    Monitor m(tree.rootPath());
    m.monitor.read();
    tree.write(std::string(kBat0) + "/cycle_count", "121\n");
    tree.write(std::string(kBat0) + "/charge_full", "4400000\n");
    tree.write(std::string(kBat0) + "/charge_full_design", "5100000\n");

    m.clock->advance(290);
    auto r = m.monitor.read();  // the gauge is new, the health figures are not
    EXPECT_EQ(r->cycleCount, 120);
    EXPECT_EQ(r->maxCapacity, 4500);

    m.clock->advance(10);
    r = m.monitor.read();
    EXPECT_EQ(r->cycleCount, 121);
    EXPECT_EQ(r->maxCapacity, 4400);
    EXPECT_EQ(r->designCapacity, 5000);  // looked up once for the monitor's life
}

TEST(BatteryMonitor, WithoutCycleCountHealthFollowsTheGauge) {
    FixtureTree tree("battery/discharging_charge");  // cycle_count -1: unknown
    Monitor m(tree.rootPath());
    EXPECT_EQ(m.monitor.read()->maxCapacity, 4500);
    tree.write(std::string(kBat0) + "/charge_full", "4300000\n");
    m.clock->advance(10);
    EXPECT_EQ(m.monitor.read()->maxCapacity, 4300);
}

TEST(BatteryMonitor, DesignCapacityMissingAtFirstStaysMissing) {
    FixtureTree tree("battery/energy_no_voltage");
    Monitor m(tree.rootPath());
    EXPECT_EQ(m.monitor.read()->designCapacity, std::nullopt);
    tree.write(std::string(kBat0) + "/voltage_min_design", "11400000\n");
    m.clock->advance(400);
    auto r = m.monitor.read();
    EXPECT_EQ(r->maxCapacity, 4386);
    EXPECT_EQ(r->designCapacity, std::nullopt);
}

TEST(BatteryMonitor, FiguresNoBatteryCanHaveAreNotTrusted) {
    const std::string bat = kBat0;
    const std::string max = "9223372036854775807\n";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // written over battery/discharging_energy
        std::vector<std::string> removed;
        std::function<void(const BatteryMetrics&)> check;
    };
    const Case cases[] = {
        {"capacity 250", {{bat + "/capacity", "250\n"}}, {},
         [](const BatteryMetrics& b) { EXPECT_EQ(b.percentage, 100); }},
        {"capacity -3", {{bat + "/capacity", "-3\n"}}, {}, [](const BatteryMetrics& b) { EXPECT_EQ(b.percentage, 0); }},
        {"capacity unreadable", {{bat + "/capacity", "full\n"}}, {},
         [](const BatteryMetrics& b) { EXPECT_EQ(b.percentage, 0); }},
        {"temperature 9999.9 °C", {{bat + "/temp", "99999\n"}}, {},
         [](const BatteryMetrics& b) { EXPECT_EQ(b.temperature, std::nullopt); }},
        {"temperature 31.5 °C", {{bat + "/temp", "315\n"}}, {},
         [](const BatteryMetrics& b) { EXPECT_EQ(b.temperature, 31.5); }},
        {"current × voltage at the 64-bit limits",
         {{bat + "/current_now", max}, {bat + "/voltage_now", max}}, {bat + "/power_now"},
         [](const BatteryMetrics& b) { EXPECT_EQ(b.powerWatts, std::nullopt); }},
        {"time to empty at the 64-bit limit: the estimate instead", {{bat + "/time_to_empty_now", max}}, {},
         [](const BatteryMetrics& b) { EXPECT_EQ(b.timeRemaining, 6000); }},
        {"time to empty of 241 hours", {{bat + "/time_to_empty_now", "867600\n"}, {bat + "/power_now", "1\n"}}, {},
         [](const BatteryMetrics& b) { EXPECT_EQ(b.timeRemaining, std::nullopt); }},
        {"an adapter of 8.5e25 W",
         {{"/sys/class/power_supply/AC/online", "1\n"},
          {"/sys/class/power_supply/ucsi-source-psy-USBC000:001/online", "1\n"},
          {"/sys/class/power_supply/ucsi-source-psy-USBC000:001/voltage_max", max},
          {"/sys/class/power_supply/ucsi-source-psy-USBC000:001/current_max", max}},
         {},
         [](const BatteryMetrics& b) { EXPECT_EQ(b.adapterWatts, std::nullopt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureTree tree("battery/discharging_energy");
        for (const auto& [file, text] : c.files) tree.write(file, text);
        for (const auto& file : c.removed) tree.remove(file);
        Monitor m(tree.rootPath());
        const auto reading = m.monitor.read();
        ASSERT_TRUE(reading.has_value());
        c.check(*reading);
    }

    // The thermal side's fallback path holds the same rule.
    FixtureTree tree("battery/discharging_energy");
    tree.write(bat + "/temp", "99999\n");
    PlatformContext context;
    context.root = tree.root();
    EXPECT_EQ(ThermalMonitor(context).read().batteryTemperature, std::nullopt);
}
