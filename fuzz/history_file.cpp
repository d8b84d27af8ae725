// A whole, possibly damaged, history file loaded by the store at a fixed time, so the upkeep
// at load (dropping by the year, hourly averages of absurd values, hour keys of odd
// timestamps) runs on it. Then: the samples are in time order, each can be written, and
// loading the result again changes nothing (the upkeep is repeatable).
#include "FuzzSupport.h"
#include "Heltor/Services/Stores/HistoricalMetricHistoryStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (fuzz::silenceLog(), true);
    (void)quiet;
    static fuzz::FileTree tree;
    tree.put("/system-history.jsonl", fuzz::asText(data, size));
    // 2025-06-15: lines from 2024 are condensed by the hour, older ones dropped.
    const auto clock = std::make_shared<heltor::FakeClock>(heltor::Date::fromUnix(1'750'000'000));

    const auto first = heltor::HistoricalMetricHistoryStore(tree.root(), clock).load();
    for (size_t i = 0; i < first.size(); ++i) {
        if (i > 0) FUZZ_CHECK(first[i - 1].timestamp <= first[i].timestamp);
        FUZZ_CHECK(heltor::encodeHistoryLine(first[i]));
    }
    const auto second = heltor::HistoricalMetricHistoryStore(tree.root(), clock).load();
    FUZZ_CHECK(second == first);
    return 0;
}
