/*
 * Exercises the CPU screen with made-up readings and app groups fed through a ScreenRig. Readings
 * and scans go into the rig's state, the screen follows that state, and the tests read back the
 * hero, tiles, cores panel and process table. Selection runs both ways: clicks and keys in the
 * table set the inspected app in the state, while search text set there filters the table. The
 * remaining tests cover accessible text, layout at a small size and screenshots.
 */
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
#include "Views/Presenters/MetricTabReadings.h"
#include "Views/ScreenRig.h"
#include "support/AppGroups.h"
#include "support/KeyPresses.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// Adds an app made of one process at 99.7% to the samples, then restores scan order, which puts it
// at the top; appended alone it would stay last.
std::vector<AppGroup> withSpinner() {
    auto groups = sampleAppGroups();
    groups.push_back(appOf("process:spin", "spin", {process(31337, "spin", 99.7, 2 * 1024 * 1024, 4000)}, AppGroupKind::process));
    return inScanOrder(groups);
}

}  // namespace

TEST(CPUScreen, ABusyProcessLeadsTheTableAndTheHeroShowsTheTotal) {
    ScreenRig rig;
    // The factory returns the inspector host, with the metric screen as its content, so both casts
    // are needed to reach the page. The unique_ptr owns the whole tree.
    std::unique_ptr<QWidget> made(makeScreen(HeltorTab::cpu, rig.context));
    auto* host = qobject_cast<InspectorHost*>(made.get());
    ASSERT_NE(host, nullptr);
    auto* screen = qobject_cast<MetricScreen*>(host->content());
    ASSERT_NE(screen, nullptr);
    host->resize(1120, 740);
    host->show();
    ProcessTable* table = screen->page()->table();
    // No reading has arrived yet, so the table shows its spinner and the cores panel its note.
    EXPECT_TRUE(table->spinner()->isVisible());
    EXPECT_TRUE(screen->side<CoresPanel>()->note()->isVisible());

    rig.state.updateMetrics(cpuReading(0.20, 0.15, 0));
    // The hero must show this second reading, 0.27 as "27", and not the earlier 0.20.
    rig.state.updateMetrics(cpuReading(0.27, 0.20, 2));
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
    // A process row follows its app directly, so the spinner's process lands at index 1 and the
    // later apps move down by one.
    EXPECT_EQ(table->rows()[1].id, "pid:31337");

    // Typing filters, clearing restores.
    rig.state.selection().setSearchText("term");
    // The match ignores case: "term" finds "Terminal".
    EXPECT_EQ(table->rows().size(), 1u);
    EXPECT_EQ(table->rows().front().name, "Terminal");
    rig.state.selection().setSearchText("");
    // Five apps plus the one process row: the filter must not forget that the spinner was
    // unfolded.
    EXPECT_EQ(table->rows().size(), 6u);

    // Selecting a row opens the inspector on its app; the arrow keys move the selection.
    auto* view = table->view();
    view->setFocus();
    // Rows 0 and 1 are the spinner and its process, so row 2 is the second app. visualRect gives
    // viewport coordinates, which is why the click goes to the viewport.
    click(view->viewport(), view->visualRect(table->model()->index(2, 1)).center());
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "code.desktop");
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Sent straight to the view, so this step does not depend on the window being active.
    QApplication::sendEvent(view, &down);
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "process:python3");
    // A double click folds the app it is on.
    click(view->viewport(), view->visualRect(table->model()->index(0, 1)).center(), true);
    // The spinner was the only app unfolded, so folding it leaves the set empty.
    EXPECT_TRUE(table->expanded().empty());

    // The busiest tile inspects the busiest app.
    rig.state.selection().setInspectedAppID(std::nullopt);
    StatTile* busiest = screen->page()->tiles().back();
    click(busiest, busiest->rect().center());
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "process:spin");
}

// From the keyboard the table is one stop: Tab enters it in one step and leaves it in one step,
// either way. Inside, Up and Down move the focus and the selection together (the inspector
// follows) and Right and Left unfold and fold the selected app.
TEST(CPUScreen, TabEntersAndLeavesTheTableInOneStepAndArrowsMoveWithinIt) {
    ScreenRig rig;
    // Chosen before the window is built, so that its screen is the CPU one.
    rig.state.selection().setSelectedTab(HeltorTab::cpu);
    rig.state.updateMetrics(cpuReading(0.27, 0.20, 2));
    rig.scan(withSpinner(), 3);
    MainWindowView window(rig.context);
    window.resize(1120, 780);
    ASSERT_TRUE(activate(window));
    ASSERT_TRUE(drainMainThread());
    auto* screen = qobject_cast<MetricScreen*>(qobject_cast<InspectorHost*>(window.screen())->content());
    ASSERT_NE(screen, nullptr);
    ProcessTable* table = screen->page()->table();
    QWidget* view = table->view();

    // The expected neighbours come from the drawn layout and are not fixed here, so the test keeps
    // working when controls are added around the table.
    const std::vector<QWidget*> stops = drawnReadingOrder(window);
    const auto at = std::find(stops.begin(), stops.end(), view);
    ASSERT_NE(at, stops.end());
    ASSERT_NE(at, stops.begin());
    QWidget* before = *(at - 1);
    before->setFocus(Qt::TabFocusReason);
    pressKey(window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view) << "Tab enters the table";

    pressKey(window, Qt::Key_Down);
    // Entering the table already counts as standing on row 0, so the first Down reaches row 1. The
    // table's selection carries an "app:" prefix that the inspected id lacks.
    EXPECT_EQ(table->selection(), "app:" + table->rows().at(1).appID) << "the first Down goes on to the next row";
    EXPECT_EQ(rig.state.selection().inspectedAppID(), table->rows().at(1).appID);
    pressKey(window, Qt::Key_Up);
    // Kept as a copy, because folding and unfolding rebuild the rows it came from.
    const std::string first = table->rows().at(0).appID;
    EXPECT_EQ(table->selection(), "app:" + first);
    const std::size_t folded = table->rows().size();
    pressKey(window, Qt::Key_Right);
    EXPECT_GT(table->rows().size(), folded);
    pressKey(window, Qt::Key_Left);
    EXPECT_EQ(table->rows().size(), folded);
    EXPECT_EQ(QApplication::focusWidget(), view);
    // With nothing to fold or unfold the arrows leave the row as it is: the keyboard stays on the
    // whole row, not on one of its cells, which a screen reader would then read alone.
    auto* cells = static_cast<QAbstractItemView*>(view);
    // Qt's item views can move the current cell sideways with Left and Right; the remembered
    // column shows whether that happened.
    const int column = cells->currentIndex().column();
    pressKey(window, Qt::Key_Left);  // a folded app
    EXPECT_EQ(cells->currentIndex().column(), column);
    pressKey(window, Qt::Key_Right);
    // The next steps need an unfolded app, so a failed unfold stops the test here.
    ASSERT_GT(table->rows().size(), folded);
    pressKey(window, Qt::Key_Right);  // an unfolded app
    // Row 0 is unfolded, so Down lands on its first process, where Right and Left have nothing to
    // do; Up then returns to the app and Left folds it.
    pressKey(window, Qt::Key_Down);
    pressKey(window, Qt::Key_Right);  // a process
    EXPECT_EQ(cells->currentIndex().column(), column);
    pressKey(window, Qt::Key_Right);
    pressKey(window, Qt::Key_Left);
    EXPECT_EQ(cells->currentIndex().column(), column);
    pressKey(window, Qt::Key_Up);
    pressKey(window, Qt::Key_Left);
    EXPECT_EQ(table->rows().size(), folded);
    EXPECT_EQ(table->selection(), "app:" + first);

    // The inspector opened by the selection lies after the table: Tab goes there in one step. It
    // covers the tiles drawn under it, which Tab passes over while it is open.
    ASSERT_TRUE(drainMainThread());
    // Taken again, because the open inspector adds stops and covers others, so the earlier list no
    // longer holds.
    const std::vector<QWidget*> now = drawnReadingOrder(window);
    const auto still = std::find(now.begin(), now.end(), view);
    ASSERT_NE(still, now.end());
    ASSERT_NE(still, now.begin());
    // The stop after the table is read next; at the end of the list that would be out of bounds.
    ASSERT_NE(still + 1, now.end());
    QWidget* after = *(still + 1);
    pressKey(window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after) << "Tab leaves the table";
    // Qt reports Shift+Tab as its own key, Key_Backtab, with the Shift modifier set.
    pressKey(window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), view) << "Shift+Tab enters it from after";
    pressKey(window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), *(still - 1)) << "and leaves it before";
}

// Asks the accessibility interfaces directly, without showing the screen. The chart must speak its
// latest sample, 27% and 20%, not the first one.
TEST(CPUScreen, TheHeroValueAndChartReadTheirTitleAndLatestValue) {
    ScreenRig rig;
    MetricScreen screen(rig.context, cpuScreen());
    rig.state.updateMetrics(cpuReading(0.20, 0.15, 0));
    rig.state.updateMetrics(cpuReading(0.27, 0.20, 2));
    QApplication::processEvents();
    QAccessibleInterface* value = QAccessible::queryAccessibleInterface(screen.page()->hero()->valueElement());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(QAccessible::Name), "CPU, 27 %");
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(screen.page()->hero()->chart());
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->text(QAccessible::Value), "Total 27%, User 20%");
    QAccessibleInterface* cores = QAccessible::queryAccessibleInterface(screen.side<CoresPanel>()->bars());
    ASSERT_NE(cores, nullptr);
    EXPECT_EQ(cores->text(QAccessible::Name), "Cores");
    // Compares just the beginning, since the remaining cores follow in the same string.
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
    // isVisibleTo asks whether the note would show along with the page, so it tells the note's own
    // hidden state.
    EXPECT_FALSE(page->tableNote()->isVisibleTo(page));
    // The table begins right under the tiles.
    const int tilesBottom = page->tiles().front()->geometry().bottom();
    // QRect::bottom() is the last row inside the rectangle, so the 1 steps past it and 12 is the
    // gap. Tiles from 100 with height 50 end at 149, which puts the table at 162.
    EXPECT_EQ(page->tableFrame()->mapTo(page, QPoint(0, 0)).y(), tilesBottom + 1 + 12);
    // A note sits above the table.
    page->setTableNote(QStringLiteral("A note"));
    QApplication::processEvents();
    EXPECT_TRUE(page->tableNote()->isVisibleTo(page));
}

namespace {

// The screen, with an open menu drawn where it stands, checked and written as any screenshot.
void writeScreenWithMenu(QWidget& root, const QString& name, Appearance appearance, QMenu* menu = nullptr) {
    // A menu is a window of its own, so grabbing the root leaves it out and it has to be painted
    // on top.
    QImage image = root.grab().toImage();
    if (menu) {
        QPainter p(&image);
        const qreal dpr = image.devicePixelRatio();
        // Both positions are global, and their difference is the place inside the root: a menu at
        // (320, 90) over a root at (100, 50) is drawn at (220, 40). The image carries its device
        // pixel ratio, so the painter takes logical units and no scaling is needed.
        p.drawPixmap(QPointF(menu->pos() - root.mapToGlobal(QPoint(0, 0))) , menu->grab());
        (void)dpr;
    }
    writeScreenshot(image, QStringLiteral(VEXLOR_SCREENSHOTS) + u'/' + name, appearance);
}

}  // namespace

TEST(CPUScreen, WritesLightAndDarkScreenshots) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        // Each appearance gets its own rig, so the search text and unfolded apps of one round do
        // not reach the next.
        ScreenRig rig;
        for (int i = 0; i < 60; ++i) {
            // A sine around 0.25 with a step of 0.2 from sample 46 on; the total stays between
            // 0.10 and 0.60, and the user share is 70% of it.
            const double wave = 0.25 + 0.15 * std::sin(i / 6.0) + (i > 45 ? 0.2 : 0);
            rig.state.updateMetrics(cpuReading(wave, wave * 0.7, i * 2));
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
        // With the spinner folded at row 0 and code.desktop unfolded at row 1, row 2 is a process,
        // so the picture shows a selected process row.
        table->view()->setCurrentIndex(table->model()->index(2, 0));
        QApplication::processEvents();
        writeScreenWithMenu(screen, "cpu-screen" + suffix, appearance);

        QMenu* menu = table->openContextMenu(1, table->view()->viewport()->mapToGlobal(QPoint(220, 40)));
        ASSERT_NE(menu, nullptr);
        // The menu is a separate window and gets the palette itself, so that it matches the screen
        // under it.
        menu->setPalette(Theme::palette(appearance));
        QApplication::processEvents();
        writeScreenWithMenu(screen, "cpu-screen-menu" + suffix, appearance, menu);
        // Closed before the search changes the rows it was opened on.
        menu->close();

        // Text that matches no app empties the table, which must bring up its empty state.
        rig.state.selection().setSearchText("no such app");
        QApplication::processEvents();
        EXPECT_TRUE(table->emptyState()->isVisible());
        writeScreenWithMenu(screen, "cpu-screen-no-match" + suffix, appearance);
    }
}
