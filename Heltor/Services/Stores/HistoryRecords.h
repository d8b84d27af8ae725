#pragma once
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Date.h"

namespace heltor {

// A text kept once per process and shared by every record that holds it: a year of minute
// history names the same few hundred apps about a million times. Immutable; copying is a
// pointer copy and equal texts are the same object, so equality is a pointer comparison.
// The pool only grows (it holds the distinct app names and bundle ids the process has seen).
class SharedText {
public:
    SharedText();
    SharedText(std::string_view text);  // NOLINT: implicit on purpose, like std::string
    SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
    SharedText(const char* text) : SharedText(std::string_view(text)) {}

    const std::string& str() const { return *text_; }
    std::string_view view() const { return *text_; }
    operator const std::string&() const { return *text_; }
    const char* c_str() const { return text_->c_str(); }
    bool empty() const { return text_->empty(); }
    std::size_t size() const { return text_->size(); }
    // Stable for the whole process; equal texts give equal addresses.
    const std::string* address() const { return text_; }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.text_ == b.text_; }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.view() == b; }
    friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) {
        return a.view() <=> b.view();
    }
    friend std::ostream& operator<<(std::ostream& os, const SharedText& t) { return os << t.str(); }

private:
    const std::string* text_;
};

// An immutable list shared between copies: the store's samples and the copies its callers
// keep (the application's in-memory history, a command's output) point at the same app lists.
template <class T>
class SharedList {
public:
    SharedList() = default;
    SharedList(std::vector<T> items)  // NOLINT: implicit, a list is made from its items
        : items_(items.empty() ? nullptr : std::make_shared<const std::vector<T>>(std::move(items))) {}
    SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}

    const std::vector<T>& items() const { return items_ ? *items_ : emptyItems(); }
    std::size_t size() const { return items().size(); }
    bool empty() const { return items().empty(); }
    auto begin() const { return items().begin(); }
    auto end() const { return items().end(); }
    const T& operator[](std::size_t i) const { return items()[i]; }
    const T& front() const { return items().front(); }
    const T& back() const { return items().back(); }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        return a.items_ == b.items_ || a.items() == b.items();
    }

private:
    static const std::vector<T>& emptyItems() {
        static const std::vector<T> none;
        return none;
    }
    std::shared_ptr<const std::vector<T>> items_;
};

// One app's share of a stored minute (or of an hourly average).
struct HistoricalAppMetric {
    SharedText name;
    std::optional<SharedText> bundleIdentifier;
    double cpuPercent = 0;  // percent of one core, may exceed 100
    uint64_t memoryBytes = 0;
    uint64_t diskReadBytesPerSecond = 0;
    uint64_t diskWriteBytesPerSecond = 0;
    std::optional<double> powerMilliwatts;
    // Energy over the interval since the previous stored sample; present exactly when power is.
    std::optional<double> energyMilliwattHours;

    // The bundle identifier when there is one, else the name: what screens group by and the
    // hourly averaging merges by.
    const SharedText& id() const { return bundleIdentifier ? *bundleIdentifier : name; }

    bool operator==(const HistoricalAppMetric&) const = default;
};

// One stored minute, or one hourly average (its timestamp then the start of a UTC hour).
struct HistoricalMetricSample {
    Date timestamp;
    double cpuUsage = 0;     // fractions 0...1
    double memoryUsage = 0;
    double diskUsage = 0;
    uint64_t downloadBytesPerSecond = 0;
    uint64_t uploadBytesPerSecond = 0;
    std::optional<double> gpuUsage;
    std::optional<int64_t> batteryPercent;
    std::optional<double> systemPowerWatts;
    SharedList<HistoricalAppMetric> apps;  // ordered by name

    // Seconds since 1970-01-01 UTC.
    double id() const { return timestamp.unixSeconds(); }

    bool operator==(const HistoricalMetricSample&) const = default;
};

// Timestamps further than this from 2001-01-01 (about 3,200 years) are refused both ways: no
// real reading has one, and hour keys and other integers made from them stay in range.
inline constexpr double kHistoryTimestampLimit = 1e11;

// One line of "system-history.jsonl", line feed included: compact, keys in ascending order,
// "/" not escaped, dates as seconds since 2001-01-01 UTC, doubles in their shortest form that
// reads back to the same value, absent optionals left out. Texts that are not valid UTF-8 are
// written with U+FFFD in place of the broken bytes. Fails (nothing, the reason in *error) when
// a number is not finite or the timestamp is out of range.
std::optional<std::string> encodeHistoryLine(const HistoricalMetricSample& sample, std::string* error = nullptr);
// The same, appended to `out`; false (and `out` as it was) on failure.
bool appendHistoryLine(std::string& out, const HistoricalMetricSample& sample, std::string* error = nullptr);

// Decodes lines of "system-history.jsonl". Keeps its parser and a table of the texts it has
// seen, so one decoder should read a whole file. Strict: a missing or mistyped required key, a
// fraction or negative number where an integer is expected, or a timestamp out of range fails
// the line; an optional key that is missing or null is absent; unknown keys are ignored.
class HistoryLineDecoder {
public:
    HistoryLineDecoder();
    ~HistoryLineDecoder();
    HistoryLineDecoder(const HistoryLineDecoder&) = delete;
    HistoryLineDecoder& operator=(const HistoryLineDecoder&) = delete;

    std::optional<HistoricalMetricSample> decode(std::string_view line);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace heltor
