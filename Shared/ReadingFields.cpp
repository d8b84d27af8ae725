/*
 * Looks up one figure of a reading by its record and key, and gives it as display text or as a
 * plain number. Both lookups walk the row tables through withFigure, which hands the matching row
 * and its record to a callback. The value's type then picks a branch at compile time, and for text
 * the row's unit picks the format at run time.
 */
#include "Shared/ReadingFields.h"

#include <fmt/format.h>

#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/TextSanitizer.h"

namespace heltor::ReadingFields {

std::string_view statusUnit(Unit unit) {
    switch (unit) {
        case Unit::fraction: return "%";
        case Unit::memoryBytes:
        case Unit::storageBytes: return "bytes";
        case Unit::bytesPerSecond: return "bytes/s";
        default: return {};
    }
}

namespace {

// An optional is unwrapped by calling this again on its value, so an absent figure gives nothing
// rather than a zero or a dash.
template <class T>
std::optional<std::string> textOf(const T& v, Unit unit, Percent::Rule rule) {
    if constexpr (IsOptional<T>::value) {
        if (!v) return std::nullopt;
        return textOf(*v, unit, rule);
    } else if constexpr (std::is_same_v<T, double>) {
        switch (unit) {
            case Unit::fraction: return Percent::text(v, rule);
            case Unit::percent: return Percent::textFromPercent(v, rule);
            case Unit::loadAverage: return fmt::format("{:.2f}", v);
            // Cut toward zero, so 52.9 shows as 52; NaN shows as 0.
            case Unit::celsius: return fmt::format("{} \u00B0C", truncateOrZero<int64_t>(v));
            default: return fmt::format("{}", v);
        }
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        switch (unit) {
            case Unit::memoryBytes: return Formatters::formatBytes(v);
            case Unit::storageBytes: return Formatters::formatStorage(v);
            case Unit::bytesPerSecond: return Formatters::formatBytesPerSec(v);
            default: return fmt::format("{}", v);
        }
    } else if constexpr (std::is_same_v<T, int64_t>) {
        switch (unit) {
            case Unit::percent: return Percent::textFromPercent(static_cast<double>(v), rule);
            case Unit::rpm: return fmt::format("{} rpm", v);
            default: return fmt::format("{}", v);
        }
    } else if constexpr (std::is_same_v<T, std::string>) {
        return sanitizeForDisplay(v);
    } else if constexpr (std::is_same_v<T, MemoryPressureLevel>) {
        return std::string(rawValue(v));
    } else if constexpr (std::is_same_v<T, bool>) {
        return std::string(v ? "true" : "false");
    } else {
        // Lists, records and times are no single figure.
        return std::nullopt;
    }
}

// The value is not scaled by its unit: a fraction of 0.57 stays 0.57, not 57. Integers above 2^53
// may lose their last digits as doubles.
template <class T>
std::optional<double> numberOf(const T& v) {
    if constexpr (IsOptional<T>::value) {
        if (!v) return std::nullopt;
        // bool counts as arithmetic in C++, so it is excluded by name to keep flags from reading
        // as 0 or 1.
        return numberOf(*v);
    } else if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
        return static_cast<double>(v);
    } else {
        return std::nullopt;
    }
}

// Calls f(row, record) for the named figure; record is null when the reading lacks its record.
template <class F>
void withFigure(const SystemMetrics& metrics, FigureName name, F&& f) {
    forEachFigure(metrics, [&](std::string_view record, const auto& row, const auto* of) {
        // Both parts must match because records share keys: battery and gpu each have a
        // "temperature". The callback has to be generic, as every row has its own type.
        if (record == name.record && row.key == name.key) f(row, of);
    });
}

}  // namespace

std::optional<std::string> text(const SystemMetrics& metrics, FigureName figure) {
    std::optional<std::string> out;
    withFigure(metrics, figure, [&out](const auto& row, const auto* record) {
        // With no record, or no matching row, the result stays empty.
        if (record) out = textOf(row.of(*record), row.unit, row.rule);
    });
    return out;
}

std::optional<double> number(const SystemMetrics& metrics, FigureName figure) {
    std::optional<double> out;
    withFigure(metrics, figure, [&out](const auto& row, const auto* record) {
        if (record) out = numberOf(row.of(*record));
    });
    return out;
}

}  // namespace heltor::ReadingFields
