// The stored insight thresholds: any text decodes or fails cleanly, and thresholds that decode
// encode to an object that decodes to the same values.
#include "FuzzSupport.h"
#include "Heltor/Services/Insights/Insight.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto first = heltor::InsightThresholds::fromJSON(fuzz::asText(data, size));
    if (!first) return 0;
    const auto encoded = first->toJSON();
    FUZZ_CHECK(encoded);
    const auto second = heltor::InsightThresholds::fromJSON(*encoded);
    FUZZ_CHECK(second);
    FUZZ_CHECK(*second == *first);
    return 0;
}
