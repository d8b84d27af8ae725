/*
 * Condenses the machine's temperature sensors into CPU, GPU, SSD, battery and hottest figures. The
 * constructor probes the two sensor folders once; if neither can be listed, scan() returns an
 * empty result for the life of the object. read() takes names and values from scan(), which renews
 * an aged sensor layout before reading the files it lists. summarize() then sorts the pairs into
 * groups through the rule table; it uses no object state, so it also works on readings from
 * elsewhere.
 */
#include "Heltor/Services/Collectors/HIDTemperatureReader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>

#include "Shared/HeltorLog.h"

namespace heltor {

// Rows are tested independently of each other, so their order carries no meaning, and a name that
// matches two rows of one group still counts once. The names must be spelled exactly as the sensor
// scan builds them, including the space between chip and label.
const std::vector<SensorGroupRule>& sensorGroupTable() {
    using G = SensorGroup;
    static const std::vector<SensorGroupRule> table = {
        // CPU package / die
        {G::die, "coretemp Package id "},
        {G::die, "k10temp Tdie", {}, true},
        {G::die, "zenpower Tdie", {}, true},
        {G::die, "k10temp Tctl", {}, true, "k10temp Tdie"},
        {G::die, "zenpower Tctl", {}, true, "zenpower Tdie"},
        {G::die, "x86_pkg_temp", {}, true},
        {G::die, "cpu-thermal", {}, true},
        {G::die, "cpu_thermal", {}, true},
        // CPU cores and chiplets
        {G::soc, "coretemp Core "},
        {G::soc, "k10temp Tccd"},
        // GPU
        {G::gpu, "amdgpu edge", {}, true},
        {G::gpu, "radeon temp1", {}, true},
        {G::gpu, "nouveau temp1", {}, true},
        {G::gpu, "gpu", "-thermal"},
        // Storage
        {G::nand, "nvme Composite", {}, true},
        {G::nand, "drivetemp temp1", {}, true},
        // Battery (power_supply BAT*, and the hwmon the kernel makes for it, named alike)
        {G::battery, "BAT", " temp"},
    };
    return table;
}

namespace {

bool matches(const SensorGroupRule& rule, std::string_view name) {
    if (rule.exact) return name == rule.prefix;
    // Keeps prefix and suffix from overlapping and the subtraction below from wrapping. With "gpu"
    // and "-thermal" a name needs at least 3 + 8 = 11 characters.
    if (name.size() < rule.prefix.size() + rule.suffix.size()) return false;
    return name.substr(0, rule.prefix.size()) == rule.prefix &&
           name.substr(name.size() - rule.suffix.size()) == rule.suffix;
}

std::optional<double> mean(const std::vector<double>& v) {
    if (v.empty()) return std::nullopt;
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

std::optional<double> largest(const std::vector<double>& v) {
    if (v.empty()) return std::nullopt;
    return *std::max_element(v.begin(), v.end());
}

}  // namespace

HIDTemperatureReader::HIDTemperatureReader(std::shared_ptr<const SysRoot> root, std::shared_ptr<Clock> clock)
    : root_(std::move(root)), clock_(clock ? std::move(clock) : SystemClock::shared()), files_(root_) {
    int hwmonErr = 0;
    int thermalErr = 0;
    const bool hwmon = root_->listDir("/sys/class/hwmon", &hwmonErr).has_value();
    const bool thermal = root_->listDir("/sys/class/thermal", &thermalErr).has_value();
    // One readable folder is enough, because the scan skips a source it cannot list.
    available_ = hwmon || thermal;
    constexpr std::string_view message =
        "/sys/class/hwmon and /sys/class/thermal could not be read: errno=%{public}d — temperatures unavailable";
    if (available_) return;
    if (hwmonErr == ENOENT && thermalErr == ENOENT) {
        // A machine without sensor classes (a virtual machine, a container) is no failure.
        HeltorLog::thermal().debugOncePerProcess(message, hwmonErr);
    } else {
        // Logs the error that says more than "no such folder": with ENOENT from hwmon and EACCES
        // from thermal, EACCES is reported.
        HeltorLog::thermal().error(message, hwmonErr != ENOENT ? hwmonErr : thermalErr);
    }
}

TemperatureSensorScan HIDTemperatureReader::scan() {
    if (!available_) return {};
    const double now = clock_->monotonicSeconds();
    // The first call finds no layout and always searches. Later the files are closed together with
    // the old layout, so that a path reused by another device is opened afresh.
    if (!layout_ || now - layoutAt_ >= kHardwareLayoutMaxAge) {
        layout_ = findTemperatureSensors(*root_);
        layoutAt_ = now;
        files_.closeAll();
    }
    return readTemperatureSensors(*layout_, files_);
}

HIDTemperatureReader::Reading HIDTemperatureReader::read() {
    std::vector<std::pair<std::string, double>> readings;
    for (auto& s : scan().sensors) readings.emplace_back(std::move(s.name), s.celsius);
    return summarize(readings);
}

HIDTemperatureReader::Reading HIDTemperatureReader::summarize(
    const std::vector<std::pair<std::string, double>>& readings) {
    std::vector<const std::pair<std::string, double>*> kept;
    // Holds views into the caller's strings, which outlive this call. Only plausible readings
    // enter, so a Tdie stuck at 0 does not keep a valid Tctl from standing in for it.
    std::set<std::string_view> keptNames;
    for (const auto& r : readings) {
        if (!isPlausibleTemperature(r.second)) continue;
        kept.push_back(&r);
        keptNames.insert(r.first);
    }

    // One slot per SensorGroup value, indexed by the enumerator: a sixth group needs both array
    // sizes raised.
    std::array<std::vector<double>, 5> groups;
    for (const auto* r : kept) {
        std::array<bool, 5> member{};
        for (const auto& rule : sensorGroupTable()) {
            if (!rule.unlessPresent.empty() && keptNames.count(rule.unlessPresent)) continue;
            if (matches(rule, r->first)) member[static_cast<std::size_t>(rule.group)] = true;
        }
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (member[g]) groups[g].push_back(r->second);
        }
    }
    const auto& die = groups[static_cast<std::size_t>(SensorGroup::die)];
    const auto& soc = groups[static_cast<std::size_t>(SensorGroup::soc)];

    Reading out;
    // Core and chiplet values replace the die figure only when no die sensor was kept, yet they
    // always count for hottest. Die 60 with cores 55 and 71 gives cpu 60 and hottest 71; without
    // the die value cpu becomes 63.
    out.cpu = !die.empty() ? mean(die) : mean(soc);
    std::vector<double> cpuSide = die;
    cpuSide.insert(cpuSide.end(), soc.begin(), soc.end());
    out.hottest = largest(cpuSide);
    out.gpu = mean(groups[static_cast<std::size_t>(SensorGroup::gpu)]);
    out.ssd = largest(groups[static_cast<std::size_t>(SensorGroup::nand)]);
    out.battery = mean(groups[static_cast<std::size_t>(SensorGroup::battery)]);
    return out;
}

}  // namespace heltor
