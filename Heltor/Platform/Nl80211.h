#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace heltor {

// What nl80211 reports about a wireless interface, one reply message at a time. The parsers take
// the bytes of one whole netlink message (header, generic-netlink header, attributes) and read
// nothing beyond them; a message that does not fit its buffer gives nothing.

// NL80211_CMD_GET_INTERFACE: the network the interface is on.
struct Nl80211Interface {
    std::optional<uint32_t> ifindex;
    std::optional<std::string> ssid;  // raw bytes: outside text, kept as data
    std::optional<uint32_t> frequency;  // MHz
};

// NL80211_CMD_GET_STATION: the access point as a station of ours.
struct Nl80211Station {
    std::optional<int> signal;        // dBm
    std::optional<double> txBitrate;  // Mbit/s
};

// NL80211_CMD_GET_SURVEY: one channel's survey.
struct Nl80211Survey {
    std::optional<uint32_t> frequency;  // MHz
    bool inUse = false;
    std::optional<int> noise;  // dBm
};

std::optional<Nl80211Interface> parseNl80211Interface(std::span<const uint8_t> message);
std::optional<Nl80211Station> parseNl80211Station(std::span<const uint8_t> message);
std::optional<Nl80211Survey> parseNl80211Survey(std::span<const uint8_t> message);

// The IEEE 802.11 channel number of a centre frequency (2.4, 5, 6 and 60 GHz bands).
std::optional<int> channelFromFrequency(uint32_t mhz);

// One reading of an interface through nl80211: its network, the access point's signal and our
// transmit rate, and the noise of the channel in use. Fields stay absent when not offered.
struct Nl80211Link {
    std::optional<std::string> ssid;
    std::optional<uint32_t> frequency;
    std::optional<int> signal;
    std::optional<double> txBitrate;
    std::optional<int> noise;
};

// Nothing when nl80211 cannot be reached (no wireless driver loaded) or the interface is unknown.
std::optional<Nl80211Link> queryNl80211Link(uint32_t ifindex);

}  // namespace heltor
