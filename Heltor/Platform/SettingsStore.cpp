/*
 * Keeps settings as text in a locked map and converts between that text and typed values on top of
 * any store. Readers fetch the text once and then parse it, so a missing key and a malformed value
 * both come back as nothing. Writers produce text that the matching reader accepts, except for a
 * number that is not finite.
 */
#include "Heltor/Platform/SettingsStore.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

#include "Shared/Numeric.h"

namespace heltor {

std::optional<std::string> InMemorySettingsStore::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void InMemorySettingsStore::setValue(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
}

void InMemorySettingsStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

std::optional<bool> TypedSettings::boolean(const std::string& key) const {
    const auto text = store_.value(key);
    if (!text) return std::nullopt;
    if (*text == "true" || *text == "1") return true;
    if (*text == "false" || *text == "0") return false;
    return std::nullopt;
}

namespace {

// Accepts the text only if the number uses all of it: "1.5" passes, "1.5x" stops before the end
// and fails. from_chars also reads "inf" and "nan", hence the finite check.
std::optional<double> parseNumber(const std::string& text) {
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> TypedSettings::number(const std::string& key) const {
    const auto text = store_.value(key);
    if (!text || text->empty()) return std::nullopt;
    return parseNumber(*text);
}

std::optional<int64_t> TypedSettings::integer(const std::string& key) const {
    const auto text = store_.value(key);
    if (!text || text->empty()) return std::nullopt;
    int64_t i = 0;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, i);
    // Whole numbers are tried first because a double cannot hold every int64_t beyond 2^53
    // exactly. "12.9" stops at the point and falls through to be cut to 12; "9223372036854775808"
    // overflows here and saturates to the largest int64_t below.
    if (ec == std::errc() && ptr == end) return i;
    if (const auto v = parseNumber(*text)) return saturatingTruncate<int64_t>(*v);
    return std::nullopt;
}

std::optional<std::vector<std::string>> TypedSettings::stringArray(const std::string& key) const {
    const auto text = store_.value(key);
    if (!text) return std::nullopt;
    // With exceptions off, bad JSON yields a discarded value instead of a throw.
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_array()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(json.size());
    for (const auto& element : json) {
        // One element of another type rejects the whole list, so callers never get a partial one.
        if (!element.is_string()) return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

void TypedSettings::setBoolean(const std::string& key, bool value) { store_.setValue(key, value ? "true" : "false"); }

void TypedSettings::setNumber(const std::string& key, double value) { store_.setValue(key, fmt::format("{}", value)); }

void TypedSettings::setInteger(const std::string& key, int64_t value) { store_.setValue(key, std::to_string(value)); }

void TypedSettings::setStringArray(const std::string& key, const std::vector<std::string>& value) {
    // dump would throw on text that is not valid UTF-8; the replace handler writes U+FFFD for the
    // bad bytes instead.
    store_.setValue(key, nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace heltor
