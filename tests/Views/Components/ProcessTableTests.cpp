#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

#include "FakeFileManager.h"
#include "Heltor/Views/Components/AppActionConfirmation.h"
#include "Heltor/Views/Components/AppInspector.h"
#include "Heltor/Views/Components/FileManager.h"
#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Components/ProcessTable.h"
#include "Heltor/Views/Components/ProcessTableModel.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/TableCells.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Views/Dashboard/ScreenTesting.h"
#include "Views/FocusWalk.h"
#include "Views/ScreenRig.h"
#include "support/AccessibleTree.h"
#include "support/AppGroups.h"
#include "support/Clicks.h"
#include "support/KeyPresses.h"
#include "support/LogCapture.h"
#include "support/PrivateBus.h"
#include "support/ScreenReaderListening.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

// `count` apps of two processes each, busiest first; `memoryStep` changes every process's memory
// (figures move, the rows stay).
std::vector<AppGroup> manyApps(int count, uint64_t memoryStep = 0) {
    std::vector<AppGroup> groups;
    for (int i = 0; i < count; ++i) {
        const int32_t pid = 20000 + i * 10;
        const std::string name = "app " + std::to_string(i);
        groups.push_back(appOf("id." + std::to_string(i), name,
                               {process(pid, name, 1000 - i, 1000 + memoryStep, 100 + static_cast<uint64_t>(i)),
                                process(pid + 1, name + " helper", 0.5, 500 + memoryStep, 200 + static_cast<uint64_t>(i))}));
    }
    return groups;
}

int selectedRow(const ProcessTable& table) {
    const auto rows = table.view()->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.front().row() : -1;
}

std::string shownKey(const ProcessTable& table, int row) {
    const ProcessRow* r = table.model()->rowAt(row);
    return r ? r->key() : std::string();
}

void press(QWidget* w, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
}

struct TableRig : ScreenRig {
    ProcessTable table{context, HeltorTab::cpu};
    TableRig() {
        table.setQuitCheck([](const AppGroup& g) { return g.kind == AppGroupKind::app; });
        table.resize(800, 320);
        table.show();
        QApplication::processEvents();
    }
    QWidget* viewport() const { return table.view()->viewport(); }
    QPoint centreOf(int row, int column = 1) const {
        return table.view()->visualRect(table.model()->index(row, column)).center();
    }
};

// The sample apps in the table in the active window, with a screen reader listening.
struct HeardTableRig : TableRig {
    ScreenReaderListening reader;
    HeardTableRig() {
        scan(sampleAppGroups());
        EXPECT_TRUE(activate(table));
    }
};

}  // namespace

TEST(ProcessTable, AScanKeepsTheSelectionTheScrollPositionAndAnOpenMenu) {
    TableRig rig;
    rig.scan(manyApps(300));
    ASSERT_EQ(rig.table.rows().size(), 300u);
    auto* view = rig.table.view();
    view->verticalScrollBar()->setValue(900);
    const int first = view->rowAt(0);
    view->setCurrentIndex(rig.table.model()->index(first + 2, 1));
    const std::string selected = shownKey(rig.table, first + 2);
    ASSERT_EQ(rig.table.selection(), selected);
    ASSERT_EQ(rig.state.selection().inspectedAppID(), rig.table.model()->rowAt(first + 2)->appID);
    QPointer<QMenu> menu = rig.table.openContextMenu(first + 3, QPoint(200, 200));
    ASSERT_TRUE(menu && menu->isVisible());
    const int changes = rig.table.model()->structureChanges();

    // Figures change, rows stay: cells update in place.
    rig.scan(manyApps(300, 4096));
    EXPECT_EQ(rig.table.model()->structureChanges(), changes);
    EXPECT_EQ(rig.table.model()->index(0, 2).data().toString(), "9 KB");
    EXPECT_EQ(shownKey(rig.table, selectedRow(rig.table)), selected);
    EXPECT_EQ(view->verticalScrollBar()->value(), 900);
    EXPECT_TRUE(menu && menu->isVisible());

    // A new app at the top, one gone, one unfolded: the rows move, the selection goes with its row.
    auto groups = manyApps(300, 4096);
    groups.erase(groups.begin() + 1);
    groups.insert(groups.begin(), appOf("id.new", "newcomer", {process(9, "newcomer", 5000, 1, 1)}));
    rig.table.toggle("id.5");
    rig.scan(groups);
    EXPECT_GT(rig.table.model()->structureChanges(), changes);
    EXPECT_EQ(rig.table.rows().size(), 302u);
    EXPECT_EQ(shownKey(rig.table, selectedRow(rig.table)), selected);
    EXPECT_EQ(rig.table.selection(), selected);
    EXPECT_EQ(view->verticalScrollBar()->value(), 900);
    EXPECT_TRUE(menu && menu->isVisible());
    menu->close();
}

TEST(ProcessTable, IconsOfAppsThatEndedAreNotKept) {
    TableRig rig;
    const auto allCells = [&] {
        const ProcessTableModel& model = *rig.table.model();
        for (int r = 0; r < model.rowCount(); ++r) {
            for (int c = 0; c < model.columnCount(); ++c) model.index(r, c).data(TableCells::cellRole);
        }
    };
    rig.scan(manyApps(40));
    allCells();
    EXPECT_EQ(rig.table.model()->iconCount(), 40u);
    // A build's programs came and went: the next scan lists others.
    std::vector<AppGroup> next;
    for (int i = 0; i < 3; ++i) next.push_back(appOf("process:cc1-" + std::to_string(i), "cc1", {process(700 + i, "cc1", 9, 1, 1)}));
    rig.scan(next);
    allCells();
    EXPECT_EQ(rig.table.model()->iconCount(), 3u);
}

TEST(ProcessTable, AProcessStartedAgainUnderTheSamePidIsNotTheSelectedOne) {
    TableRig rig;
    auto groups = sampleAppGroups();
    rig.scan(groups);
    rig.table.toggle("code.desktop");
    const int row = rig.table.model()->rowOf("pid:4250@12");
    ASSERT_GE(row, 0);
    rig.table.view()->setCurrentIndex(rig.table.model()->index(row, 0));
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "code.desktop");
    groups[0].processes[1].startTicks = 77;
    rig.scan(groups);
    EXPECT_EQ(selectedRow(rig.table), -1);
    EXPECT_EQ(rig.table.selection(), "pid:4250@12");
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "code.desktop") << "the inspector is the inspector's to close";
}

TEST(ProcessTable, SelectingInspectsClosingClearsDoubleClickAndArrowsFold) {
    TableRig rig;
    rig.scan(sampleAppGroups());
    auto* view = rig.table.view();
    view->setFocus();
    // Busiest first: Code, python3, System, Terminal.
    click(rig.viewport(), rig.centreOf(1));
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "process:python3");
    press(view, Qt::Key_Down);
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "macOS");
    press(view, Qt::Key_Up);
    press(view, Qt::Key_Up);
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "code.desktop");
    EXPECT_EQ(rig.table.selection(), "app:code.desktop");

    // Right unfolds the selected app, Left folds it; on a process row neither is the table's.
    press(view, Qt::Key_Right);
    EXPECT_EQ(rig.table.rows().size(), 7u);
    press(view, Qt::Key_Down);
    EXPECT_EQ(rig.table.selection(), "pid:4242@11");
    EXPECT_EQ(rig.state.selection().inspectedAppID(), "code.desktop") << "a process row opens its app";
    EXPECT_FALSE(rig.table.setExpanded(false));
    press(view, Qt::Key_Up);
    press(view, Qt::Key_Left);
    EXPECT_EQ(rig.table.rows().size(), 4u);

    // Closing the inspector clears the selection.
    rig.state.selection().setInspectedAppID(std::nullopt);
    EXPECT_EQ(selectedRow(rig.table), -1);
    EXPECT_EQ(rig.table.selection(), std::nullopt);

    // A double click folds or unfolds the app; on a process row, its app.
    click(rig.viewport(), rig.centreOf(0), true);
    EXPECT_EQ(rig.table.expanded(), std::set<std::string>{"code.desktop"});
    click(rig.viewport(), rig.centreOf(2), true);
    EXPECT_TRUE(rig.table.expanded().empty());

    // The chevron folds without selecting; a single-process app has none.
    rig.state.selection().setInspectedAppID(std::nullopt);
    const QRect name = view->visualRect(rig.table.model()->index(0, 0));
    const QPoint chevron = TableCells::disclosureRect(name).center().toPoint();
    click(rig.viewport(), chevron);
    EXPECT_EQ(rig.table.expanded(), std::set<std::string>{"code.desktop"});
    EXPECT_EQ(rig.state.selection().inspectedAppID(), std::nullopt);
    click(rig.viewport(), chevron, true);  // two more clicks: unfolded, folded
    EXPECT_EQ(rig.table.expanded(), std::set<std::string>{"code.desktop"});
    EXPECT_FALSE(view->chevronRowAt(TableCells::disclosureRect(view->visualRect(rig.table.model()->index(1 + 3, 0))).center().toPoint()));
}

TEST(ProcessTable, SearchFiltersAndAnEmptyResultSaysWhatWasTyped) {
    TableRig rig;
    rig.state.selection().setSearchText("code");
    EXPECT_TRUE(rig.table.spinner()->isVisible()) << "no scan yet, whatever the search";
    EXPECT_FALSE(rig.table.emptyState()->isVisible());
    rig.scan(sampleAppGroups());
    EXPECT_FALSE(rig.table.spinner()->isVisible());
    EXPECT_EQ(rig.table.rows().size(), 1u);
    rig.state.selection().setSearchText(" nothing <b>& ");
    EXPECT_TRUE(rig.table.rows().empty());
    EXPECT_TRUE(rig.table.emptyState()->isVisible());
    EXPECT_EQ(rig.table.emptyState()->titleLabel()->text(), "No matching apps");
    EXPECT_EQ(rig.table.emptyState()->messageLabel()->text(), "Nothing running matches “ nothing <b>& ”.");
    rig.state.selection().setSearchText("");
    EXPECT_EQ(rig.table.rows().size(), 4u);
    EXPECT_FALSE(rig.table.emptyState()->isVisible());
}

TEST(ProcessTable, HeadersSortAndTheFirstClickIsAscending) {
    TableRig rig;
    rig.scan(sampleAppGroups());
    QHeaderView* header = rig.table.header();
    const QPoint nameHeader(header->sectionViewportPosition(0) + 20, header->height() / 2);
    clickAt(header, nameHeader);
    EXPECT_EQ(rig.table.sortOrder().front(), (SortKey{ProcessField::name, true}));
    EXPECT_EQ(rig.table.rows().front().name, "Code");
    clickAt(header, nameHeader);
    EXPECT_EQ(rig.table.sortOrder().front(), (SortKey{ProcessField::name, false}));
    EXPECT_EQ(rig.table.rows().front().name, "Terminal");
    // The earlier key stays behind as a tie-breaker.
    rig.table.sortByColumn(1);
    EXPECT_EQ(rig.table.sortOrder(), (std::vector<SortKey>{{ProcessField::cpu, true}, {ProcessField::name, false}}));
    EXPECT_EQ(rig.table.rows().front().name, "Terminal");
}

// The column headers are stops of their own, before the rows in drawn order, with Tab's one step
// into and out of the rows kept; Space, Return and Enter on one do what a click on it does, and the
// one the sort leads with says its order. A screen reader finds them as the table's column headers.
TEST(ProcessTable, TheKeyboardSortsByTheColumnHeadersAndTheSortedOneSaysItsOrder) {
    HeardTableRig rig;
    ScreenReaderListening& reader = rig.reader;
    ProcessTableHeader* header = rig.table.header();
    const int columns = rig.table.model()->columnCount();
    std::vector<QWidget*> expected;
    for (int column = 0; column < columns; ++column) expected.push_back(header->key(column));
    expected.push_back(rig.table.view());

    QApplication::focusWidget()->clearFocus();
    reader.forget();
    std::vector<QWidget*> tabbed;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        pressKey(rig.table, Qt::Key_Tab);
        tabbed.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(tabbed, expected);
    QStringList heard;
    for (const HeardEvent& e : reader.focusEvents()) {
        EXPECT_TRUE(e.reachable) << e.path.toStdString();
        if (e.role == QAccessible::ColumnHeader) heard << e.name;
    }
    EXPECT_EQ(heard, (QStringList{"Name", "CPU", "Memory", "Processes"}));
    for (auto at = expected.rbegin() + 1; at != expected.rend(); ++at) {
        pressKey(rig.table, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), *at);
    }

    // The table lists them as its column headers; the CPU tab leads with CPU, busiest first.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(rig.table.view());
    QAccessibleInterface* cpu = table->tableInterface()->cellAt(0, 1)->tableCellInterface()->columnHeaderCells().value(0);
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu, QAccessible::queryAccessibleInterface(header->key(1)));
    EXPECT_EQ(cpu->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(cpu->text(QAccessible::Description), QStringLiteral("Sorted descending"));
    EXPECT_TRUE(reachableFromRoot(cpu));

    QWidget* name = header->key(0);
    name->setFocus(Qt::TabFocusReason);
    const struct {
        Qt::Key key;
        bool ascending;
    } presses[] = {{Qt::Key_Space, true}, {Qt::Key_Return, false}, {Qt::Key_Enter, true}};
    for (const auto& press : presses) {
        reader.forget();
        pressKey(rig.table, press.key);
        EXPECT_EQ(rig.table.sortOrder().front(), (SortKey{ProcessField::name, press.ascending}));
        const QString order = press.ascending ? QStringLiteral("Sorted ascending") : QStringLiteral("Sorted descending");
        EXPECT_EQ(QAccessible::queryAccessibleInterface(name)->text(QAccessible::Description), order);
        EXPECT_EQ(cpu->text(QAccessible::Description), QString());
        // Read again with its order, as a changed description reaches no screen reader through
        // Qt 6.4's bridge.
        const auto told = reader.focusEvents();
        ASSERT_EQ(told.size(), 1u) << describe(reader.heard());
        EXPECT_EQ(told[0].object, name);
        EXPECT_EQ(told[0].description, order);
    }
    EXPECT_EQ(rig.table.rows().front().name, "Code");
    EXPECT_EQ(QApplication::focusWidget(), name);
    // Assistive technology presses it as a click.
    EXPECT_TRUE(doAccessibleAction(cpu, QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(rig.table.sortOrder().front(), (SortKey{ProcessField::cpu, true}));
}

// Every title shows whole in the sorted look (semibold, its chevron beside it, the header's
// padding at both ends) at the desktop's font, wide or narrow, in every tab.
TEST(ProcessTable, HeadersStayWholeWithTheSortMark) {
    const QFontMetricsF sorted(systemFont(11, FontWeight::semibold));
    const double mark = Symbols::boxForFontSize(8) + 4 + 2 * 6;
    for (const HeltorTab tab : {HeltorTab::cpu, HeltorTab::memory, HeltorTab::disk, HeltorTab::network,
                                HeltorTab::gpu, HeltorTab::battery}) {
        for (const int width : {520, 800, 1200}) {
            ScreenRig rig;
            ProcessTable table(rig.context, tab);
            table.resize(width, 240);
            table.show();
            QApplication::processEvents();
            const QHeaderView* header = table.header();
            for (int column = 0; column < table.model()->columnCount(); ++column) {
                const QString title = table.model()->headerData(column, Qt::Horizontal).toString();
                EXPECT_GE(header->sectionSize(column), sorted.horizontalAdvance(title) + mark)
                    << title.toStdString() << " at " << width;
            }
        }
    }
}

TEST(ProcessTable, WritesScreenshotsSortedByProcessesAndWithAColumnHeaderFocused) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        ScreenRig rig;
        auto* table = new ProcessTable(rig.context, HeltorTab::cpu);
        table->setFixedSize(720, 200);
        Panel panel(table, 8);
        panel.setPalette(Theme::palette(appearance));
        ASSERT_TRUE(activate(panel));
        rig.scan(sampleAppGroups());
        table->sortByColumn(table->model()->columnCount() - 1);
        QApplication::processEvents();
        writeScreenshot(&panel, "process-table-sorted-by-processes", appearance);

        table->sortByColumn(1);
        panel.setAttribute(Qt::WA_KeyboardFocusChange);
        table->header()->key(1)->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        writeScreenshot(&panel, "process-table-column-header-focused", appearance);
    }
}

TEST(ProcessTable, TheMenuActsOnWhatWasThereWhenItOpened) {
    TableRig rig;
    auto groups = sampleAppGroups();
    groups[0].name = "Code & <i>Co</i>";
    rig.scan(groups);
    QPointer<QMenu> menu = rig.table.openContextMenu(0, QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(texts, (QStringList{"Inspect", "Show Processes", "—", "Show in Files", "Copy PID 4242", "Copy Name", "—",
                                  "Quit \u2068Code && <i>Co</i>\u2069…"}));

    // The app quits before the user chooses: the action still names the app as it was.
    rig.scan({groups[1], groups[2], groups[3]});
    menu->actions().last()->trigger();
    ASSERT_TRUE(rig.table.pendingAction());
    const auto* quit = std::get_if<AppAction::Quit>(&rig.table.pendingAction()->kind);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->group.id, "code.desktop");
    EXPECT_EQ(quit->group.processes.size(), 3u);
    // The table's own confirmation asks first; cancelling leaves the app alone.
    QMessageBox* dialog = rig.table.confirmation()->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Quit \u2068Code & <i>Co</i>\u2069?"));
    dialog->findChild<QPushButton*>("CancelButton")->click();
    QApplication::processEvents();
    EXPECT_FALSE(rig.table.pendingAction());
    EXPECT_EQ(rig.table.confirmation()->result(), std::nullopt);
    if (menu) menu->close();

    // Copying puts plain text on the clipboard.
    menu = rig.table.openContextMenu(0, QPoint(10, 10));  // python3 now leads
    for (QAction* a : menu->actions()) {
        if (a->text() == "Copy PID 7000") a->trigger();
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "7000");
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasHtml());
    menu->close();
    EXPECT_EQ(rig.table.openContextMenu(99, QPoint(10, 10)), nullptr);

    // The menu is named by its row's name, as the row shows it.
    groups[0].name = "rlo\u202Exyz";
    rig.scan(groups);
    menu = rig.table.openContextMenu(0, QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(menu)->text(QAccessible::Name), QStringLiteral("rlo\uFFFDxyz"));
    menu->close();
}

TEST(ProcessTable, ShowInFilesRevealsTheAppsProgram) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    {
        QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "table-client");
        QDBusConnection service = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "table-fm");
        FakeFileManager fake;
        ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &fake, QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));

        TableRig rig;
        QStringList opened;
        rig.table.setRevealer([&](const std::string& file) {
            showInFileManager(nullptr, file, client, [&](const QString& folder, auto) { opened << folder; });
        });
        auto groups = sampleAppGroups();
        groups[0].processes[0].path = "/opt/My Code/code";
        rig.scan(groups);
        QMenu* menu = rig.table.openContextMenu(0, QPoint(10, 10));
        for (QAction* a : menu->actions()) {
            if (a->text() == "Show in Files") a->trigger();
        }
        ASSERT_TRUE(pumpMainThreadUntil([&] { return !fake.shown.isEmpty(); }, 10s));
        EXPECT_EQ(fake.shown, QStringList{"file:///opt/My%20Code/code"});
        EXPECT_TRUE(opened.isEmpty());
        menu->close();
    }
    QDBusConnection::disconnectFromBus("table-client");
    QDBusConnection::disconnectFromBus("table-fm");
}

TEST(ProcessTable, IsATableWhoseRowsAndCellsReadByName) {
    TableRig rig;
    rig.scan(sampleAppGroups());
    rig.table.toggle("code.desktop");
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(rig.table.view());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    EXPECT_EQ(table->text(QAccessible::Name), "Apps");
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->rowCount(), 7);
    EXPECT_EQ(cells->columnCount(), 4);
    EXPECT_EQ(cells->columnDescription(1), "CPU");
    EXPECT_EQ(cells->cellAt(0, 0)->text(QAccessible::Name), "Code");
    EXPECT_EQ(cells->cellAt(0, 0)->text(QAccessible::Description), "Collapse \u2068Code\u2069");
    EXPECT_EQ(cells->cellAt(0, 1)->text(QAccessible::Name), "65.0%");
    EXPECT_EQ(cells->cellAt(1, 0)->text(QAccessible::Name), "\u2068code\u2069, PID 4242");
    EXPECT_EQ(cells->cellAt(1, 3)->text(QAccessible::Name), "");
    EXPECT_EQ(cells->cellAt(4, 3)->text(QAccessible::Name), "1");
}

// A screen reader hears each row Down and Up choose (the first Down after Tab goes on to the next
// row), and each fold and unfold of an app row, which reads as expandable, and expanded while
// unfolded, in whichever cell it is heard.
TEST(ProcessTable, AScreenReaderHearsEachRowChosenAndEachFold) {
    HeardTableRig rig;
    ScreenReaderListening& reader = rig.reader;
    ProcessTableView* view = rig.table.view();
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(view->currentIndex().isValid());
    QAccessibleTableInterface* cells = QAccessible::queryAccessibleInterface(view)->tableInterface();
    const auto code = [&] { return cells->cellAt(0, view->currentIndex().column()); };
    ASSERT_EQ(rig.table.rows().front().name, "Code");
    reader.forget();

    press(view, Qt::Key_Down);
    EXPECT_EQ(selectedRow(rig.table), 1);
    ASSERT_EQ(reader.focusEvents().size(), 1u) << describe(reader.heard());
    EXPECT_EQ(reader.focusEvents()[0].name, cells->cellAt(1, view->currentIndex().column())->text(QAccessible::Name));
    reader.forget();
    press(view, Qt::Key_Up);
    EXPECT_EQ(selectedRow(rig.table), 0);
    const auto focus = reader.focusEvents();
    ASSERT_EQ(focus.size(), 1u) << describe(reader.heard());
    EXPECT_EQ(focus[0].name, code()->text(QAccessible::Name));
    EXPECT_TRUE(focus[0].reachable);
    EXPECT_TRUE(code()->state().expandable);
    EXPECT_FALSE(code()->state().expanded);
    // Only the name folds: a reader reading the row says so once, not after every figure.
    EXPECT_FALSE(cells->cellAt(0, 1)->state().expandable);

    for (const bool unfold : {true, false}) {
        SCOPED_TRACE(unfold ? "unfolded" : "folded");
        reader.forget();
        const QAccessible::Id was = QAccessible::uniqueId(code());
        press(view, unfold ? Qt::Key_Right : Qt::Key_Left);
        // Read again as a new element, the fold in its state: Qt 6.4's bridge hands neither the
        // state change nor the hint below to a screen reader.
        const auto again = reader.focusEvents();
        ASSERT_EQ(again.size(), 1u) << describe(reader.heard());
        EXPECT_EQ(again[0].name, code()->text(QAccessible::Name));
        EXPECT_NE(QAccessible::uniqueId(code()), was);
        const auto changes = reader.heard(QAccessible::StateChanged);
        ASSERT_EQ(changes.size(), 1u) << describe(reader.heard());
        EXPECT_TRUE(changes[0].changed.expanded);
        EXPECT_EQ(changes[0].name, code()->text(QAccessible::Name));
        EXPECT_TRUE(code()->state().expandable);
        EXPECT_EQ(code()->state().expanded, unfold);
        EXPECT_EQ(code()->state().collapsed, !unfold);
        // Its hint, which every screen reader hears change.
        const auto hints = reader.heard(QAccessible::DescriptionChanged);
        ASSERT_EQ(hints.size(), 1u) << describe(reader.heard());
        EXPECT_EQ(hints[0].description, unfold ? QStringLiteral("Collapse \u2068Code\u2069") : QStringLiteral("Expand \u2068Code\u2069"));
    }
    // A process row does not fold.
    press(view, Qt::Key_Right);
    EXPECT_FALSE(cells->cellAt(1, 0)->state().expandable);
}

// The menu of the row the keyboard is on opens with the Menu key (which reaches the table as a
// context menu from the keyboard) and with Shift+F10 alike, on its first entry, which a screen
// reader is told at once; opened by a click it waits for the pointer. Copying from it says so.
TEST(ProcessTable, AMenuOpenedByAKeyTellsItsFirstEntryAndShiftF10OpensItAsTheMenuKeyDoes) {
    HeardTableRig rig;
    ProcessTableView* view = rig.table.view();
    view->setFocus(Qt::TabFocusReason);
    press(view, Qt::Key_Down);
    ASSERT_EQ(selectedRow(rig.table), 1);
    const std::string row = shownKey(rig.table, 1);
    const auto menuKey = [&] {
        const QPoint at = view->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, view->mapToGlobal(at));
        QApplication::sendEvent(view, &event);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> keys = {
        {"the Menu key", menuKey},
        {"Shift+F10", [&] { pressKey(rig.table, Qt::Key_F10, Qt::ShiftModifier); }},
    };
    for (const auto& [what, key] : keys) {
        SCOPED_TRACE(what);
        ScreenReaderListening reader;
        key();
        QApplication::processEvents();
        QMenu* menu = rig.table.contextMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->isVisible());
        EXPECT_EQ(rig.table.contextMenuRow(), row) << "the row the keyboard is on";
        ASSERT_NE(menu->activeAction(), nullptr);
        EXPECT_EQ(menu->activeAction()->text(), QStringLiteral("Inspect"));
        EXPECT_EQ(resultHeardWrongly(reader.spoken(), QStringLiteral("Inspect")), "");
        menu->close();
        QApplication::processEvents();
    }

    // By a click: no entry is chosen for the pointer.
    QMenu* clicked = rig.table.openContextMenu(1, view->viewport()->mapToGlobal(rig.centreOf(1)));
    ASSERT_NE(clicked, nullptr);
    EXPECT_EQ(clicked->activeAction(), nullptr);
    clicked->close();

    // An entry that copies says it copied.
    menuKey();
    QMenu* menu = rig.table.contextMenu();
    ASSERT_NE(menu, nullptr);
    QAction* copy = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text().startsWith(QStringLiteral("Copy Name"))) copy = a;
    }
    ASSERT_NE(copy, nullptr);
    ScreenReaderListening reader;
    copy->trigger();
    menu->close();
    QApplication::processEvents();
    std::vector<HeardEvent> results;
    for (const HeardEvent& e : reader.spoken()) {
        if (e.type != QAccessible::Focus) results.push_back(e);  // the focus back on the table
    }
    EXPECT_EQ(resultHeardWrongly(results, QStringLiteral("Copied")), "");
}

// A reader knows a cell by its object. A sort moves the row the keyboard is on: the object it is
// on goes with that row, so the row that comes to its old place is a new object, and the key that
// moves to it is told as a move. (A cell object kept at its place stood for the new row there, and
// a screen reader, still on "that" object, said nothing.)
TEST(ProcessTable, TheCellAReaderIsOnMovesWithItsRowThroughAReSort) {
    HeardTableRig rig;
    ScreenReaderListening& reader = rig.reader;
    auto groups = manyApps(6);
    rig.scan(groups);
    ProcessTableView* view = rig.table.view();
    view->setFocus(Qt::TabFocusReason);
    view->setCurrentIndex(rig.table.model()->index(1, 0));
    ASSERT_EQ(shownKey(rig.table, 1), "app:id.1");
    QAccessibleTableInterface* cells = QAccessible::queryAccessibleInterface(view)->tableInterface();
    const QAccessible::Id on = QAccessible::uniqueId(cells->cellAt(1, 0));

    // id.1 falls below id.2: the rows keep their order while the keyboard is in them, and take
    // their figures' order as the user sorts (here twice by CPU, so the busiest lead again).
    std::swap(groups[1].cpuPercent, groups[2].cpuPercent);
    reader.forget();
    rig.scan(groups);
    ASSERT_EQ(shownKey(rig.table, 1), "app:id.1");
    rig.table.sortByColumn(1);
    rig.table.sortByColumn(1);
    ASSERT_EQ(shownKey(rig.table, 2), "app:id.1");
    EXPECT_EQ(view->currentIndex().row(), 2);
    EXPECT_TRUE(reader.focusEvents().empty()) << describe(reader.heard());
    EXPECT_EQ(QAccessible::uniqueId(cells->cellAt(2, 0)), on);
    EXPECT_NE(QAccessible::uniqueId(cells->cellAt(1, 0)), on);
    EXPECT_EQ(cells->cellAt(2, 0)->text(QAccessible::Name), rig.table.model()->index(2, 0).data(Qt::AccessibleTextRole).toString());

    // Up, to id.2 at id.1's old place: another object, told.
    press(view, Qt::Key_Up);
    ASSERT_EQ(shownKey(rig.table, view->currentIndex().row()), "app:id.2");
    const auto focus = reader.focusEvents();
    ASSERT_EQ(focus.size(), 1u) << describe(reader.heard());
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(focus[0].object)->child(focus[0].child);
    ASSERT_NE(told, nullptr);
    EXPECT_NE(QAccessible::uniqueId(told), on);
    EXPECT_EQ(told->text(QAccessible::Name), rig.table.model()->index(1, 0).data(Qt::AccessibleTextRole).toString());

    // The row gone: its object is no cell any more.
    groups.erase(groups.begin() + 1);
    rig.scan(groups);
    QAccessibleInterface* gone = QAccessible::accessibleInterface(on);
    EXPECT_TRUE(!gone || !gone->isValid());
}

// A screen reader reads the table while scans come and go: whatever the model emits (rows
// removed, inserted, reordered, unfolded, a new sort), the table it reads has exactly the rows the
// view shows, its cells say what is drawn at their place, a cell it was handed before says what
// is at its place now or is gone, and asking for a child it counted before a shrink is no error.
TEST(ProcessTable, AScreenReaderReadsTheRowsShownAcrossScans) {
    ScreenReaderListening reader;
    LogCapture log(LogCapture::QtMessages::captured);
    TableRig rig;
    ProcessTableView* view = rig.table.view();
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);

    // The cells' names row by row, as drawn: the rows that lie in the viewport.
    const auto drawn = [&] {
        QStringList names;
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (!view->visualRect(model->index(row, 0)).intersects(view->viewport()->rect())) continue;
            for (int column = 0; column < model->columnCount(); ++column) {
                names << model->index(row, column).data(Qt::AccessibleTextRole).toString();
            }
        }
        return names;
    };
    // The cells a screen reader finds walking the table, and their ids.
    std::vector<QAccessible::Id> handedOut;
    const auto read = [&] {
        QStringList names;
        handedOut.clear();
        for (const AccessibleNode& node : accessibleTree(view)) {
            if (node.role != QAccessible::Cell) continue;
            names << node.name;
            handedOut.push_back(QAccessible::uniqueId(node.iface));
        }
        return names;
    };

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    auto groups = manyApps(40);
    const auto scan = [&] { rig.scan(groups); };
    const std::vector<Step> steps = {
        {"the first scan", scan},
        {"apps gone", [&] {
             groups.erase(groups.begin() + 2, groups.begin() + 9);
             scan();
         }},
        {"apps new", [&] {
             for (int i = 0; i < 6; ++i) {
                 groups.insert(groups.begin() + i * 3, appOf("id.new" + std::to_string(i), "new " + std::to_string(i),
                                                          {process(30000 + i, "new", 2000 + i, 1, 1)}));
             }
             scan();
         }},
        {"reordered by the figures", [&] {
             for (std::size_t i = 0; i < groups.size(); ++i) groups[i].cpuPercent = static_cast<double>(i);
             scan();
         }},
        {"sorted by name", [&] { rig.table.sortByColumn(0); }},
        {"an app unfolded", [&] { rig.table.toggle("id.20"); }},
        {"scrolled", [&] { view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum()); }},
        {"most apps gone", [&] {
             groups.resize(3);
             scan();
         }},
        {"all back", [&] {
             groups = manyApps(40, 7);
             scan();
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int counted = table->childCount();
        step.change();
        QApplication::processEvents();
        // A reader that counted the children before the change asks for all it counted: those
        // past the table's end now are no children.
        for (int i = 0; i < counted; ++i) {
            QAccessibleInterface* child = table->child(i);
            if (i >= table->childCount()) {
                EXPECT_EQ(child, nullptr) << i;
            }
            if (child) {
                (void)child->text(QAccessible::Name);
                (void)child->state();
            }
        }
        // The cells it was handed before: each gone, or naming what is at its place now.
        for (const QAccessible::Id id : handedOut) {
            QAccessibleInterface* cell = QAccessible::accessibleInterface(id);
            if (!cell || !cell->isValid()) continue;
            QAccessibleTableCellInterface* place = cell->tableCellInterface();
            ASSERT_NE(place, nullptr);
            EXPECT_EQ(cell->text(QAccessible::Name),
                      view->model()->index(place->rowIndex(), place->columnIndex()).data(Qt::AccessibleTextRole).toString());
        }
        const QStringList shown = drawn();
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_EQ(read(), shown);
        EXPECT_EQ(table->tableInterface()->rowCount(), view->model()->rowCount());
        const int last = view->model()->rowCount() - 1;
        ASSERT_NE(table->tableInterface()->cellAt(last, 1), nullptr);
        EXPECT_EQ(table->tableInterface()->cellAt(last, 1)->text(QAccessible::Name),
                  view->model()->index(last, 1).data(Qt::AccessibleTextRole).toString());
        EXPECT_EQ(table->tableInterface()->cellAt(last + 1, 1), nullptr);
    }
    for (const std::string& line : log.messages("qt")) {
        EXPECT_EQ(line.find("Invalid index"), std::string::npos) << line;
        EXPECT_EQ(line.find("accessible"), std::string::npos) << line;
    }
}

// ---- The table beside the inspector -----------------------------------------------------------------

namespace {

// The table with the inspector over its trailing edge, as a metric tab lays them out, in the active
// window, with a screen reader listening.
struct InspectedTableRig : ScreenRig {
    ProcessTable* table = new ProcessTable(context, HeltorTab::cpu);
    InspectorHost host{context, table};
    ScreenReaderListening reader;
    InspectedTableRig() {
        host.resize(1000, 400);
        EXPECT_TRUE(activate(host));
    }
    ProcessTableView* view() const { return table->view(); }
    // The cell a focus event names, as the table lists it.
    QAccessibleInterface* told(const HeardEvent& e) const {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(e.object);
        return element && e.child >= 0 ? element->child(e.child) : nullptr;
    }
};

// The focus events heard of an element without the keyboard focus.
std::vector<HeardEvent> toldElsewhere(const ScreenReaderListening& reader) {
    std::vector<HeardEvent> out;
    for (const HeardEvent& e : reader.focusEvents()) {
        if (!e.focused) out.push_back(e);
    }
    return out;
}

}  // namespace

// A stop's result read, the keyboard on "Close inspector": a process of the same name starting
// again brings the selected row back, the table's current row once more. Nothing of it is told, as
// the keyboard is not in the table, and Tab goes on from the button.
TEST(ProcessTable, ARowComingBackTellsNothingWhileTheKeyboardIsElsewhere) {
    InspectedTableRig rig;
    const auto busy = [](int32_t pid) {
        return appOf("process:t2busy", "t2busy", {process(pid, "t2busy", 0, 108 * 1024, static_cast<uint64_t>(pid))},
                     AppGroupKind::process);
    };
    rig.state.selection().setSearchText("t2busy");
    rig.scan({busy(7100), app("id.other", "other", 5)});
    ASSERT_EQ(rig.table->rows().size(), 1u);
    rig.view()->setFocus(Qt::TabFocusReason);
    pressKey(rig.host, Qt::Key_Down);
    ASSERT_EQ(rig.state.selection().inspectedAppID(), std::optional<std::string>("process:t2busy"));
    AppInspector* panel = rig.host.inspector();
    ASSERT_NE(panel, nullptr);
    panel->closeButton()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    rig.reader.forget();

    rig.scan({app("id.other", "other", 5)});
    EXPECT_TRUE(rig.table->rows().empty());
    rig.scan({busy(7200), app("id.other", "other", 5)});
    QApplication::processEvents();
    ASSERT_EQ(rig.table->rows().size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), panel->closeButton());
    EXPECT_EQ(describe(toldElsewhere(rig.reader)), "");
    EXPECT_TRUE(rig.reader.focusEvents().empty()) << describe(rig.reader.heard());

    pressKey(rig.host, Qt::Key_Tab);
    EXPECT_TRUE(panel->isAncestorOf(QApplication::focusWidget()));
    const auto focus = rig.reader.focusEvents();
    ASSERT_EQ(focus.size(), 1u) << describe(rig.reader.heard());
    EXPECT_EQ(focus[0].object, QApplication::focusWidget());
}

// The table taking the focus with a current row tells that row: one focus event, naming the
// current row's cell (which a screen reader reads with its row), whichever way the keyboard came.
// Closed, the inspector leaves the app it showed the current row.
TEST(ProcessTable, TakingTheFocusTellsTheCurrentRow) {
    InspectedTableRig rig;
    rig.scan(sampleAppGroups());  // busiest first: Code, python3, System, Terminal
    ProcessTableView* view = rig.view();
    QWidget* lastTitle = rig.table->header()->key(rig.table->model()->columnCount() - 1);
    QWidget elsewhere;
    const auto currentName = [&] { return shownKey(*rig.table, view->currentIndex().row()); };

    struct Way {
        const char* what;
        std::function<void()> take;
        std::string row;  // the row told
    };
    const Way ways[] = {
        {"Tab from the titles, the first time", [&] {
             lastTitle->setFocus(Qt::TabFocusReason);
             rig.reader.forget();
             pressKey(rig.host, Qt::Key_Tab);
         }, "app:code.desktop"},
        {"Tab from the titles, back to the row left", [&] {
             pressKey(rig.host, Qt::Key_Down);
             lastTitle->setFocus(Qt::TabFocusReason);
             rig.reader.forget();
             pressKey(rig.host, Qt::Key_Tab);
         }, "app:process:python3"},
        {"the window active again", [&] {
             ASSERT_TRUE(activate(elsewhere));
             rig.reader.forget();
             ASSERT_TRUE(activate(rig.host));
         }, "app:process:python3"},
        {"Shift+Tab from the inspector", [&] {
             rig.state.selection().setInspectedAppID("macOS");
             ASSERT_NE(rig.host.inspector(), nullptr);
             ASSERT_TRUE(rig.host.inspector()->isAncestorOf(QApplication::focusWidget()));
             rig.reader.forget();
             pressKey(rig.host, Qt::Key_Backtab, Qt::ShiftModifier);
         }, "app:process:python3"},
        {"Escape from the inspector opened on another app", [&] {
             rig.state.selection().setInspectedAppID("org.gnome.Terminal");
             ASSERT_NE(rig.host.inspector(), nullptr);
             ASSERT_TRUE(rig.host.inspector()->isAncestorOf(QApplication::focusWidget()));
             rig.reader.forget();
             pressKey(rig.host, Qt::Key_Escape);
         }, "app:org.gnome.Terminal"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        way.take();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), view);
        EXPECT_EQ(currentName(), way.row);
        const auto focus = rig.reader.focusEvents();
        ASSERT_EQ(focus.size(), 1u) << describe(rig.reader.heard());
        EXPECT_EQ(focus[0].object, view);
        QAccessibleInterface* cell = rig.told(focus[0]);
        ASSERT_NE(cell, nullptr) << describe(focus);
        ASSERT_NE(cell->tableCellInterface(), nullptr);
        EXPECT_EQ(shownKey(*rig.table, cell->tableCellInterface()->rowIndex()), way.row);
        EXPECT_EQ(focus[0].name, cell->text(QAccessible::Name));
        EXPECT_TRUE(focus[0].focused);
        EXPECT_TRUE(focus[0].reachable);
    }
}

// Left on a process row goes to its app's row, as a tree goes to the parent; on the app's row it
// folds it, and on a folded one it does nothing.
TEST(ProcessTable, LeftOnAProcessRowGoesToItsApp) {
    HeardTableRig rig;
    ScreenReaderListening& reader = rig.reader;
    ProcessTableView* view = rig.table.view();
    view->setFocus(Qt::TabFocusReason);
    press(view, Qt::Key_Down);
    press(view, Qt::Key_Up);
    press(view, Qt::Key_Right);
    press(view, Qt::Key_Down);
    press(view, Qt::Key_Down);
    ASSERT_EQ(rig.table.selection(), "pid:4250@12");
    reader.forget();

    press(view, Qt::Key_Left);
    EXPECT_EQ(rig.table.selection(), "app:code.desktop");
    EXPECT_EQ(shownKey(rig.table, view->currentIndex().row()), "app:code.desktop");
    EXPECT_EQ(rig.table.rows().size(), 7u) << "still unfolded";
    const auto focus = reader.focusEvents();
    ASSERT_EQ(focus.size(), 1u) << describe(reader.heard());
    EXPECT_EQ(focus[0].name, rig.table.model()->index(0, view->currentIndex().column()).data(Qt::AccessibleTextRole).toString());

    press(view, Qt::Key_Left);
    EXPECT_EQ(rig.table.rows().size(), 4u);
    press(view, Qt::Key_Left);
    EXPECT_EQ(rig.table.rows().size(), 4u);
    EXPECT_EQ(rig.table.selection(), "app:code.desktop");
}

// The rows under the keyboard, sorted by CPU under load: scans between two keys would re-sort them
// (the figures turn over at every scan), an app ends and another starts. While the keyboard is in
// the rows their order holds, so Down from the row the keyboard came in on meets every row once,
// each told once as it is reached, figures and all, the new app last; Up meets them again the
// other way. The focus and the selection move together, and the inspector follows the selection
// beside the table, unsaid. As the keyboard leaves, the rows take their figures' order.
TEST(ProcessTable, DownAndUpMeetEveryRowOnceWhileScansWouldReSortThem) {
    InspectedTableRig rig;
    // Six apps whose CPU figures turn over at every scan: the busiest one becomes the idlest.
    int turn = 0;
    std::vector<std::string> ids{"a", "b", "c", "d", "e", "f"};
    const auto scan = [&] {
        std::vector<AppGroup> groups;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const double cpu = static_cast<double>((i + static_cast<std::size_t>(turn) * 2) % ids.size()) * 10 + 1;
            groups.push_back(app("id." + ids[i], "app " + ids[i], cpu, 1 << 20));
        }
        ++turn;
        rig.scan(inScanOrder(groups));
    };
    scan();
    ProcessTableView* view = rig.view();
    QWidget* lastTitle = rig.table->header()->key(rig.table->model()->columnCount() - 1);
    lastTitle->setFocus(Qt::TabFocusReason);
    pressKey(rig.host, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), view);
    const std::string entered = shownKey(*rig.table, view->currentIndex().row());

    const auto walk = [&](Qt::Key key, std::size_t presses) {
        std::vector<std::string> met;
        for (std::size_t i = 0; i < presses; ++i) {
            SCOPED_TRACE(i);
            rig.reader.forget();
            pressKey(rig.host, key);
            QApplication::processEvents();
            const std::string on = shownKey(*rig.table, view->currentIndex().row());
            met.push_back(on);
            EXPECT_EQ(rig.table->selection(), on) << "the selection goes with the focus";
            EXPECT_EQ(rig.state.selection().inspectedAppID(), rig.table->model()->rowAt(view->currentIndex().row())->appID);
            EXPECT_EQ(QApplication::focusWidget(), view) << "the inspector follows beside the table";
            const auto focus = rig.reader.focusEvents();
            EXPECT_EQ(focuswalk::focusHeardWrongly(focus, view), "");
            if (focus.size() == 1) {
                QAccessibleInterface* cell = rig.told(focus[0]);
                EXPECT_TRUE(cell && shownKey(*rig.table, cell->tableCellInterface()->rowIndex()) == on);
            }
            // The next reading: the figures turn over, one app ends, another starts.
            if (i == 1) ids.erase(std::find(ids.begin(), ids.end(), "b"));
            if (i == 2) ids.push_back("new");
            scan();
            // Each row shows its own figure where it stands.
            for (int row = 0; row < rig.table->model()->rowCount(); ++row) {
                const ProcessRow* r = rig.table->model()->rowAt(row);
                const auto group = std::find_if(rig.state.processes().appGroups().begin(),
                                                 rig.state.processes().appGroups().end(),
                                                 [&](const AppGroup& g) { return g.id == r->appID; });
                EXPECT_TRUE(group != rig.state.processes().appGroups().end() && r->cpu == group->cpuPercent) << r->key();
            }
        }
        return met;
    };
    const std::vector<std::string> down = walk(Qt::Key_Down, 5);
    std::vector<std::string> expected;
    for (int row = 0; row < rig.table->model()->rowCount(); ++row) expected.push_back(shownKey(*rig.table, row));
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(expected.front(), entered);
    EXPECT_EQ(expected.back(), "app:id.new") << "a new row comes after the others";
    EXPECT_EQ(down, std::vector<std::string>(expected.begin() + 1, expected.end()));
    const std::vector<std::string> up = walk(Qt::Key_Up, 5);
    EXPECT_EQ(up, std::vector<std::string>(expected.rbegin() + 1, expected.rend()));

    // Out of the rows, their figures' order.
    pressKey(rig.host, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_NE(QApplication::focusWidget(), view);
    for (int row = 1; row < rig.table->model()->rowCount(); ++row) {
        EXPECT_GE(rig.table->model()->rowAt(row - 1)->cpu, rig.table->model()->rowAt(row)->cpu) << row;
    }
}

// Return on a row takes the keyboard into its inspector, as its tile does, and a screen reader says
// the app as the focus comes into the panel: from a row the selection reached (the inspector
// already beside the table) and from the row the keyboard came in on, chosen by Return itself.
// Escape brings it back to the row.
TEST(ProcessTable, ReturnTakesTheKeyboardIntoTheRowsInspectorWhichSaysItsApp) {
    InspectedTableRig rig;
    rig.scan(sampleAppGroups());  // busiest first: Code, python3, System, Terminal
    ProcessTableView* view = rig.view();
    struct Case {
        const char* what;
        std::function<void()> reach;
        std::string app;
    };
    const Case cases[] = {
        {"a row the selection reached", [&] { pressKey(rig.host, Qt::Key_Down); }, "process:python3"},
        {"the row the keyboard came in on", [] {}, "code.desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.state.selection().setInspectedAppID(std::nullopt);
        view->setFocus(Qt::TabFocusReason);
        view->selectionModel()->setCurrentIndex(rig.table->model()->index(0, 0), QItemSelectionModel::NoUpdate);
        c.reach();
        const std::vector<Ancestor> left = whereTheFocusIs(view);
        rig.reader.forget();
        pressKey(rig.host, Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_NE(rig.host.inspector(), nullptr);
        EXPECT_EQ(rig.state.selection().inspectedAppID(), std::optional<std::string>(c.app));
        EXPECT_EQ(QApplication::focusWidget(), rig.host.inspector()->closeButton());
        const auto focus = rig.reader.focusEvents();
        ASSERT_EQ(focuswalk::focusHeardWrongly(focus, QApplication::focusWidget()), "");
        EXPECT_EQ(placesEntered(left, focus.front()).join(u'/').remove(u'\u2068').remove(u'\u2069').toStdString(),
                  rig.table->model()->rowAt(rig.table->model()->rowOf("app:" + c.app))->name);
        EXPECT_EQ(rig.table->selection(), "app:" + c.app);

        pressKey(rig.host, Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), view);
        EXPECT_EQ(shownKey(*rig.table, view->currentIndex().row()), "app:" + c.app);
        // The row said as the keyboard came back is the one Right and Left fold, though closing
        // the inspector left it unselected (Right did nothing there).
        pressKey(rig.host, Qt::Key_Right);
        EXPECT_TRUE(rig.table->expanded().contains(c.app));
        pressKey(rig.host, Qt::Key_Left);
        EXPECT_FALSE(rig.table->expanded().contains(c.app));
    }
}

// A stop's result alert over the window, from the table's menu: the keyboard is in the alert until
// the user closes it, whatever the window behind does meanwhile. Readings come, the stopped process
// leaves (the keyboard was on its row), the rows would re-sort, an app is asked for in the
// inspector: nothing of it takes the focus or is told. Closed, the alert gives the keyboard back to
// the row that took the stopped one's place, told once. (A table cell was told as the focus while
// the alert had it; a screen reader then spoke the table, and Tab in the alert said nothing.) In
// the window itself, a row the keyboard is on that goes is followed the same way, told at once.
TEST(ProcessTable, AResultAlertKeepsTheKeyboardWhileTheTableChangesBehindIt) {
    InspectedTableRig rig;
    // A process of ours that has already gone: the stop is never sent, and says so.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const auto groups = [&](double load, bool stopped) {
        std::vector<ProcessUsageItem> busy{process(gone + 1, "vx&busy", load, 1 << 20, 8)};
        if (!stopped) busy.push_back(process(gone, "vx&busy", 50, 1 << 20, 7));
        return inScanOrder({appOf("process:vxbusy", "vx&busy", busy, AppGroupKind::process),
                            app("id.other", "other", 60 - load), app("id.third", "third", 30)});
    };
    rig.scan(groups(10, false));
    rig.table->toggle("process:vxbusy");
    ProcessTableView* view = rig.view();
    view->setFocus(Qt::TabFocusReason);
    const int stoppedRow = rig.table->model()->rowOf("pid:" + std::to_string(gone) + "@7");
    ASSERT_GE(stoppedRow, 1);
    while (view->currentIndex().row() < stoppedRow) pressKey(rig.host, Qt::Key_Down);
    const std::string next = shownKey(*rig.table, stoppedRow + 1);
    ASSERT_FALSE(next.empty());

    // Shift+F10, the entry that names the process, Stop, the result.
    pressKey(rig.host, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = rig.table->contextMenu();
    ASSERT_NE(menu, nullptr);
    QAction* stop = menu->actions().last();
    EXPECT_EQ(stop->text(), QStringLiteral("Stop Process \u2068vx&&busy\u2069 (PID %1)\u2026").arg(gone));
    stop->trigger();
    menu->close();
    AppActionConfirmation* confirmation = rig.table->confirmation();
    ASSERT_NE(confirmation->dialog(), nullptr);
    confirmation->dialog()->findChild<QPushButton*>(QStringLiteral("ConfirmButton"))->click();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return confirmation->resultAlert() != nullptr; }));
    QMessageBox* alert = confirmation->resultAlert();
    ASSERT_TRUE(activate(*alert));
    auto* ok = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    ASSERT_TRUE(ok && alert->isAncestorOf(ok));
    rig.reader.forget();

    for (const double load : {40.0, 5.0, 55.0}) {
        rig.scan(groups(load, true));
        QApplication::processEvents();
    }
    rig.state.selection().setInspectedAppID("id.third");
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), ok);
    EXPECT_EQ(QApplication::activeWindow(), alert);
    EXPECT_EQ(rig.host.window()->focusWidget(), view) << "nothing took the window's focus meanwhile";
    EXPECT_EQ(shownKey(*rig.table, view->currentIndex().row()), next);
    EXPECT_TRUE(rig.reader.focusEvents().empty()) << describe(rig.reader.heard());

    ok->click();
    QApplication::processEvents();
    QApplication::setActiveWindow(&rig.host);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), view);
    const auto focus = rig.reader.focusEvents();
    ASSERT_EQ(focuswalk::focusHeardWrongly(focus, view), "");
    QAccessibleInterface* cell = rig.told(focus[0]);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(shownKey(*rig.table, cell->tableCellInterface()->rowIndex()), next);

    // In the window itself, the app the keyboard is on ends: the row that takes its place, told once.
    rig.reader.forget();
    const std::string following = shownKey(*rig.table, rig.table->model()->rowOf("app:process:vxbusy") + 2);
    rig.scan(inScanOrder({app("id.other", "other", 20), app("id.third", "third", 30)}));
    EXPECT_EQ(shownKey(*rig.table, view->currentIndex().row()), following);
    const auto told = rig.reader.focusEvents();
    ASSERT_EQ(focuswalk::focusHeardWrongly(told, view), "");
    cell = rig.told(told[0]);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(shownKey(*rig.table, cell->tableCellInterface()->rowIndex()), following);
}
