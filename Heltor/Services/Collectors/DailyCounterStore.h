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

class DataFolderHold;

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
//
// The totals live in memory and reach the store at most every kSaveInterval, and when the store
// is flushed or destroyed (the application quitting, the machine going to sleep): writing the
// settings file costs far more than counting, and the reading loop runs every few seconds. A
// process that ends without either (a crash, a kill, a power cut) loses at most the bytes of
// the last kSaveInterval.
//
// The stored record is the data folder keeper's: while another application keeps it (the hold
// is asked at each write) the totals are counted on in memory, and written once the folder is
// this application's.
class DailyCounterStore {
public:
    static constexpr double kSaveInterval = 300;

    DailyCounterStore(std::string key, std::shared_ptr<SettingsStore> settings, std::shared_ptr<Clock> clock,
                      std::shared_ptr<const DataFolderHold> dataFolder = nullptr);
    ~DailyCounterStore();
    DailyCounterStore(const DailyCounterStore&) = delete;
    DailyCounterStore& operator=(const DailyCounterStore&) = delete;

    // Adds the growth of each raw counter since the previous observation to today's totals
    // (nothing for a counter that went down), turning the day at local midnight, and writes
    // the record when its day or totals changed, at most once per kSaveInterval. Returns the
    // updated record.
    DailyCounter observe(uint64_t rawFirst, uint64_t rawSecond, Date at);
    // The record as it stands at `at`, for a reading whose raw counters could not be read: the
    // day turned at local midnight as observe() turns it (the raw values kept), nothing counted,
    // nothing saved.
    DailyCounter current(Date at);

    // Writes the record now when its day or totals differ from what was last written.
    void flush();

    const std::string& key() const { return key_; }
    const DailyCounter& counter() const { return counter_; }
    Date lastSave() const { return lastSave_; }

private:
    void turnDay(Date at);
    // Whether the day or totals differ from the stored record (the raw values are never read
    // back, so they alone are no reason to write).
    bool unsaved() const;
    // Whether the record may be written now: this application keeps the data folder.
    bool mayWrite() const;
    void save();

    std::string key_;
    std::shared_ptr<SettingsStore> settings_;
    DailyCounter counter_;
    std::optional<DailyCounter> saved_;  // what the store holds, as far as this store knows
    Date lastSave_ = Date::distantPast();
    std::shared_ptr<const DataFolderHold> dataFolder_;
};

}  // namespace heltor
