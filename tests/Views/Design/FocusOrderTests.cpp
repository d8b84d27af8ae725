#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <vector>

#include "Heltor/Views/Design/FocusOrder.h"
#include "Heltor/Views/Design/Theme.h"
#include "Views/FocusWalk.h"
#include "support/KeyPresses.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

QPushButton* button(const char* name, QWidget* parent = nullptr) {
    auto* b = new QPushButton(QString::fromLatin1(name), parent);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// The widgets Tab stops at, from nothing focused, until it comes round.
std::vector<QWidget*> tabStops(QWidget& window) {
    if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
    std::vector<QWidget*> stops = walkWithTab(window, true);
    if (stops.size() > 1 && stops.back() == stops.front()) stops.pop_back();
    return stops;
}

// A window whose widgets were made in another order than they are drawn in: an overlay made
// first, a row whose first button was made last, a grid filled column by column, a button as tall
// as two fields beside it made before them, and a list that gets a row in its middle after the
// window was shown; beside them controls Tab must pass over.
struct MixedWindow {
    QWidget window;
    QPushButton* overlay = button("overlay", &window);
    QPushButton* hidden = button("hidden");
    QPushButton* disabled = button("disabled");
    QPushButton* squeezed = button("squeezed");
    // Focused by a click only, as text a person may select.
    QLineEdit* clickOnly = new QLineEdit(QStringLiteral("click only"));
    QPushButton* second = button("second");
    QPushButton* first = button("first");
    QPushButton* cells[2][2] = {};
    QPushButton* tall = button("tall");
    QPushButton* name = button("name");
    QPushButton* type = button("type");
    QVBoxLayout* list = new QVBoxLayout;
    QPushButton* top = button("top");
    QPushButton* bottom = button("bottom");

    MixedWindow() {
        auto* column = new QVBoxLayout(&window);
        auto* row = new QHBoxLayout;
        row->addWidget(second);
        row->insertWidget(0, first);
        row->addWidget(hidden);
        row->addWidget(disabled);
        row->addWidget(clickOnly);
        column->addLayout(row);
        auto* grid = new QGridLayout;
        for (int c = 0; c < 2; ++c) {
            for (int r = 0; r < 2; ++r) {
                cells[r][c] = button("cell");
                grid->addWidget(cells[r][c], r, c);
            }
        }
        column->addLayout(grid);
        auto* fields = new QGridLayout;
        fields->addWidget(tall, 0, 1, 2, 1);
        fields->addWidget(type, 1, 0);
        fields->addWidget(name, 0, 0);
        column->addLayout(fields);
        list->addWidget(top);
        list->addWidget(squeezed);
        list->addWidget(bottom);
        column->addLayout(list);
        column->addStretch(1);
        hidden->hide();
        disabled->setEnabled(false);
        squeezed->setFixedHeight(0);
        clickOnly->setFocusPolicy(Qt::ClickFocus);
        overlay->setGeometry(300, 420, 60, 20);
        window.resize(400, 460);
        installDrawnFocusOrder();
        activate(window);
    }
};

}  // namespace

// Tab takes the drawn order whatever order the widgets were made in, a grid row by row, the
// fields before the button as tall as both, the overlay last; it passes over what is hidden, disabled, of no height or not reached by Tab; a row
// added later takes its place; Shift+Tab walks back.
TEST(FocusOrder, TabFollowsWhatIsDrawnNotTheOrderWidgetsWereMade) {
    MixedWindow w;
    const std::vector<QWidget*> drawn = {w.first, w.second, w.cells[0][0], w.cells[0][1], w.cells[1][0],
                                         w.cells[1][1], w.name, w.type, w.tall, w.top, w.bottom, w.overlay};
    EXPECT_EQ(tabStops(w.window), drawn);

    QPushButton* middle = button("middle");
    w.list->insertWidget(1, middle);
    ASSERT_TRUE(drainMainThread());
    const std::vector<QWidget*> now = {w.first,  w.second, w.cells[0][0], w.cells[0][1], w.cells[1][0], w.cells[1][1],
                                       w.name,   w.type,   w.tall,        w.top,         middle,        w.bottom,
                                       w.overlay};
    EXPECT_EQ(tabStops(w.window), now);
    EXPECT_TRUE(tabFollowsDrawnOrder(w.window));

    EXPECT_EQ(nextFocusStop(&w.window, nullptr, false), w.overlay);
    EXPECT_EQ(nextFocusStop(&w.window, w.overlay, true), w.first) << "round from the last to the first";
    EXPECT_EQ(nextFocusStop(&w.window, w.clickOnly, true), w.cells[0][0]) << "on from a control Tab passes over";
}

// Qt moves focus by itself along its own chain: to the first control of a window activated with
// nothing focused, along the arrows between plain buttons, on from a focused button disabled.
// That chain follows the drawn order too, once the layout has changed.
TEST(FocusOrder, QtsOwnMovesFollowTheDrawnOrderAfterALayoutChange) {
    MixedWindow w;
    EXPECT_EQ(QApplication::focusWidget(), w.first) << "not the overlay, made first";
    QPushButton* middle = button("middle");
    w.list->insertWidget(0, middle);
    ASSERT_TRUE(drainMainThread());

    std::vector<QWidget*> chain;
    for (QWidget* at = w.first->nextInFocusChain(); at != w.first && chain.size() < 100; at = at->nextInFocusChain()) {
        if (at->focusPolicy() != Qt::NoFocus) chain.push_back(at);
    }
    const std::vector<QWidget*> drawn = {w.second,      w.hidden,      w.disabled,    w.clickOnly, w.cells[0][0],
                                         w.cells[0][1], w.cells[1][0], w.cells[1][1], w.name,      w.type,
                                         w.tall,        middle,        w.top,         w.squeezed,  w.bottom,
                                         w.overlay};
    EXPECT_EQ(chain, drawn);

    w.tall->setFocus(Qt::TabFocusReason);
    pressKey(w.window, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), middle);
    middle->setEnabled(false);
    EXPECT_EQ(QApplication::focusWidget(), w.top);
}

// An editor that takes Tab as text, and a view that walks its cells with it, keep it; with the
// editor set to pass Tab on, Tab moves on from it.
TEST(FocusOrder, ControlsThatTakeTabThemselvesKeepIt) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* editor = new QPlainTextEdit;
    auto* cells = new QTableView;
    QStandardItemModel model(2, 2);
    cells->setModel(&model);
    QPushButton* after = button("after");
    column->addWidget(editor);
    column->addWidget(cells);
    column->addWidget(after);
    window.resize(300, 400);
    installDrawnFocusOrder();
    ASSERT_TRUE(activate(window));

    editor->setFocus(Qt::TabFocusReason);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QApplication::sendEvent(editor, &tab);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("\t"));
    editor->setTabChangesFocus(true);
    pressKey(window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), cells);

    ASSERT_TRUE(cells->tabKeyNavigation());
    cells->setCurrentIndex(model.index(0, 0));
    pressKey(window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), cells);
    EXPECT_EQ(cells->currentIndex(), model.index(0, 1));
}

// A stop below the visible part of a scrolling pane is scrolled into view when Tab reaches it.
TEST(FocusOrder, TabScrollsAPaneToTheStopItReaches) {
    QScrollArea window;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < 30; ++i) {
        buttons.push_back(button("row"));
        column->addWidget(buttons.back());
    }
    window.setWidget(page);
    window.setWidgetResizable(true);
    window.resize(200, 150);
    installDrawnFocusOrder();
    ASSERT_TRUE(activate(window));
    ASSERT_TRUE(drainMainThread());

    buttons.front()->setFocus(Qt::TabFocusReason);
    pressKey(window, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), buttons.back());
    EXPECT_GT(window.verticalScrollBar()->value(), 0);
    const QRect shown = window.viewport()->rect();
    EXPECT_TRUE(shown.contains(QRect(buttons.back()->mapTo(window.viewport(), QPoint(0, 0)), buttons.back()->size())));
}

// A scroll area is passed through to the controls it holds (Tab scrolls to each); one that holds
// none is a stop while it has something to scroll, named by what it shows and ringed, and the
// arrows scroll it; once it shows all it holds, Tab passes it by.
TEST(FocusOrder, AScrollAreaIsAStopOnlyWhereTheKeyboardCouldNotScrollItOtherwise) {
    QWidget window;
    window.setPalette(Theme::palette(Appearance::light));
    auto* column = new QVBoxLayout(&window);
    const auto scrolling = [column](QWidget* content) {
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        area->setWidget(content);
        column->addWidget(area, 1);
        return area;
    };
    QPushButton* top = button("top");
    column->addWidget(top);
    auto* rows = new QWidget;
    auto* rowColumn = new QVBoxLayout(rows);
    std::vector<QWidget*> rowButtons;
    for (int i = 0; i < 12; ++i) {
        rowButtons.push_back(button("row"));
        rowColumn->addWidget(rowButtons.back());
    }
    QScrollArea* pane = scrolling(rows);
    auto* lines = new QWidget;
    lines->setAccessibleName(QStringLiteral("Agents"));
    auto* lineColumn = new QVBoxLayout(lines);
    for (int i = 0; i < 30; ++i) lineColumn->addWidget(new QLabel(QStringLiteral("line %1").arg(i)));
    QScrollArea* list = scrolling(lines);
    QPushButton* bottom = button("bottom");
    column->addWidget(bottom);
    window.resize(300, 500);
    installDrawnFocusOrder();
    ASSERT_TRUE(activate(window));
    ASSERT_TRUE(drainMainThread());

    std::vector<QWidget*> drawn = {top};
    drawn.insert(drawn.end(), rowButtons.begin(), rowButtons.end());
    drawn.insert(drawn.end(), {list, bottom});
    EXPECT_EQ(tabStops(window), drawn);
    EXPECT_FALSE(isFocusStop(pane));
    EXPECT_TRUE(tabFollowsDrawnOrder(window)) << "named, ringed";
    EXPECT_EQ(list->accessibleName(), QStringLiteral("Agents"));

    list->setFocus(Qt::TabFocusReason);
    pressKey(window, Qt::Key_Down);
    EXPECT_GT(list->verticalScrollBar()->value(), 0) << "the arrows scroll it";

    window.resize(300, 3000);
    ASSERT_TRUE(drainMainThread());
    EXPECT_FALSE(isFocusStop(list)) << "nothing left to scroll";
    EXPECT_TRUE(tabFollowsDrawnOrder(window));
}

// Focus never lands where nothing of it shows: a control that a panel laid over it covers whole
// is passed over; one the panel covers in part, or covered by an overlay that lets the pointer
// through (a shadow), is a stop; one scrolled out of view is a stop, as Tab scrolls to it.
TEST(FocusOrder, AControlCoveredWholeByAPanelIsPassedOver) {
    QWidget window;
    window.setPalette(Theme::palette(Appearance::light));
    auto* row = new QHBoxLayout(&window);
    QPushButton* left = button("left");
    QPushButton* middle = button("middle");
    QPushButton* right = button("right");
    for (QPushButton* b : {left, middle, right}) row->addWidget(b);
    window.resize(420, 80);
    auto* panel = new QWidget(&window);
    installDrawnFocusOrder();
    ASSERT_TRUE(activate(window));
    ASSERT_TRUE(drainMainThread());
    panel->setGeometry(QRect(right->geometry().topLeft() - QPoint(4, 4), right->size() + QSize(8, 8)));
    panel->show();
    EXPECT_FALSE(isFocusStop(right));
    EXPECT_TRUE(tabFollowsDrawnOrder(window));

    panel->setGeometry(panel->geometry().adjusted(20, 0, 0, 0));
    EXPECT_TRUE(isFocusStop(right)) << "covered in part";
    panel->setGeometry(QRect(right->geometry().topLeft() - QPoint(4, 4), right->size() + QSize(8, 8)));
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    EXPECT_TRUE(isFocusStop(right)) << "under a shadow";
    EXPECT_TRUE(tabFollowsDrawnOrder(window));
}
