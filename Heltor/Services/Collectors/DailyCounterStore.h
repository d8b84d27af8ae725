#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/SettingsStore.h"
#include "Shared/Date.h"

namespace heltor {

// Today's totals of a pair of ever-growing raw counters (bytes read/written, received/sent).
struct DailyCounter {
    std::string day;  // local calendar day, "YYYY-MM-DD"
    uint64_t first = 0;
    uint64_t second = 0;
    std::optional<uint64_t> lastRawFirst;
    std::optional<uint64_t> lastRawSecond;

    // The local calendar day of `date` in the process's time zone (localtime_r).
    static std::string dayKey(Date date);

    bool operator==(const DailyCounter&) const = default;
};

// The stored form: {"day":"2025-03-26","first":512,"second":256,"lastRawFirst":900,"lastRawSecond":800},
// the raw values left out when absent.
std::string encodeDailyCounter(const DailyCounter& counter);
// Any key order, other keys ignored; a missing or mistyped "day", "first" or "second", or a
// negative or fractional number, fails.
std::optional<DailyCounter> decodeDailyCounter(std::string_view text);

// Folds raw counter pairs into per-day totals that survive restarts, kept in the settings store
// under one key. Used from one collector at a time; no lock of its own.
class DailyCounterStore {
public:
    static constexpr double kSaveInterval = 60;

    DailyCounterStore(std::string key, std::shared_ptr<SettingsStore> settings, std::shared_ptr<Clock> clock);

    // Adds the growth of each raw counter since the previous observation to today's totals
    // (nothing for a counter that went down), turning the day at local midnight, and writes
    // the record at most once a minute. Returns the updated record.
    DailyCounter observe(uint64_t rawFirst, uint64_t rawSecond, Date at);
    // The record as it stands at `at`, for a reading whose raw counters could not be read: the
    // day turned at local midnight as observe() turns it (the raw values kept), nothing counted,
    // nothing saved.
    DailyCounter current(Date at);

    const std::string& key() const { return key_; }
    const DailyCounter& counter() const { return counter_; }
    Date lastSave() const { return lastSave_; }

private:
    void turnDay(Date at);

    std::string key_;
    std::shared_ptr<SettingsStore> settings_;
    DailyCounter counter_;
    Date lastSave_ = Date::distantPast();
};

}  // namespace heltor
