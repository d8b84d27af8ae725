/*
 * Builds the metric records that store tests feed in, and reads or writes the files behind them.
 * The builders fill in fixed values and let a test override the few it looks at. linesOf turns
 * samples, such as those made by minute with appMetric entries, into history text that spit can
 * put on disk; slurp and modeOf then show what a file holds and its permissions.
 */
#pragma once
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Shared/Date.h"
#include "Shared/SystemMetrics.h"

namespace heltor::testing {

// The stores' tests' "now".
inline const Date kNow = Date::fromUnix(1'700'000'000);  // 22:13:20 UTC

// A complete reading: 8 cores, half the memory and a quarter of the disk in use.
inline SystemMetrics completeReading(double cpu = 0.25, double memoryRatio = 0.5) {
    SystemMetrics m;
    m.cpu.totalUsage = cpu;
    m.cpu.totalCores = 8;
    m.memory.total = 16'000'000'000;
    m.memory.used = static_cast<uint64_t>(16'000'000'000 * memoryRatio);
    m.disk.totalSpace = 1000;
    m.disk.usedSpace = 250;
    m.network.downloadSpeed = 2000;
    m.network.uploadSpeed = 100;
    return m;
}

inline AppGroup group(std::string name, double cpu, uint64_t memory, std::optional<std::string> bundle = {},
                      std::optional<double> power = {}) {
    AppGroup g;
    // The id is the bundle when there is one, else the name; it is copied before the two moves
    // below take its sources away.
    g.id = bundle ? *bundle : name;
    g.name = std::move(name);
    g.bundleId = std::move(bundle);
    g.cpuPercent = cpu;
    g.memoryBytes = memory;
    g.powerMilliwatts = power;
    return g;
}

inline HistoricalMetricSample minute(Date at, double cpu = 0.5, std::vector<HistoricalAppMetric> apps = {}) {
    HistoricalMetricSample s;
    s.timestamp = at;
    s.cpuUsage = cpu;
    s.memoryUsage = 0.5;
    s.diskUsage = 0.25;
    s.apps = std::move(apps);
    return s;
}

inline HistoricalAppMetric appMetric(std::string name, double cpu, uint64_t memory = 100,
                                     std::optional<std::string> bundle = {}) {
    HistoricalAppMetric a;
    a.name = name;
    if (bundle) a.bundleIdentifier = SharedText(*bundle);
    a.cpuPercent = cpu;
    a.memoryBytes = memory;
    return a;
}

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void spit(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text has left its buffer on
    // return.
    std::ofstream(path, std::ios::binary) << text;
}

inline unsigned modeOf(const std::string& path) {
    struct stat st {};
    // 0 stands for a path that stat cannot read.
    if (::stat(path.c_str(), &st) != 0) return 0;
    // Drops the file type: a regular file's 0100600 becomes 0600.
    return st.st_mode & 07777;
}

inline std::string linesOf(const std::vector<HistoricalMetricSample>& samples) {
    std::string text;
    // Each sample must be encodable, as the result is dereferenced here.
    for (const auto& s : samples) text += *encodeHistoryLine(s);
    return text;
}

}  // namespace heltor::testing
