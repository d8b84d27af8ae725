// The system-info entry a render is given (--entry): decoding any text never fails unsafely, and
// what decodes has a finite boot date and encodes to JSON that decodes to the same entry.
#include <nlohmann/json.hpp>

#include <cmath>

#include "FuzzSupport.h"
#include "HeltorWidgets/WidgetRender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const heltor::Date now = heltor::Date::fromUnix(1'800'000'000);
    const auto first = heltor::decodeSystemInfoEntry(fuzz::asText(data, size), now);
    if (!first) return 0;
    FUZZ_CHECK(std::isfinite(first->bootDate.secondsSinceReferenceDate));
    FUZZ_CHECK(first->date == now);
    const nlohmann::json encoded{{"bootDate", first->bootDate.secondsSinceReferenceDate},
                                 {"osVersion", first->osVersion},
                                 {"modelName", first->modelName}};
    const auto second = heltor::decodeSystemInfoEntry(encoded.dump(), now);
    FUZZ_CHECK(second);
    FUZZ_CHECK(*second == *first);
    return 0;
}
