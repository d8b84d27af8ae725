/*
 * Feeds hand-built nl80211 messages to the parsers for interface, station and survey replies, and
 * checks the values they give back. The messages are put together with libnl, so no wireless
 * hardware or kernel reply is needed. Attributes that are absent give empty optionals, while a
 * message that is cut short or has an attribute of the wrong size gives no result at all. The last
 * test checks the mapping from frequency to channel number on its own.
 */
#include <gtest/gtest.h>
#include <linux/nl80211.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <functional>
#include <memory>
#include <vector>

#include "Heltor/Platform/Nl80211.h"

using namespace heltor;

namespace {

// One generic-netlink message as the kernel would send it, built attribute by attribute.
std::vector<uint8_t> message(uint8_t command, const std::function<void(nl_msg*)>& fill) {
    // The deleter frees the message on every way out, including an exception thrown by `fill`.
    std::unique_ptr<nl_msg, void (*)(nl_msg*)> msg(nlmsg_alloc(), nlmsg_free);
    // Port 0, sequence 1, family 28, no extra header and no flags. The parsers receive only the
    // bytes, so no socket or family lookup takes part.
    genlmsg_put(msg.get(), 0, 1, 28, 0, 0, command, 1);
    fill(msg.get());
    const nlmsghdr* h = nlmsg_hdr(msg.get());
    const auto* p = reinterpret_cast<const uint8_t*>(h);
    // The bytes are copied into the vector before the message they lie in is freed.
    return {p, p + h->nlmsg_len};
}

}  // namespace

TEST(Nl80211, InterfaceNetworkAndFrequency) {
    const auto m = message(NL80211_CMD_NEW_INTERFACE, [](nl_msg* msg) {
        nla_put_u32(msg, NL80211_ATTR_IFINDEX, 3);
        nla_put_string(msg, NL80211_ATTR_IFNAME, "wlp2s0");
        // An SSID is raw bytes with a length, not a C string, so exactly 8 bytes go in without a
        // closing zero.
        nla_put(msg, NL80211_ATTR_SSID, 8, "Home Net");
        nla_put_u32(msg, NL80211_ATTR_WIPHY_FREQ, 5180);
    });
    auto i = parseNl80211Interface(m);
    ASSERT_TRUE(i.has_value());
    EXPECT_EQ(i->ifindex, 3u);
    EXPECT_EQ(i->ssid, "Home Net");
    EXPECT_EQ(i->frequency, 5180u);

    // Not associated: no SSID, no frequency.
    auto idle = parseNl80211Interface(message(NL80211_CMD_NEW_INTERFACE, [](nl_msg* msg) {
        nla_put_u32(msg, NL80211_ATTR_IFINDEX, 3);
    }));
    ASSERT_TRUE(idle.has_value());
    EXPECT_EQ(idle->ssid, std::nullopt);
    EXPECT_EQ(idle->frequency, std::nullopt);
}

TEST(Nl80211, StationSignalAndRate) {
    auto station = [](int8_t signal, std::function<void(nl_msg*)> rate) {
        return message(NL80211_CMD_NEW_STATION, [&](nl_msg* msg) {
            nla_put_u32(msg, NL80211_ATTR_IFINDEX, 3);
            // Nested attributes must be closed innermost first, because closing one sets its
            // length from the current end of the message.
            nlattr* info = nla_nest_start(msg, NL80211_ATTR_STA_INFO);
            // The signal travels as an unsigned byte: -60 is sent as 196, and the parser has to
            // read it back as signed.
            nla_put_u8(msg, NL80211_STA_INFO_SIGNAL, static_cast<uint8_t>(signal));
            nlattr* tx = nla_nest_start(msg, NL80211_STA_INFO_TX_BITRATE);
            rate(msg);
            nla_nest_end(msg, tx);
            nla_nest_end(msg, info);
        });
    };
    auto s = parseNl80211Station(station(-60, [](nl_msg* msg) {
        nla_put_u16(msg, NL80211_RATE_INFO_BITRATE, 65535);  // the 16-bit field saturates; 32-bit wins
        // Rates count steps of 100 kbit/s, so 8667 is 866.7 Mbit/s; below, 540 in the older field
        // is 54.0.
        nla_put_u32(msg, NL80211_RATE_INFO_BITRATE32, 8667);
    }));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->signal, -60);
    EXPECT_DOUBLE_EQ(*s->txBitrate, 866.7);

    s = parseNl80211Station(station(-71, [](nl_msg* msg) { nla_put_u16(msg, NL80211_RATE_INFO_BITRATE, 540); }));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->signal, -71);
    EXPECT_DOUBLE_EQ(*s->txBitrate, 54.0);

    // No station info at all: nothing to report.
    EXPECT_EQ(parseNl80211Station(message(NL80211_CMD_NEW_STATION, [](nl_msg* msg) {
                  nla_put_u32(msg, NL80211_ATTR_IFINDEX, 3);
              })),
              std::nullopt);
}

TEST(Nl80211, SurveyNoiseOfTheChannelInUse) {
    auto survey = [](uint32_t freq, int8_t noise, bool inUse) {
        return message(NL80211_CMD_NEW_SURVEY_RESULTS, [&](nl_msg* msg) {
            nla_put_u32(msg, NL80211_ATTR_IFINDEX, 3);
            nlattr* info = nla_nest_start(msg, NL80211_ATTR_SURVEY_INFO);
            nla_put_u32(msg, NL80211_SURVEY_INFO_FREQUENCY, freq);
            nla_put_u8(msg, NL80211_SURVEY_INFO_NOISE, static_cast<uint8_t>(noise));
            // A flag attribute has no payload; its presence alone means yes.
            if (inUse) nla_put_flag(msg, NL80211_SURVEY_INFO_IN_USE);
            nla_nest_end(msg, info);
        });
    };
    auto used = parseNl80211Survey(survey(2437, -92, true));
    ASSERT_TRUE(used.has_value());
    EXPECT_TRUE(used->inUse);
    EXPECT_EQ(used->noise, -92);
    EXPECT_EQ(used->frequency, 2437u);
    auto other = parseNl80211Survey(survey(2412, -95, false));
    ASSERT_TRUE(other.has_value());
    EXPECT_FALSE(other->inUse);
}

TEST(Nl80211, MalformedMessagesGiveNothing) {
    auto good = message(NL80211_CMD_NEW_INTERFACE, [](nl_msg* msg) {
        nla_put_u32(msg, NL80211_ATTR_IFINDEX, 3);
        nla_put_u32(msg, NL80211_ATTR_WIPHY_FREQ, 2412);
    });
    // A buffer shorter than the length the header claims.
    EXPECT_EQ(parseNl80211Interface(std::span<const uint8_t>(good.data(), good.size() - 4)), std::nullopt);
    // Eight bytes do not even hold the 16-byte netlink header, so its length field may not be
    // relied on.
    EXPECT_EQ(parseNl80211Interface(std::span<const uint8_t>(good.data(), 8)), std::nullopt);
    // An attribute too short for its type is refused rather than read past its end.
    auto shortFreq = message(NL80211_CMD_NEW_INTERFACE, [](nl_msg* msg) {
        uint16_t two = 2412;
        nla_put(msg, NL80211_ATTR_WIPHY_FREQ, sizeof two, &two);
    });
    // The whole message is refused, not just the frequency. The missing interface index is not the
    // reason, since the next message lacks it too and is accepted.
    EXPECT_EQ(parseNl80211Interface(shortFreq), std::nullopt);
    // An SSID longer than 802.11 allows is cut to 32 bytes.
    const std::string longName(40, 'x');
    auto longSSID = parseNl80211Interface(message(NL80211_CMD_NEW_INTERFACE, [&](nl_msg* msg) {
        nla_put(msg, NL80211_ATTR_SSID, static_cast<int>(longName.size()), longName.data());
    }));
    ASSERT_TRUE(longSSID.has_value());
    EXPECT_EQ(longSSID->ssid, std::string(32, 'x'));
}

TEST(Nl80211, ChannelFromFrequency) {
    // Numbers restart in each band, mostly in 5 MHz steps: (2437 - 2407) / 5 = 6, (5180 - 5000) /
    // 5 = 36, (4920 - 4000) / 5 = 184 and (6115 - 5950) / 5 = 33. At 60 GHz the step is 2160 MHz.
    // 2484 and 5935 are exceptions to their band's formula. 5000 and 5950 would give channel 0 and
    // 5954 lies between steps, so they have none.
    const struct {
        uint32_t mhz;
        std::optional<int> channel;
    } cases[] = {{2412, 1}, {2437, 6}, {2472, 13}, {2484, 14}, {5180, 36}, {5825, 165},
                 {4920, 184}, {5955, 1}, {5935, 2}, {6115, 33}, {58320, 1}, {60480, 2},
                 {900, std::nullopt}, {0, std::nullopt}, {5000, std::nullopt}, {5950, std::nullopt},
                 {5954, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(channelFromFrequency(c.mhz), c.channel) << c.mhz;
    }
}
