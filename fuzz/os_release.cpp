// KEY=value files (/etc/os-release, /etc/machine-info) with shell quoting: any text parses, keys
// are non-empty, and valid UTF-8 in gives valid UTF-8 out.
#include "FuzzSupport.h"
#include "Heltor/Services/Collectors/SystemInfoMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::asText(data, size);
    const bool valid = fuzz::isValidUTF8(text);
    for (const auto& [key, value] : heltor::SystemInfoMonitor::parseEnvironmentFile(text)) {
        FUZZ_CHECK(!key.empty());
        FUZZ_CHECK(key.size() + value.size() <= size);
        if (valid) FUZZ_CHECK(fuzz::isValidUTF8(key) && fuzz::isValidUTF8(value));
    }
    return 0;
}
