#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>

#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Components/ProcessTable.h"
#include "Heltor/Views/Dashboard/NetworkScreen.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/SelectableText.h"
#include "Heltor/Views/Design/Theme.h"
#include "Views/Dashboard/InfoRows.h"
#include "Views/Dashboard/ScreenTesting.h"
#include "Views/ScreenRig.h"
#include "support/AppGroups.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

constexpr uint64_t MB = 1000 * 1000;

SystemMetrics wired(uint64_t down, uint64_t up, double at = 0) {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromUnix(1'700'000'000.0 + at);
    m.network.downloadSpeed = down;
    m.network.uploadSpeed = up;
    m.network.todayDownloaded = 1'234 * MB;
    m.network.todayUploaded = 56 * MB;
    m.network.totalDownloaded = 12'300 * MB;
    m.network.totalUploaded = 2'500 * MB;
    m.network.primaryInterface = "enp0s3";
    return m;
}

SystemMetrics onWiFi(uint64_t down, uint64_t up, double at = 0) {
    SystemMetrics m = wired(down, up, at);
    m.network.primaryInterface = "wlp2s0";
    m.wifi.ssid = "Harbour Café";
    m.wifi.rssi = -58;
    m.wifi.noise = -92;
    m.wifi.txRate = 866;
    m.wifi.localIP = "192.168.1.23";
    m.wifi.publicIP = "203.0.113.7";
    return m;
}

AppGroup downloading(const std::string& id, const std::string& name, std::optional<uint64_t> down,
                     std::optional<uint64_t> up = std::nullopt) {
    AppGroup g = app(id, name, 1);
    g.networkDownloadBytesPerSec = down;
    g.networkUploadBytesPerSec = up;
    return g;
}


const MetricHistory kNone(300);

}  // namespace

TEST(NetworkScreenContent, BeforeTheFirstReading) {
    const NetworkScreenContent c = presentNetworkScreen(SystemMetrics::empty(), false, {}, kNone, kNone);
    EXPECT_EQ(c.hero.title, "Network");
    EXPECT_EQ(c.hero.value, (ValueText{"0", "B/s"}));
    EXPECT_EQ(c.hero.secondaryValue, (ValueText{"0", "B/s"}));
    EXPECT_EQ(c.hero.subtitle, "download and upload, physical interfaces");
    ASSERT_EQ(c.hero.series.size(), 2u);
    EXPECT_EQ(c.hero.series[0].name, "Download");
    EXPECT_EQ(c.hero.series[1].name, "Upload");
    EXPECT_EQ(c.hero.series[0].color, Theme::tint(HeltorTab::network));
    EXPECT_EQ(c.hero.series[1].color, Theme::tint(HeltorTab::developer));
    EXPECT_TRUE(c.hero.series[0].points.empty());
    EXPECT_FALSE(c.hero.yMax);
    EXPECT_EQ(c.hero.legend.size(), 2u);
    EXPECT_EQ(c.connection, infoRows({{"Interface", "No default route"}, {"Local IP", "—"}, {"Public IP", "Off (Settings → Privacy)"}}));
    const NetworkScreenContent lookingUp = presentNetworkScreen(SystemMetrics::empty(), true, {}, kNone, kNone);
    EXPECT_EQ(lookingUp.connection.back(), (InfoRow{"Public IP", "Looking up…"}));

    EXPECT_EQ(tileNamed(c, "Since Boot").caption, "↑ 0 bytes uploaded");
    EXPECT_TRUE(c.tableNote.contains("TCP traffic of your own processes"));
}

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
    EXPECT_EQ(c.hero.format(std::nan("")), "0 B/s");
    EXPECT_FALSE(c.hero.format(1e30).isEmpty());
    EXPECT_EQ(tileNamed(c, "Downloaded Today").value, "1.23");
    EXPECT_EQ(tileNamed(c, "Downloaded Today").unit, "GB");
    EXPECT_EQ(tileNamed(c, "Downloaded Today").caption, "since midnight, while Vexlor ran");
    EXPECT_EQ(tileNamed(c, "Uploaded Today").tint, Theme::tint(HeltorTab::developer));
    EXPECT_EQ(tileNamed(c, "Since Boot").value, "12.30");
    EXPECT_EQ(tileNamed(c, "Since Boot").caption, "↑ 2.5 GB uploaded");
}

TEST(NetworkScreenContent, TheConnectionRowsFollowTheLink) {
    struct Case {
        const char* name;
        SystemMetrics metrics;
        bool lookup;
        std::vector<InfoRow> rows;
    };
    SystemMetrics hidden = onWiFi(0, 0);
    hidden.wifi.ssid = "";
    hidden.wifi.noise.reset();
    hidden.wifi.txRate.reset();
    SystemMetrics unnamed = hidden;
    unnamed.wifi.ssid.reset();
    SystemMetrics noSignal = onWiFi(0, 0);
    noSignal.wifi.rssi.reset();
    SystemMetrics ipv6 = wired(0, 0);
    ipv6.wifi.localIP = "2001:db8:85a3:1234:5678:8a2e:370:7334";
    const std::vector<Case> cases = {
        {"Ethernet only: no Wi-Fi block", wired(0, 0), true,
         infoRows({{"Interface", "enp0s3"}, {"Local IP", "—"}, {"Public IP", "Looking up…"}})},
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
    for (const Case& c : cases) {
        EXPECT_EQ(presentNetworkScreen(c.metrics, c.lookup, {}, kNone, kNone).connection, c.rows) << c.name;
    }
}

TEST(NetworkScreenContent, TheBusiestAppIsTheFirstDownloadingTheMost) {
    struct Case {
        const char* name;
        std::vector<AppGroup> groups;
        QString value;
        QString caption;
        std::optional<std::string> inspects;
    };
    const std::vector<Case> cases = {
        {"figures not measured yet", {downloading("a", "Alpha", std::nullopt), downloading("b", "Beta", std::nullopt)},
         "—", "no app traffic measured now", std::nullopt},
        {"nothing downloaded; uploads do not count", {downloading("a", "Alpha", 0, 9 * MB), downloading("b", "Beta", std::nullopt)},
         "—", "no app traffic measured now", std::nullopt},
        {"a tie: the first listed", {downloading("a", "Alpha", 1'500'000), downloading("b", "Beta", 1'500'000), downloading("c", "Gamma", 2)},
         "\u2068Alpha\u2069", "↓ 1.5 MB/s", "a"},
        {"an absent figure counts as 0", {downloading("a", "Alpha", std::nullopt), downloading("b", "Beta", 800)},
         "\u2068Beta\u2069", "↓ 800 B/s", "b"},
    };
    for (const Case& c : cases) {
        const TileContent t = tileNamed(presentNetworkScreen(SystemMetrics::empty(), false, c.groups, kNone, kNone), "Busiest App");
        EXPECT_EQ(t.value, c.value) << c.name;
        EXPECT_EQ(t.caption, c.caption) << c.name;
        EXPECT_EQ(t.inspects, c.inspects) << c.name;
        EXPECT_TRUE(t.hasAction) << c.name;
    }
}

TEST(NetworkScreen, ShowsTheDefaultRouteAndTheWiFiBlockOnlyWithWiFi) {
    ScreenRig rig;
    std::unique_ptr<QWidget> made(makeScreen(HeltorTab::network, rig.context));
    auto* host = qobject_cast<InspectorHost*>(made.get());
    ASSERT_NE(host, nullptr);
    auto* screen = qobject_cast<MetricScreen*>(host->content());
    ASSERT_NE(screen, nullptr);
    host->resize(1120, 740);
    host->show();
    InfoPanel* panel = screen->side<InfoPanel>();
    EXPECT_EQ(panel->row("Interface")->row().value, "No default route");
    EXPECT_TRUE(screen->page()->tableNote()->isVisible());

    // On a wire: the route's interface, no Wi-Fi rows.
    rig.state.updateMetrics(wired(2'000, 500, 0));
    rig.state.updateMetrics(wired(3'000, 700, 2));
    QApplication::processEvents();
    EXPECT_EQ(panel->row("Interface")->row().value, "enp0s3");
    EXPECT_EQ(panel->row("Wi-Fi"), nullptr);
    EXPECT_EQ(panel->row("Signal"), nullptr);
    EXPECT_EQ(panel->row("Link rate"), nullptr);
    EXPECT_EQ(screen->page()->hero()->value()->value(), "3.0");

    // The route moves to Wi-Fi: its rows appear, in the panel's order.
    rig.state.updateMetrics(onWiFi(1'500'000, 20'000, 4));
    QApplication::processEvents();
    std::vector<QString> labels;
    for (InfoRowView* row : panel->rows()) labels.push_back(row->row().label);
    EXPECT_EQ(labels, (std::vector<QString>{"Interface", "Wi-Fi", "Signal", "Link rate", "Local IP", "Public IP"}));
    EXPECT_EQ(panel->row("Interface")->row().value, "wlp2s0");
    EXPECT_EQ(panel->row("Wi-Fi")->selectableValue()->text(), "Harbour Café");

    // The public-address setting is followed at once.
    EXPECT_EQ(panel->row("Public IP")->row().value, "Off (Settings → Privacy)");
    rig.state.settings().setEnablePublicIPLookup(true);
    QApplication::processEvents();
    EXPECT_EQ(panel->row("Public IP")->row().value, "203.0.113.7");

    // The busiest tile does nothing until an app downloads, then inspects it.
    StatTile* busiest = screen->page()->tiles().back();
    click(busiest, busiest->rect().center());
    EXPECT_EQ(rig.state.selection().inspectedAppID(), std::nullopt);
    rig.scan(inScanOrder({downloading("org.mozilla.firefox", "Firefox", 1'200'000), downloading("b", "Beta", 10)}), 0, true);
    QApplication::processEvents();
    EXPECT_EQ(busiest->accessibleLabel(), "Busiest App, \u2068Firefox\u2069, ↓ 1.2 MB/s");
    click(busiest, busiest->rect().center());
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "org.mozilla.firefox");
    EXPECT_EQ(screen->page()->table()->rows().front().name, "Firefox");
}

TEST(NetworkScreen, ALongAddressStaysOnOneLineShortenedInTheMiddle) {
    ScreenRig rig;
    MetricScreen screen(rig.context, networkScreen());
    SystemMetrics m = wired(0, 0);
    const QString address = QStringLiteral("2001:0db8:85a3:0000:0000:8a2e:0370:7334:ffff:abcd:0123:4567");
    m.wifi.localIP = address.toStdString();
    rig.state.updateMetrics(m);
    screen.resize(1120, 740);
    screen.show();
    QApplication::processEvents();
    SelectableText* value = screen.side<InfoPanel>()->row("Local IP")->selectableValue();
    ASSERT_NE(value, nullptr);
    const QString shown = value->shownText();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("2001:")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("4567")) << shown.toStdString();
    EXPECT_EQ(value->height(), value->sizeHint().height()) << "one line";
    // Selecting all copies the whole address.
    value->selectAll();
    EXPECT_EQ(value->selectedText(), address);
}

TEST(NetworkScreen, TheHeroChartTilesAndConnectionAreReadableByName) {
    ScreenRig rig;
    MetricScreen screen(rig.context, networkScreen());
    rig.state.updateMetrics(onWiFi(1'000, 500, 0));
    rig.state.updateMetrics(onWiFi(1'500'000, 20'000, 2));
    screen.resize(1120, 740);
    screen.show();
    // The update, then the showing of the rows it added.
    QApplication::processEvents();
    QApplication::processEvents();
    const auto tree = accessibleTree(&screen);
    QAccessibleInterface* hero = QAccessible::queryAccessibleInterface(screen.page()->hero()->valueElement());
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->text(QAccessible::Value), "1.5 MB/s, 20.0 kB/s");
    const AccessibleNode* chart = findAccessible(tree, QAccessible::Chart, "Network");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->value, "Download 1.5 MB/s, Upload 20.0 kB/s");
    const AccessibleNode* signal = findAccessible(tree, QAccessible::StaticText, "Signal");
    ASSERT_NE(signal, nullptr);
    EXPECT_EQ(signal->value, "-58 dBm · noise -92 dBm");
    EXPECT_TRUE(descendants(*signal).empty()) << "the row is one element";
    EXPECT_NE(findAccessible(tree, QAccessible::Grouping, "Downloaded Today"), nullptr);
    EXPECT_NE(findAccessible(tree, QAccessible::Button, "Busiest App, —, no app traffic measured now"), nullptr);
}

TEST(NetworkScreen, WritesLightAndDarkScreenshots) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (const bool laptop : {true, false}) {
            ScreenRig rig;
            rig.state.settings().setEnablePublicIPLookup(laptop);
            for (int i = 0; i < 90; ++i) {
                const double wave = 0.5 + 0.5 * std::sin(i / 7.0);
                const auto down = static_cast<uint64_t>(400'000 + 2'600'000 * wave * (i > 60 ? 1.8 : 1.0));
                const auto up = static_cast<uint64_t>(40'000 + 300'000 * (1 - wave));
                rig.state.updateMetrics(laptop ? onWiFi(down, up, i * 2) : wired(down, up, i * 2));
            }
            auto groups = sampleAppGroups();
            groups[0].networkDownloadBytesPerSec = 2'400'000;
            groups[0].networkUploadBytesPerSec = 310'000;
            groups[1].networkDownloadBytesPerSec = 12'000;
            groups[1].networkUploadBytesPerSec = 4'000;
            groups[3].networkDownloadBytesPerSec = 0;
            groups[3].networkUploadBytesPerSec = 0;
            rig.scan(groups, 0, true);
            MetricScreen screen(rig.context, networkScreen());
            screen.setPalette(Theme::palette(appearance));
            screen.resize(1120, 760);
            screen.show();
            QApplication::processEvents();
            writeScreenshot(&screen, laptop ? "network-screen-laptop" : "network-screen-vm", appearance);
        }
    }
}
