/*
 * Keeps a set of thresholds as one JSON object under a single settings key. Loading and saving
 * walk the same two parallel lists, key names and pointers to members, so one index ties a name to
 * its number. Loading yields either six stored numbers or a default-made set, never a mix.
 */
#include "Heltor/App/State/HubServices.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>

namespace heltor::hub {

namespace {

// Entry i names the member at position i in fieldsOf, so the two lists must change together; a
// swap in one files a number under another's key.
constexpr const char* kFields[] = {"appCPUPercent",    "appCPUMinutes",    "appMemoryGrowthGB",
                                   "systemCPUPercent", "systemCPUMinutes", "lowDiskGB"};

std::array<double*, 6> fieldsOf(InsightThresholds& t) {
    return {&t.appCPUPercent, &t.appCPUMinutes, &t.appMemoryGrowthGB, &t.systemCPUPercent, &t.systemCPUMinutes,
            &t.lowDiskGB};
}

}  // namespace

InsightThresholds InsightThresholds::load(const TypedSettings& settings) {
    const auto data = settings.data(SettingsKeys::insightThresholds);
    if (!data) return {};
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // test catches.
    const auto json = nlohmann::json::parse(*data, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return {};
    // All six numbers must be there; anything else keeps the defaults whole.
    InsightThresholds loaded;
    const auto fields = fieldsOf(loaded);
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto it = json.find(kFields[i]);
        if (it == json.end() || !it->is_number()) return {};
        *fields[i] = it->get<double>();
    }
    return loaded;
}

void InsightThresholds::save(TypedSettings& settings) const {
    // fieldsOf hands out mutable pointers, so this const method points them into a copy.
    InsightThresholds copy = *this;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    const auto fields = fieldsOf(copy);
    for (size_t i = 0; i < fields.size(); ++i) {
        // JSON has no infinity or NaN: such thresholds cannot be encoded, and nothing is stored.
        if (!std::isfinite(*fields[i])) return;
        json[kFields[i]] = *fields[i];
    }
    settings.setData(SettingsKeys::insightThresholds, json.dump());
}

}  // namespace heltor::hub
