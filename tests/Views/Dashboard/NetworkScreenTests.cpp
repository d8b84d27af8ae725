/*
 * Checks the network screen's connection panel, hero, chart and tiles as the route and the app
 * traffic change. Readings for a wired or a Wi-Fi route go into the rig's state, scans bring the
 * apps' traffic, and processEvents must run before the widgets are read. The tests look at the
 * widgets directly, through the accessible tree and, at the end, as pictures written for both
 * kinds of route.
 */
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
#include "Views/Dashboard/ScreenTesting.h"
#include "Views/Presenters/MetricTabReadings.h"
#include "Views/ScreenRig.h"
#include "support/AppGroups.h"

using namespace heltor;
using namespace heltor::testing;

TEST(NetworkScreen, ShowsTheDefaultRouteAndTheWiFiBlockOnlyWithWiFi) {
    ScreenRig rig;
    std::unique_ptr<QWidget> made(makeScreen(HeltorTab::network, rig.context));
    auto* host = qobject_cast<InspectorHost*>(made.get());
    ASSERT_NE(host, nullptr);
    auto* screen = qobject_cast<MetricScreen*>(host->content());
    ASSERT_NE(screen, nullptr);
    host->resize(1120, 740);
    host->show();
    // The panel is fetched once and kept through all the route changes, while its rows are looked
    // up again each time because they come and go with the route.
    InfoPanel* panel = screen->side<InfoPanel>();
    EXPECT_EQ(panel->row("Interface")->row().value, "No default route");
    EXPECT_TRUE(screen->page()->tableNote()->isVisible());

    // On a wire: the route's interface, no Wi-Fi rows.
    rig.state.updateMetrics(wired(2'000, 500, 0));
    // The second reading differs from the first so that the hero's "3.0" below can only come from
    // the latest one: 3'000 bytes a second, with the unit left out of the value.
    rig.state.updateMetrics(wired(3'000, 700, 2));
    QApplication::processEvents();
    EXPECT_EQ(panel->row("Interface")->row().value, "enp0s3");
    // A row that does not apply is absent, not left blank.
    EXPECT_EQ(panel->row("Wi-Fi"), nullptr);
    EXPECT_EQ(panel->row("Signal"), nullptr);
    EXPECT_EQ(panel->row("Link rate"), nullptr);
    EXPECT_EQ(screen->page()->hero()->value()->value(), "3.0");

    // The route moves to Wi-Fi: its rows appear, in the panel's order.
    rig.state.updateMetrics(onWiFi(1'500'000, 20'000, 4));
    QApplication::processEvents();
    std::vector<QString> labels;
    for (InfoRowView* row : panel->rows()) labels.push_back(row->row().label);
    // Comparing the whole list catches a wrong order, a missing row and a leftover one alike.
    EXPECT_EQ(labels, (std::vector<QString>{"Interface", "Wi-Fi", "Signal", "Link rate", "Local IP", "Public IP"}));
    EXPECT_EQ(panel->row("Interface")->row().value, "wlp2s0");
    EXPECT_EQ(panel->row("Wi-Fi")->selectableValue()->text(), "Harbour Café");

    // The public-address setting is followed at once.
    EXPECT_EQ(panel->row("Public IP")->row().value, "Off (Settings → Privacy)");
    // No reading is fed after this, so the row has to change because of the setting alone.
    rig.state.settings().setEnablePublicIPLookup(true);
    QApplication::processEvents();
    EXPECT_EQ(panel->row("Public IP")->row().value, "203.0.113.7");

    // The busiest tile does nothing until an app downloads, then inspects it.
    StatTile* busiest = screen->page()->tiles().back();
    click(busiest, busiest->rect().center());
    EXPECT_EQ(rig.state.selection().inspectedAppID(), std::nullopt);
    // Firefox leads by far, 1'200'000 against 10, and its rate reads as 1.2 MB/s because the units
    // are decimal.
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
    // Twelve groups, 59 characters with the colons, are more than an IPv6 address's eight, so the
    // value is sure to be too wide for its row.
    const QString address = QStringLiteral("2001:0db8:85a3:0000:0000:8a2e:0370:7334:ffff:abcd:0123:4567");
    m.network.localIP = address.toStdString();
    rig.state.updateMetrics(m);
    screen.resize(1120, 740);
    screen.show();
    QApplication::processEvents();
    SelectableText* value = screen.side<InfoPanel>()->row("Local IP")->selectableValue();
    ASSERT_NE(value, nullptr);
    const QString shown = value->shownText();
    // U+2026 is the ellipsis. With the two checks after it, this shows that the cut falls in the
    // middle and both ends stay readable.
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
    // The figures expected below all come from this second reading: 1'500'000 down reads as 1.5
    // MB/s and 20'000 up as 20.0 kB/s.
    rig.state.updateMetrics(onWiFi(1'500'000, 20'000, 2));
    screen.resize(1120, 740);
    screen.show();
    // The update, then the showing of the rows it added.
    QApplication::processEvents();
    QApplication::processEvents();
    const auto tree = accessibleTree(&screen);
    QAccessibleInterface* hero = QAccessible::queryAccessibleInterface(screen.page()->hero()->valueElement());
    ASSERT_NE(hero, nullptr);
    // The hero's name gives download and then upload without saying which is which; the chart's
    // value names both directions.
    EXPECT_EQ(hero->text(QAccessible::Name), "Network, 1.5 MB/s, 20.0 kB/s");
    const AccessibleNode* chart = findAccessible(tree, QAccessible::Chart, "Network");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->value, "Download 1.5 MB/s, Upload 20.0 kB/s");
    const AccessibleNode* signal = findAccessible(tree, QAccessible::StaticText, "Signal, -58 dBm · noise -92 dBm");
    ASSERT_NE(signal, nullptr);
    EXPECT_TRUE(descendants(*signal).empty()) << "the row is one element";
    EXPECT_NE(findAccessible(tree, QAccessible::Grouping, "Downloaded Today"), nullptr);
    // With no app to open, the busiest app's tile is the same button as CPU's and Memory's: a Tab
    // stop named by its figures (what a press says is the metric screens' own test).
    EXPECT_EQ(findAccessible(tree, QAccessible::Grouping, "Busiest App"), nullptr);
    const AccessibleNode* busiest = findAccessible(tree, QAccessible::Button, "Busiest App, —, no app traffic measured now");
    ASSERT_NE(busiest, nullptr);
    // The focus policy belongs to the widget, not to the accessible tree, so the check goes from
    // the node back to its object.
    EXPECT_EQ(qobject_cast<QWidget*>(busiest->iface->object())->focusPolicy(), Qt::TabFocus);
}

TEST(NetworkScreen, WritesLightAndDarkScreenshots) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (const bool laptop : {true, false}) {
            ScreenRig rig;
            // On for the laptop and off for the other, so the pictures cover both states of the
            // public address row.
            rig.state.settings().setEnablePublicIPLookup(laptop);
            for (int i = 0; i < 90; ++i) {
                const double wave = 0.5 + 0.5 * std::sin(i / 7.0);
                // The wave runs between 0 and 1, so download stays within 400'000 and 3'000'000 up
                // to reading 60 and can reach 5'080'000 after it. At i = 0 the wave is 0.5, which
                // gives 1'700'000 down and 190'000 up.
                const auto down = static_cast<uint64_t>(400'000 + 2'600'000 * wave * (i > 60 ? 1.8 : 1.0));
                // Upload uses the rest of the wave, so it peaks where download dips and the two
                // lines stay apart in the picture.
                const auto up = static_cast<uint64_t>(40'000 + 300'000 * (1 - wave));
                rig.state.updateMetrics(laptop ? onWiFi(down, up, i * 2) : wired(down, up, i * 2));
            }
            auto groups = sampleAppGroups();
            // The sample must hold at least four groups. The one at index 2 is skipped and keeps
            // the traffic it came with.
            groups[0].networkDownloadBytesPerSec = 2'400'000;
            groups[0].networkUploadBytesPerSec = 310'000;
            groups[1].networkDownloadBytesPerSec = 12'000;
            groups[1].networkUploadBytesPerSec = 4'000;
            groups[3].networkDownloadBytesPerSec = 0;
            groups[3].networkUploadBytesPerSec = 0;
            // The last argument marks app traffic as measured; the tab reads no app traffic
            // without it.
            rig.scan(groups, 0, true);
            // Built after the readings and the scan, so the screen has to draw its history from
            // what the state already holds.
            MetricScreen screen(rig.context, networkScreen());
            screen.setPalette(Theme::palette(appearance));
            screen.resize(1120, 760);
            screen.show();
            QApplication::processEvents();
            writeScreenshot(&screen, laptop ? "network-screen-laptop" : "network-screen-vm", appearance);
        }
    }
}
