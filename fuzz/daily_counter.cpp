// The stored daily byte counter: any text decodes or fails cleanly, and a decoded record
// encodes and decodes to itself.
#include "FuzzSupport.h"
#include "Heltor/Services/Collectors/DailyCounterStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto first = heltor::decodeDailyCounter(fuzz::asText(data, size));
    if (!first) return 0;
    const std::string encoded = heltor::encodeDailyCounter(*first);
    FUZZ_CHECK(fuzz::isValidUTF8(encoded));
    const auto second = heltor::decodeDailyCounter(encoded);
    FUZZ_CHECK(second);
    FUZZ_CHECK(*second == *first);
    return 0;
}
