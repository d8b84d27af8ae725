#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Shared/Date.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedLocale.h"

namespace heltor::testing {

using SampleList = std::vector<HistoricalMetricSample>;

// 2026-12-14 13:56:00 UTC: the "now" of the history tests.
inline const Date kHistoryNow = Date::fromUnix(1'797'256'560);

// A stored reading `secondsAgo` before kHistoryNow with the given CPU and memory fractions.
inline HistoricalMetricSample reading(double secondsAgo, double cpu = 0.1, double memory = 0.2) {
    HistoricalMetricSample s;
    s.timestamp = kHistoryNow.addingSeconds(-secondsAgo);
    s.cpuUsage = cpu;
    s.memoryUsage = memory;
    s.diskUsage = 0.5;
    return s;
}

inline HistoricalAppMetric app(const std::string& name, double cpuPercent, uint64_t memoryBytes,
                               std::optional<std::string> bundleIdentifier = std::nullopt) {
    HistoricalAppMetric a;
    a.name = name;
    a.bundleIdentifier = bundleIdentifier;
    a.cpuPercent = cpuPercent;
    a.memoryBytes = memoryBytes;
    return a;
}

// Times and dates as an American English desktop in UTC shows them, whatever this machine uses.
class HistoryTest : public ::testing::Test {
private:
    ScopedLocale locale_;
    ScopedTimeZone utc_{"UTC"};
};

}  // namespace heltor::testing
