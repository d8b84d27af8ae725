#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/OpenFiles.h"
#include "Heltor/Platform/SysRoot.h"

namespace heltor {

inline constexpr std::string_view kPowerSupplyClass = "/sys/class/power_supply";

// One entry of the kernel's power-supply class, with the attributes that decide what it is.
struct PowerSupply {
    std::string name;                   // the entry's name, e.g. "BAT0", "AC", "ucsi-source-psy-USBC000:001"
    std::string type;                   // "Battery", "Mains", "USB", "UPS", "Wireless", ...
    std::optional<std::string> scope;   // "System", "Device" or "Unknown"; most drivers leave it out
    std::optional<bool> present;        // a removable battery slot reports 0 when empty
    std::optional<bool> online;         // chargers: 1 while they supply power
    std::optional<std::string> status;  // batteries: "Charging", "Discharging", "Not charging", "Full", "Unknown"

    // The machine's own battery. A wireless mouse or headset battery has scope "Device" and must
    // never make a desktop look like a laptop.
    bool isInternalBattery() const;
    // A mains adapter or a USB source (the kernel's "USB", "USB_PD", "USB_C", ... types) that
    // supplies power now.
    bool isOnlineCharger() const;
    // The folder of the entry, as a system path.
    std::string path() const;
};

// Every entry of /sys/class/power_supply, sorted by name; empty when the class is missing.
std::vector<PowerSupply> listPowerSupplies(const SysRoot& root);

// The first internal battery in name order, if any.
const PowerSupply* firstInternalBattery(const std::vector<PowerSupply>& supplies);

bool hasOnlineCharger(const std::vector<PowerSupply>& supplies);

// Whether the machine runs on its battery: it has an internal battery and no charger is online.
// A machine without any power supply counts as on mains power.
bool isOnBatteryPower(const std::vector<PowerSupply>& supplies);

// The power-supply class for a collector that reads it at every reading: which supplies there
// are, of what type and scope, is looked up again at most every 60 s (on `clock`'s monotonic
// time); whether each is present or online and its status at every call, through kept-open files.
class PowerSupplyList {
public:
    PowerSupplyList(std::shared_ptr<const SysRoot> root, std::shared_ptr<Clock> clock);

    // Every supply, as listPowerSupplies gives them, with its state as of now.
    const std::vector<PowerSupply>& read();
    // The kept-open files, for reads of the supplies' other attributes.
    OpenFiles& files() { return files_; }

private:
    std::shared_ptr<Clock> clock_;
    OpenFiles files_;
    std::vector<PowerSupply> supplies_;
    std::optional<double> listedAt_;  // monotonic seconds
};

}  // namespace heltor
