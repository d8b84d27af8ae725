// The network name in `iw dev <if> link` output: any output parses or gives nothing, and a name
// found is valid UTF-8 (iw writes unprintable bytes as \xNN).
#include "FuzzSupport.h"
#include "Heltor/Services/Collectors/WiFiMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::asText(data, size);
    if (const auto ssid = heltor::parseIwLink(text)) {
        FUZZ_CHECK(!ssid->empty() && ssid->find('\n') == std::string::npos);
        FUZZ_CHECK(fuzz::isValidUTF8(*ssid) || !fuzz::isValidUTF8(text));
    }
    (void)heltor::isValidInterfaceName(text);
    return 0;
}
