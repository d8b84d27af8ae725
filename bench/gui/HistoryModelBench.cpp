#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Services/Stores/HistoricalMetricHistoryStore.h"
#include "Heltor/Views/Presenters/History/HistoryExport.h"
#include "Heltor/Views/Presenters/History/HistoryScreenModel.h"
#include "HistoryFixture.h"

using namespace heltor;
using namespace heltor::bench;

namespace {

// A year of stored readings as the application holds them, loaded once per run.
struct StoredYear {
    HistoryFixtureOptions options;
    std::vector<HistoricalMetricSample> samples;

    StoredYear() {
        QTemporaryDir tmp;
        const std::string folder = tmp.path().toStdString() + "/year";
        writeHistoryFixture(folder, options);
        HistoricalMetricHistoryStore store(folder, std::make_shared<FakeClock>(options.now));
        samples = store.load();
    }
    static StoredYear& shared() {
        static StoredYear year;
        return year;
    }
};

// Everything the History screen shows, recomputed from the stored readings: the range's
// readings, the chart's series, the coverage, peaks, episodes and top apps. Arguments: the
// range and the metric (their case numbers).
void BM_HistoryScreenModel(benchmark::State& state) {
    const StoredYear& year = StoredYear::shared();
    const HistoryRange range = static_cast<HistoryRange::Case>(state.range(0));
    const HistoryMetric metric = static_cast<HistoryMetric::Case>(state.range(1));
    std::size_t readings = 0;
    for (auto _ : state) {
        const HistoryScreenModel model = presentHistory(year.samples, range, metric, year.options.now);
        readings = model.readings.size();
        benchmark::DoNotOptimize(model.chart.series.data());
    }
    state.counters["stored"] = static_cast<double>(year.samples.size());
    state.counters["readings"] = static_cast<double>(readings);
    state.SetLabel(std::string(range.rawValue()) + " " + std::string(metric.rawValue()));
}

// The export's text of a whole year (written on "Export CSV…").
void BM_HistoryCSVYear(benchmark::State& state) {
    const StoredYear& year = StoredYear::shared();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = HistoryExport::csvText(year.samples);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

}  // namespace

BENCHMARK(BM_HistoryScreenModel)
    ->Unit(benchmark::kMillisecond)
    ->Args({static_cast<int>(HistoryRange::year), static_cast<int>(HistoryMetric::cpu)})
    ->Args({static_cast<int>(HistoryRange::year), static_cast<int>(HistoryMetric::network)})
    ->Args({static_cast<int>(HistoryRange::month), static_cast<int>(HistoryMetric::cpu)})
    ->Args({static_cast<int>(HistoryRange::day), static_cast<int>(HistoryMetric::cpu)});
BENCHMARK(BM_HistoryCSVYear)->Unit(benchmark::kMillisecond);
