// The nl80211 reply parsers on any bytes: nothing read beyond the message (ASan would see it),
// and what they return is within what the message can carry.
#include <cstring>

#include "FuzzSupport.h"
#include "Heltor/Platform/Nl80211.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> message(data, size);
    if (const auto i = heltor::parseNl80211Interface(message); i && i->ssid) FUZZ_CHECK(i->ssid->size() <= size);
    if (const auto s = heltor::parseNl80211Station(message); s && s->txBitrate) FUZZ_CHECK(*s->txBitrate >= 0);
    (void)heltor::parseNl80211Survey(message);
    if (size >= 4) {
        uint32_t mhz = 0;
        std::memcpy(&mhz, data, sizeof mhz);
        if (const auto channel = heltor::channelFromFrequency(mhz)) FUZZ_CHECK(*channel > 0);
    }
    return 0;
}
