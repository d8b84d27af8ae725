/*
 * Writes a synthetic metric history, one line per sample, with the hourly samples first and the
 * minute samples after them, so timestamps rise through the file. A fixed pool of apps is built
 * once, and one seeded generator supplies the random values, so equal options give equal content
 * with the same standard library. The draws share one sequence: adding or reordering one changes
 * what follows it.
 */
#include "HistoryFixture.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Services/Stores/HistoryRecords.h"
#include "Shared/NameOrder.h"

namespace heltor::bench {

namespace {

struct PoolApp {
    SharedText name;
    OptionalSharedText bundle;
    bool hasPower;
};

}  // namespace

HistoryFixtureFile writeHistoryFixture(const std::string& folder, const HistoryFixtureOptions& o) {
    createDirectories(folder);
    HistoryFixtureFile out;
    out.path = folder + "/system-history.jsonl";
    std::FILE* f = std::fopen(out.path.c_str(), "wb");
    // A file that can't be opened shows only as zero bytes and lines; the path is filled in all
    // the same.
    if (!f) return out;

    std::mt19937_64 rng(o.seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<PoolApp> pool;
    for (int i = 0; i < o.appPool; ++i) {
        const bool tool = i % 5 == 4;  // command-line tools have no bundle id
        PoolApp app{tool ? SharedText("tool-" + std::to_string(i)) : SharedText("Example App " + std::to_string(i)),
                    tool ? OptionalSharedText() : OptionalSharedText(SharedText("org.example.app" + std::to_string(i))),
                    i % 2 == 0};
        pool.push_back(app);
    }
    NameOrder order;
    std::vector<int> indexes(pool.size());

    auto sample = [&](Date at, int appCount, bool hourly) {
        HistoricalMetricSample s;
        s.timestamp = at;
        s.cpuUsage = unit(rng);
        s.memoryUsage = 0.3 + 0.6 * unit(rng);
        s.diskUsage = 0.61 + 0.01 * unit(rng);
        s.downloadBytesPerSecond = static_cast<uint64_t>(unit(rng) * 5e6);
        s.uploadBytesPerSecond = static_cast<uint64_t>(unit(rng) * 5e5);
        s.gpuUsage = unit(rng) * 0.4;
        s.batteryPercent = static_cast<int64_t>(20 + unit(rng) * 80);
        s.systemPowerWatts = 3 + unit(rng) * 30;
        // Starting again from 0, 1, 2 and so on, the shuffle's first appCount entries are a random
        // pick without repeats; a smaller pool gives fewer apps.
        std::iota(indexes.begin(), indexes.end(), 0);
        std::shuffle(indexes.begin(), indexes.end(), rng);
        std::vector<HistoricalAppMetric> apps;
        for (int k = 0; k < appCount && k < static_cast<int>(indexes.size()); ++k) {
            const PoolApp& p = pool[static_cast<std::size_t>(indexes[static_cast<std::size_t>(k)])];
            HistoricalAppMetric a;
            a.name = p.name;
            a.bundleIdentifier = p.bundle;
            a.cpuPercent = unit(rng) * 150;
            a.memoryBytes = static_cast<uint64_t>(unit(rng) * 4e9);
            a.diskReadBytesPerSecond = static_cast<uint64_t>(unit(rng) * 1e7);
            a.diskWriteBytesPerSecond = static_cast<uint64_t>(unit(rng) * 1e6);
            if (p.hasPower) {
                a.powerMilliwatts = unit(rng) * 3000;
                // Average power times the sample's length: 1200 mW makes 20 mWh over a minute and
                // 1200 mWh over an hour.
                a.energyMilliwattHours = *a.powerMilliwatts * (hourly ? 3600.0 : 60.0) / 3600.0;
            }
            apps.push_back(a);
        }
        sortByName(apps, order);
        s.apps = std::move(apps);
        return s;
    };

    std::string buffer;
    // Lines go out in blocks of about 1 MiB; force sends the remainder, which would otherwise stay
    // in the buffer.
    auto flush = [&](bool force) {
        if (force || buffer.size() >= (1 << 20)) {
            out.bytes += std::fwrite(buffer.data(), 1, buffer.size(), f);
            buffer.clear();
        }
    };
    const Date minutesStart = o.now.addingSeconds(-86'400.0 * o.minuteDays);
    // Hourly averages start on an hour boundary, like the ones the store makes.
    const double firstHour = std::ceil(minutesStart.addingSeconds(-86'400.0 * o.hourlyDays).unixSeconds() / 3600) * 3600;
    // Rounding up moves the start by less than an hour, so the last hourly sample still comes
    // before the first minute: with the default options, 400 s before minutesStart.
    for (int h = 0; h < o.hourlyDays * 24; ++h) {
        appendHistoryLine(buffer, sample(Date::fromUnix(firstHour + 3600.0 * h), o.appsPerHour, true));
        ++out.lines;
        flush(false);
    }
    for (int m = 0; m < o.minuteDays * 1440; ++m) {
        // Samples land 0.25 to 1.25 s past their minute mark, and the last one stays almost a
        // minute before now.
        appendHistoryLine(buffer, sample(minutesStart.addingSeconds(60.0 * m + 0.25 + unit(rng)), o.appsPerMinute, false));
        ++out.lines;
        flush(false);
    }
    flush(true);
    // On disk before anything is measured: write-back of a quarter gigabyte would slow the reads.
    std::fflush(f);
    ::fsync(::fileno(f));
    std::fclose(f);
    return out;
}

}  // namespace heltor::bench
