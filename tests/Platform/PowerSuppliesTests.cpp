#include <gtest/gtest.h>

#include "Heltor/Platform/PowerSupplies.h"

using namespace heltor;

TEST(PowerSupplies, OnBatteryRule) {
    const struct {
        const char* fixture;
        bool onBattery;
    } cases[] = {
        {"no_such_tree", false},            // no supplies at all: a desktop on mains power
        {"charging", false},                // battery, mains and a USB-PD source online
        {"not_charging_on_ac", false},      // battery held by the firmware, mains online
        {"discharging_energy", true},       // battery, mains and PD source offline
        {"discharging_charge", true},       // battery alone
        {"device_battery_only", false},     // a mouse battery is no internal battery
        {"empty_slot", false},              // battery slot without a battery
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        SysRoot root(std::string(VEXLOR_FIXTURES) + "/battery/" + c.fixture);
        EXPECT_EQ(isOnBatteryPower(listPowerSupplies(root)), c.onBattery);
    }
}

TEST(PowerSupplies, EntriesAndTheirRoles) {
    SysRoot root(std::string(VEXLOR_FIXTURES) + "/battery/charging");
    const auto supplies = listPowerSupplies(root);
    ASSERT_EQ(supplies.size(), 4u);
    EXPECT_EQ(supplies[0].name, "AC");
    EXPECT_TRUE(supplies[0].isOnlineCharger());
    EXPECT_EQ(supplies[1].name, "BAT0");
    EXPECT_TRUE(supplies[1].isInternalBattery());
    EXPECT_EQ(supplies[1].status, "Charging");
    EXPECT_TRUE(supplies[2].isOnlineCharger());   // USB-PD source, online
    EXPECT_FALSE(supplies[3].isOnlineCharger());  // USB-PD port with nothing attached
    EXPECT_EQ(firstInternalBattery(supplies), &supplies[1]);
}
