#pragma once
#include <QLocale>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Heltor/Services/Assistant/TelemetryContext.h"
#include "support/AppGroups.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedLocale.h"

namespace heltor::testing {

// 2023-11-14 22:13:20 UTC: "10:13:20 PM" with seconds, "10:13 PM" without.
inline const Date kNow = Date::fromUnix(1'700'000'000);

// The pieces of a context, filled as a test needs, with a reading that prints every line.
struct ContextParts {
    SystemMetrics metrics = [] {
        SystemMetrics m;
        m.timestamp = kNow;
        m.cpu.totalUsage = 0.129;
        m.cpu.userUsage = 0.08;
        m.cpu.systemUsage = 0.049;
        m.cpu.totalCores = 8;
        m.cpu.loadAverage1Min = 1.5;
        m.memory.used = 8ULL << 30;
        m.memory.total = 16ULL << 30;
        m.memory.appMemory = 4ULL << 30;
        m.memory.wired = 3ULL << 29;
        m.memory.compressed = 512ULL << 20;
        m.memory.swapUsed = 0;
        m.memory.pressure = MemoryPressureLevel::nominal;
        m.disk.freeSpace = 250'000'000'000;
        m.disk.totalSpace = 500'000'000'000;
        m.disk.readSpeed = 1'500;
        m.disk.writeSpeed = 2'000'000;
        m.network.downloadSpeed = 12'345;
        m.network.uploadSpeed = 999;
        m.gpu.utilization = 0.42;
        m.thermal.stateLabel = "Nominal";
        m.thermal.cpuTemperature = 54.9;
        m.thermal.fanRPM = 1200;
        return m;
    }();
    std::vector<AppGroup> apps;
    AppTrendStore trends;
    std::vector<Insight> insights;
    std::vector<HistoricalMetricSample> history;
    std::vector<DevProject> projects;
    std::vector<ListeningPortInfo> ports;
    int64_t unreadable = 0;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kNow);

    TelemetryContext make() const {
        return TelemetryContext(metrics, apps, trends.snapshot(), insights, history, projects, ports, unreadable, clock);
    }
};

// Texts depend on the locale and the time zone: pinned to American English and UTC.
class PinnedLocaleTest : public ::testing::Test {
private:
    ScopedLocale english_;
    ScopedTimeZone utc_{"UTC"};
};

}  // namespace heltor::testing
