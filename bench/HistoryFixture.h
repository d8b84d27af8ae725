#pragma once
#include <cstddef>
#include <string>

#include "Shared/Date.h"

namespace heltor::bench {

// A year of minute history as a long-running machine leaves it: a minute sample for each of the
// latest `minuteDays` days and an hourly average for each hour of the `hourlyDays` before them.
// Apps come from a fixed pool (most with a bundle id, some with power readings); values are
// random but repeatable, with the full precision that measured figures have.
struct HistoryFixtureOptions {
    Date now = Date::fromUnix(1'750'000'000);
    int minuteDays = 30;
    int hourlyDays = 335;
    int appsPerMinute = 18;
    int appsPerHour = 32;
    int appPool = 80;
    unsigned seed = 42;
};

struct HistoryFixtureFile {
    std::string path;
    std::size_t bytes = 0;
    std::size_t lines = 0;
};

// Writes "system-history.jsonl" into `folder` (created when missing).
HistoryFixtureFile writeHistoryFixture(const std::string& folder, const HistoryFixtureOptions& options = {});

}  // namespace heltor::bench
