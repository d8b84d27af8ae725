/*
 * Keeps a pair of totals for the current local day, fed by raw counters of which only the growth
 * between two observations matters. The constructor takes up the stored record; after that each
 * observation turns the day if needed, adds the growth, moves the baselines and then decides
 * whether to write JSON to the settings store. That decision compares the record in memory with a
 * copy of the last one written, so the two have to be brought level at each save.
 */
#include "Heltor/Services/Collectors/DailyCounterStore.h"

#include <fmt/format.h>
#include <time.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "Heltor/Platform/DataFolderHold.h"
#include "Shared/Numeric.h"

namespace heltor {

namespace {

std::optional<uint64_t> unsignedField(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<uint64_t>();
}

// With no baseline, or a raw counter that went down, the growth is 0 rather than a huge wrapped
// difference: 1000 then 400 gives 0, and a following 450 gives 50, since observe() has moved the
// baseline to 400.
uint64_t growth(uint64_t now, std::optional<uint64_t> before) {
    if (!before || now < *before) return 0;
    return now - *before;
}

}  // namespace

std::string DailyCounter::dayKey(Date date) {
    // Rounding down keeps a fractional time before 1970 in its own second: -0.5 becomes -1, where
    // plain truncation would give 0.
    const time_t t = static_cast<time_t>(truncateOrZero<int64_t>(std::floor(date.unixSeconds())));
    tm local{};
    int year = 0, month = 0, day = 0;
    // If the conversion fails, the three zeros stand and the key is "0000-00-00".
    if (::localtime_r(&t, &local)) {
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
        day = local.tm_mday;
    }
    return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

std::string encodeDailyCounter(const DailyCounter& counter) {
    nlohmann::ordered_json j;
    j["day"] = counter.day;
    j["first"] = counter.first;
    j["second"] = counter.second;
    if (counter.lastRawFirst) j["lastRawFirst"] = *counter.lastRawFirst;
    if (counter.lastRawSecond) j["lastRawSecond"] = *counter.lastRawSecond;
    // Replacing invalid UTF-8 keeps dump() from throwing on an odd day text.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<DailyCounter> decodeDailyCounter(std::string_view text) {
    const auto j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    DailyCounter c;
    const auto day = j.find("day");
    if (day == j.end() || !day->is_string()) return std::nullopt;
    c.day = day->get<std::string>();
    const auto first = unsignedField(j, "first");
    const auto second = unsignedField(j, "second");
    if (!first || !second) return std::nullopt;
    c.first = *first;
    c.second = *second;
    // An optional value that is present must still have the right type; null counts as absent.
    for (auto [key, slot] : {std::pair{"lastRawFirst", &c.lastRawFirst}, std::pair{"lastRawSecond", &c.lastRawSecond}}) {
        const auto it = j.find(key);
        if (it == j.end() || it->is_null()) continue;
        if (!it->is_number_unsigned()) return std::nullopt;
        *slot = it->get<uint64_t>();
    }
    return c;
}

DailyCounterStore::DailyCounterStore(std::string key, std::shared_ptr<SettingsStore> settings,
                                     std::shared_ptr<Clock> clock, std::shared_ptr<const DataFolderHold> dataFolder)
    : key_(std::move(key)), settings_(std::move(settings)), dataFolder_(std::move(dataFolder)) {
    std::optional<DailyCounter> stored;
    // Text that does not decode is treated like an absent record: counting starts at zero, and the
    // next save replaces it.
    if (auto text = settings_->value(key_)) stored = decodeDailyCounter(*text);
    if (stored) {
        counter_.day = stored->day;
        counter_.first = stored->first;
        counter_.second = stored->second;
        saved_ = stored;
        // Bytes moved while the process was not running are not counted: the first observation
        // only sets the baselines.
    } else {
        counter_.day = DailyCounter::dayKey(clock->now());
    }
}

void DailyCounterStore::turnDay(Date at) {
    const std::string today = DailyCounter::dayKey(at);
    // Any other day resets the totals, an earlier one after a clock change included. The baselines
    // stay, so growth across midnight goes wholly to the new day: raw 900 before and 1000 after
    // gives it 100.
    if (today != counter_.day) {
        counter_.day = today;
        counter_.first = 0;
        counter_.second = 0;
    }
}

DailyCounter DailyCounterStore::current(Date at) {
    turnDay(at);
    return counter_;
}

DailyCounter DailyCounterStore::observe(uint64_t rawFirst, uint64_t rawSecond, Date at) {
    turnDay(at);
    if (counter_.lastRawFirst && counter_.lastRawSecond) {
        counter_.first = saturatingAdd(counter_.first, growth(rawFirst, counter_.lastRawFirst));
        counter_.second = saturatingAdd(counter_.second, growth(rawSecond, counter_.lastRawSecond));
    }
    counter_.lastRawFirst = rawFirst;
    counter_.lastRawSecond = rawSecond;

    // A wall clock set back would otherwise hold off every save until it passed the old save
    // time again: a negative interval counts as due.
    const double sinceSave = at.timeIntervalSince(lastSave_);
    // lastSave_ moves only after a write, so a save held back by the data folder is tried again at
    // the next observation instead of a whole interval later.
    if ((sinceSave >= kSaveInterval || sinceSave < 0) && unsaved() && mayWrite()) {
        save();
        lastSave_ = at;
    }
    return counter_;
}

DailyCounterStore::~DailyCounterStore() { flush(); }

void DailyCounterStore::flush() {
    if (unsaved() && mayWrite()) save();
}

bool DailyCounterStore::mayWrite() const { return !dataFolder_ || dataFolder_->mayWrite(); }

bool DailyCounterStore::unsaved() const {
    // Without a saved copy the record counts as unsaved, so even zero totals get written once.
    return !saved_ || saved_->day != counter_.day || saved_->first != counter_.first ||
           saved_->second != counter_.second;
}

void DailyCounterStore::save() {
    settings_->setValue(key_, encodeDailyCounter(counter_));
    saved_ = counter_;
}

}  // namespace heltor
