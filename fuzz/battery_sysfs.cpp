// The battery collector on a made-up power-supply class: a battery's files and a USB charger's,
// each value from the input (cut at NUL bytes, in the order of kFiles). Any values read or are
// left out without undefined behaviour; the percentage stays within 0…100, a temperature is a
// plausible one, power figures stay below what any battery or charger can carry and times within
// the estimates' limits.
#include <cmath>

#include "FuzzSupport.h"
#include "Heltor/Services/Collectors/BatteryMonitor.h"

namespace {
constexpr const char* kFiles[] = {
    "BAT0/status",       "BAT0/capacity",           "BAT0/energy_now",    "BAT0/energy_full",
    "BAT0/energy_full_design", "BAT0/power_now",    "BAT0/voltage_now",   "BAT0/current_now",
    "BAT0/charge_now",   "BAT0/charge_full",        "BAT0/charge_full_design", "BAT0/cycle_count",
    "BAT0/temp",         "BAT0/time_to_empty_now",  "BAT0/time_to_full_now", "AC/online",
    "USB/online",        "USB/current_max",         "USB/voltage_max",    "USB/model_name",
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::FileTree tree;
    static const bool setUp = [] {
        fuzz::silenceLog();
        tree.put("/sys/class/power_supply/BAT0/type", "Battery\n");
        tree.put("/sys/class/power_supply/BAT0/present", "1\n");
        tree.put("/sys/class/power_supply/BAT0/scope", "System\n");
        tree.put("/sys/class/power_supply/AC/type", "Mains\n");
        tree.put("/sys/class/power_supply/USB/type", "USB\n");
        return true;
    }();
    (void)setUp;
    constexpr size_t kCount = std::size(kFiles);
    const auto values = fuzz::splitAtNul(fuzz::asText(data, size), kCount);
    for (size_t i = 0; i < kCount; ++i) {
        const std::string path = std::string("/sys/class/power_supply/") + kFiles[i];
        if (i < values.size()) tree.put(path, values[i]);
        else tree.remove(path);
    }
    heltor::PlatformContext context;
    context.root = std::make_shared<heltor::SysRoot>(tree.root());
    context.clock = std::make_shared<heltor::FakeClock>();
    heltor::BatteryMonitor monitor(context);
    if (const auto b = monitor.read()) {
        if (b->maxCapacity && b->designCapacity) FUZZ_CHECK(*b->maxCapacity >= 0 && *b->designCapacity >= 0);
        FUZZ_CHECK(b->percentage >= 0 && b->percentage <= 100);
        if (b->temperature) FUZZ_CHECK(*b->temperature > 5 && *b->temperature < 130);
        if (b->powerWatts) FUZZ_CHECK(std::isfinite(*b->powerWatts) && std::fabs(*b->powerWatts) < 500);
        if (b->adapterWatts) FUZZ_CHECK(*b->adapterWatts > 0 && *b->adapterWatts < 500);
        if (b->timeRemaining) FUZZ_CHECK(*b->timeRemaining > 0 && *b->timeRemaining <= 240 * 3600);
    }
    return 0;
}
