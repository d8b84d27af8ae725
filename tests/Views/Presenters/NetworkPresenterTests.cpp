/*
 * Checks the network screen's content: the two rates with their chart, the totals, the connection
 * rows and the busiest app. The tests pass `presentNetworkScreen` a reading, whether the public
 * address may be looked up, the apps, and the download and upload histories. Readings come from
 * `wired` and `onWiFi`, with single fields cleared to see which row drops out or changes its text.
 * The rates shown as figures come from the reading, and the chart points from the histories.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Views/Presenters/NetworkPresenter.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Views/Presenters/InfoRows.h"
#include "Views/Presenters/MetricTabReadings.h"
#include "support/AppGroups.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

constexpr uint64_t MB = 1000 * 1000;


}  // namespace

TEST(NetworkScreenContent, BeforeTheFirstReading) {
    // The second argument says whether the public address lookup is on. Off, the row says so; on
    // with no address yet, it reads "Looking up…", as the second screen below shows.
    const NetworkScreenContent c = presentNetworkScreen(SystemMetrics::empty(), false, {}, kNone, kNone);
    EXPECT_EQ(c.hero.title, "Network");
    EXPECT_EQ(c.hero.value, (ValueText{"0", "B/s"}));
    EXPECT_EQ(c.hero.secondaryValue, (ValueText{"0", "B/s"}));
    EXPECT_EQ(c.hero.subtitle, "download and upload, physical interfaces");
    ASSERT_EQ(c.hero.series.size(), 2u);
    EXPECT_EQ(c.hero.series[0].name, "Download");
    EXPECT_EQ(c.hero.series[1].name, "Upload");
    EXPECT_EQ(c.hero.series[0].color, Tints::tint(HeltorTab::network));
    EXPECT_EQ(c.hero.series[1].color, Tints::tint(HeltorTab::developer));
    EXPECT_TRUE(c.hero.series[0].points.empty());
    // No upper end is given for the chart, as a rate has no natural total the way memory does.
    EXPECT_FALSE(c.hero.yMax);
    EXPECT_EQ(c.hero.legend.size(), 2u);
    EXPECT_EQ(c.connection, infoRows({{"Interface", "No default route"}, {"Local IP", "—"}, {"Public IP", "Off (Settings → Privacy)"}}));
    const NetworkScreenContent lookingUp = presentNetworkScreen(SystemMetrics::empty(), true, {}, kNone, kNone);
    EXPECT_EQ(lookingUp.connection.back(), (InfoRow{"Public IP", "Looking up…"}));

    EXPECT_EQ(tileNamed(c, "Since Boot").caption, "↑ 0 bytes uploaded");
    EXPECT_TRUE(c.tableNote.contains("TCP traffic of your own processes"));
}

// The upload history holds 20'000 while the reading says 250'000, so the expected "250 kB/s" can
// only come from the reading.
TEST(NetworkScreenContent, RatesTotalsAndTheChartFormat) {
    MetricHistory down(300), up(300);
    down.append(1'500'000, Date::fromUnix(1'700'000'000.0));
    up.append(20'000, Date::fromUnix(1'700'000'000.0));
    const NetworkScreenContent c = presentNetworkScreen(wired(1'500'000, 250'000), false, {}, down, up);
    EXPECT_EQ(c.hero.value, (ValueText{"1.5", "MB/s"}));
    EXPECT_EQ(c.hero.secondaryValue, (ValueText{"250", "kB/s"}));
    EXPECT_EQ(c.hero.series[0].points.front().value, 1'500'000);
    // Negative values read as 0, the fraction is dropped, and a value past the range saturates.
    EXPECT_EQ(c.hero.format(-12.5), "0 B/s");
    EXPECT_EQ(c.hero.format(999.9), "999 B/s");
    // NaN has to be caught before the value becomes a whole number, since C++ leaves that
    // conversion undefined.
    EXPECT_EQ(c.hero.format(std::nan("")), "0 B/s");
    // 1e30 is far beyond a 64-bit integer, which ends near 1.8e19. Just some text is required, not
    // a particular figure.
    EXPECT_FALSE(c.hero.format(1e30).isEmpty());
    // 1'234 MB is 1.234 GB, shown with two decimals; the boot total of 12'300 MB likewise reads
    // "12.30".
    EXPECT_EQ(tileNamed(c, "Downloaded Today").value, "1.23");
    EXPECT_EQ(tileNamed(c, "Downloaded Today").unit, "GB");
    EXPECT_EQ(tileNamed(c, "Downloaded Today").caption, "since midnight, while Vexlor ran");
    EXPECT_EQ(tileNamed(c, "Uploaded Today").tint, Tints::tint(HeltorTab::developer));
    EXPECT_EQ(tileNamed(c, "Since Boot").value, "12.30");
    EXPECT_EQ(tileNamed(c, "Since Boot").caption, "↑ 2.5 GB uploaded");
}

// Rows are compared as whole lists, so their order counts and an extra or absent row fails the
// case. The Wi-Fi, signal and link rate rows appear only when the reading has something for them,
// while interface, local and public address are present in each case.
TEST(NetworkScreenContent, TheConnectionRowsFollowTheLink) {
    struct Case {
        const char* name;
        SystemMetrics metrics;
        bool lookup;
        std::vector<InfoRow> rows;
    };
    // An empty network name is treated like an absent one: with a signal present, the link counts
    // as connected under a hidden name.
    SystemMetrics hidden = onWiFi(0, 0);
    hidden.wifi.ssid = "";
    hidden.wifi.noise.reset();
    hidden.wifi.txRate.reset();
    // Copied after the noise and link rate were cleared, so those are absent here too, and the
    // name is the only difference from `hidden`.
    SystemMetrics unnamed = hidden;
    unnamed.wifi.ssid.reset();
    // The noise figure stays set, yet without a signal strength the whole Signal row goes.
    SystemMetrics noSignal = onWiFi(0, 0);
    noSignal.wifi.rssi.reset();
    SystemMetrics ipv6 = wired(0, 0);
    ipv6.network.localIP = "2001:db8:85a3:1234:5678:8a2e:370:7334";
    // Wi-Fi connected, the default route through the wired link.
    SystemMetrics both = onWiFi(0, 0);
    // The Wi-Fi part keeps its own address. The Local IP row must nevertheless show the one of the
    // interface that carries the route.
    both.network.primaryInterface = "enp0s3";
    both.network.localIP = "192.0.2.2";
    // The interface stays known, so only the address turns into a dash.
    SystemMetrics noAddress = wired(0, 0);
    noAddress.network.localIP.reset();
    const std::vector<Case> cases = {
        {"Ethernet only: no Wi-Fi block, the wired address", wired(0, 0), true,
         infoRows({{"Interface", "enp0s3"}, {"Local IP", "192.0.2.2"}, {"Public IP", "Looking up…"}})},
        {"Wi-Fi beside the wired link that carries the route: the wired address", both, false,
         infoRows({{"Interface", "enp0s3"},
               {"Wi-Fi", "Harbour Café"},
               {"Signal", "-58 dBm · noise -92 dBm"},
               {"Link rate", "866 Mbps"},
               {"Local IP", "192.0.2.2"},
               {"Public IP", "Off (Settings → Privacy)"}})},
        {"No interface with an address", noAddress, false,
         infoRows({{"Interface", "enp0s3"}, {"Local IP", "—"}, {"Public IP", "Off (Settings → Privacy)"}})},
        {"Wi-Fi with every figure", onWiFi(0, 0), true,
         infoRows({{"Interface", "wlp2s0"},
               {"Wi-Fi", "Harbour Café"},
               {"Signal", "-58 dBm · noise -92 dBm"},
               {"Link rate", "866 Mbps"},
               {"Local IP", "192.168.1.23"},
               {"Public IP", "203.0.113.7"}})},
        {"An address fetched before the lookup was turned off is not shown", onWiFi(0, 0), false,
         infoRows({{"Interface", "wlp2s0"},
               {"Wi-Fi", "Harbour Café"},
               {"Signal", "-58 dBm · noise -92 dBm"},
               {"Link rate", "866 Mbps"},
               {"Local IP", "192.168.1.23"},
               {"Public IP", "Off (Settings → Privacy)"}})},
        {"An empty name with a signal, no noise", hidden, true,
         infoRows({{"Interface", "wlp2s0"},
               {"Wi-Fi", "Connected (name hidden by the system)"},
               {"Signal", "-58 dBm"},
               {"Local IP", "192.168.1.23"},
               {"Public IP", "203.0.113.7"}})},
        {"No name at all with a signal", unnamed, true,
         infoRows({{"Interface", "wlp2s0"},
               {"Wi-Fi", "Connected (name hidden by the system)"},
               {"Signal", "-58 dBm"},
               {"Local IP", "192.168.1.23"},
               {"Public IP", "203.0.113.7"}})},
        {"A name without a signal: no Signal row", noSignal, true,
         infoRows({{"Interface", "wlp2s0"},
               {"Wi-Fi", "Harbour Café"},
               {"Link rate", "866 Mbps"},
               {"Local IP", "192.168.1.23"},
               {"Public IP", "203.0.113.7"}})},
        {"An IPv6 address is kept whole", ipv6, false,
         infoRows({{"Interface", "enp0s3"},
               {"Local IP", "2001:db8:85a3:1234:5678:8a2e:370:7334"},
               {"Public IP", "Off (Settings → Privacy)"}})},
    };
    // The case's name is added to the message, since the compared rows alone would not tell which
    // link failed.
    for (const Case& c : cases) {
        EXPECT_EQ(presentNetworkScreen(c.metrics, c.lookup, {}, kNone, kNone).connection, c.rows) << c.name;
    }
}

// An app needs a download above 0 to be named at all. With none, the tile shows a dash and
// inspects nothing, even if an app uploads 9 MB/s. Among equal downloads the earlier app in the
// list stays, so Alpha wins over Beta at 1.5 MB/s.
TEST(NetworkScreenContent, TheBusiestAppIsTheFirstDownloadingTheMost) {
    const std::vector<BusiestAppCase> cases = {
        {"figures not measured yet", {downloading("a", "Alpha", std::nullopt), downloading("b", "Beta", std::nullopt)},
         "—", "no app traffic measured now", std::nullopt},
        {"nothing downloaded; uploads do not count", {downloading("a", "Alpha", 0, 9 * MB), downloading("b", "Beta", std::nullopt)},
         "—", "no app traffic measured now", std::nullopt},
        {"a tie: the first listed", {downloading("a", "Alpha", 1'500'000), downloading("b", "Beta", 1'500'000), downloading("c", "Gamma", 2)},
         "\u2068Alpha\u2069", "↓ 1.5 MB/s", "a"},
        {"an absent figure counts as 0", {downloading("a", "Alpha", std::nullopt), downloading("b", "Beta", 800)},
         "\u2068Beta\u2069", "↓ 800 B/s", "b"},
    };
    // The reading is empty on purpose: the tile has to get its figures from the list of apps
    // alone.
    expectBusiestAppTiles(cases, "Busiest App", [](const auto& groups) {
        return presentNetworkScreen(SystemMetrics::empty(), false, groups, kNone, kNone);
    });
}
