/*
 * Asks the kernel over generic netlink about one wireless interface and turns the replies into
 * optional fields. queryNl80211Link opens a socket, resolves the family and sends the interface,
 * station and survey requests in turn; request gathers a copy of the reply messages, and the
 * parsers read those copies one at a time. Each parser starts with topLevel, which checks the
 * message before its attributes are touched. Only the interface request has to succeed: a failed
 * station or survey request just leaves its fields absent.
 */
#include "Heltor/Platform/Nl80211.h"

#include <linux/nl80211.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace heltor {

namespace {

constexpr std::size_t kMaxSSIDLength = 32;

// The arrays have one place more than the highest attribute number, so an attribute's number is
// also its index.
template <std::size_t N>
using Policy = std::array<nla_policy, N>;

// Each attribute read is checked for its size before it is read.
const Policy<NL80211_ATTR_MAX + 1>& interfacePolicy() {
    // Built once, on first use. Attributes not named here stay NLA_UNSPEC with no least size, so a
    // new one has to be given a type before it is read.
    static const auto p = [] {
        Policy<NL80211_ATTR_MAX + 1> a{};
        a[NL80211_ATTR_IFINDEX].type = NLA_U32;
        a[NL80211_ATTR_WIPHY_FREQ].type = NLA_U32;
        a[NL80211_ATTR_SSID].type = NLA_UNSPEC;
        a[NL80211_ATTR_STA_INFO].type = NLA_NESTED;
        a[NL80211_ATTR_SURVEY_INFO].type = NLA_NESTED;
        return a;
    }();
    return p;
}

const Policy<NL80211_STA_INFO_MAX + 1>& stationPolicy() {
    static const auto p = [] {
        Policy<NL80211_STA_INFO_MAX + 1> a{};
        a[NL80211_STA_INFO_SIGNAL].type = NLA_U8;
        a[NL80211_STA_INFO_TX_BITRATE].type = NLA_NESTED;
        return a;
    }();
    return p;
}

const Policy<NL80211_RATE_INFO_MAX + 1>& ratePolicy() {
    static const auto p = [] {
        Policy<NL80211_RATE_INFO_MAX + 1> a{};
        a[NL80211_RATE_INFO_BITRATE].type = NLA_U16;
        a[NL80211_RATE_INFO_BITRATE32].type = NLA_U32;
        return a;
    }();
    return p;
}

const Policy<NL80211_SURVEY_INFO_MAX + 1>& surveyPolicy() {
    static const auto p = [] {
        Policy<NL80211_SURVEY_INFO_MAX + 1> a{};
        a[NL80211_SURVEY_INFO_FREQUENCY].type = NLA_U32;
        a[NL80211_SURVEY_INFO_NOISE].type = NLA_U8;
        a[NL80211_SURVEY_INFO_IN_USE].type = NLA_FLAG;
        return a;
    }();
    return p;
}

using Attributes = std::array<nlattr*, NL80211_ATTR_MAX + 1>;

// The top-level attributes of one message, or nothing when it is not a whole, valid message.
std::optional<Attributes> topLevel(std::span<const uint8_t> message) {
    if (message.size() < NLMSG_HDRLEN) return std::nullopt;
    auto* nlh = reinterpret_cast<nlmsghdr*>(const_cast<uint8_t*>(message.data()));
    // The length the message states must cover its header and stay within the buffer: 120 stated
    // in a buffer of 100 bytes is refused.
    if (nlh->nlmsg_len < NLMSG_HDRLEN || nlh->nlmsg_len > message.size()) return std::nullopt;
    if (!genlmsg_valid_hdr(nlh, 0)) return std::nullopt;
    Attributes tb{};
    if (genlmsg_parse(nlh, 0, tb.data(), NL80211_ATTR_MAX, const_cast<nla_policy*>(interfacePolicy().data())) < 0) {
        return std::nullopt;
    }
    return tb;
}

}  // namespace

std::optional<Nl80211Interface> parseNl80211Interface(std::span<const uint8_t> message) {
    auto tb = topLevel(message);
    if (!tb) return std::nullopt;
    Nl80211Interface i;
    if (auto* a = (*tb)[NL80211_ATTR_IFINDEX]) i.ifindex = nla_get_u32(a);
    if (auto* a = (*tb)[NL80211_ATTR_WIPHY_FREQ]) i.frequency = nla_get_u32(a);
    if (auto* a = (*tb)[NL80211_ATTR_SSID]) {
        // The policy sets no upper size for the SSID, so the length is capped here. It is passed
        // along with the data because an SSID may hold zero bytes and has no terminator.
        const auto len = std::min<std::size_t>(static_cast<std::size_t>(nla_len(a)), kMaxSSIDLength);
        i.ssid = std::string(static_cast<const char*>(nla_data(a)), len);
    }
    return i;
}

std::optional<Nl80211Station> parseNl80211Station(std::span<const uint8_t> message) {
    auto tb = topLevel(message);
    if (!tb || !(*tb)[NL80211_ATTR_STA_INFO]) return std::nullopt;
    std::array<nlattr*, NL80211_STA_INFO_MAX + 1> sta{};
    if (nla_parse_nested(sta.data(), NL80211_STA_INFO_MAX, (*tb)[NL80211_ATTR_STA_INFO],
                         const_cast<nla_policy*>(stationPolicy().data())) < 0) {
        return std::nullopt;
    }
    Nl80211Station s;
    // The attribute is an unsigned byte that carries a signed value: 196 becomes 196 - 256 = -60
    // dBm.
    if (auto* a = sta[NL80211_STA_INFO_SIGNAL]) s.signal = static_cast<int8_t>(nla_get_u8(a));
    if (auto* a = sta[NL80211_STA_INFO_TX_BITRATE]) {
        std::array<nlattr*, NL80211_RATE_INFO_MAX + 1> rate{};
        // A rate that does not parse leaves only txBitrate absent; the signal read above is kept.
        if (nla_parse_nested(rate.data(), NL80211_RATE_INFO_MAX, a, const_cast<nla_policy*>(ratePolicy().data())) >= 0) {
            // Units of 100 kbit/s; the 32-bit field is the one that fits today's rates.
            if (auto* r = rate[NL80211_RATE_INFO_BITRATE32]) {
                s.txBitrate = nla_get_u32(r) / 10.0;
            } else if (auto* r16 = rate[NL80211_RATE_INFO_BITRATE]) {
                s.txBitrate = nla_get_u16(r16) / 10.0;
            }
        }
    }
    return s;
}

std::optional<Nl80211Survey> parseNl80211Survey(std::span<const uint8_t> message) {
    auto tb = topLevel(message);
    if (!tb || !(*tb)[NL80211_ATTR_SURVEY_INFO]) return std::nullopt;
    std::array<nlattr*, NL80211_SURVEY_INFO_MAX + 1> sv{};
    if (nla_parse_nested(sv.data(), NL80211_SURVEY_INFO_MAX, (*tb)[NL80211_ATTR_SURVEY_INFO],
                         const_cast<nla_policy*>(surveyPolicy().data())) < 0) {
        return std::nullopt;
    }
    Nl80211Survey s;
    if (auto* a = sv[NL80211_SURVEY_INFO_FREQUENCY]) s.frequency = nla_get_u32(a);
    if (auto* a = sv[NL80211_SURVEY_INFO_NOISE]) s.noise = static_cast<int8_t>(nla_get_u8(a));
    // A flag attribute carries no value: being present is what makes it true.
    s.inUse = sv[NL80211_SURVEY_INFO_IN_USE] != nullptr;
    return s;
}

std::optional<int> channelFromFrequency(uint32_t mhz) {
    // The cap keeps the cast within int, and 100000 lies above the ranges below, so a capped value
    // still gives no channel.
    const int f = static_cast<int>(std::min<uint32_t>(mhz, 100'000));
    int channel = 0;
    // 2484 and 5935 are handled apart: the 2.4 GHz formula would give (2484 - 2407) / 5 = 15, not
    // 14, and 5935 lies in none of the ranges. Otherwise 2437 gives 30 / 5 = 6, 5180 gives 180 / 5
    // = 36 and 5955 gives 5 / 5 = 1.
    if (f == 2484) channel = 14;
    else if (f >= 2412 && f < 2484) channel = (f - 2407) / 5;
    else if (f >= 4910 && f <= 4980) channel = (f - 4000) / 5;
    else if (f >= 5000 && f < 5925) channel = (f - 5000) / 5;
    else if (f == 5935) channel = 2;
    else if (f >= 5950 && f <= 7125) channel = (f - 5950) / 5;
    else if (f >= 58320 && f <= 70200) channel = (f - 56160) / 2160;
    // The first few MHz of the 5 and 6 GHz bands would give channel 0, which no band has.
    if (channel < 1) return std::nullopt;
    return channel;
}

namespace {

struct SocketDeleter {
    void operator()(nl_sock* s) const { nl_socket_free(s); }
};
struct MsgDeleter {
    void operator()(nl_msg* m) const { nlmsg_free(m); }
};
struct CbDeleter {
    void operator()(nl_cb* c) const { nl_cb_put(c); }
};

// Shared by the callbacks below through their arg pointer; it has to outlive the receive loop in
// request.
struct Exchange {
    std::vector<std::vector<uint8_t>> replies;
    bool done = false;
    bool failed = false;
};

int onValid(nl_msg* msg, void* arg) {
    auto* ex = static_cast<Exchange*>(arg);
    const nlmsghdr* nlh = nlmsg_hdr(msg);
    const auto* bytes = reinterpret_cast<const uint8_t*>(nlh);
    // The bytes are copied because libnl releases the message after the callback returns.
    ex->replies.emplace_back(bytes, bytes + nlh->nlmsg_len);
    return NL_OK;
}
int onFinish(nl_msg*, void* arg) {
    static_cast<Exchange*>(arg)->done = true;
    return NL_STOP;
}
int onError(sockaddr_nl*, nlmsgerr*, void* arg) {
    auto* ex = static_cast<Exchange*>(arg);
    // done is set as well, so that an error ends the loop; request then drops the replies gathered
    // so far.
    ex->failed = true;
    ex->done = true;
    return NL_STOP;
}

// One request about an interface and every reply message to it.
std::optional<std::vector<std::vector<uint8_t>>> request(nl_sock* sock, int family, uint8_t command,
                                                         uint32_t ifindex, bool dump) {
    std::unique_ptr<nl_msg, MsgDeleter> msg(nlmsg_alloc());
    if (!msg) return std::nullopt;
    // A dump ends with a finish message. A single request asks for an acknowledgement instead,
    // since otherwise nothing would follow its reply to set done.
    if (!genlmsg_put(msg.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, dump ? NLM_F_DUMP : NLM_F_ACK, command, 0)) {
        return std::nullopt;
    }
    if (nla_put_u32(msg.get(), NL80211_ATTR_IFINDEX, ifindex) < 0) return std::nullopt;
    std::unique_ptr<nl_cb, CbDeleter> cb(nl_cb_alloc(NL_CB_DEFAULT));
    if (!cb) return std::nullopt;
    Exchange ex;
    nl_cb_set(cb.get(), NL_CB_VALID, NL_CB_CUSTOM, onValid, &ex);
    nl_cb_set(cb.get(), NL_CB_FINISH, NL_CB_CUSTOM, onFinish, &ex);
    nl_cb_set(cb.get(), NL_CB_ACK, NL_CB_CUSTOM, onFinish, &ex);
    nl_cb_err(cb.get(), NL_CB_CUSTOM, onError, &ex);
    if (nl_send_auto(sock, msg.get()) < 0) return std::nullopt;
    while (!ex.done) {
        if (nl_recvmsgs(sock, cb.get()) < 0) return std::nullopt;  // includes the receive time-out
    }
    if (ex.failed) return std::nullopt;
    // A member of a local is not moved on return by itself, so without std::move the replies would
    // be copied.
    return std::move(ex.replies);
}

}  // namespace

std::optional<Nl80211Link> queryNl80211Link(uint32_t ifindex) {
    std::unique_ptr<nl_sock, SocketDeleter> sock(nl_socket_alloc());
    if (!sock || genl_connect(sock.get()) < 0) return std::nullopt;
    // The kernel answers at once; the time-out only guards against a reply that never comes.
    timeval tv{1, 0};
    // Set before the family lookup, so that the wait for that answer is limited too.
    setsockopt(nl_socket_get_fd(sock.get()), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const int family = genl_ctrl_resolve(sock.get(), "nl80211");
    if (family < 0) return std::nullopt;

    auto iface = request(sock.get(), family, NL80211_CMD_GET_INTERFACE, ifindex, false);
    if (!iface) return std::nullopt;
    Nl80211Link link;
    for (const auto& r : *iface) {
        // A reply that does not parse is skipped, so a link can be returned with no ssid or
        // frequency.
        if (auto i = parseNl80211Interface(r)) {
            link.ssid = i->ssid;
            link.frequency = i->frequency;
        }
    }
    if (auto stations = request(sock.get(), family, NL80211_CMD_GET_STATION, ifindex, true)) {
        // A station-mode interface has one station: its access point.
        for (const auto& r : *stations) {
            if (auto s = parseNl80211Station(r)) {
                link.signal = s->signal;
                link.txBitrate = s->txBitrate;
                break;
            }
        }
    }
    if (auto surveys = request(sock.get(), family, NL80211_CMD_GET_SURVEY, ifindex, true)) {
        for (const auto& r : *surveys) {
            // A dump gives one survey per channel, so those not in use are passed over; noise
            // stays absent if the one in use does not report it.
            if (auto s = parseNl80211Survey(r); s && s->inUse) {
                link.noise = s->noise;
                break;
            }
        }
    }
    return link;
}

}  // namespace heltor
