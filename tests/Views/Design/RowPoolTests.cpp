#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

#include "Heltor/Views/Design/FocusOrder.h"
#include "Heltor/Views/Design/RowPool.h"
#include "support/AccessibleTree.h"
#include "support/KeyPresses.h"
#include "support/ScreenReaderListening.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// A list as a screen builds one: a named column whose rows the pool makes on demand.
struct Fixture {
    QWidget window;
    RowList* list = new RowList(QStringLiteral("Devices"), &window);
    QVBoxLayout* layout = new QVBoxLayout(list);
    RowPool<QLabel> pool;
    int made = 0;

    Fixture() {
        new QVBoxLayout(&window);
        window.layout()->addWidget(list);
        window.show();
    }

    void show(const std::vector<QString>& texts) {
        pool.show(
            texts.size(),
            [&](std::size_t) {
                ++made;
                auto* label = new QLabel(list);
                layout->addWidget(label);
                return label;
            },
            [&](QLabel& label, std::size_t i) { label.setText(texts[i]); });
    }

    std::vector<QString> shownTexts() const {
        std::vector<QString> out;
        for (QLabel* label : pool.rows()) {
            EXPECT_TRUE(label->isVisible()) << label->text().toStdString();
            out.push_back(label->text());
        }
        return out;
    }
};

TEST(RowPool, MakesRowsOnlyForALongerListAndHidesTheSurplus) {
    Fixture f;
    f.show({"a", "b", "c"});
    const std::vector<QLabel*> first(f.pool.rows().begin(), f.pool.rows().end());
    EXPECT_EQ(f.made, 3);
    EXPECT_EQ(f.shownTexts(), (std::vector<QString>{"a", "b", "c"}));

    f.show({"d"});
    EXPECT_EQ(f.pool.size(), 1u);
    EXPECT_EQ(f.pool.made(), 3u);
    EXPECT_EQ(f.shownTexts(), (std::vector<QString>{"d"}));
    // The surplus stays, hidden, for the next longer list.
    QPointer<QLabel> surplus = first[2];
    ASSERT_TRUE(surplus);
    EXPECT_TRUE(surplus->isHidden());

    f.show({"e", "f", "g"});
    EXPECT_EQ(f.made, 3);
    EXPECT_EQ(std::vector<QLabel*>(f.pool.rows().begin(), f.pool.rows().end()), first);
    EXPECT_EQ(f.shownTexts(), (std::vector<QString>{"e", "f", "g"}));

    f.show({});
    EXPECT_TRUE(f.pool.empty());
    EXPECT_TRUE(f.pool.rows().empty());
    EXPECT_EQ(f.made, 3);
}

// Rows made ahead stay hidden under a shown list until a fill shows them, and take their places
// in the focus order where they were made, ahead of a button made after them.
TEST(RowPool, ReservedRowsWaitHiddenInTheFocusOrderWhereTheyWereMade) {
    Fixture f;
    RowPool<QPushButton> buttons;
    const auto makeButton = [&](std::size_t i) {
        auto* button = new QPushButton(QString::number(i), f.list);
        f.layout->addWidget(button);
        return button;
    };
    buttons.reserve(2, makeButton);
    auto* after = new QPushButton(QStringLiteral("after"), &f.window);
    f.window.layout()->addWidget(after);
    QCoreApplication::processEvents();
    EXPECT_EQ(buttons.made(), 2u);
    EXPECT_TRUE(buttons.empty());
    EXPECT_FALSE(f.list->findChildren<QPushButton*>().front()->isVisible());
    EXPECT_TRUE(after->isVisible());

    buttons.show(1, makeButton, [](QPushButton& b, std::size_t) { b.setText(QStringLiteral("shown")); });
    QCoreApplication::processEvents();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_TRUE(buttons.rows()[0]->isVisible());
    EXPECT_EQ(buttons.made(), 2u);
    EXPECT_EQ(buttons.rows()[0]->nextInFocusChain(), f.list->findChildren<QPushButton*>()[1]);
    EXPECT_EQ(f.list->findChildren<QPushButton*>()[1]->nextInFocusChain(), after);
}

TEST(RowPool, ScreenReaderReadsANamedListOfTheShownRowsOnly) {
    Fixture f;
    f.show({"Keyboard", "Headphones", "Mouse"});
    f.show({"Headphones"});
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.list);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Devices"));
    QStringList names;
    for (const auto& node : accessibleTree(list)) {
        if (node.iface != list) names << node.name;
    }
    EXPECT_EQ(names, QStringList{QStringLiteral("Headphones")});
}

// Rows of several parts: the pool owns the record and hides the parts through it.
struct Pair {
    QLabel* label;
    QLabel* value;
    void setVisible(bool shown) {
        label->setVisible(shown);
        value->setVisible(shown);
    }
};

struct Boxed {
    QWidget* box;
    QWidget* widget() const { return box; }
};

TEST(RowPool, RecordRowsShowAndHideTheirParts) {
    QWidget parent;
    RowPool<Pair> pairs;
    RowPool<Boxed> boxes;
    auto showPairs = [&](std::size_t n) {
        pairs.show(
            n, [&](std::size_t) { return new Pair{new QLabel(&parent), new QLabel(&parent)}; },
            [](Pair& p, std::size_t i) { p.value->setNum(static_cast<int>(i)); });
    };
    showPairs(2);
    Pair* hidden = pairs.rows()[1];
    showPairs(1);
    ASSERT_EQ(pairs.made(), 2u);
    // Still alive: the pool owns it.
    EXPECT_TRUE(hidden->label->isHidden());
    EXPECT_TRUE(hidden->value->isHidden());
    EXPECT_FALSE(pairs.rows()[0]->value->isHidden());

    boxes.show(2, [&](std::size_t) { return new Boxed{new QWidget(&parent)}; }, [](Boxed&, std::size_t) {});
    boxes.show(1, [&](std::size_t) { return new Boxed{new QWidget(&parent)}; }, [](Boxed&, std::size_t) {});
    EXPECT_FALSE(boxes.rows()[0]->box->isHidden());
    EXPECT_EQ(boxes.made(), 2u);
}

// A list of buttons keyed by their texts, between two other buttons, as a screen shows one.
struct KeyedList {
    QWidget window;
    QPushButton* before = new QPushButton(QStringLiteral("before"), &window);
    RowList* list = new RowList(QStringLiteral("Apps"), &window);
    QVBoxLayout* rows = new QVBoxLayout(list);
    QPushButton* after = new QPushButton(QStringLiteral("after"), &window);
    RowPool<QPushButton> pool;
    int made = 0;

    KeyedList() {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(before);
        column->addWidget(list);
        column->addWidget(after);
    }

    void show(const std::vector<QString>& items) {
        pool.show(
            items.size(),
            [&](std::size_t) {
                ++made;
                auto* row = new QPushButton(list);
                rows->addWidget(row);
                return row;
            },
            [&](QPushButton& row, std::size_t i) { row.setText(items[i]); },
            [&](std::size_t i) { return items[i].toStdString(); });
    }

    QPushButton* row(const QString& item) const {
        for (QPushButton* r : pool.rows()) {
            if (r->text() == item) return r;
        }
        return nullptr;
    }

    // The items as Tab reaches them and as a screen reader reads the list.
    QStringList tabbed() const {
        QStringList items;
        for (QWidget* w = nextFocusStop(&window, before, true); w && w != after; w = nextFocusStop(&window, w, true)) {
            items << static_cast<QPushButton*>(w)->text();
        }
        return items;
    }
    QStringList read() const {
        QStringList items;
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(list);
        for (int i = 0; i < element->childCount(); ++i) {
            if (!element->child(i)->state().invisible) items << element->child(i)->text(QAccessible::Name);
        }
        return items;
    }
};

QStringList names(const std::vector<HeardEvent>& events) {
    QStringList out;
    for (const HeardEvent& e : events) out << e.name;
    return out;
}

// The names a row was heard to take.
QStringList renamed(const ScreenReaderListening& reader, const QObject* row) {
    QStringList out;
    for (const HeardEvent& e : reader.heard(QAccessible::NameChanged)) {
        if (e.object == row) out << e.name;
    }
    return out;
}

// Rows follow their items: moved with them (the keyboard elsewhere), never told of a move, and
// read and reached by Tab in their new order.
TEST(RowPool, AKeyedRowStaysWithItsItemWhereverItMoves) {
    KeyedList l;
    ASSERT_TRUE(activate(l.window));
    l.show({"A", "B", "C"});
    QPushButton* b = l.row(QStringLiteral("B"));
    l.before->setFocus(Qt::TabFocusReason);
    ScreenReaderListening reader;

    l.show({"C", "A", "B", "D"});
    QApplication::processEvents();
    EXPECT_EQ(l.row(QStringLiteral("B")), b);
    EXPECT_EQ(l.tabbed(), (QStringList{"C", "A", "B", "D"}));
    EXPECT_EQ(l.read(), (QStringList{"C", "A", "B", "D"}));
    EXPECT_EQ(l.made, 4);
    EXPECT_TRUE(reader.heard(QAccessible::Focus).empty()) << describe(reader.heard());
    EXPECT_TRUE(renamed(reader, b).empty()) << describe(reader.heard());
    pressKey(l.window, Qt::Key_Tab);
    EXPECT_EQ(names(reader.focusEvents()), QStringList{"C"});
}

// The focused item gone, the focus goes to the item beside it in the list, told once; a new item
// never takes over the row that had the focus.
TEST(RowPool, TheFocusLeavesWithItsItemForTheOneBesideIt) {
    struct Case {
        const char* what;
        std::vector<QString> before;
        QString focused;
        std::vector<QString> after;
        QString focus;
    };
    const Case cases[] = {
        {"the one that followed it", {"A", "B", "C"}, "B", {"C", "A"}, "C"},
        {"the one before the last", {"A", "B", "C"}, "C", {"B", "A"}, "B"},
        {"a new item in its place", {"A", "B"}, "B", {"X", "Y", "Z"}, "Y"},
        {"the only one left", {"A"}, "A", {"X"}, "X"},
        {"out of an emptied list", {"A", "B"}, "A", {}, "after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyedList l;
        ASSERT_TRUE(activate(l.window));
        l.show(c.before);
        QPointer<QPushButton> left = l.row(c.focused);
        left->setFocus(Qt::TabFocusReason);
        ScreenReaderListening reader;

        l.show(c.after);
        QApplication::processEvents();
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_EQ(static_cast<QPushButton*>(QApplication::focusWidget())->text(), c.focus);
        EXPECT_EQ(names(reader.focusEvents()), QStringList{c.focus}) << describe(reader.heard());
        EXPECT_TRUE(renamed(reader, left).empty()) << describe(reader.heard());
        EXPECT_TRUE(left->isHidden());
    }
}

// A dialog is in front of the window (a result the user reads) when the item the window's
// keyboard is on leaves: the window's focus goes to the item beside it, never to a row that a new
// item took over, and nothing is told while the dialog has the keyboard; as the window comes back,
// that row is told once.
TEST(RowPool, BehindADialogTheFocusLeavesWithItsItemUntoldUntilTheWindowComesBack) {
    KeyedList l;
    ASSERT_TRUE(activate(l.window));
    l.show({"A", "B", "C"});
    QPushButton* b = l.row(QStringLiteral("B"));
    b->setFocus(Qt::TabFocusReason);
    QWidget dialog;
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    new QVBoxLayout(&dialog);
    dialog.layout()->addWidget(ok);
    ASSERT_TRUE(activate(dialog));
    ok->setFocus(Qt::TabFocusReason);
    ScreenReaderListening reader;

    l.show({"A", "C", "X"});
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), ok);
    ASSERT_NE(l.window.focusWidget(), nullptr);
    EXPECT_EQ(static_cast<QPushButton*>(l.window.focusWidget())->text(), QStringLiteral("C"));
    EXPECT_TRUE(reader.focusEvents().empty()) << describe(reader.heard());

    dialog.hide();
    ASSERT_TRUE(activate(l.window));
    EXPECT_EQ(names(reader.focusEvents()), QStringList{"C"}) << describe(reader.heard());
}

// A list the keyboard is in keeps its order through readings that would re-sort it: each row shows
// its item's new figures in place, an item that leaves still leaves and a new one comes last, so Tab
// reaches every item once. It takes the readings' order as the focus leaves it.
TEST(RowPool, AListTheKeyboardIsInKeepsItsOrderUntilTheFocusLeaves) {
    KeyedList l;
    ASSERT_TRUE(activate(l.window));
    // Items by their first word, their figures after it.
    const auto show = [&l](const std::vector<QString>& items) {
        l.pool.show(
            items.size(),
            [&l](std::size_t) {
                auto* row = new QPushButton(l.list);
                l.rows->addWidget(row);
                return row;
            },
            [&items](QPushButton& row, std::size_t i) { row.setText(items[i]); },
            [&items](std::size_t i) { return items[i].section(u' ', 0, 0).toStdString(); });
    };
    show({"A 3", "B 2", "C 1", "X 0"});
    QPushButton* b = l.pool.rows()[1];
    b->setFocus(Qt::TabFocusReason);
    ScreenReaderListening reader;

    show({"C 9", "A 8", "D 7", "B 6"});
    QApplication::processEvents();
    EXPECT_EQ(l.tabbed(), (QStringList{"A 8", "B 6", "C 9", "D 7"}));
    EXPECT_EQ(l.read(), (QStringList{"A 8", "B 6", "C 9", "D 7"}));
    EXPECT_EQ(QApplication::focusWidget(), b);
    EXPECT_EQ(b->text(), QStringLiteral("B 6"));
    EXPECT_TRUE(reader.focusEvents().empty()) << describe(reader.heard());

    // Within the list, the order holds; Tab reaches each item after B once.
    pressKey(l.window, Qt::Key_Tab);
    show({"D 9", "C 8", "B 7", "A 6"});
    pressKey(l.window, Qt::Key_Tab);
    EXPECT_EQ(names(reader.focusEvents()), (QStringList{"C 9", "D 9"}));
    EXPECT_EQ(l.tabbed(), (QStringList{"A 6", "B 7", "C 8", "D 9"}));

    // Out of it, the readings' order.
    pressKey(l.window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), l.after);
    EXPECT_EQ(l.tabbed(), (QStringList{"D 9", "C 8", "B 7", "A 6"}));
    EXPECT_EQ(l.read(), (QStringList{"D 9", "C 8", "B 7", "A 6"}));
    show({"A 9", "B 8", "C 7", "D 6"});
    EXPECT_EQ(l.tabbed(), (QStringList{"A 9", "B 8", "C 7", "D 6"}));
}

}  // namespace
