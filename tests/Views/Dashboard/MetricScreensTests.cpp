#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Heltor/Platform/PowerAssertions.h"
#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Components/ProcessTable.h"
#include "Heltor/Views/Dashboard/BatteryScreen.h"
#include "Heltor/Views/Dashboard/CPUScreen.h"
#include "Heltor/Views/Dashboard/DiskScreen.h"
#include "Heltor/Views/Dashboard/GPUScreen.h"
#include "Heltor/Views/Dashboard/MemoryScreen.h"
#include "Heltor/Views/Dashboard/NetworkScreen.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Design/Panels.h"
#include "Views/Dashboard/ScreenTesting.h"
#include "Views/ScreenRig.h"
#include "support/AppGroups.h"
#include "Views/FocusWalk.h"
#include "support/GoldenReadings.h"

// What the six metric tabs share, over their descriptions: the tab's screen under the inspector,
// the tiles before the first reading and scan, the hero and its chart read by the tab's name, and
// the last tile, which names the app leading the tab's figure and inspects it. What each tab
// shows beyond that is in its own file.

using namespace heltor;
using namespace heltor::testing;

namespace {

struct MetricTab {
    const char* name;
    HeltorTab tab;
    const MetricScreenDescription& (*description)();
    QString title;  // the hero's and the chart's name
    std::vector<QString> tilesBefore;
    QString appTileCaptionBefore;
    // Makes `app` lead the tab's figure.
    std::function<void(AppGroup& app)> lead;
    // Whether the scan measured app traffic (the Network tab reads nothing without it).
    bool network = false;
};

void PrintTo(const MetricTab& tab, std::ostream* os) { *os << tab.name; }

BatteryMetrics someBattery() {
    BatteryMetrics b = BatteryMetrics::empty();
    b.percentage = 76;
    return b;
}

const MetricTab kMetricTabs[] = {
    {"CPU", HeltorTab::cpu, &cpuScreen, "CPU", {"User", "System", "Load Average", "Temperature", "Busiest App"},
     "Reading processes…", [](AppGroup& g) { g.cpuPercent = 97.5; }},
    {"Memory", HeltorTab::memory, &memoryScreen, "Memory", {"Pressure", "Available", "Swap Used", "Largest App"},
     "Reading processes…", [](AppGroup& g) { g.memoryBytes = 64ull << 30; }},
    {"Disk", HeltorTab::disk, &diskScreen, "Disk", {"Reading", "Writing", "Read Today", "Written Today", "Busiest Writer"},
     "nothing writing now", [](AppGroup& g) { g.writeBytesPerSec = 90'000'000; }},
    {"Network", HeltorTab::network, &networkScreen, "Network", {"Downloaded Today", "Uploaded Today", "Since Boot", "Busiest App"},
     "no app traffic measured now", [](AppGroup& g) { g.networkDownloadBytesPerSec = 90'000'000; }, true},
    {"GPU", HeltorTab::gpu, &gpuScreen, "GPU", {"GPU Memory", "Average", "Temperature", "Busiest App"},
     "no app using the GPU now", [](AppGroup& g) { g.gpuPercent = 88.0; }},
    // Without a battery the tab keeps its energy tile alone.
    {"Battery", HeltorTab::battery, &batteryScreen, "Battery", {"Most Energy"}, "Reading processes…",
     [](AppGroup& g) { g.powerMilliwatts = 90'000.0; }},
};

// Never answers: the battery tab's side panel stays as it is before its first read.
class UnansweredAssertions final : public PowerAssertionSource {
public:
    void current(PowerAssertionCompletion) override {}
};

// A hub on fakes whose readings and scans the test hands in.
struct MetricRig : ScreenRig {
    MetricRig() { services.setPowerAssertionSource(std::make_shared<UnansweredAssertions>()); }

    // One reading the tab charts (the battery tab a battery's), taken twice so that charts have a line.
    void reading(HeltorTab tab) {
        for (int i = 0; i < 2; ++i) {
            SystemMetrics m = SystemMetrics::empty();
            m.timestamp = Date::fromUnix(1'700'000'000.0 + 2 * i);
            if (tab == HeltorTab::battery) m.battery = someBattery();
            state.updateMetrics(m);
        }
    }
};

class MetricScreens : public ::testing::TestWithParam<MetricTab> {};

}  // namespace

TEST_P(MetricScreens, TheTabShowsItsDescriptionsScreenUnderTheInspector) {
    const MetricTab& t = GetParam();
    MetricRig rig;
    std::unique_ptr<QWidget> made(makeScreen(t.tab, rig.context));
    auto* host = qobject_cast<InspectorHost*>(made.get());
    ASSERT_NE(host, nullptr);
    auto* screen = qobject_cast<MetricScreen*>(host->content());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->tab(), t.tab);
    EXPECT_EQ(screen->objectName(), QString::fromUtf8(t.description().name));
    EXPECT_EQ(screen->page()->table()->mode(), t.tab);
}

TEST_P(MetricScreens, BeforeTheFirstReadingAndScanTheAppTileLeadsNowhere) {
    const MetricTab& t = GetParam();
    MetricRig rig;
    const MetricScreenDescription& description = t.description();
    std::unique_ptr<QWidget> side(description.makeSide(rig.context));
    const MetricPageContent content = description.present(rig.context, *side);
    std::vector<QString> titles;
    for (const TileContent& tile : content.tiles) titles.push_back(tile.title);
    EXPECT_EQ(titles, t.tilesBefore);
    ASSERT_FALSE(content.tiles.empty());
    const TileContent& app = content.tiles.back();
    EXPECT_EQ(app.value, "—");
    EXPECT_EQ(app.unit, std::nullopt);
    EXPECT_EQ(app.caption, t.appTileCaptionBefore);
    EXPECT_TRUE(app.hasAction) << "a button all the same";
    EXPECT_EQ(app.inspects, std::nullopt);

    // On screen, a click on it opens no inspector. It is the button it is with an app: a Tab stop
    // read by its figures, whose press says there is none to inspect, once.
    MetricScreen screen(rig.context, description);
    screen.resize(1120, 740);
    ASSERT_TRUE(activate(screen));
    QApplication::processEvents();
    StatTile* tile = screen.page()->tiles().back();
    click(tile, tile->rect().center());
    EXPECT_EQ(rig.state.selection().inspectedAppID(), std::nullopt);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(tile);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), tile->accessibleLabel());
    EXPECT_EQ(tile->focusPolicy(), Qt::TabFocus);
    tile->setFocus(Qt::TabFocusReason);
    const auto said = pressAndHear(screen, Qt::Key_Space);
    EXPECT_EQ(resultHeardWrongly(said, QStringLiteral("No app to inspect now.")), "");
    EXPECT_EQ(rig.state.selection().inspectedAppID(), std::nullopt);
    EXPECT_EQ(QApplication::focusWidget(), tile);
}

TEST_P(MetricScreens, TheAppTileNamesTheAppLeadingTheTabsFigureAndInspectsIt) {
    const MetricTab& t = GetParam();
    MetricRig rig;
    MetricScreen screen(rig.context, t.description());
    screen.resize(1120, 740);
    screen.show();
    rig.reading(t.tab);
    std::vector<AppGroup> groups = {app("org.example.quiet", "Quiet", 0.5, 1 << 20, 2),
                                    app("org.example.leader", "Leader", 0.1, 1 << 20, 3)};
    t.lead(groups[1]);
    rig.scan(groups, 0, t.network);
    QApplication::processEvents();

    StatTile* tile = screen.page()->tiles().back();
    const QString label = tile->accessibleLabel();
    EXPECT_TRUE(label.startsWith(t.tilesBefore.back() + QStringLiteral(", \u2068Leader\u2069, "))) << label.toStdString();
    click(tile, tile->rect().center());
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "org.example.leader");
}

TEST_P(MetricScreens, TheHeroValueAndItsChartReadTheTabsName) {
    const MetricTab& t = GetParam();
    MetricRig rig;
    rig.reading(t.tab);
    MetricScreen screen(rig.context, t.description());
    screen.resize(1120, 740);
    screen.show();
    QApplication::processEvents();
    ASSERT_NE(screen.page()->hero(), nullptr);
    QAccessibleInterface* value = QAccessible::queryAccessibleInterface(screen.page()->hero()->valueElement());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->role(), QAccessible::StaticText);
    EXPECT_TRUE(value->text(QAccessible::Name).startsWith(t.title + QStringLiteral(", "))) << value->text(QAccessible::Name).toStdString();
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(screen.page()->hero()->chart());
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->role(), QAccessible::Chart);
    EXPECT_EQ(chart->text(QAccessible::Name), t.title);
}

// A screen reader's review (Orca's flat review) and a braille display read names: every figure the
// tab draws, the hero's number, the side panel's figures and the tiles', is in the name of the
// element read for it, the figure after its caption ("Disk, 499.99 GB", "Used, 500 GB"). Read only
// as values, a review said "Disk" and "Used Available Full", never how full the disk is.
TEST_P(MetricScreens, EveryFigureDrawnIsInTheNameAReaderReads) {
    const MetricTab& t = GetParam();
    MetricRig rig;
    rig.reading(t.tab);
    SystemMetrics m = goldenFullReading();
    m.timestamp = Date::fromUnix(1'700'000'010.0);
    rig.state.updateMetrics(m);
    MetricScreen screen(rig.context, t.description());
    screen.resize(1120, 740);
    screen.show();
    QApplication::processEvents();

    EXPECT_EQ(textsNotInTheirNames(&screen).join(u'\n').toStdString(), "");
    const HeroView* hero = screen.page()->hero();
    ASSERT_NE(hero, nullptr);
    QString figures = hero->value()->accessibleName();
    if (hero->secondaryValue()) figures += QStringLiteral(", ") + hero->secondaryValue()->accessibleName();
    QAccessibleInterface* value = QAccessible::queryAccessibleInterface(hero->valueElement());
    EXPECT_EQ(value->text(QAccessible::Name).toStdString(), (t.title + QStringLiteral(", ") + figures).toStdString());
}

INSTANTIATE_TEST_SUITE_P(EachTab, MetricScreens, ::testing::ValuesIn(kMetricTabs),
                         [](const ::testing::TestParamInfo<MetricTab>& info) { return std::string(info.param.name); });
