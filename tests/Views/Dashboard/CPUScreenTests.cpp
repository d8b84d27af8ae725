#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Components/ProcessTable.h"
#include "Heltor/Views/Dashboard/CPUScreen.h"
#include "Heltor/Views/Dashboard/MainWindowView.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "Views/Dashboard/ScreenTesting.h"
#include "Views/FocusWalk.h"
#include "Views/ScreenRig.h"
#include "support/AppGroups.h"
#include "support/KeyPresses.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

SystemMetrics reading(double total, double user, double at = 0) {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = Date::fromUnix(1'700'000'000.0 + at);
    m.cpu.totalUsage = total;
    m.cpu.userUsage = user;
    m.cpu.systemUsage = total - user;
    m.cpu.totalCores = 8;
    m.cpu.performanceCoreCount = 8;
    m.cpu.chipModel = "AMD Ryzen 7 7840U";
    m.cpu.loadAverage1Min = 1.25;
    m.cpu.loadAverage5Min = 0.9;
    m.cpu.loadAverage15Min = 0.5;
    for (int i = 0; i < 8; ++i) m.cpu.cores.push_back({i, true, i == 3 ? 1.0 : 0.05 * i});
    m.thermal.stateLabel = "Normal";
    m.thermal.cpuTemperature = 61.6;
    m.thermal.fanRPM = 2300;
    return m;
}


std::vector<AppGroup> withSpinner() {
    auto groups = sampleAppGroups();
    groups.push_back(appOf("process:spin", "spin", {process(31337, "spin", 99.7, 2 * 1024 * 1024, 4000)}, AppGroupKind::process));
    return inScanOrder(groups);
}

}  // namespace

TEST(CPUScreenContent, BeforeTheFirstReadingAndScan) {
    const MetricHistory none(300);
    const CPUScreenContent c = presentCPUScreen(SystemMetrics::empty(), {}, none, none);
    EXPECT_EQ(c.hero.value, (ValueText{"0", "%"}));
    EXPECT_EQ(c.hero.subtitle, "Unavailable · 0 cores");
    EXPECT_FALSE(c.hero.secondaryValue);
    EXPECT_EQ(c.hero.series.size(), 2u);
    EXPECT_TRUE(c.hero.series[0].points.empty());
    EXPECT_EQ(c.hero.yMax, 100);
    EXPECT_TRUE(c.cores.cores.empty());
    const TileContent& load = tileNamed(c, "Load Average");
    EXPECT_EQ(load.value, "0.00");
    EXPECT_EQ(load.meter, 0.0);
}

TEST(CPUScreenContent, HeroTilesAndCores) {
    MetricHistory total(300), user(300);
    total.append(0.30, Date::fromUnix(1'700'000'000.0));
    user.append(0.20, Date::fromUnix(1'700'000'000.0));
    const auto groups = inScanOrder({app("a", "Alpha", 30, 10, 3), app("b", "Beta", 30, 5, 2), app("c", "Gamma", 1)});
    const CPUScreenContent c = presentCPUScreen(reading(0.423, 0.3), groups, total, user);
    EXPECT_EQ(c.hero.value, (ValueText{"42", "%"}));
    EXPECT_EQ(c.hero.subtitle, "AMD Ryzen 7 7840U · 8 cores");
    EXPECT_EQ(c.hero.series[0].name, "Total");
    EXPECT_EQ(c.hero.series[0].points.front().value, 30);
    EXPECT_EQ(c.hero.series[1].name, "User");
    EXPECT_EQ(c.hero.format(42.7), "42%");
    EXPECT_EQ(c.hero.legend.size(), 2u);

    EXPECT_EQ(tileNamed(c, "User").value, "30");
    EXPECT_EQ(tileNamed(c, "System").value, "12");
    EXPECT_EQ(tileNamed(c, "Load Average").caption, "5 min 0.90 · 15 min 0.50");
    EXPECT_DOUBLE_EQ(*tileNamed(c, "Load Average").meter, 1.25 / 8);
    // Two apps share the highest figure: the first listed wins.
    EXPECT_EQ(tileNamed(c, "Busiest App").value, "\u2068Alpha\u2069");
    EXPECT_EQ(tileNamed(c, "Busiest App").caption, "30.0% · 3 processes");
    EXPECT_EQ(tileNamed(c, "Busiest App").inspects, "a");

    ASSERT_EQ(c.cores.cores.size(), 8u);
    EXPECT_EQ(c.cores.cores[3].help, "Core 4 (performance): 100%");
    EXPECT_EQ(c.cores.split, "0 efficiency · 8 performance");

    // A one-core (or zero-core) reading divides the load by 1.
    SystemMetrics single = reading(0.5, 0.2);
    single.cpu.totalCores = 0;
    single.cpu.loadAverage1Min = 0.5;
    const CPUScreenContent one = presentCPUScreen(single, {}, total, user);
    EXPECT_DOUBLE_EQ(*tileNamed(one, "Load Average").meter, 0.5);
}

TEST(CPUScreenContent, TheTemperatureTile) {
    struct Case {
        std::optional<double> celsius;
        std::optional<int64_t> fan;
        const char* state;
        QString value;
        std::optional<QString> unit;
        QString caption;
    };
    const std::vector<Case> cases = {
        {61.6, 2300, "Warm", "62", "°C", "fan 2300 rpm · thermal warm"},
        {40.2, 0, "Normal", "40", "°C", "fan off · thermal normal"},
        {40.2, std::nullopt, "Normal", "40", "°C", "thermal normal"},
        {std::nullopt, 2300, "Normal", "—", std::nullopt, "sensor not exposed on this computer"},
    };
    const MetricHistory none(300);
    for (const Case& c : cases) {
        SystemMetrics m = reading(0.1, 0.1);
        m.thermal.cpuTemperature = c.celsius;
        m.thermal.fanRPM = c.fan;
        m.thermal.stateLabel = c.state;
        const CPUScreenContent content = presentCPUScreen(m, {}, none, none);
        const TileContent& t = tileNamed(content, "Temperature");
        EXPECT_EQ(t.value, c.value) << c.caption.toStdString();
        EXPECT_EQ(t.unit, c.unit) << c.caption.toStdString();
        EXPECT_EQ(t.caption, c.caption);
        EXPECT_EQ(t.tint, Theme::caution());
    }
}

TEST(CPUScreen, ABusyProcessLeadsTheTableAndTheHeroShowsTheTotal) {
    ScreenRig rig;
    std::unique_ptr<QWidget> made(makeScreen(HeltorTab::cpu, rig.context));
    auto* host = qobject_cast<InspectorHost*>(made.get());
    ASSERT_NE(host, nullptr);
    auto* screen = qobject_cast<MetricScreen*>(host->content());
    ASSERT_NE(screen, nullptr);
    host->resize(1120, 740);
    host->show();
    ProcessTable* table = screen->page()->table();
    EXPECT_TRUE(table->spinner()->isVisible());
    EXPECT_TRUE(screen->side<CoresPanel>()->note()->isVisible());

    rig.state.updateMetrics(reading(0.20, 0.15, 0));
    rig.state.updateMetrics(reading(0.27, 0.20, 2));
    rig.scan(withSpinner(), 3);
    QApplication::processEvents();

    HeroView* hero = screen->page()->hero();
    EXPECT_EQ(hero->value()->value(), "27");
    EXPECT_FALSE(screen->side<CoresPanel>()->note()->isVisible());
    EXPECT_EQ(screen->side<CoresPanel>()->bars()->cores().size(), 8u);
    ASSERT_GE(table->rows().size(), 5u);
    EXPECT_EQ(table->rows().front().name, "spin");
    EXPECT_EQ(table->model()->index(0, 1).data().toString(), "99.7%");
    EXPECT_EQ(screen->page()->tiles().back()->accessibleLabel(), "Busiest App, \u2068spin\u2069, 99.7% · 1 processes");

    // Unfolding the app shows its process.
    table->toggle("process:spin");
    EXPECT_EQ(table->rows()[1].id, "pid:31337");

    // Typing filters, clearing restores.
    rig.state.selection().setSearchText("term");
    EXPECT_EQ(table->rows().size(), 1u);
    EXPECT_EQ(table->rows().front().name, "Terminal");
    rig.state.selection().setSearchText("");
    EXPECT_EQ(table->rows().size(), 6u);

    // Selecting a row opens the inspector on its app; the arrow keys move the selection.
    auto* view = table->view();
    view->setFocus();
    click(view->viewport(), view->visualRect(table->model()->index(2, 1)).center());
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "code.desktop");
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(view, &down);
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "process:python3");
    // A double click folds the app it is on.
    click(view->viewport(), view->visualRect(table->model()->index(0, 1)).center(), true);
    EXPECT_TRUE(table->expanded().empty());

    // The busiest tile inspects the busiest app.
    rig.state.selection().setInspectedAppID(std::nullopt);
    StatTile* busiest = screen->page()->tiles().back();
    click(busiest, busiest->rect().center());
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "process:spin");
}

// From the keyboard the table is one stop: Tab enters it in one step and leaves it in one step,
// either way. Inside, Up and Down move the selection (the inspector follows) and Right and Left
// unfold and fold the selected app.
TEST(CPUScreen, TabEntersAndLeavesTheTableInOneStepAndArrowsMoveWithinIt) {
    ScreenRig rig;
    rig.state.selection().setSelectedTab(HeltorTab::cpu);
    rig.state.updateMetrics(reading(0.27, 0.20, 2));
    rig.scan(withSpinner(), 3);
    MainWindowView window(rig.context);
    window.resize(1120, 780);
    ASSERT_TRUE(activate(window));
    ASSERT_TRUE(drainMainThread());
    auto* screen = qobject_cast<MetricScreen*>(qobject_cast<InspectorHost*>(window.screen())->content());
    ASSERT_NE(screen, nullptr);
    ProcessTable* table = screen->page()->table();
    QWidget* view = table->view();

    const std::vector<QWidget*> stops = drawnReadingOrder(window);
    const auto at = std::find(stops.begin(), stops.end(), view);
    ASSERT_NE(at, stops.end());
    ASSERT_NE(at, stops.begin());
    QWidget* before = *(at - 1);
    before->setFocus(Qt::TabFocusReason);
    pressKey(window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view) << "Tab enters the table";

    pressKey(window, Qt::Key_Down);
    EXPECT_EQ(table->selection(), "app:" + table->rows().at(0).appID) << "the first row is selected first";
    pressKey(window, Qt::Key_Down);
    EXPECT_EQ(table->selection(), "app:" + table->rows().at(1).appID);
    EXPECT_EQ(rig.state.selection().inspectedAppID(), table->rows().at(1).appID);
    pressKey(window, Qt::Key_Up);
    const std::string first = table->rows().at(0).appID;
    EXPECT_EQ(table->selection(), "app:" + first);
    const std::size_t folded = table->rows().size();
    pressKey(window, Qt::Key_Right);
    EXPECT_GT(table->rows().size(), folded);
    pressKey(window, Qt::Key_Left);
    EXPECT_EQ(table->rows().size(), folded);
    EXPECT_EQ(QApplication::focusWidget(), view);

    // The inspector opened by the selection lies after the table: Tab goes there in one step.
    ASSERT_TRUE(drainMainThread());
    const std::vector<QWidget*> now = drawnReadingOrder(window);
    const auto still = std::find(now.begin(), now.end(), view);
    ASSERT_NE(still, now.end());
    ASSERT_NE(still + 1, now.end());
    QWidget* after = *(still + 1);
    pressKey(window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after) << "Tab leaves the table";
    pressKey(window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), view) << "Shift+Tab enters it from after";
    pressKey(window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before) << "and leaves it before";
}

TEST(CPUScreen, TheHeroValueAndChartReadTheirTitleAndLatestValue) {
    ScreenRig rig;
    MetricScreen screen(rig.context, cpuScreen());
    rig.state.updateMetrics(reading(0.20, 0.15, 0));
    rig.state.updateMetrics(reading(0.27, 0.20, 2));
    QApplication::processEvents();
    QAccessibleInterface* value = QAccessible::queryAccessibleInterface(screen.page()->hero()->valueElement());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(QAccessible::Value), "27 %");
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(screen.page()->hero()->chart());
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->text(QAccessible::Value), "Total 27%, User 20%");
    QAccessibleInterface* cores = QAccessible::queryAccessibleInterface(screen.side<CoresPanel>()->bars());
    ASSERT_NE(cores, nullptr);
    EXPECT_EQ(cores->text(QAccessible::Name), "Cores");
    EXPECT_TRUE(cores->text(QAccessible::Value).startsWith("Core 1 (performance): 0%, Core 2 (performance): 5%"));
}

TEST(CPUScreen, ThePageKeepsItsRowsAtTheSmallestWindow) {
    ScreenRig rig;
    MetricScreen screen(rig.context, cpuScreen());
    screen.resize(940, 560);
    screen.show();
    QApplication::processEvents();
    MetricScreenLayout* page = screen.page();
    EXPECT_EQ(page->heroPanel()->height(), MetricScreenLayout::kHeroHeight);
    EXPECT_EQ(page->side()->width(), MetricScreenLayout::kSideWidth);
    EXPECT_EQ(page->side()->height(), MetricScreenLayout::kHeroHeight);
    EXPECT_GE(page->tableFrame()->height(), MetricScreenLayout::kTableMinimumHeight);
    EXPECT_FALSE(page->tableNote()->isVisibleTo(page));
    // The table begins right under the tiles.
    const int tilesBottom = page->tiles().front()->geometry().bottom();
    EXPECT_EQ(page->tableFrame()->mapTo(page, QPoint(0, 0)).y(), tilesBottom + 1 + 12);
    // A note sits above the table.
    page->setTableNote(QStringLiteral("A note"));
    QApplication::processEvents();
    EXPECT_TRUE(page->tableNote()->isVisibleTo(page));
}

namespace {

// The screen, with an open menu drawn where it stands, checked and written as any screenshot.
void writeScreenWithMenu(QWidget& root, const QString& name, Appearance appearance, QMenu* menu = nullptr) {
    QImage image = root.grab().toImage();
    if (menu) {
        QPainter p(&image);
        const qreal dpr = image.devicePixelRatio();
        p.drawPixmap(QPointF(menu->pos() - root.mapToGlobal(QPoint(0, 0))) , menu->grab());
        (void)dpr;
    }
    writeScreenshot(image, QStringLiteral(VEXLOR_SCREENSHOTS) + u'/' + name, appearance);
}

}  // namespace

TEST(CPUScreen, WritesLightAndDarkScreenshots) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        ScreenRig rig;
        for (int i = 0; i < 60; ++i) {
            const double wave = 0.25 + 0.15 * std::sin(i / 6.0) + (i > 45 ? 0.2 : 0);
            rig.state.updateMetrics(reading(wave, wave * 0.7, i * 2));
        }
        rig.scan(withSpinner(), 14);
        MetricScreen screen(rig.context, cpuScreen());
        screen.setPalette(Theme::palette(appearance));
        screen.resize(1120, 760);
        screen.show();
        QApplication::processEvents();
        ProcessTable* table = screen.page()->table();
        table->setQuitCheck([](const AppGroup& g) { return g.kind == AppGroupKind::app; });
        table->toggle("code.desktop");
        table->toggle("macOS");
        table->view()->setCurrentIndex(table->model()->index(2, 0));
        QApplication::processEvents();
        writeScreenWithMenu(screen, "cpu-screen" + suffix, appearance);

        QMenu* menu = table->openContextMenu(1, table->view()->viewport()->mapToGlobal(QPoint(220, 40)));
        ASSERT_NE(menu, nullptr);
        menu->setPalette(Theme::palette(appearance));
        QApplication::processEvents();
        writeScreenWithMenu(screen, "cpu-screen-menu" + suffix, appearance, menu);
        menu->close();

        rig.state.selection().setSearchText("no such app");
        QApplication::processEvents();
        EXPECT_TRUE(table->emptyState()->isVisible());
        writeScreenWithMenu(screen, "cpu-screen-no-match" + suffix, appearance);
    }
}
