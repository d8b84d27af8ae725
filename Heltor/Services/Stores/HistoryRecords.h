#pragma once
#include <algorithm>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Heltor/Platform/DataFolderHold.h"
#include "Shared/Date.h"

namespace heltor {

class NameOrder;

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
    friend class OptionalSharedText;
    struct Absent {};
    explicit SharedText(Absent) : text_(nullptr) {}
    const std::string* text_;
};

// An optional shared text in the size of one pointer; reads like std::optional<SharedText>.
class OptionalSharedText {
public:
    OptionalSharedText() : text_(SharedText::Absent{}) {}
    OptionalSharedText(std::nullopt_t) : OptionalSharedText() {}
    OptionalSharedText(const SharedText& text) : text_(text) {}
    OptionalSharedText(const std::optional<std::string>& text) : OptionalSharedText() {
        if (text) text_ = SharedText(*text);
    }

    bool has_value() const { return text_.address() != nullptr; }
    explicit operator bool() const { return has_value(); }
    const SharedText& operator*() const { return text_; }
    const SharedText* operator->() const { return &text_; }
    const SharedText& value() const {
        if (!has_value()) throw std::bad_optional_access();
        return text_;
    }
    void reset() { *this = OptionalSharedText(); }

    friend bool operator==(const OptionalSharedText& a, const OptionalSharedText& b) {
        return a.text_.address() == b.text_.address();
    }
    friend bool operator==(const OptionalSharedText& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const OptionalSharedText& a, std::string_view b) { return a.has_value() && a.text_ == b; }
    friend bool operator==(const OptionalSharedText& a, const char* b) { return a.has_value() && a.text_ == b; }
    friend std::ostream& operator<<(std::ostream& os, const OptionalSharedText& t) {
        return t ? os << *t : os << "nullopt";
    }

private:
    SharedText text_;
};

// An optional double in the size of a double; reads like std::optional<double>. Absence is one
// reserved NaN pattern that no arithmetic produces, so even a NaN value stays a value.
class OptionalDouble {
public:
    constexpr OptionalDouble() = default;
    constexpr OptionalDouble(std::nullopt_t) {}
    constexpr OptionalDouble(double value) : value_(value) {}
    constexpr OptionalDouble(const std::optional<double>& value) {
        if (value) value_ = *value;
    }

    constexpr bool has_value() const { return std::bit_cast<uint64_t>(value_) != kAbsent; }
    constexpr explicit operator bool() const { return has_value(); }
    constexpr double operator*() const { return value_; }
    double value() const {
        if (!has_value()) throw std::bad_optional_access();
        return value_;
    }
    constexpr double value_or(double fallback) const { return has_value() ? value_ : fallback; }
    constexpr std::optional<double> optional() const { return has_value() ? std::optional(value_) : std::nullopt; }
    constexpr void reset() { value_ = std::bit_cast<double>(kAbsent); }

    friend constexpr bool operator==(const OptionalDouble& a, const OptionalDouble& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || a.value_ == b.value_);
    }
    friend constexpr bool operator==(const OptionalDouble& a, std::nullopt_t) { return !a.has_value(); }
    friend constexpr bool operator==(const OptionalDouble& a, double b) { return a.has_value() && a.value_ == b; }
    friend std::ostream& operator<<(std::ostream& os, const OptionalDouble& v) {
        return v ? os << *v : os << "nullopt";
    }

private:
    static constexpr uint64_t kAbsent = 0x7FF4'0000'A85E'0001ULL;  // a signalling NaN with a payload
    double value_ = std::bit_cast<double>(kAbsent);
};

// An immutable list shared between copies: the store's samples and the copies its callers
// keep (the application's in-memory history, a command's output) point at the same app lists.
// A list may own its items alone or view a run of items inside a larger shared block
// (SharedListBlocks), which it then keeps alive.
template <class T>
class SharedList {
public:
    SharedList() = default;
    SharedList(std::vector<T> items) : size_(items.size()) {  // NOLINT: a list is made from its items
        if (items.empty()) return;
        std::shared_ptr<T[]> block = std::make_shared<T[]>(items.size());
        std::move(items.begin(), items.end(), block.get());
        first_ = std::shared_ptr<const T>(block, block.get());
    }
    SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}
    // `count` items starting at `first`, which shares ownership of the block holding them.
    SharedList(std::shared_ptr<const T> first, std::size_t count) : first_(std::move(first)), size_(count) {
        if (size_ == 0) first_.reset();
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T* begin() const { return first_.get(); }
    const T* end() const { return first_.get() + size_; }
    const T& operator[](std::size_t i) const { return first_.get()[i]; }
    const T& front() const { return *begin(); }
    const T& back() const { return end()[-1]; }
    std::vector<T> vector() const { return std::vector<T>(begin(), end()); }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        return a.size_ == b.size_ && (a.first_ == b.first_ || std::equal(a.begin(), a.end(), b.begin()));
    }

private:
    std::shared_ptr<const T> first_;
    std::size_t size_ = 0;
};

// Uninitialised memory for SharedListBlocks, aligned for any item. Large blocks ask the kernel
// for huge pages: filling a hundred megabytes page by page costs more than parsing it.
std::shared_ptr<void> allocateListBlock(std::size_t bytes);

// Hands out lists carved from shared blocks, so that reading a file of a hundred thousand
// lists makes a few dozen allocations instead. Blocks start small and double up to
// `largestBlock` items, so a short file stays small too. A block is freed when the last list
// in it goes. Items must be trivially destructible: a block never runs their destructors.
template <class T>
class SharedListBlocks {
    static_assert(std::is_trivially_destructible_v<T>);

public:
    explicit SharedListBlocks(std::size_t largestBlock = (4 << 20) / sizeof(T)) : largestBlock_(largestBlock) {}

    SharedList<T> make(std::vector<T>& items) {
        const std::size_t n = items.size();
        if (n == 0) return {};
        if (!block_ || capacity_ - used_ < n) {
            capacity_ = std::max(n, std::min(largestBlock_, std::max<std::size_t>(256, capacity_ * 2)));
            block_ = std::static_pointer_cast<Slot>(allocateListBlock(capacity_ * sizeof(T)));
            used_ = 0;
        }
        T* first = reinterpret_cast<T*>(block_.get()) + used_;
        std::uninitialized_move(items.begin(), items.end(), first);
        used_ += n;
        return SharedList<T>(std::shared_ptr<const T>(block_, first), n);
    }

private:
    struct alignas(T) Slot {
        std::byte bytes[sizeof(T)];
    };
    std::size_t largestBlock_;
    std::shared_ptr<Slot> block_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

// One app's share of a stored minute (or of an hourly average). A year of history holds about
// a million of these: keep them small.
struct HistoricalAppMetric {
    SharedText name;
    OptionalSharedText bundleIdentifier{};
    double cpuPercent = 0;  // percent of one core, may exceed 100
    uint64_t memoryBytes = 0;
    uint64_t diskReadBytesPerSecond = 0;
    uint64_t diskWriteBytesPerSecond = 0;
    OptionalDouble powerMilliwatts{};
    // Energy over the interval since the previous stored sample; present exactly when power is.
    OptionalDouble energyMilliwattHours{};

    // The bundle identifier when there is one, else the name: what screens group by and the
    // hourly averaging merges by.
    const SharedText& id() const { return bundleIdentifier ? *bundleIdentifier : name; }

    bool operator==(const HistoricalAppMetric&) const = default;
};

// One stored minute, or one hourly average (its timestamp then the start of a UTC hour).
struct HistoricalMetricSample {
    Date timestamp{};
    double cpuUsage = 0;     // fractions 0...1
    double memoryUsage = 0;
    double diskUsage = 0;
    uint64_t downloadBytesPerSecond = 0;
    uint64_t uploadBytesPerSecond = 0;
    OptionalDouble gpuUsage{};
    std::optional<int64_t> batteryPercent{};
    OptionalDouble systemPowerWatts{};
    SharedList<HistoricalAppMetric> apps{};  // ordered by name

    // Seconds since 1970-01-01 UTC.
    double id() const { return timestamp.unixSeconds(); }

    bool operator==(const HistoricalMetricSample&) const = default;
};

// Stable sort of a sample's apps by name in `order`, the order a stored sample keeps them in.
void sortByName(std::vector<HistoricalAppMetric>& apps, NameOrder& order);

// Timestamps further than this from 2001-01-01 (about 3,200 years) are refused both ways: no
// real reading has one, and hour keys and other integers made from them stay in range.
inline constexpr double kHistoryTimestampLimit = 1e11;

// A finite double as a JSON number, in its shortest form that reads back to the same value.
// Whole numbers beyond the 64-bit integers are written with an exponent: as a plain run of
// digits a reader would take them for an integer it cannot hold.
void appendJSONNumber(std::string& out, double value);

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
// the line; an optional key that is missing or null is absent; unknown keys are ignored. The
// four fractions are clamped to 0...1.
class HistoryLineDecoder {
public:
    HistoryLineDecoder();
    ~HistoryLineDecoder();
    HistoryLineDecoder(const HistoryLineDecoder&) = delete;
    HistoryLineDecoder& operator=(const HistoryLineDecoder&) = delete;

    std::optional<HistoricalMetricSample> decode(std::string_view line);
    // The same without copying the line: the `padding` bytes after it must be readable (their
    // values do not matter), as in a read buffer with room to spare.
    static constexpr std::size_t padding = 64;
    std::optional<HistoricalMetricSample> decodePadded(std::string_view line);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace heltor
