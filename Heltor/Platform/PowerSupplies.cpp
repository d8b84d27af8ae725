#include "Heltor/Platform/PowerSupplies.h"

namespace heltor {

namespace {

std::optional<bool> readFlag(const SysRoot& root, const std::string& file) {
    auto v = root.readInt(file);
    if (!v) return std::nullopt;
    return *v != 0;
}

}  // namespace

std::string PowerSupply::path() const {
    std::string p(kPowerSupplyClass);
    p += '/';
    p += name;
    return p;
}

bool PowerSupply::isInternalBattery() const {
    return type == "Battery" && scope != "Device" && present != false;
}

bool PowerSupply::isOnlineCharger() const {
    const bool charger = type == "Mains" || std::string_view(type).substr(0, 3) == "USB";
    return charger && online == true;
}

std::vector<PowerSupply> listPowerSupplies(const SysRoot& root) {
    std::vector<PowerSupply> supplies;
    auto names = root.listDir(kPowerSupplyClass);
    if (!names) return supplies;
    for (const auto& name : *names) {
        PowerSupply s;
        s.name = name;
        const std::string dir = s.path();
        auto type = root.readLine(dir + "/type");
        if (!type) continue;  // not a power-supply entry
        s.type = *type;
        if (auto scope = root.readLine(dir + "/scope"); scope && !scope->empty()) s.scope = *scope;
        s.present = readFlag(root, dir + "/present");
        s.online = readFlag(root, dir + "/online");
        if (auto status = root.readLine(dir + "/status"); status && !status->empty()) s.status = *status;
        supplies.push_back(std::move(s));
    }
    return supplies;
}

const PowerSupply* firstInternalBattery(const std::vector<PowerSupply>& supplies) {
    for (const auto& s : supplies) {
        if (s.isInternalBattery()) return &s;
    }
    return nullptr;
}

bool hasOnlineCharger(const std::vector<PowerSupply>& supplies) {
    for (const auto& s : supplies) {
        if (s.isOnlineCharger()) return true;
    }
    return false;
}

bool isOnBatteryPower(const std::vector<PowerSupply>& supplies) {
    return firstInternalBattery(supplies) != nullptr && !hasOnlineCharger(supplies);
}

}  // namespace heltor
