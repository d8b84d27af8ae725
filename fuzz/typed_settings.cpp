// Typed reading of a hand-editable settings value: any stored text reads as the asked form or
// as absent; numbers read are finite, and what is read writes back and reads the same.
#include <cmath>

#include "FuzzSupport.h"
#include "Heltor/Platform/SettingsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    heltor::InMemorySettingsStore store;
    heltor::TypedSettings settings(store);
    store.setValue("k", std::string(fuzz::asText(data, size)));

    const auto flag = settings.boolean("k");
    const auto number = settings.number("k");
    const auto integer = settings.integer("k");
    const auto list = settings.stringArray("k");
    if (number) FUZZ_CHECK(std::isfinite(*number));

    if (flag) {
        settings.setBoolean("b", *flag);
        FUZZ_CHECK(settings.boolean("b") == flag);
    }
    if (number) {
        settings.setNumber("n", *number);
        FUZZ_CHECK(settings.number("n") == number);
    }
    if (integer) {
        settings.setInteger("i", *integer);
        FUZZ_CHECK(settings.integer("i") == integer);
    }
    if (list) {
        settings.setStringArray("l", *list);
        FUZZ_CHECK(settings.stringArray("l") == list);
    }
    return 0;
}
