#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/SystemMetrics.h"

namespace heltor {

// How a point in time is written: seconds since 2001-01-01 UTC as a number (the shared
// metrics file), or ISO 8601 text in UTC to the whole second ending in "Z" (command output).
enum class JSONDateStyle { referenceSeconds, iso8601 };

// The JSON form of a reading: keys equal to the field names, absent optionals left out; the rows
// of Shared/ReadingFields.h, walked in order.
// Fails (nothing, with the reason in *error) when a float is not finite.
std::optional<nlohmann::json> encodeSystemMetrics(const SystemMetrics& metrics,
                                                  JSONDateStyle dates = JSONDateStyle::referenceSeconds,
                                                  std::string* error = nullptr);

// Strict decoding: a missing or null required key, a value of the wrong type (a fraction or a
// negative number where an integer or unsigned value is expected, a number where text is
// expected) or an unknown pressure text fails the whole reading. An optional key that is
// missing or null is absent; unknown keys are ignored. Only reference-seconds dates.
std::optional<SystemMetrics> decodeSystemMetrics(const nlohmann::json& json, std::string* error = nullptr);
std::optional<SystemMetrics> decodeSystemMetrics(std::string_view text, std::string* error = nullptr);
// A std::string or a C string converts both to text and to a JSON value; these take them as text.
std::optional<SystemMetrics> decodeSystemMetrics(const std::string& text, std::string* error = nullptr);
std::optional<SystemMetrics> decodeSystemMetrics(const char* text, std::string* error = nullptr);

// The short form the MCP server answers get_system_metrics with: the figures whose rows give an
// MCP key, under that key (Shared/ReadingFields.h); a fraction in percent, an absent figure and a
// missing battery null, the time in ISO 8601. Values as they are: not-finite numbers and texts
// are the serializer's to repair.
nlohmann::json metricsSummary(const SystemMetrics& metrics);

// The figures `status --csv` lists, in their places (the rows' status rows): the metric's name,
// the value as the MCP object gives it, and its unit ("%", "bytes", "bytes/s").
struct StatusFigure {
    std::string_view metric;
    nlohmann::json value;
    std::string_view unit;
};
std::vector<StatusFigure> statusFigures(const SystemMetrics& metrics);

// ISO 8601 text of a point in time: "2026-12-14T13:56:14Z" (UTC, whole seconds).
std::string iso8601(Date date);

}  // namespace heltor
