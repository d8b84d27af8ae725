/*
 * Lists the machine's power supplies from sysfs and judges from them whether it runs on battery. A
 * listing builds one record for each entry that has a readable type, and the free functions work
 * on those records without touching files. PowerSupplyList keeps its records between calls: it
 * repeats the whole listing once the last one is old enough, and otherwise refreshes only the
 * changing attributes.
 */
#include "Heltor/Platform/PowerSupplies.h"

namespace heltor {

namespace {

template <class Files>
std::optional<bool> readFlag(Files& files, const std::string& file) {
    auto v = files.readInt(file);
    if (!v) return std::nullopt;
    return *v != 0;
}

// What may change while a supply exists.
template <class Files>
void readState(Files& files, PowerSupply& s) {
    const std::string dir = s.path();
    s.present = readFlag(files, dir + "/present");
    s.online = readFlag(files, dir + "/online");
    // Cleared first, so a status that can no longer be read does not linger from the previous
    // refresh.
    s.status.reset();
    if (auto status = files.readLine(dir + "/status"); status && !status->empty()) s.status = *status;
}

}  // namespace

std::string PowerSupply::path() const {
    std::string p(kPowerSupplyClass);
    p += '/';
    p += name;
    return p;
}

bool PowerSupply::isInternalBattery() const {
    // An empty optional differs from any value, so a battery without a scope or present attribute
    // counts; only an explicit "Device" or 0 rules it out.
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
        readState(root, s);
        supplies.push_back(std::move(s));
    }
    return supplies;
}

// The result points into `supplies` and is valid only as long as that vector is left unchanged.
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

PowerSupplyList::PowerSupplyList(std::shared_ptr<const SysRoot> root, std::shared_ptr<Clock> clock)
    : clock_(clock ? std::move(clock) : SystemClock::shared()), files_(std::move(root)) {}

const std::vector<PowerSupply>& PowerSupplyList::read() {
    const double now = clock_->monotonicSeconds();
    if (!listedAt_ || now - *listedAt_ >= kHardwareLayoutMaxAge) {
        // Set before the listing and whatever it finds, so an empty result is also kept until the
        // age limit.
        listedAt_ = now;
        files_.closeAll();
        supplies_ = listPowerSupplies(files_.root());
        return supplies_;
    }
    for (auto& s : supplies_) readState(files_, s);
    return supplies_;
}

}  // namespace heltor
