#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Date.h"
#include "Shared/HeltorTab.h"

namespace heltor {

class SettingsStore;

// The six kinds of finding. The raw value is the stored form and starts the insight key.
enum class InsightKind { appCPU, appMemoryGrowth, systemCPU, memoryPressure, lowDisk, thermal };

inline constexpr std::array<InsightKind, 6> allInsightKinds{
    InsightKind::appCPU,  InsightKind::appMemoryGrowth, InsightKind::systemCPU,
    InsightKind::memoryPressure, InsightKind::lowDisk, InsightKind::thermal};

const char* rawValue(InsightKind kind);
// Only the exact raw texts (case-sensitive, whole text) give a kind.
std::optional<InsightKind> insightKindFromRaw(std::string_view raw);
// The main-window tab that shows the finding's subject.
HeltorTab tab(InsightKind kind);

// The key of one finding across records: the kind's raw value, "|", and the app group's id
// (nothing after the bar for findings about the whole computer).
std::string insightKey(InsightKind kind, const std::optional<std::string>& subjectID);

// One plain-language finding about the computer or one app. Created and changed by the insight
// engine only.
struct Insight {
    using Kind = InsightKind;

    std::string id;  // canonical upper-case UUID text; lists and views identify records by it
    Kind kind = Kind::systemCPU;
    std::optional<std::string> subjectID;    // the app group's id; none for the whole computer
    std::optional<std::string> subjectName;  // the app's name when the record was made
    // Names in the texts are cleaned (sanitizeForDisplay) and carry no marks: notifications and
    // the file read them as they are; a screen isolates the subject's name at the title's start.
    std::string title;
    std::string detail;
    std::vector<std::string> evidence;  // zero to two supporting lines
    Date firstSeen;
    Date lastSeen;
    int64_t occurrences = 1;
    bool isActive = true;

    std::string key() const { return insightKey(kind, subjectID); }
    HeltorTab tab() const { return heltor::tab(kind); }
    bool operator==(const Insight&) const = default;
};

// A fresh random UUID in its canonical upper-case text.
std::string newInsightID();

// The stored list, as "insights.json" holds it: one compact array, keys in field order, absent
// subjects left out, "/" written as "\/", dates as seconds since 2001-01-01 UTC. Fails (nothing,
// with the reason in *error) when a date is not a finite number.
std::optional<std::string> encodeInsights(const std::vector<Insight>& insights, std::string* error = nullptr);
// Strict: every key but the two subject keys is required with its type, the id must be a UUID
// and the kind one of the six raw values; any fault makes the whole list unreadable.
std::optional<std::vector<Insight>> decodeInsights(std::string_view text);

// The user's limits for the insight rules. The record does not limit its values; the rules
// handle any value without failing.
struct InsightThresholds {
    double appCPUPercent = 80;      // percent of one core at or above which an app is busy
    double appCPUMinutes = 5;       // minutes an app must stay busy
    double appMemoryGrowthGB = 1;   // growth within an hour, in units of 2^30 bytes
    double systemCPUPercent = 85;   // percent of all cores at or above which the computer is busy
    double systemCPUMinutes = 2;    // minutes the computer must stay busy
    double lowDiskGB = 20;          // free space, in units of 10^9 bytes, below which the disk is low

    static constexpr const char* kSettingsKey = "insightThresholds";

    // The stored thresholds, or all six defaults when the value is missing or any of the six
    // keys is missing or not a finite number. Writes nothing.
    static InsightThresholds load(const SettingsStore& store);
    // Stores the JSON object; a value that cannot be encoded (not finite) leaves the stored one.
    void save(SettingsStore& store) const;

    // {"appCPUPercent":80,"appCPUMinutes":5,...}: keys in field order, whole numbers without a
    // fraction. Nothing when a value is not finite.
    std::optional<std::string> toJSON() const;
    // Keys matched by name in any order; all six required.
    static std::optional<InsightThresholds> fromJSON(std::string_view text);

    bool operator==(const InsightThresholds&) const = default;
};

}  // namespace heltor

template <> struct std::hash<heltor::Insight> {
    size_t operator()(const heltor::Insight& insight) const noexcept;
};
template <> struct std::hash<heltor::InsightKind> {
    size_t operator()(heltor::InsightKind kind) const noexcept { return static_cast<size_t>(kind); }
};
