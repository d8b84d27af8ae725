// The reading's JSON form: decoding any text never fails unsafely, and a reading that decodes
// encodes to JSON that decodes to the same reading.
#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "Shared/SystemMetricsJSON.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto first = heltor::decodeSystemMetrics(fuzz::asText(data, size));
    if (!first) return 0;
    std::string error;
    const auto encoded = heltor::encodeSystemMetrics(*first, heltor::JSONDateStyle::referenceSeconds, &error);
    // Only a non-finite number can fail to encode, and decoding never yields one.
    FUZZ_CHECK(encoded);
    const auto second = heltor::decodeSystemMetrics(encoded->dump());
    FUZZ_CHECK(second);
    FUZZ_CHECK(*second == *first);
    return 0;
}
