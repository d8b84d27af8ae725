// The stored insight log: any text decodes or fails cleanly, and a list that decodes encodes to
// the stored form, which decodes to the same list.
#include "FuzzSupport.h"
#include "Heltor/Services/Insights/Insight.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto first = heltor::decodeInsights(fuzz::asText(data, size));
    if (!first) return 0;
    // Only a date that is not a finite number fails to encode, and decoding never yields one.
    const auto encoded = heltor::encodeInsights(*first);
    FUZZ_CHECK(encoded);
    FUZZ_CHECK(fuzz::isValidUTF8(*encoded));
    const auto second = heltor::decodeInsights(*encoded);
    FUZZ_CHECK(second);
    FUZZ_CHECK(*second == *first);
    for (const auto& insight : *first) FUZZ_CHECK(insight.id.size() == 36);
    return 0;
}
