#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Heltor/Services/Stores/HistoricalMetricHistoryStore.h"
#include "Heltor/Services/Stores/OlvaneBaselineStore.h"
#include "HistoryFixture.h"

using namespace heltor;
using namespace heltor::bench;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Resident-set figures of this process from /proc/self/status, in bytes.
double statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) * 1024;
    }
    return 0;
}

// The year, made once per run.
struct Year {
    QTemporaryDir tmp;
    HistoryFixtureOptions options;
    HistoryFixtureFile file;
    std::string folder = tmp.path().toStdString() + "/year";

    Year() { file = writeHistoryFixture(folder, options); }
    static Year& shared() {
        static Year year;
        return year;
    }
};

// Loading a year that needs no upkeep. The first load, before the timed ones, is measured on its
// own: its time on fresh memory, and how much the resident set grows at its peak and while the
// store keeps the year (the load() copy shares the app lists).
void BM_HistoryLoadYear(benchmark::State& state) {
    Year& year = Year::shared();
    const auto clock = std::make_shared<FakeClock>(year.options.now);
    {
        malloc_trim(0);
        const double rssBefore = statusBytes("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const auto started = std::chrono::steady_clock::now();
        HistoricalMetricHistoryStore store(year.folder, clock);
        store.loadIfNeeded();
        state.counters["first_load_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        state.counters["samples"] = static_cast<double>(store.load().size());
        state.counters["kept_MiB"] = (statusBytes("VmRSS:") - rssBefore) / kMiB;
        state.counters["peak_MiB"] = (statusBytes("VmHWM:") - rssBefore) / kMiB;
    }
    state.counters["file_MB"] = static_cast<double>(year.file.bytes) / 1e6;
    for (auto _ : state) {
        HistoricalMetricHistoryStore store(year.folder, clock);
        store.loadIfNeeded();
    }
}

// The same year a day later: a day of minutes crosses the 30-day line, is condensed into hours
// and the whole file is rewritten.
void BM_HistoryLoadYearCondensingADay(benchmark::State& state) {
    Year& year = Year::shared();
    const auto clock = std::make_shared<FakeClock>(year.options.now.addingSeconds(86'400));
    const std::string folder = year.tmp.path().toStdString() + "/dayLater";
    std::filesystem::create_directories(folder);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(year.file.path, folder + "/system-history.jsonl",
                                   std::filesystem::copy_options::overwrite_existing);
        state.ResumeTiming();
        HistoricalMetricHistoryStore store(folder, clock);
        store.loadIfNeeded();
    }
}

// A year of minutes never condensed, as a machine whose rewrites keep failing leaves it:
// 525,600 lines. Made once per run, in its own folder.
struct UncondensedYear {
    QTemporaryDir tmp;
    HistoryFixtureOptions options;
    HistoryFixtureFile file;
    std::string folder = tmp.path().toStdString() + "/uncondensed";

    UncondensedYear() {
        options.minuteDays = 365;
        options.hourlyDays = 0;
        file = writeHistoryFixture(folder, options);
    }
    static UncondensedYear& shared() {
        static UncondensedYear year;
        return year;
    }
};

// Loading it: every minute older than 30 days is condensed into its hour while the file
// streams in. The lock file's place is taken by a folder, so the rewrite is refused (as on the
// machine that made such a file) and every run reads the same file. Time and memory of the
// first load are measured on their own, as for the condensed year.
void BM_HistoryLoadUncondensedYear(benchmark::State& state) {
    UncondensedYear& year = UncondensedYear::shared();
    std::filesystem::create_directories(year.folder + "/system-history.jsonl.lock");
    const auto clock = std::make_shared<FakeClock>(year.options.now);
    {
        malloc_trim(0);
        const double rssBefore = statusBytes("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";
        const auto started = std::chrono::steady_clock::now();
        HistoricalMetricHistoryStore store(year.folder, clock);
        store.loadIfNeeded();
        state.counters["first_load_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        state.counters["samples"] = static_cast<double>(store.load().size());
        state.counters["kept_MiB"] = (statusBytes("VmRSS:") - rssBefore) / kMiB;
        state.counters["peak_MiB"] = (statusBytes("VmHWM:") - rssBefore) / kMiB;
    }
    state.counters["file_MB"] = static_cast<double>(year.file.bytes) / 1e6;
    state.counters["lines"] = static_cast<double>(year.file.lines);
    for (auto _ : state) {
        HistoricalMetricHistoryStore store(year.folder, clock);
        store.loadIfNeeded();
    }
}

// The same file where the rewrite is allowed: loaded, condensed and written back as about
// 51,000 lines (atomically, synced). A copy is made before each run.
void BM_HistoryLoadUncondensedYearAndRewrite(benchmark::State& state) {
    UncondensedYear& year = UncondensedYear::shared();
    const auto clock = std::make_shared<FakeClock>(year.options.now);
    const std::string folder = year.tmp.path().toStdString() + "/rewritten";
    std::filesystem::create_directories(folder);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(year.file.path, folder + "/system-history.jsonl",
                                   std::filesystem::copy_options::overwrite_existing);
        state.ResumeTiming();
        HistoricalMetricHistoryStore store(folder, clock);
        store.loadIfNeeded();
    }
    state.counters["rewritten_MB"] =
        static_cast<double>(std::filesystem::file_size(folder + "/system-history.jsonl")) / 1e6;
}

// One minute's line (18 apps) added to a file, lock and all.
void BM_HistoryAppend(benchmark::State& state) {
    QTemporaryDir tmp;
    Year& year = Year::shared();
    HistoricalMetricHistoryStore source(year.folder, std::make_shared<FakeClock>(year.options.now));
    const HistoricalMetricSample sample = source.load().back();
    HistoricalMetricHistoryStore store(tmp.path().toStdString(), std::make_shared<FakeClock>(year.options.now));
    for (auto _ : state) benchmark::DoNotOptimize(store.append(sample));
}

// A full 30-day baseline window (43,200 samples) ending at `now`, written into `folder`.
void writeFullBaselineWindow(const std::string& folder, Date now) {
    std::vector<OlvaneSample> samples;
    for (int64_t i = 0; i < 43'200; ++i) {
        samples.push_back({now.addingSeconds(-60.0 * static_cast<double>(43'200 - i)),
                           static_cast<double>(i * 7919 % 1000) / 1000.0, static_cast<double>(i * 104'729 % 1000) / 1000.0});
    }
    std::ofstream(folder + "/olvane-baseline.json") << *encodeOlvaneBaseline(samples);
}

SystemMetrics baselineReading() {
    SystemMetrics reading;
    reading.cpu.totalCores = 8;
    reading.cpu.totalUsage = 0.4;
    reading.memory.total = 1000;
    reading.memory.used = 500;
    return reading;
}

// The baseline over a full 30-day window (43,200 samples): the medians and deviations of a
// reading that comes too soon to be taken, so no file is written.
void BM_BaselineObserveFullWindow(benchmark::State& state) {
    QTemporaryDir tmp;
    const Date now = Date::fromUnix(1'750'000'000);
    writeFullBaselineWindow(tmp.path().toStdString(), now);
    OlvaneBaselineStore store(tmp.path().toStdString(), std::make_shared<FakeClock>(now));
    const SystemMetrics reading = baselineReading();
    const Date at = now.addingSeconds(-30);
    if (store.observe(reading, at).sampleCount != 43'200) state.SkipWithError("window not full");
    for (auto _ : state) benchmark::DoNotOptimize(store.observe(reading, at));
}

// The same window when a reading is taken as a sample: the sample kept, and whatever the store
// writes for it.
void BM_BaselineObserveTakingASampleFullWindow(benchmark::State& state) {
    QTemporaryDir tmp;
    const Date now = Date::fromUnix(1'750'000'000);
    writeFullBaselineWindow(tmp.path().toStdString(), now);
    OlvaneBaselineStore store(tmp.path().toStdString(), std::make_shared<FakeClock>(now));
    const SystemMetrics reading = baselineReading();
    Date at = now;
    for (auto _ : state) {
        at = at.addingSeconds(60);
        benchmark::DoNotOptimize(store.observe(reading, at));
    }
}

}  // namespace

// Goals: a year loaded and kept up in at most 1 s and 100 MiB; an append at most 1 ms; the
// baseline over 43,200 samples at most 2 ms.
BENCHMARK(BM_HistoryLoadYear)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HistoryLoadYearCondensingADay)->Unit(benchmark::kMillisecond)->Iterations(3);
// Goal: an uncondensed year (525,600 minutes) loads in at most 3 s and 150 MiB.
BENCHMARK(BM_HistoryLoadUncondensedYear)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HistoryLoadUncondensedYearAndRewrite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HistoryAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineObserveFullWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineObserveTakingASampleFullWindow)->Unit(benchmark::kMillisecond);
