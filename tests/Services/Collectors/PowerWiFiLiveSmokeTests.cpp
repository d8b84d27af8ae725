#include <gtest/gtest.h>

#include "Heltor/Services/Collectors/BatteryMonitor.h"
#include "Heltor/Services/Collectors/PowerStateMonitor.h"
#include "Heltor/Services/Collectors/WiFiMonitor.h"

using namespace heltor;

// This machine as it is: only what holds on any machine is checked.
TEST(PowerWiFiLiveSmoke, Invariants) {
    PlatformContext live;
    BatteryMonitor battery(live);
    const bool available = battery.isAvailable();
    const auto reading = battery.read();
    EXPECT_EQ(reading.has_value(), available);
    if (reading) {
        EXPECT_GE(reading->percentage, 0);
        EXPECT_FALSE(reading->isCharging && reading->isFullyCharged);
    }

    WiFiMonitor wifi(live);
    const auto w = wifi.read(false);
    EXPECT_EQ(w.publicIP, std::nullopt);  // never looked up unless asked
    if (w.rssi) {
        EXPECT_LT(*w.rssi, 0);
    }

    PowerStateMonitor power;
    if (!available) {
        EXPECT_FALSE(power.isOnBattery());
    }
}
