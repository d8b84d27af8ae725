#include "Shared/SystemMetricsJSON.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "Shared/Numeric.h"
#include "Shared/ReadingFields.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

using nlohmann::json;

namespace {

using ReadingFields::IsOptional;
using ReadingFields::forEachRow;
using ReadingFields::isRecord;

// Where a value sits in the reading ("cpu.cores[1].usage"), put into words only when a reason
// names it.
struct Path {
    const Path* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool isElement = false;

    Path member(std::string_view k) const { return Path{this, k}; }
    Path element(std::size_t i) const { return Path{this, {}, i, true}; }

    std::string text() const {
        std::string prefix = parent ? parent->text() : std::string();
        if (isElement) return prefix + fmt::format("[{}]", index);
        if (prefix.empty()) return std::string(key);
        return prefix + "." + std::string(key);
    }
};

template <class T>
inline constexpr bool isList = false;
template <class T>
inline constexpr bool isList<std::vector<T>> = true;

// ---------------------------------------------------------------------------------------------
// Encoding

// nlohmann writes NaN and infinities as null, which no reader could decode back; the first
// such value makes the whole reading fail instead.
class Encoder {
public:
    explicit Encoder(JSONDateStyle dates) : dates_(dates) {}

    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // The stored rows of record R, each under its key.
    template <class R>
    json record(const R& r, const Path& path) {
        json o = json::object();
        forEachRow<R>([&](const auto& row) {
            if constexpr (std::decay_t<decltype(row)>::stored) {
                value(o, row.key, row.of(r), path.member(row.key));
            }
        });
        return o;
    }

private:
    template <class T>
    void value(json& o, std::string_view key, const T& v, const Path& path) {
        if constexpr (IsOptional<T>::value) {
            // An absent figure is left out.
            if (v) value(o, key, *v, path);
        } else {
            json out = single(v, path);
            if (!out.is_discarded()) o[std::string(key)] = std::move(out);
        }
    }

    // One value's JSON; discarded when it has none (a number that is not finite).
    template <class T>
    json single(const T& v, const Path& path) {
        if constexpr (std::is_same_v<T, double>) {
            if (!std::isfinite(v)) return fail(path);
            return v;
        } else if constexpr (std::is_same_v<T, Date>) {
            if (!std::isfinite(v.secondsSinceReferenceDate)) return fail(path);
            if (dates_ == JSONDateStyle::iso8601) return iso8601(v);
            return v.secondsSinceReferenceDate;
        } else if constexpr (std::is_same_v<T, std::string>) {
            // Outside texts (a network name, a host name) may hold bytes that are not UTF-8;
            // dumping them would throw, so they are written with U+FFFD in place of the broken bytes.
            return toValidUTF8(v);
        } else if constexpr (std::is_same_v<T, MemoryPressureLevel>) {
            return rawValue(v);
        } else if constexpr (isRecord<T>) {
            return record(v, path);
        } else if constexpr (isList<T>) {
            json list = json::array();
            for (std::size_t i = 0; i < v.size(); ++i) list.push_back(single(v[i], path.element(i)));
            return list;
        } else {
            static_assert(std::is_same_v<T, bool> || std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>);
            return v;
        }
    }

    json fail(const Path& path) {
        if (!failed()) failure_ = path.text() + " is not a finite number";
        return json(json::value_t::discarded);
    }

    JSONDateStyle dates_;
    std::string failure_;
};

// ---------------------------------------------------------------------------------------------
// Decoding

struct DecodeError {
    std::string reason;
};

[[noreturn]] void fail(const Path& path, std::string_view problem) {
    throw DecodeError{path.text() + ": " + std::string(problem)};
}

// 2^63 and 2^64, exact as doubles.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

template <class T>
T decodeValue(const json& v, const Path& path);

// A record's stored rows from its object; a missing or null required key fails, an optional one
// is absent; keys no row names are ignored.
template <class R>
R decodeRecord(const json& v, const Path& path) {
    if (!v.is_object()) fail(path.parent ? path : Path{nullptr, "reading"}, "expected an object");
    R r{};
    forEachRow<R>([&](const auto& row) {
        using Row = std::decay_t<decltype(row)>;
        if constexpr (Row::stored) {
            using T = typename Row::Value;
            const Path at = path.member(row.key);
            const auto it = v.find(row.key);
            const bool absent = it == v.end() || it->is_null();
            if constexpr (IsOptional<T>::value) {
                if (absent) row.of(r).reset();
                else row.of(r) = decodeValue<typename T::value_type>(*it, at);
            } else {
                if (it == v.end()) fail(at, "missing");
                if (it->is_null()) fail(at, "null where a value is required");
                row.of(r) = decodeValue<T>(*it, at);
            }
        }
    });
    return r;
}

// nlohmann's get<>() converts between number kinds silently (a negative number read as
// unsigned wraps, 1.5 read as an integer becomes 1); every kind is checked here instead.
template <class T>
T decodeValue(const json& v, const Path& path) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) fail(path, "expected true or false");
        return v.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) fail(path, "expected text");
        return v.get<std::string>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (!v.is_number()) fail(path, "expected a number");
        const double d = v.get<double>();
        if (!std::isfinite(d)) fail(path, "expected a finite number");
        return d;
    } else if constexpr (std::is_same_v<T, Date>) {
        // Only reference seconds: a date written as text fails.
        return Date::fromReference(decodeValue<double>(v, path));
    } else if constexpr (std::is_same_v<T, MemoryPressureLevel>) {
        const auto level = memoryPressureLevelFromRaw(decodeValue<std::string>(v, path));
        if (!level) fail(path, "unknown pressure level");
        return *level;
    } else if constexpr (std::is_same_v<T, int64_t>) {
        if (v.is_number_unsigned()) {
            const uint64_t u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) fail(path, "integer out of range");
            return static_cast<int64_t>(u);
        }
        if (v.is_number_integer()) return v.get<int64_t>();
        if (v.is_number_float()) {
            // A whole number written with a fraction part (5.0, 1e3) is still that integer.
            const double d = v.get<double>();
            if (!std::isfinite(d) || std::trunc(d) != d) fail(path, "expected an integer, found a fraction");
            if (d < -kTwoPow63 || d >= kTwoPow63) fail(path, "integer out of range");
            return *saturatingTruncate<int64_t>(d);
        }
        fail(path, "expected an integer");
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        if (v.is_number_unsigned()) return v.get<uint64_t>();
        if (v.is_number_integer()) {
            const int64_t i = v.get<int64_t>();
            if (i < 0) fail(path, "expected an unsigned integer, found a negative number");
            return static_cast<uint64_t>(i);
        }
        if (v.is_number_float()) {
            const double d = v.get<double>();
            if (!std::isfinite(d) || std::trunc(d) != d) fail(path, "expected an unsigned integer, found a fraction");
            if (d < 0) fail(path, "expected an unsigned integer, found a negative number");
            if (d >= kTwoPow64) fail(path, "unsigned integer out of range");
            return *saturatingTruncate<uint64_t>(d);
        }
        fail(path, "expected an unsigned integer");
    } else if constexpr (isList<T>) {
        if (!v.is_array()) fail(path, "expected an array");
        T list;
        list.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            list.push_back(decodeValue<typename T::value_type>(v[i], path.element(i)));
        }
        return list;
    } else {
        static_assert(isRecord<T>);
        return decodeRecord<T>(v, path);
    }
}

// ---------------------------------------------------------------------------------------------
// The MCP metrics object

// A figure as the MCP object gives it: a fraction in percent, an absent value (or record) null,
// a time in ISO 8601, the pressure as its raw text, a record as its object of MCP keys.
template <class T>
json summaryValue(const T& v, ReadingFields::Unit unit);

template <class R>
json summaryRecord(const R& r) {
    json o = json::object();
    forEachRow<R>([&](const auto& row) {
        if (!row.mcpKey.empty()) o[std::string(row.mcpKey)] = summaryValue(row.of(r), row.unit);
    });
    return o;
}

template <class T>
json summaryValue(const T& v, ReadingFields::Unit unit) {
    if constexpr (IsOptional<T>::value) {
        return v ? summaryValue(*v, unit) : json();
    } else if constexpr (std::is_same_v<T, double>) {
        return unit == ReadingFields::Unit::fraction ? v * 100 : v;
    } else if constexpr (std::is_same_v<T, Date>) {
        return iso8601(v);
    } else if constexpr (std::is_same_v<T, MemoryPressureLevel>) {
        return rawValue(v);
    } else if constexpr (isRecord<T>) {
        return summaryRecord(v);
    } else if constexpr (isList<T>) {
        json list = json::array();
        for (const auto& e : v) list.push_back(summaryValue(e, unit));
        return list;
    } else {
        return v;
    }
}

}  // namespace

std::optional<json> encodeSystemMetrics(const SystemMetrics& metrics, JSONDateStyle dates, std::string* error) {
    Encoder encoder(dates);
    json out = encoder.record(metrics, Path{});
    if (encoder.failed()) {
        if (error) *error = encoder.failure();
        return std::nullopt;
    }
    return out;
}

std::optional<SystemMetrics> decodeSystemMetrics(const json& value, std::string* error) {
    try {
        return decodeRecord<SystemMetrics>(value, Path{});
    } catch (const DecodeError& e) {
        if (error) *error = e.reason;
        return std::nullopt;
    }
}

std::optional<SystemMetrics> decodeSystemMetrics(std::string_view text, std::string* error) {
    const json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        if (error) *error = "not valid JSON";
        return std::nullopt;
    }
    return decodeSystemMetrics(value, error);
}

std::optional<SystemMetrics> decodeSystemMetrics(const std::string& text, std::string* error) {
    return decodeSystemMetrics(std::string_view(text), error);
}

std::optional<SystemMetrics> decodeSystemMetrics(const char* text, std::string* error) {
    return decodeSystemMetrics(std::string_view(text ? text : ""), error);
}

json metricsSummary(const SystemMetrics& metrics) { return summaryRecord(metrics); }

std::vector<StatusFigure> statusFigures(const SystemMetrics& metrics) {
    std::vector<StatusFigure> figures;
    std::vector<uint8_t> places;
    ReadingFields::forEachFigure(metrics, [&](std::string_view, const auto& row, const auto* record) {
        if (row.status.place == 0) return;
        const auto at = std::upper_bound(places.begin(), places.end(), row.status.place) - places.begin();
        places.insert(places.begin() + at, row.status.place);
        figures.insert(figures.begin() + at,
                       StatusFigure{row.status.metric, record ? summaryValue(row.of(*record), row.unit) : json(),
                                    ReadingFields::statusUnit(row.unit)});
    });
    return figures;
}

std::string iso8601(Date date) {
    // A non-finite point in time has no calendar form; the encoder refuses it before asking.
    const double unixTime = date.unixSeconds();
    if (!std::isfinite(unixTime)) return {};
    const int64_t secs = *saturatingTruncate<int64_t>(std::floor(unixTime));
    // Floor division without multiplying back, which could overflow at the extremes.
    int64_t days = secs / 86400;
    int64_t sod = secs % 86400;
    if (sod < 0) {
        sod += 86400;
        days -= 1;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, sod / 3600, (sod % 3600) / 60,
                       sod % 60);
}

}  // namespace heltor
