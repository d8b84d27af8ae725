// The baseline file: any text decodes whole or not at all, and a decoded baseline encodes to
// text that decodes to the same samples.
#include "FuzzSupport.h"
#include "Heltor/Services/Stores/OlvaneBaselineStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto first = heltor::decodeOlvaneBaseline(fuzz::asText(data, size));
    if (!first) return 0;
    const auto text = heltor::encodeOlvaneBaseline(*first);
    FUZZ_CHECK(text);  // JSON numbers are always finite
    const auto second = heltor::decodeOlvaneBaseline(*text);
    FUZZ_CHECK(second);
    FUZZ_CHECK(*second == *first);
    // The statistics take any values.
    std::vector<double> cpu;
    for (const auto& s : *first) cpu.push_back(s.cpuUsage);
    const double m = heltor::OlvaneBaselineStore::median(cpu);
    (void)heltor::OlvaneBaselineStore::medianAbsoluteDeviation(cpu, m);
    return 0;
}
