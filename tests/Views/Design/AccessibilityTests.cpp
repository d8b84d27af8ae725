#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <set>

#include "Heltor/Views/Design/Charts.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/GaugeView.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/SelectableText.h"
#include "Heltor/Views/Design/TableCells.h"
#include "support/LogCapture.h"
#include "support/KeyPresses.h"
#include "support/ScreenReaderListening.h"

using namespace heltor;

namespace {

// A main-window tab as the tab strip builds one: a page tab named by its title.
class PageTabButton : public DesignButton, public AccessibleContent {
public:
    explicit PageTabButton(const QString& title) {
        installDesignAccessibility();
        setCheckable(true);
        setAccessibleName(title);
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    void updateAccessibleState(QAccessible::State& state) const override { state.selected = isChecked(); }
    bool pressAccessibly() override {
        setChecked(true);
        return true;
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};

void collect(QAccessibleInterface* node, std::vector<QAccessibleInterface*>& out) {
    out.push_back(node);
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface* child = node->child(i)) collect(child, out);
    }
}

QAccessibleInterface* find(const std::vector<QAccessibleInterface*>& nodes, QObject* object) {
    for (auto* n : nodes) {
        if (n->object() == object) return n;
    }
    return nullptr;
}

std::vector<ChartPoint> points(std::initializer_list<double> values) {
    std::vector<ChartPoint> out;
    int i = 0;
    for (double v : values) out.push_back({Date::fromReference(7.0e8 + 2 * i++), v});
    return out;
}

}  // namespace

TEST(Accessibility, EveryControlAndSelfPaintedWidgetHasANameRoleAndState) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* stat = new StatTile(QStringLiteral("CPU"), "cpu", Qt::blue, QStringLiteral("42"), QStringLiteral("%"),
                              QStringLiteral("8 cores"), 0.42, [] {});
    auto* chart = new TimeSeriesChart({ChartSeries(QStringLiteral("CPU"), Qt::blue, points({40, 55, 62})),
                                       ChartSeries(QStringLiteral("GPU"), Qt::red, points({20, 21}))},
                                      std::nullopt, 100, true, [](double v) { return QString::number(v) + u'%'; });
    chart->setTitle(QStringLiteral("Load"));
    auto* sparkline = new Sparkline({1, 2, 3.5}, Qt::green, std::nullopt);
    sparkline->setAccessibleName(QStringLiteral("Download history"));
    auto* segmented = new SegmentedControl({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")});
    segmented->setAccessibleName(QStringLiteral("Appearance"));
    segmented->setCurrentIndex(2);
    auto* disabled = new ProminentButton(QStringLiteral("Scanning…"), Qt::blue);
    disabled->setEnabled(false);
    auto* row = new ClickableRow;
    new TextLabel(QStringLiteral("inside"), row);
    row->setAccessibleName(QStringLiteral("Memory pressure is high, Resolved, 1 hr ago"));
    auto* clear = new SymbolButton("xmark.circle.fill", 11);
    clear->setAccessibleName(QStringLiteral("Clear search"));
    auto* tab = new PageTabButton(QStringLiteral("Memory"));
    // Bars and gauges on their own are named by the screen that shows them.
    auto* meter = new Meter(0.379, Qt::blue, 4);
    meter->setAccessibleName(QStringLiteral("Memory used"));
    auto* gauge = new GaugeView(0.5, 6, 40, Qt::green);
    gauge->setAccessibleName(QStringLiteral("Battery"));
    auto* bar = new UsageBarView(0.25, Qt::blue);
    bar->setAccessibleName(QStringLiteral("CPU"));
    auto* plainStat = new StatTile(QStringLiteral("Memory"), "memorychip", Qt::blue, QStringLiteral("11.2"),
                                   QStringLiteral("GB"), QStringLiteral("of 16 GB"), 0.7);
    for (QWidget* w : std::initializer_list<QWidget*>{
             stat, plainStat, meter, gauge, bar,
             chart, sparkline, segmented, new LinkButton(QStringLiteral("Show All 12")), disabled,
             new StatusPill(QStringLiteral("Ongoing"), Ink(Theme::caution())), new Spinner, row, clear,
             new SelectableText(QStringLiteral("192.168.1.1")), new BigValue(QStringLiteral("11.2"), QStringLiteral("GB"), 22),
             new LegendDot(Qt::blue, QStringLiteral("User"), QStringLiteral("41%")), tab}) {
        layout->addWidget(w);
    }
    window.show();

    std::vector<QAccessibleInterface*> nodes;
    collect(QAccessible::queryAccessibleInterface(&window), nodes);
    // Whatever a user can operate or read is named.
    const std::set<QAccessible::Role> named = {QAccessible::Button,      QAccessible::RadioButton, QAccessible::PageTab,
                                               QAccessible::CheckBox,    QAccessible::Link,        QAccessible::ProgressBar,
                                               QAccessible::Chart,       QAccessible::StaticText,  QAccessible::Grouping};
    int checked = 0;
    for (auto* n : nodes) {
        if (!named.count(n->role())) continue;
        ++checked;
        EXPECT_FALSE(n->text(QAccessible::Name).isEmpty())
            << n->object()->metaObject()->className() << " role " << n->role();
    }
    EXPECT_GE(checked, 20);

    const auto node = [&](QObject* o) {
        QAccessibleInterface* n = find(nodes, o);
        EXPECT_NE(n, nullptr) << o->metaObject()->className();
        return n;
    };
    // A chart: its title, and the latest value of each series.
    EXPECT_EQ(node(chart)->role(), QAccessible::Chart);
    EXPECT_EQ(node(chart)->text(QAccessible::Name), QStringLiteral("Load"));
    EXPECT_EQ(node(chart)->text(QAccessible::Value), QStringLiteral("CPU 62%, GPU 21%"));
    EXPECT_EQ(node(sparkline)->text(QAccessible::Value), QStringLiteral("3.5"));
    // A tile with an action and a clickable row are single buttons.
    EXPECT_EQ(node(stat)->role(), QAccessible::Button);
    EXPECT_EQ(node(stat)->childCount(), 0);
    EXPECT_EQ(node(row)->role(), QAccessible::Button);
    EXPECT_EQ(node(row)->childCount(), 0);
    EXPECT_EQ(node(meter)->text(QAccessible::Value), QStringLiteral("37 percent"));
    EXPECT_EQ(node(plainStat)->role(), QAccessible::Grouping);
    EXPECT_GT(node(plainStat)->childCount(), 0);
    // States: disabled, the chosen segment, a selected page tab.
    EXPECT_TRUE(node(disabled)->state().disabled);
    EXPECT_TRUE(node(segmented)->child(2)->state().checked);
    EXPECT_FALSE(node(segmented)->child(0)->state().checked);
    EXPECT_EQ(node(tab)->role(), QAccessible::PageTab);
    EXPECT_EQ(node(tab)->text(QAccessible::Name), QStringLiteral("Memory"));
    EXPECT_FALSE(node(tab)->state().selected);
    node(tab)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(node(tab)->state().selected);
    EXPECT_TRUE(node(clear)->state().focusable);
}

// A changed value is announced as the AT-SPI bridge carries it: a figure's (a bar's level, a
// ring's, a chart's latest figure) as a change of the description that holds it in words. A figure
// has no value interface, for which the bridge would offer to raise and lower it; the bridge drops
// a value change of an element without one.
TEST(Accessibility, AChangedValueIsAnnouncedAsTheBridgeCarriesIt) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* chart = new TimeSeriesChart({ChartSeries(QStringLiteral("CPU"), Qt::blue, points({40, 55}))}, std::nullopt, 100,
                                      true, [](double v) { return QString::number(v) + u'%'; });
    struct Figure {
        QWidget* widget;
        const char* words;
    };
    for (const Figure& f : {Figure{chart, "CPU 55%"}, Figure{new Meter(0.2, Qt::blue, 4), "20 percent"},
                            Figure{new GaugeView(0.87, 6, 40, Qt::green), "87 percent"},
                            Figure{new UsageBarView(0.25, Qt::blue), "25%"}}) {
        layout->addWidget(f.widget);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(f.widget);
        EXPECT_EQ(valueChangeEvent(f.widget), QAccessible::DescriptionChanged) << f.words;
        EXPECT_FALSE(element->valueInterface()) << f.words;
        EXPECT_EQ(element->text(QAccessible::Value), QString::fromUtf8(f.words));
        EXPECT_EQ(element->text(QAccessible::Description), QString::fromUtf8(f.words));
    }
}

TEST(Accessibility, ATableExposesItsRowsAndCells) {
    QStandardItemModel model(0, 2);
    model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("CPU")});
    for (auto [name, cpu] : {std::pair{"Code", "142%"}, std::pair{"code --type=renderer", "96%"}}) {
        QList<QStandardItem*> items;
        for (const char* text : {name, cpu}) {
            TableCell cell;
            cell.text = QString::fromUtf8(text);
            auto* item = new QStandardItem(cell.text);
            item->setData(QVariant::fromValue(cell), TableCells::cellRole);
            items << item;
        }
        model.appendRow(items);
    }
    QTableView view;
    view.setModel(&model);
    view.setItemDelegate(new TableCellDelegate(&view));
    view.show();

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->rowCount(), 2);
    EXPECT_EQ(cells->columnCount(), 2);
    EXPECT_EQ(cells->columnDescription(1), QStringLiteral("CPU"));
    EXPECT_EQ(cells->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("code --type=renderer"));
    EXPECT_EQ(cells->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("142%"));
}

// What a screen reader hears depends on the Qt that runs: its bridge to AT-SPI decides which
// events carry words. A Qt whose bridge nobody has tried here with a screen reader fails this, so
// that it is tried before it is trusted: a bridge that passes a changed name as text would read a
// re-told control twice, one without announcements would leave a key's result unsaid.
TEST(AssistiveBridgeTest, TheRunningQtsBridgeHasBeenTriedWithAScreenReader) {
    EXPECT_TRUE(runningBridge().checked) << "Qt " << qVersion()
                                         << ": try its AT-SPI bridge with Orca and describe it in bridgeFor";
}

// A Qt whose bridge nobody tried with a screen reader is named in the log at start, so a report
// of what a reader said can be held against the Qt that ran; a tried one logs nothing.
TEST(AssistiveBridgeTest, AnUntriedBridgeIsLoggedByItsVersion) {
    heltor::testing::LogCapture log;
    EXPECT_FALSE(logIfUntried(QStringLiteral("6.4.2")));
    EXPECT_TRUE(log.messages().empty());
    EXPECT_TRUE(logIfUntried(QStringLiteral("6.8.1")));
    const auto messages = log.messages("app");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Qt 6.8.1"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("not tried with a screen reader"), std::string::npos) << messages[0];
    // At start, once: the Qt that runs here was tried.
    noteUntriedBridge();
    noteUntriedBridge();
    EXPECT_EQ(log.messages("app").size(), 1u);
}

TEST(AssistiveBridgeTest, WhatEachKnownBridgePassesOnDecidesWhatIsRetold) {
    struct Case {
        const char* version;
        bool checked;
        bool passesChangedText;
    };
    for (const Case& c : {Case{"6.4.2", true, false}, Case{"6.4.0", true, false}, Case{"6.5.3", false, false},
                          Case{"6.8.1", false, true}, Case{"7.0.0", false, true}}) {
        const AssistiveBridge bridge = bridgeFor(QString::fromLatin1(c.version));
        EXPECT_EQ(bridge.checked, c.checked) << c.version;
        EXPECT_EQ(bridge.passesChangedText, c.passesChangedText) << c.version;
    }
    // On the bridge that runs here (6.4): a focus, a checked or enabled change and a notification
    // shown are read; a changed name or description is not, nor a fold.
    QAccessible::State checked;
    checked.checked = true;
    QAccessible::State disabled;
    disabled.disabled = true;
    QAccessible::State expanded;
    expanded.expanded = true;
    EXPECT_TRUE(passesAsText(QAccessible::Focus, QAccessible::Button, {}));
    EXPECT_TRUE(passesAsText(QAccessible::StateChanged, QAccessible::CheckBox, checked));
    EXPECT_TRUE(passesAsText(QAccessible::StateChanged, QAccessible::Button, disabled));
    EXPECT_TRUE(passesAsText(QAccessible::ObjectShow, QAccessible::Notification, {}));
    EXPECT_FALSE(passesAsText(QAccessible::ObjectShow, QAccessible::Button, {}));
    if (!runningBridge().passesChangedText) {
        EXPECT_FALSE(passesAsText(QAccessible::NameChanged, QAccessible::Button, {}));
        EXPECT_FALSE(passesAsText(QAccessible::DescriptionChanged, QAccessible::Button, {}));
        EXPECT_TRUE(needsRetelling());
    }
    if (!runningBridge().passesExpandedState) {
        EXPECT_FALSE(passesAsText(QAccessible::StateChanged, QAccessible::Cell, expanded));
        EXPECT_TRUE(needsRetelling(/*expanded=*/true));
    }
}

// A key's result is said at once, whichever control has the focus, as one event the bridge passes
// on in words; said again, it is told again; while nothing listens, nothing is made or sent.
TEST(AssistiveBridgeTest, AResultIsToldInWordsWhereverTheFocusIs) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Copy"));
    auto* other = new QPushButton(QStringLiteral("Other"));
    layout->addWidget(button);
    layout->addWidget(other);
    ASSERT_TRUE(heltor::testing::activate(window));
    tellResult(button, QStringLiteral("Nobody listens"));
    EXPECT_TRUE(window.findChildren<QWidget*>().size() == 2) << "made something while no reader listens";

    heltor::testing::ScreenReaderListening reader;
    other->setFocus();
    reader.forget();
    for (const QString& said : {QStringLiteral("Copied"), QStringLiteral("Copied")}) {
        tellResult(button, said);
        std::vector<heltor::testing::HeardEvent> inWords;
        for (const heltor::testing::HeardEvent& e : reader.heard()) {
            if (passesAsText(e.type, e.role, e.changed)) inWords.push_back(e);
        }
        ASSERT_EQ(inWords.size(), 1u) << heltor::testing::describe(reader.heard());
        EXPECT_EQ(inWords.front().name, said);
        EXPECT_TRUE(inWords.front().reachable) << inWords.front().path.toStdString();
        reader.forget();
    }
    // The focus stays where it was; nothing else is told.
    EXPECT_TRUE(other->hasFocus());
    tellResult(button, QString());
    EXPECT_TRUE(reader.heard().empty()) << heltor::testing::describe(reader.heard());
}

// A stack of pages is read as the page it shows: named by that page, a layered pane that a screen
// reader names as the focus comes into it, following the page shown; a stack whose pages have no
// names (a panel's list or its empty note) is a plain container, which a reader passes over, never
// a nameless layered pane. What the stack is named itself stays its name.
TEST(Accessibility, AStackOfPagesIsReadAsThePageItShows) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* panes = new QStackedWidget;
    auto* states = new QStackedWidget;
    auto* named = new QStackedWidget;
    auto* tabs = new QPushButton(QStringLiteral("Tabs"));
    column->addWidget(tabs);
    for (QStackedWidget* stack : {panes, states, named}) column->addWidget(stack);
    QPushButton* inPane = nullptr;
    for (const QString& title : {QStringLiteral("General"), QStringLiteral("Alerts")}) {
        auto* pane = new QWidget;
        pane->setAccessibleName(title);
        auto* inside = new QVBoxLayout(pane);
        inPane = new QPushButton(title + QStringLiteral(" control"));
        inside->addWidget(inPane);
        panes->addWidget(pane);
    }
    states->addWidget(new QWidget);
    states->addWidget(new QWidget);
    named->setAccessibleName(QStringLiteral("Sections"));
    named->addWidget(new QWidget);
    installDesignAccessibility();
    ASSERT_TRUE(heltor::testing::activate(window));

    QAccessibleInterface* pages = QAccessible::queryAccessibleInterface(panes);
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->role(), QAccessible::LayeredPane);
    EXPECT_EQ(pages->text(QAccessible::Name), QStringLiteral("General"));
    panes->setCurrentIndex(1);
    EXPECT_EQ(pages->text(QAccessible::Name), QStringLiteral("Alerts"));
    // Entered from outside (the tab that chose it), the page is named before its control.
    tabs->setFocus(Qt::TabFocusReason);
    const std::vector<heltor::testing::Ancestor> outside = heltor::testing::whereTheFocusIs(tabs);
    heltor::testing::ScreenReaderListening reader;
    inPane->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(reader.focusEvents().size(), 1u);
    EXPECT_EQ(heltor::testing::placesEntered(outside, reader.focusEvents().front()), QStringList{QStringLiteral("Alerts")});

    QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(states);
    EXPECT_EQ(plain->role(), QAccessible::Client);
    EXPECT_TRUE(plain->text(QAccessible::Name).isEmpty());
    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(named);
    EXPECT_EQ(own->role(), QAccessible::LayeredPane);
    EXPECT_EQ(own->text(QAccessible::Name), QStringLiteral("Sections"));
}
