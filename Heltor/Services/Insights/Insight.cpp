/*
 * Turns insights and their thresholds into compact JSON text and back, and supplies the ids, keys
 * and hashes by which records are told apart. Writing builds an ordered value and passes it
 * through dumpCompact, which fixes the stored form. Reading parses without exceptions, then checks
 * each member with small helpers that throw Unreadable, which the two decoding functions turn into
 * an empty result. Thresholds pass through the settings store as one such text. Apart from a
 * random generator for each thread, nothing is kept between calls.
 */
#include "Heltor/Services/Insights/Insight.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <random>

#include "Heltor/Platform/SettingsStore.h"
#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Shared/Numeric.h"

namespace heltor {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Indexed by the enum's value, so the order must be that of InsightKind. These texts are in stored
// lists: with one renamed, decodeInsights would refuse a whole list that holds the old text.
constexpr std::array<const char*, 6> kKindRaw{"appCPU",         "appMemoryGrowth", "systemCPU",
                                              "memoryPressure", "lowDisk",         "thermal"};

// Paired by position with fields(); an entry moved in one and not the other would store a limit
// under another limit's name.
constexpr std::array<const char*, 6> kThresholdKeys{"appCPUPercent",    "appCPUMinutes",    "appMemoryGrowthGB",
                                                    "systemCPUPercent", "systemCPUMinutes", "lowDiskGB"};

// The pointers lead into t, so they are good only while t lives and stays in place.
std::array<double*, 6> fields(InsightThresholds& t) {
    return {&t.appCPUPercent, &t.appCPUMinutes, &t.appMemoryGrowthGB, &t.systemCPUPercent, &t.systemCPUMinutes,
            &t.lowDiskGB};
}

// Whole numbers are written without a fraction (80, not 80.0), as the stored files always had
// them; other values in the shortest form that reads back the same.
ordered_json number(double v) {
    constexpr double kExact = 9007199254740992.0;  // 2^53
    // Below 2^53 a whole double converts to int64_t exactly. NaN fails the first test and infinity
    // the second, so neither reaches the cast. 80.0 gives 80, while 0.5 stays a double.
    if (std::trunc(v) == v && std::fabs(v) < kExact) return ordered_json(static_cast<int64_t>(v));
    return ordered_json(v);
}

// Compact, keys in insertion order, broken UTF-8 replaced, and "/" escaped as the files have
// always had it. A "/" can only stand inside a string of the dump, so escaping the text is exact.
std::string dumpCompact(const ordered_json& value) {
    // The default error handler would throw on broken UTF-8; with replace, one bad name does not
    // stop the save.
    const std::string text = value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size() + 16);
    for (const char c : text) {
        if (c == '/') out += "\\/";
        else out += c;
    }
    return out;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The canonical 36-character form in either case, returned upper-case.
std::optional<std::string> canonicalUUID(const std::string& text) {
    if (text.size() != 36) return std::nullopt;
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (out[i] != '-') return std::nullopt;
        } else if (!isHex(out[i])) {
            return std::nullopt;
        } else if (out[i] >= 'a') {
            // Only a to f get here, since digits and A to F sort below 'a': 'c' becomes 'C'.
            out[i] = static_cast<char>(out[i] - 'a' + 'A');
        }
    }
    return out;
}

// Thrown by the readers below and caught in decodeInsights and fromJSON. It carries no reason,
// because both answer any fault with nothing.
struct Unreadable {};

// The reference points into object and must not outlive it.
const json& requiredMember(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) throw Unreadable{};
    return *it;
}

std::string text(const json& v) {
    if (!v.is_string()) throw Unreadable{};
    return v.get<std::string>();
}

// A missing key and a null both mean absent; a value of another type is still a fault.
std::optional<std::string> optionalText(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return text(*it);
}

double finiteNumber(const json& v) {
    if (!v.is_number()) throw Unreadable{};
    const double d = v.get<double>();
    if (!std::isfinite(d)) throw Unreadable{};
    return d;
}

// A whole number in range; one written with a zero fraction (2.0) counts.
int64_t integer(const json& v) {
    // The library keeps non-negative whole numbers as unsigned, and is_number_integer is true for
    // them too. This test must come first, or 9223372036854775808 would wrap to a negative number
    // below.
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) throw Unreadable{};
        return static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        constexpr double kTwoPow63 = 9223372036854775808.0;
        // The bounds differ because -2^63 is a valid int64_t and 2^63 is not. The largest int64_t
        // has no exact double, so the upper limit is compared as 2^63 itself. 2.0 passes as 2; 2.5
        // is refused.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -kTwoPow63 || d >= kTwoPow63) throw Unreadable{};
        return *saturatingTruncate<int64_t>(d);
    }
    throw Unreadable{};
}

// Members are looked up by name, so their order does not matter and unknown keys are ignored. The
// first fault throws, and the half-filled record is dropped.
Insight decodeInsight(const json& o) {
    if (!o.is_object()) throw Unreadable{};
    Insight insight;
    const auto id = canonicalUUID(text(requiredMember(o, "id")));
    if (!id) throw Unreadable{};
    insight.id = *id;
    const auto kind = insightKindFromRaw(text(requiredMember(o, "kind")));
    if (!kind) throw Unreadable{};
    insight.kind = *kind;
    insight.subjectID = optionalText(o, "subjectID");
    insight.subjectName = optionalText(o, "subjectName");
    insight.title = text(requiredMember(o, "title"));
    insight.detail = text(requiredMember(o, "detail"));
    const json& evidence = requiredMember(o, "evidence");
    if (!evidence.is_array()) throw Unreadable{};
    insight.evidence.reserve(evidence.size());
    for (const json& line : evidence) insight.evidence.push_back(text(line));
    insight.firstSeen = Date::fromReference(finiteNumber(requiredMember(o, "firstSeen")));
    insight.lastSeen = Date::fromReference(finiteNumber(requiredMember(o, "lastSeen")));
    insight.occurrences = integer(requiredMember(o, "occurrences"));
    const json& active = requiredMember(o, "isActive");
    if (!active.is_boolean()) throw Unreadable{};
    insight.isActive = active.get<bool>();
    return insight;
}

}  // namespace

// The index is not checked: kind must be one of the six enumerators.
const char* rawValue(InsightKind kind) { return kKindRaw[static_cast<std::size_t>(kind)]; }

std::optional<InsightKind> insightKindFromRaw(std::string_view raw) {
    for (const InsightKind kind : allInsightKinds) {
        if (raw == rawValue(kind)) return kind;
    }
    return std::nullopt;
}

HeltorTab tab(InsightKind kind) {
    // Without a default label, a compiler that warns about unhandled enumerators can point out a
    // new kind here. The return after the switch serves values outside the enumeration.
    switch (kind) {
        case InsightKind::appCPU:
        case InsightKind::systemCPU:
        case InsightKind::thermal: return HeltorTab::cpu;
        case InsightKind::appMemoryGrowth:
        case InsightKind::memoryPressure: return HeltorTab::memory;
        case InsightKind::lowDisk: return HeltorTab::disk;
    }
    return HeltorTab::cpu;
}

std::string insightKey(InsightKind kind, const std::optional<std::string>& subjectID) {
    std::string key = rawValue(kind);
    key += '|';
    // An absent subject and an empty one give the same key, such as "thermal|".
    if (subjectID) key += *subjectID;
    return key;
}

std::string newInsightID() {
    // One generator for each thread, seeded at that thread's first call, so no lock is needed.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    const uint64_t hi = rng();
    const uint64_t lo = rng();
    unsigned char b[16];
    for (int i = 0; i < 8; ++i) {
        // Highest byte first: i = 0 shifts by 56, i = 7 by 0.
        b[i] = static_cast<unsigned char>(hi >> (56 - 8 * i));
        b[8 + i] = static_cast<unsigned char>(lo >> (56 - 8 * i));
    }
    // The masks keep the random low bits and set the rest: 0xAB in b[6] becomes 0x4B, and 0xFF in
    // b[8] becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before these bytes land at text positions 8, 13, 18 and 23, where canonicalUUID
        // expects them; 32 digits and 4 dashes make 36.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 0x0F];
    }
    return out;
}

std::optional<std::string> encodeInsights(const std::vector<Insight>& insights, std::string* error) {
    // Starting from an array makes an empty list come out as "[]", which decodeInsights reads back
    // as an empty list.
    ordered_json list = ordered_json::array();
    for (const Insight& insight : insights) {
        // JSON has no NaN or infinity; the library would write null, and decodeInsights would then
        // refuse the whole list.
        if (!std::isfinite(insight.firstSeen.secondsSinceReferenceDate) ||
            !std::isfinite(insight.lastSeen.secondsSinceReferenceDate)) {
            if (error) *error = "a date of an insight is not a finite number";
            return std::nullopt;
        }
        ordered_json o = ordered_json::object();
        o["id"] = insight.id;
        o["kind"] = rawValue(insight.kind);
        if (insight.subjectID) o["subjectID"] = *insight.subjectID;
        if (insight.subjectName) o["subjectName"] = *insight.subjectName;
        o["title"] = insight.title;
        o["detail"] = insight.detail;
        o["evidence"] = insight.evidence;
        o["firstSeen"] = number(insight.firstSeen.secondsSinceReferenceDate);
        o["lastSeen"] = number(insight.lastSeen.secondsSinceReferenceDate);
        o["occurrences"] = insight.occurrences;
        o["isActive"] = insight.isActive;
        list.push_back(std::move(o));
    }
    return dumpCompact(list);
}

std::optional<std::vector<Insight>> decodeInsights(std::string_view text) {
    // The last argument turns parse exceptions off: bad syntax, empty text included, gives a
    // discarded value instead.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_array()) return std::nullopt;
    std::vector<Insight> out;
    out.reserve(root.size());
    try {
        for (const json& element : root) out.push_back(decodeInsight(element));
    } catch (const Unreadable&) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> InsightThresholds::toJSON() const {
    // fields() needs a changeable object, and this method is const.
    InsightThresholds copy = *this;
    ordered_json o = ordered_json::object();
    const auto values = fields(copy);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Stopping here makes save() keep the stored value; a null in its place would make load()
        // fall back to all the defaults.
        if (!std::isfinite(*values[i])) return std::nullopt;
        o[kThresholdKeys[i]] = number(*values[i]);
    }
    return dumpCompact(o);
}

std::optional<InsightThresholds> InsightThresholds::fromJSON(std::string_view text) {
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    InsightThresholds t;
    // The loop fills t through these pointers. On a fault t is dropped whole, so limits read from
    // the text never mix with defaults.
    const auto values = fields(t);
    try {
        for (std::size_t i = 0; i < values.size(); ++i) {
            *values[i] = finiteNumber(requiredMember(root, kThresholdKeys[i]));
        }
    } catch (const Unreadable&) {
        return std::nullopt;
    }
    return t;
}

InsightThresholds InsightThresholds::load(const SettingsStore& store) {
    const auto stored = store.value(kSettingsKey);
    if (!stored) return InsightThresholds{};
    return fromJSON(*stored).value_or(InsightThresholds{});
}

void InsightThresholds::save(SettingsStore& store) const {
    if (const auto encoded = toJSON()) store.setValue(kSettingsKey, *encoded);
}

}  // namespace heltor

// Uses only fields that operator== compares, so equal records can hash alike. A new field may be
// left out here without breaking that, but one that equality ignores must not be added.
size_t std::hash<heltor::Insight>::operator()(const heltor::Insight& insight) const noexcept {
    using heltor::detail::hashCombine;
    using heltor::detail::hashDouble;
    using heltor::detail::hashOptional;
    std::hash<std::string> text;
    size_t h = text(insight.id);
    hashCombine(h, static_cast<size_t>(insight.kind));
    hashCombine(h, hashOptional(insight.subjectID));
    hashCombine(h, hashOptional(insight.subjectName));
    hashCombine(h, text(insight.title));
    hashCombine(h, text(insight.detail));
    for (const auto& line : insight.evidence) hashCombine(h, text(line));
    // The number of lines goes in as well as their texts, so the list's length also shapes the
    // result.
    hashCombine(h, insight.evidence.size());
    hashCombine(h, hashDouble(insight.firstSeen.secondsSinceReferenceDate));
    hashCombine(h, hashDouble(insight.lastSeen.secondsSinceReferenceDate));
    hashCombine(h, std::hash<int64_t>{}(insight.occurrences));
    hashCombine(h, insight.isActive ? 1 : 2);
    return h;
}
