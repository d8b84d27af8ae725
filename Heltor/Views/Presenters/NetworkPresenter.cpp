/*
 * Turns one system reading, the app groups and two rate histories into the values the Network tab
 * draws. presentNetworkScreen fills the hero with the current speeds, asks connectionRows for the
 * side panel, and then adds the traffic tiles and the busiest app. Readings that may be missing
 * are settled here, either as a dash or phrase or by leaving their row out. Nothing is kept
 * between calls, so a changed lookup setting takes effect at the next one.
 */
#include "Heltor/Views/Presenters/NetworkPresenter.h"

#include <algorithm>
#include <cmath>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {

ValueText valueText(const NumberAndUnit& v) { return {qtext(v.number), qtext(v.unit)}; }

// A group without a measured rate counts as 0. It can then be compared with the others, and the
// busiest tile treats it the same as an idle app.
uint64_t downloadRate(const AppGroup& g) { return g.networkDownloadBytesPerSec.value_or(0); }

// Interface, Local IP and Public IP have a row in every case, with a phrase or a dash when the
// value is missing. The Wi-Fi, signal and link rate rows appear only when there is something to
// put in them.
std::vector<InfoRow> connectionRows(const NetworkMetrics& network, const WiFiMetrics& wifi, bool publicIPLookup) {
    std::vector<InfoRow> rows;
    rows.push_back({QStringLiteral("Interface"),
                    network.primaryInterface ? qtext(*network.primaryInterface) : QStringLiteral("No default route")});
    // An empty network name counts as no name. A signal reading without a name still shows that
    // Wi-Fi is connected; with neither, the row is left out.
    if (wifi.ssid && !wifi.ssid->empty()) {
        rows.push_back({QStringLiteral("Wi-Fi"), qtext(*wifi.ssid)});
    } else if (wifi.rssi) {
        rows.push_back({QStringLiteral("Wi-Fi"), platformText(QStringLiteral("Connected (name hidden by macOS)"))});
    }
    if (wifi.rssi) {
        QString signal = QString::number(*wifi.rssi) + QStringLiteral(" dBm");
        // Noise is only an addition to the signal, as in "-52 dBm · noise -90 dBm"; without a
        // signal reading it is not shown.
        if (wifi.noise) signal += QStringLiteral(" · noise ") + QString::number(*wifi.noise) + QStringLiteral(" dBm");
        rows.push_back({QStringLiteral("Signal"), signal});
    }
    if (wifi.txRate) rows.push_back({QStringLiteral("Link rate"), QString::number(*wifi.txRate) + QStringLiteral(" Mbps")});
    // The default route's interface's address, wired or not (Wi-Fi's own when Wi-Fi carries it).
    rows.push_back({QStringLiteral("Local IP"), network.localIP ? qtext(*network.localIP) : QStringLiteral("—")});
    // This text stays when the lookup is off. When it is on, a missing address reads as still
    // being looked up.
    QString publicIP = QStringLiteral("Off (Settings → Privacy)");
    // An address fetched while the lookup was on is not shown once it is off.
    if (publicIPLookup) publicIP = wifi.publicIP ? qtext(*wifi.publicIP) : QStringLiteral("Looking up…");
    rows.push_back({QStringLiteral("Public IP"), publicIP});
    return rows;
}

}  // namespace

NetworkScreenContent presentNetworkScreen(const SystemMetrics& metrics, bool publicIPLookup,
                                          const std::vector<AppGroup>& groups, const MetricHistory& downRates,
                                          const MetricHistory& upRates) {
    const NetworkMetrics& network = metrics.network;
    const QColor tint = Tints::tint(HeltorTab::network);
    const QColor upTint = Tints::tint(HeltorTab::developer);
    NetworkScreenContent c;

    HeroContent& hero = c.hero;
    hero.tab = HeltorTab::network;
    hero.title = QStringLiteral("Network");
    hero.value = valueText(Display::rate(network.downloadSpeed));
    hero.secondaryValue = valueText(Display::rate(network.uploadSpeed));
    hero.subtitle = QStringLiteral("download and upload, physical interfaces");
    hero.series = {ChartSeries(QStringLiteral("Download"), tint, downRates, 1),
                   ChartSeries(QStringLiteral("Upload"), upTint, upRates, 1)};
    // A transfer rate has no natural ceiling as installed memory has, so no fixed top is given.
    hero.yMax = std::nullopt;
    // Negative values become 0 before the conversion to an unsigned type. NaN passes through
    // std::max unchanged, because its comparison is false, and is left to truncateOrZero.
    hero.format = [](double v) { return qtext(Formatters::formatBytesPerSec(truncateOrZero<uint64_t>(std::max(v, 0.0)))); };
    hero.legend = {{tint, QStringLiteral("Download"), std::nullopt}, {upTint, QStringLiteral("Upload"), std::nullopt}};

    c.connection = connectionRows(network, metrics.wifi, publicIPLookup);

    const QString today = QStringLiteral("since midnight, while Vexlor ran");
    c.tiles.push_back(
        makeTile("Downloaded Today", "arrow.down.circle", tint, Display::storage(network.todayDownloaded), today));
    c.tiles.push_back(
        makeTile("Uploaded Today", "arrow.up.circle", upTint, Display::storage(network.todayUploaded), today));
    // The tile's figure is the downloaded total alone; the uploaded total goes into the caption.
    c.tiles.push_back(makeTile("Since Boot", "power", tint, Display::storage(network.totalDownloaded),
                               QStringLiteral("↑ ") + qtext(Formatters::formatStorage(network.totalUploaded)) +
                                   QStringLiteral(" uploaded")));

    TileContent busiest;
    busiest.title = QStringLiteral("Busiest App");
    busiest.symbol = "crown";
    busiest.tint = tint;
    busiest.hasAction = true;
    const AppGroup* top = topApp(groups, downloadRate);
    // topApp names an app even when all rates are 0, since the first group then wins. The second
    // test keeps an idle app from being called the busiest.
    if (top && downloadRate(*top) > 0) {
        busiest.value = PlainText::isolated(top->name);
        busiest.caption = QStringLiteral("↓ ") + qtext(Formatters::formatBytesPerSec(downloadRate(*top)));
        // Set only together with the name, so the tile never points to an app it does not show.
        busiest.inspects = top->id;
    } else {
        busiest.value = QStringLiteral("—");
        busiest.caption = QStringLiteral("no app traffic measured now");
    }
    c.tiles.push_back(std::move(busiest));

    // What this build can see of per-app traffic (the kernel keeps TCP socket counters only).
    c.tableNote = QStringLiteral(
        "Per-app traffic is the TCP traffic of your own processes, from the kernel's socket counters. It is "
        "approximate: UDP (QUIC, DNS, video calls) is not seen, short connections can be missed and traffic "
        "that tunnels through a VPN client is attributed to that client.");
    return c;
}

}  // namespace heltor
