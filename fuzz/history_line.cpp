// One line of the minute history: any bytes decode or fail cleanly, and a decoded sample
// encodes to one valid UTF-8 line that decodes to the same sample.
#include "FuzzSupport.h"
#include "Heltor/Services/Stores/HistoryRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    heltor::HistoryLineDecoder decoder;
    const auto first = decoder.decode(fuzz::asText(data, size));
    if (!first) return 0;
    // Decoding refuses what could not be written back: timestamps out of range, non-numbers.
    std::string error;
    const auto line = heltor::encodeHistoryLine(*first, &error);
    FUZZ_CHECK(line);
    FUZZ_CHECK(fuzz::isValidUTF8(*line));
    FUZZ_CHECK(line->find('\n') == line->size() - 1);
    const auto second = decoder.decode(std::string_view(*line).substr(0, line->size() - 1));
    FUZZ_CHECK(second);
    FUZZ_CHECK(*second == *first);
    return 0;
}
