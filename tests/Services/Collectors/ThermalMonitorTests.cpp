/*
 * Checks how a thermal monitor turns hwmon chips, thermal zones, power supplies and a second
 * fan/power source into one metrics value. The reading tests point a platform context at a tree of
 * sysfs files, build a monitor on it and compare what read() returns with expected figures. Some
 * pass in a counting fake as the second source, which shows both the fill order and what is asked
 * at all. A fake clock drives the battery temperature cache, and the state estimate and labels are
 * tested directly on fixed inputs. Log captures start before the monitors they watch, since
 * messages already appear during construction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Services/Collectors/ThermalMonitor.h"
#include "NetdiskTestSupport.h"
#include "Shared/HeltorLog.h"
#include "support/FixtureTree.h"
#include "support/LogCapture.h"
#include "support/NonFinite.h"

using namespace heltor;
using heltor::testing::contextFor;
using heltor::testing::FixtureTree;
using heltor::testing::fixturePath;
using heltor::testing::LogCapture;

namespace {

using heltor::testing::kNaN;
using heltor::testing::kInf;

// A fan/power source with canned figures that counts what it is asked.
struct FakeFanPower final : FanPowerSource {
    bool open = true;
    std::vector<double> cpu;
    std::optional<double> gpu, fan, fanMax, ssd, power;
    // CPU, GPU and SSD are counted apart because the sensors may already supply those values; the
    // other three figures share one counter, which a test only needs to see at zero.
    int cpuCalls = 0, gpuCalls = 0, ssdCalls = 0, otherCalls = 0;

    bool isOpen() const override { return open; }
    // The comma operator bumps the counter first and then yields the canned value, so a call
    // counts even when the answer is empty.
    std::vector<double> cpuTemperatures() override { return ++cpuCalls, cpu; }
    std::optional<double> gpuTemperature() override { return ++gpuCalls, gpu; }
    std::optional<double> fanSpeed() override { return ++otherCalls, fan; }
    std::optional<double> fanMaxSpeed() override { return ++otherCalls, fanMax; }
    std::optional<double> ssdTemperature() override { return ++ssdCalls, ssd; }
    std::optional<double> systemPower() override { return ++otherCalls, power; }
};

PlatformContext fixtureContext(const std::string& name) {
    return contextFor(std::make_shared<SysRoot>(fixturePath("thermal/" + name)));
}

TemperatureSensor sensor(double celsius, std::vector<ThermalLimit> limits) {
    return TemperatureSensor{"s", celsius, std::move(limits)};
}

}  // namespace

// ---- whole readings on fixture trees ----

TEST(ThermalMonitor, IntelLaptopReading) {
    ThermalMonitor monitor(fixtureContext("intel-laptop"));
    ThermalMetrics want;
    want.stateLabel = "Normal";
    want.level = 0.1;
    want.cpuTemperature = 55;
    want.ssdTemperature = 38.85;
    want.batteryTemperature = 31.2;
    want.hottestTemperature = 61;
    want.fanRPM = 2400;       // hwmon3's fan: chips go by number, hwmon10 comes later
    want.systemPower = 9.5;   // no power meter; the discharging battery feeds the system
    EXPECT_EQ(monitor.read(), want);
}

TEST(ThermalMonitor, AmdDesktopReading) {
    LogCapture logs;
    ThermalMonitor monitor(fixtureContext("amd-desktop"));
    ThermalMetrics want;
    want.stateLabel = "Normal";
    want.level = 0.1;
    want.cpuTemperature = 65.25;  // Tctl, as there is no Tdie
    want.hottestTemperature = 70.5;
    want.gpuTemperature = 48;
    want.ssdTemperature = 33;
    want.fanRPM = 1100;
    want.systemPower = 123.4;     // acpi_power_meter; amdgpu's own power1_average is not the system's
    EXPECT_EQ(monitor.read(), want);
    // A mouse battery is no internal battery: the gauge is missing, asked again at each reading,
    // and said so once, not at every reading.
    monitor.read();
    EXPECT_EQ(logs.messages(), (std::vector<std::string>{
                                   "fan/power sources found: fan=true powerMeter=true battery=false",
                                   "no internal battery in /sys/class/power_supply for temperature"}));
}

TEST(ThermalMonitor, ZonesOnlyBoardWithoutHwmon) {
    LogCapture logs;
    ThermalMonitor monitor(fixtureContext("arm-board"));
    // No hwmon class is no failure: one debug line per process, however many monitors.
    ThermalMonitor another(fixtureContext("arm-board"));
    ASSERT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(logs.records()[0].level, LogLevel::debug);
    // errno 2 is ENOENT, a missing folder, hence the debug level; a class that exists but cannot
    // be listed is logged as an error further down.
    EXPECT_EQ(logs.records()[0].message, "/sys/class/hwmon could not be read: errno=2 — fan/power unavailable");
    ThermalMetrics want;
    want.stateLabel = "Hot";  // 82 °C is past the 80 °C passive trip
    want.level = 0.75;
    want.cpuTemperature = 82;
    want.hottestTemperature = 82;
    want.gpuTemperature = 45;
    EXPECT_EQ(monitor.read(), want);
}

TEST(ThermalMonitor, NothingToReadGivesUnknownAndAbsentFigures) {
    // With no files at all the state is unknown, not normal: having nothing to judge must not read
    // as a cool machine.
    FixtureTree empty;
    LogCapture logs;
    ThermalMonitor monitor(contextFor(empty.root()));
    ThermalMetrics want;
    want.stateLabel = "Unknown";
    want.level = 0;
    EXPECT_EQ(monitor.read(), want);
}

TEST(ThermalMonitor, PowerMeterFallsBackToBatteryOnlyWhileOnBattery) {
    FixtureTree tree("thermal/intel-laptop");
    tree.write("/sys/class/power_supply/BAT0/status", "Charging\n");
    // A charging battery says nothing about the system's draw, so power stays absent. The steps
    // below share this tree and build on the files left by earlier ones.
    EXPECT_EQ(ThermalMonitor(contextFor(tree.root())).read().systemPower, std::nullopt);

    tree.write("/sys/class/power_supply/BAT0/status", "Discharging\n");
    // Without power_now the draw has to come from current times voltage. The files hold
    // microamperes and microvolts, and the sign is dropped: 1.5 A times 11 V gives 16.5 W.
    tree.remove("/sys/class/power_supply/BAT0/power_now");
    tree.write("/sys/class/power_supply/BAT0/current_now", "-1500000\n");  // some drivers sign by direction
    tree.write("/sys/class/power_supply/BAT0/voltage_now", "11000000\n");
    EXPECT_EQ(ThermalMonitor(contextFor(tree.root())).read().systemPower, 16.5);

    // Discharging while the charger is online (a charger too weak for the load): the battery's
    // share is not the system's draw.
    tree.write("/sys/class/power_supply/AC/online", "1\n");
    EXPECT_EQ(ThermalMonitor(contextFor(tree.root())).read().systemPower, std::nullopt);
    tree.write("/sys/class/power_supply/AC/online", "0\n");

    // An empty first battery slot is no battery: the one in the second slot feeds the system.
    tree.rename("/sys/class/power_supply/BAT0", "/sys/class/power_supply/BAT1");
    // BAT0 exists again but is marked not present, while the renamed BAT1 still holds the 1.5 A
    // and 11 V, hence the same 16.5 W.
    tree.write("/sys/class/power_supply/BAT0/type", "Battery\n");
    tree.write("/sys/class/power_supply/BAT0/present", "0\n");
    EXPECT_EQ(ThermalMonitor(contextFor(tree.root())).read().systemPower, 16.5);

    // A power meter wins over the discharging battery: 42000000 microwatts give 42 W, though BAT1
    // would still yield 16.5.
    tree.write("/sys/class/hwmon/hwmon5/name", "acpi_power_meter\n");
    tree.write("/sys/class/hwmon/hwmon5/power1_average", "42000000\n");
    EXPECT_EQ(ThermalMonitor(contextFor(tree.root())).read().systemPower, 42);
}

TEST(ThermalMonitor, SystemFanComesFromTheBoardBeforeTheGraphicsCard) {
    // On many AMD desktops amdgpu registers before the board's chip.
    FixtureTree tree("thermal/amd-desktop");
    // Moving the board's chip from hwmon0 to hwmon7 puts it after the card's hwmon2, so plain
    // number order would now pick the card's 1500 instead of 1100.
    tree.rename("/sys/class/hwmon/hwmon0", "/sys/class/hwmon/hwmon7");
    auto m = ThermalMonitor(contextFor(tree.root())).read();
    EXPECT_EQ(m.fanRPM, 1100) << "the board's fan, not the graphics card's";
    EXPECT_EQ(m.fanMaxRPM, std::nullopt);

    // With no other fan the card's own serves, but a sleeping card is not woken for it.
    tree.remove("/sys/class/hwmon/hwmon7");
    tree.write("/sys/class/hwmon/hwmon2/device/power/runtime_status", "active\n");
    // One monitor serves both readings, so the card's power status has to be looked at when
    // reading, not just when the sources are found.
    ThermalMonitor cardOnly(contextFor(tree.root()));
    m = cardOnly.read();
    EXPECT_EQ(m.fanRPM, 1500);
    EXPECT_EQ(m.fanMaxRPM, 3300);
    tree.write("/sys/class/hwmon/hwmon2/device/power/runtime_status", "suspended\n");
    m = cardOnly.read();
    EXPECT_EQ(m.fanRPM, std::nullopt);
    EXPECT_EQ(m.fanMaxRPM, std::nullopt);
}

TEST(ThermalMonitor, DriveTemperatureOnlyFromSolidStateDrives) {
    // Asking a spinning disk can restart its spin-down timer; the figure is the SSD's anyway.
    const std::string rotational = "/sys/class/hwmon/hwmon3/device/block/sda/queue/rotational";
    struct Case {
        const char* what;
        std::optional<std::string> flag;
        std::optional<double> want;
    };
    // Only a clear 0 lets the 33 through; a drive whose type cannot be told is treated like a
    // spinning one.
    const Case cases[] = {{"solid state", "0\n", 33}, {"spinning", "1\n", std::nullopt}, {"unknown", {}, std::nullopt}};
    for (const auto& c : cases) {
        FixtureTree tree("thermal/amd-desktop");
        if (c.flag) tree.write(rotational, *c.flag);
        else tree.remove("/sys/class/hwmon/hwmon3/device");
        EXPECT_EQ(ThermalMonitor(contextFor(tree.root())).read().ssdTemperature, c.want) << c.what;
    }
}

// ---- the fill order with the second source ----

TEST(ThermalMonitor, SensorValuesComeFirst) {
    auto fake = std::make_unique<FakeFanPower>();
    auto* src = fake.get();
    src->cpu = {70};
    src->ssd = 70;
    src->gpu = 70;
    ThermalMonitor monitor(fixtureContext("intel-laptop"), std::move(fake));
    const auto m = monitor.read();
    EXPECT_EQ(src->cpuCalls, 0) << "a sensor CPU value means no CPU read from the second source";
    EXPECT_EQ(src->ssdCalls, 0);
    // The laptop fixture yields no GPU temperature, so of the three temperatures on offer this is
    // the only one the second source is asked for.
    EXPECT_EQ(src->gpuCalls, 1);
    EXPECT_EQ(m.cpuTemperature, 55);
    EXPECT_EQ(m.ssdTemperature, 38.85);
    EXPECT_EQ(m.gpuTemperature, 70);
}

TEST(ThermalMonitor, SecondSourceFillsGapsWithinRanges) {
    FixtureTree empty;
    auto fake = std::make_unique<FakeFanPower>();
    // 0 and 121 fall outside the accepted range and are dropped before averaging, so the result is
    // (48 + 50) / 2 = 49; averaging all four would give 54.75.
    fake->cpu = {0, 48, 121, 50};
    // The upper bound is exclusive: 119.9 passes for the GPU, while 120 is refused for the SSD.
    fake->gpu = 119.9;
    fake->ssd = 120;
    ThermalMonitor monitor(contextFor(empty.root()), std::move(fake));
    const auto m = monitor.read();
    EXPECT_EQ(m.cpuTemperature, 49);
    EXPECT_EQ(m.hottestTemperature, 49) << "no sensor hottest: the CPU temperature stands in";
    EXPECT_EQ(m.gpuTemperature, 119.9);
    EXPECT_EQ(m.ssdTemperature, std::nullopt);
}

TEST(ThermalMonitor, FanAndPowerFiguresTable) {
    struct Case {
        std::optional<double> fan, fanMax, power;
        std::optional<int64_t> wantFan, wantMax;
        std::optional<double> wantPower;
    };
    // Speeds are cut, not rounded: 812.6 gives 812. A fan speed of -3.7 becomes 0, but a maximum
    // of 0 or less is absent. Power must lie above 0 and below 500. NaN, infinities and values
    // beyond int64_t have to be dropped before the conversion, which would be undefined behaviour
    // for them: 1e19 is past the limit of about 9.22e18, while 9.2e18 still fits.
    const Case cases[] = {
        {-3.7, 0, 0, 0, std::nullopt, std::nullopt},
        {812.6, 3300.9, 499.9, 812, 3300, 499.9},
        {kNaN, kNaN, kNaN, std::nullopt, std::nullopt, std::nullopt},
        {kInf, kInf, 500, std::nullopt, std::nullopt, std::nullopt},
        {-kInf, -5, -1, std::nullopt, std::nullopt, std::nullopt},
        {1e19, 1e300, 600, std::nullopt, std::nullopt, std::nullopt},
        {-1e19, 9.2e18, 0.5, std::nullopt, 9200000000000000000, 0.5},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    FixtureTree empty;
    for (const auto& c : cases) {
        auto fake = std::make_unique<FakeFanPower>();
        fake->fan = c.fan;
        fake->fanMax = c.fanMax;
        fake->power = c.power;
        const auto m = ThermalMonitor(contextFor(empty.root()), std::move(fake)).read();
        // Used only in failure messages, where an absent figure shows as -0.000000 and so differs
        // from a real 0.
        const std::string what = "fan " + std::to_string(c.fan.value_or(-0.0)) + " max " +
                                 std::to_string(c.fanMax.value_or(-0.0)) + " power " +
                                 std::to_string(c.power.value_or(-0.0));
        EXPECT_EQ(m.fanRPM, c.wantFan) << what;
        EXPECT_EQ(m.fanMaxRPM, c.wantMax) << what;
        EXPECT_EQ(m.systemPower, c.wantPower) << what;
    }
}

TEST(ThermalMonitor, ClosedSourceIsNeverAsked) {
    FixtureTree empty;
    auto fake = std::make_unique<FakeFanPower>();
    auto* src = fake.get();
    // Figures are set although the source is closed, so a value that slipped past the isOpen()
    // check would show up in the reading.
    src->open = false;
    src->cpu = {50};
    src->fan = 1000;
    src->power = 10;
    // The monitor owns the fake: it must outlive the checks on what the fake was asked.
    ThermalMonitor monitor(contextFor(empty.root()), std::move(fake));
    const auto m = monitor.read();
    EXPECT_EQ(src->cpuCalls + src->gpuCalls + src->ssdCalls + src->otherCalls, 0);
    EXPECT_EQ(m.cpuTemperature, std::nullopt);
    EXPECT_EQ(m.fanRPM, std::nullopt);
    EXPECT_EQ(m.systemPower, std::nullopt);
}

TEST(ThermalMonitor, NoFanPowerOrBatteryIsSaidOnceButUnreadableHwmonIsAnError) {
    FixtureTree tree;
    tree.write("/sys/class/hwmon/hwmon0/name", "coretemp\n");
    tree.write("/sys/class/hwmon/hwmon0/temp1_input", "40000\n");
    LogCapture logs;
    ThermalMonitor monitor(contextFor(tree.root()));
    ThermalMonitor another(contextFor(tree.root()));
    ASSERT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(logs.records()[0].level, LogLevel::debug);
    EXPECT_EQ(logs.records()[0].message, "no hwmon fan, power meter or battery found — fan/power unavailable");

    // A class that is there but cannot be read is a real failure.
    FixtureTree broken;
    // A plain file where a folder is expected makes listing fail with ENOTDIR, which is 20 on
    // Linux, whereas a missing folder gives ENOENT.
    broken.write("/sys/class/hwmon", "not a folder\n");
    broken.write("/sys/class/thermal", "not a folder\n");
    logs.clear();
    ThermalMonitor unreadable(contextFor(broken.root()));
    EXPECT_EQ(logs.errors("thermal"),
              (std::vector<std::string>{
                  "/sys/class/hwmon and /sys/class/thermal could not be read: errno=20 — temperatures unavailable",
                  "/sys/class/hwmon could not be read: errno=20 — fan/power unavailable"}));
}

// ---- the battery temperature cache ----

TEST(ThermalMonitor, BatteryTemperatureCachedForThreeHundredSeconds) {
    // CMB0 is not a BAT* supply, so the sensor side has no battery value and the gauge is asked.
    FixtureTree tree;
    const std::string temp = "/sys/class/power_supply/CMB0/temp";
    tree.write("/sys/class/power_supply/CMB0/type", "Battery\n");
    // The gauge counts in tenths of a degree: 295 is 29.5.
    tree.write(temp, "295\n");
    auto clock = std::make_shared<FakeClock>();
    ThermalMonitor monitor(contextFor(tree.root(), clock));

    EXPECT_EQ(monitor.read().batteryTemperature, 29.5);
    tree.write(temp, "400\n");
    // At 299 s the new 400 must not show yet; one second more reaches the limit, which is
    // inclusive.
    clock->advance(299);
    EXPECT_EQ(monitor.read().batteryTemperature, 29.5);
    clock->advance(1);
    EXPECT_EQ(monitor.read().batteryTemperature, 40) << "at t + 300 s the gauge is asked again";

    // The 40 was taken at 300 s, so this moves to 600 s and ends its term. The reading after the
    // missing one then finds 31 without the clock moving.
    clock->advance(300);
    tree.remove(temp);
    EXPECT_EQ(monitor.read().batteryTemperature, std::nullopt);
    tree.write(temp, "310\n");
    EXPECT_EQ(monitor.read().batteryTemperature, 31) << "an absent value is not kept";

    // The wall clock set back an hour does not stretch the cache.
    clock->setNow(clock->now().addingSeconds(-3600));
    tree.write(temp, "330\n");
    clock->advance(300);
    EXPECT_EQ(monitor.read().batteryTemperature, 33);
}

// ---- the thermal-state estimate ----

TEST(ThermalMonitor, ThermalStateEstimateTable) {
    using K = ThermalLimitKind;
    using S = ThermalState;
    struct Case {
        const char* what;
        std::vector<TemperatureSensor> sensors;
        std::optional<ThermalState> want;
    };
    // A limit counts as reached at equality, as 80 against 80 shows. In the row with three
    // sensors, 81 over 80 is fair, 90 over 85 is serious and 40 is nominal, so serious wins. The
    // last two rows need the reading itself thrown out: taken at face value, 130 would be critical
    // and 0 would be nominal. Without a usable limit the result is absent, not nominal.
    const Case cases[] = {
        {"no sensors", {}, std::nullopt},
        {"sensors without limits", {sensor(70, {})}, std::nullopt},
        {"below every limit", {sensor(50, {{K::hwmonMax, 80}, {K::hwmonCrit, 100}})}, S::nominal},
        {"hwmon max reached", {sensor(80, {{K::hwmonMax, 80}, {K::hwmonCrit, 100}})}, S::fair},
        {"passive trip reached", {sensor(85, {{K::zonePassive, 85}, {K::zoneCritical, 105}})}, S::serious},
        {"hot trip reached", {sensor(95, {{K::zoneHot, 95}})}, S::critical},
        {"critical trip reached", {sensor(106, {{K::zoneCritical, 105}})}, S::critical},
        {"hwmon crit reached", {sensor(100, {{K::hwmonCrit, 100}})}, S::critical},
        {"the worst sensor decides",
         {sensor(81, {{K::hwmonMax, 80}}), sensor(90, {{K::zonePassive, 85}}), sensor(40, {{K::hwmonCrit, 100}})},
         S::serious},
        {"an implausible reading claims nothing", {sensor(130, {{K::hwmonCrit, 100}})}, std::nullopt},
        {"a dead sensor claims nothing", {sensor(0, {{K::zonePassive, 0.001}})}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ThermalMonitor::estimateThermalState(c.sensors), c.want) << c.what;
    }
}

TEST(ThermalMonitor, StateLabels) {
    using P = std::pair<std::string, double>;
    // The second part is the level that a reading carries beside its label. Numbers outside 0 to 3
    // give Unknown with level 0 instead of being clamped to the nearest state.
    EXPECT_EQ(ThermalMonitor::stateLabel(0), (P{"Normal", 0.1}));
    EXPECT_EQ(ThermalMonitor::stateLabel(1), (P{"Warm", 0.4}));
    EXPECT_EQ(ThermalMonitor::stateLabel(2), (P{"Hot", 0.75}));
    EXPECT_EQ(ThermalMonitor::stateLabel(3), (P{"Critical", 1.0}));
    EXPECT_EQ(ThermalMonitor::stateLabel(4), (P{"Unknown", 0}));
    EXPECT_EQ(ThermalMonitor::stateLabel(-1), (P{"Unknown", 0}));
}
