#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Heltor/Views/Design/ControlHold.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/FocusOrder.h"
#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Settings/AlertsPane.h"
#include "Heltor/Views/Settings/GeneralPane.h"
#include "Heltor/Views/Settings/MenuBarPane.h"
#include "Heltor/Views/Settings/OrderList.h"
#include "Heltor/Views/Settings/PanelPane.h"
#include "Heltor/Views/Settings/SettingsForm.h"
#include "SettingsRig.h"
#include "Views/FocusWalk.h"
#include "support/AccessibleTree.h"
#include "support/Clicks.h"
#include "support/KeyPresses.h"
#include "support/MainThreadPump.h"
#include "support/ScreenReaderListening.h"
#include "support/WheelPasses.h"
#include "support/FixtureTree.h"
#include "support/FocusIndicator.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

// Counts the hub's settings signals: each one means a setting took a new value.
struct SettingsChanges {
    explicit SettingsChanges(AppState& state) {
        for (const auto signal : {&Settings::appSettingsChanged, &Settings::monitoringSettingsChanged,
                                  &Settings::menuBarSettingsChanged, &Settings::styleSettingsChanged,
                                  &Settings::sectionSettingsChanged}) {
            QObject::connect(&state.settings(), signal, [this] { ++count; });
        }
        QObject::connect(&state, &AppState::insightSettingsChanged, [this] { ++count; });
    }
    int count = 0;
};


// What a user can operate on a pane: its pickers, sliders and buttons of every kind.
std::vector<QWidget*> controlsOf(QWidget* pane) {
    std::vector<QWidget*> controls;
    for (QWidget* w : pane->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(pane)) continue;
        if (qobject_cast<QAbstractSlider*>(w) || qobject_cast<SegmentedControl*>(w) || qobject_cast<QAbstractButton*>(w)) {
            controls.push_back(w);
        }
    }
    return controls;
}

// How strongly a control's drawing stands out from the surface it is drawn on: the largest
// difference in lightness from the corner pixel (the chevron is drawn in the middle).
double inkStrength(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    const double surface = image.pixelColor(0, 0).lightnessF();
    double strongest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            strongest = std::max(strongest, std::abs(image.pixelColor(x, y).lightnessF() - surface));
        }
    }
    return strongest;
}

}  // namespace

TEST(SettingsWindowFit, EveryTabIsWholeInsideTheWindow) {
    SettingsRig rig;
    const QFont appFont = QApplication::font();
    struct Case {
        const char* what;
        double letterSpacing;  // a wider desktop font, as far as the tabs are concerned
        bool keepsItsSize;
    };
    for (const Case& c : {Case{"the default font", 0, true}, Case{"a much wider font", 9, false}}) {
        SCOPED_TRACE(c.what);
        QFont font = appFont;
        font.setLetterSpacing(QFont::AbsoluteSpacing, c.letterSpacing);
        QApplication::setFont(font);
        SettingsWindow* window = rig.open();
        QApplication::processEvents();
        if (c.keepsItsSize) {
            EXPECT_EQ(window->size(), QSize(560, 560));
        } else {
            EXPECT_GT(window->width(), 560) << "the window widens to its tabs";
            EXPECT_EQ(window->height(), 560);
        }
        QTabBar* bar = window->tabs()->tabBar();
        ASSERT_EQ(bar->count(), 7);
        const QFontMetricsF metrics(bar->font());
        for (int i = 0; i < bar->count(); ++i) {
            const QRect tab(bar->mapTo(window, bar->tabRect(i).topLeft()), bar->tabRect(i).size());
            EXPECT_TRUE(window->rect().contains(tab)) << bar->tabText(i).toStdString();
            EXPECT_LE(metrics.horizontalAdvance(bar->tabText(i)), tab.width()) << bar->tabText(i).toStdString();
        }
        delete window;
    }
    QApplication::setFont(appFont);
}

TEST(SettingsInput, AWheelPassingOverAControlScrollsThePaneAndChangesNothing) {
    SettingsRig rig;
    AppState& state = *rig.state;
    SettingsWindow* window = rig.open();
    ASSERT_TRUE(activate(*window));
    // A short window, so every pane scrolls.
    window->setFixedHeight(260);
    QApplication::processEvents();
    SettingsChanges changes(state);
    int wheeled = 0;
    for (int page = 0; page < window->tabs()->count(); ++page) {
        window->tabs()->setCurrentIndex(page);
        QApplication::processEvents();
        auto* pane = qobject_cast<FormPage*>(window->tabs()->widget(page));
        ASSERT_NE(pane, nullptr);
        QScrollBar* bar = pane->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << pane->accessibleName().toStdString();
        for (QWidget* control : controlsOf(pane)) {
            const std::string what = pane->accessibleName().toStdString() + ": " + control->accessibleName().toStdString();
            pane->ensureWidgetVisible(control);
            QApplication::processEvents();
            const int before = bar->value();
            QWidget* focus = QApplication::focusWidget();
            wheelOver(*control, before < bar->maximum() ? -120 : 120);
            ++wheeled;
            EXPECT_NE(bar->value(), before) << what << ": the pane scrolls";
            EXPECT_EQ(changes.count, 0) << what;
            EXPECT_EQ(QApplication::focusWidget(), focus) << what << ": the wheel gives no focus";
        }
    }
    EXPECT_GT(wheeled, 60);

    // Given focus by the user, a slider takes the wheel.
    window->tabs()->setCurrentWidget(window->panel());
    QApplication::processEvents();
    QSlider* contrast = window->panel()->contrastSlider();
    window->panel()->ensureWidgetVisible(contrast);
    contrast->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(contrast->hasFocus());
    const double brightness = state.settings().textColorBrightness();
    wheelOver(*contrast, -120);
    EXPECT_NE(state.settings().textColorBrightness(), brightness);
}

TEST(SettingsInput, RefreshingTheBoxesWritesNothingAndLeavesTheLoginItemAlone) {
    SettingsRig rig;
    AppState& state = *rig.state;
    // The login item is waiting for approval, as the desktop left it.
    const std::string entryPath = rig.path("config/autostart/vexlor.desktop");
    ASSERT_FALSE(LoginItem(rig.environment().loginItem).registerItem());
    std::ofstream(entryPath, std::ios::app) << "Hidden=true\n";
    const std::string entry = readWholeFile(entryPath);

    SettingsWindow* window = rig.open();
    GeneralPane* general = window->general();
    auto* login = named<QCheckBox>(general, "Open at login");
    ASSERT_TRUE(pumpMainThreadUntil([&] { return login->isEnabled() && login->isChecked(); }, 10s));

    // Every other box is made to differ from its setting, unseen, and every flag a box shows is
    // taken from the store. Refreshed from the hub, whose values stay, the boxes go back to the
    // settings and must write nothing back.
    namespace K = SettingsKeys;
    const char* keys[] = {"openWindowAtLaunch", "showInDock", "enablePublicIPLookup", K::insightNotificationsEnabled,
                          "barCPUUsage", "barCPUTemp", "barFanRPM", "barMemory", "barNetworkDown", "barNetworkUp",
                          "barBattery", "barGPU", "barPower", "barDisk", "barIP", "barBatteryTime", "sectionCPU",
                          "sectionMemory", "sectionNetwork", "sectionBattery", "sectionDisk", "sectionWiFi",
                          "sectionGPU", "sectionSystem", "sectionProcesses"};
    std::vector<std::pair<QCheckBox*, bool>> boxes;
    for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
        if (box == login) continue;
        boxes.emplace_back(box, box->isChecked());
        const QSignalBlocker block(box);
        box->setChecked(!box->isChecked());
    }
    ASSERT_EQ(boxes.size(), 25u);
    for (const char* key : keys) rig.hub.settings->remove(key);
    // One change that refreshes each pane.
    state.settings().setAppearance(AppAppearance::dark);
    state.settings().setUpdateInterval(5);
    InsightThresholds thresholds;
    thresholds.appCPUPercent = 90;
    state.setInsightThresholds(thresholds);
    auto menuBarOrder = state.settings().menuBarOrder();
    std::swap(menuBarOrder[0], menuBarOrder[1]);
    state.settings().setMenuBarOrder(menuBarOrder);
    auto sectionOrder = state.settings().sectionOrder();
    std::swap(sectionOrder[0], sectionOrder[1]);
    state.settings().setSectionOrder(sectionOrder);
    for (const auto& [box, on] : boxes) EXPECT_EQ(box->isChecked(), on) << box->accessibleName().toStdString();
    for (int page = 0; page < window->tabs()->count(); ++page) window->tabs()->setCurrentIndex(page);
    window->tabs()->setCurrentIndex(0);
    rig.settle();
    for (const char* key : keys) EXPECT_FALSE(rig.hub.settings->value(key)) << key;

    // Each re-read of the login status sets the box; none registers or unregisters.
    EXPECT_EQ(readWholeFile(entryPath), entry);
    std::filesystem::remove(entryPath);
    window->tabs()->setCurrentIndex(1);
    window->tabs()->setCurrentIndex(0);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return login->isEnabled() && !login->isChecked(); }, 10s));
    rig.settle();
    EXPECT_FALSE(std::filesystem::exists(entryPath));
    std::ofstream(entryPath) << entry;
    window->tabs()->setCurrentIndex(1);
    window->tabs()->setCurrentIndex(0);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return login->isEnabled() && login->isChecked(); }, 10s));
    rig.settle();
    EXPECT_EQ(readWholeFile(entryPath), entry);
}

TEST(SettingsScreens, ChevronsThatCannotMoveAreDrawnDisabled) {
    SettingsRig rig;
    InsightThresholds thresholds;
    thresholds.appCPUPercent = 800;  // the stepper's upper bound
    rig.state->setInsightThresholds(thresholds);
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        SettingsWindow* window = rig.open();
        window->setPalette(Theme::palette(appearance));
        window->setAutoFillBackground(true);
        struct Pair {
            const char* what;
            QAbstractButton* disabled;
            QAbstractButton* enabled;
        };
        const auto firstSection = PopoverSection::allCases().front().rawValue();
        const Pair pairs[] = {
            {"menu bar, first row", window->menuBar()->list().row("cpuUsage")->up,
             window->menuBar()->list().row("cpuUsage")->down},
            {"menu bar, last row", window->menuBar()->list().row("ip")->down, window->menuBar()->list().row("ip")->up},
            {"panel, first section", window->panel()->sections().row(std::string(firstSection))->up,
             window->panel()->sections().row(std::string(firstSection))->down},
            {"alerts, stepper at its bound", window->alerts()->steppers()[0]->upButton(),
             window->alerts()->steppers()[0]->downButton()},
        };
        for (const Pair& pair : pairs) {
            ASSERT_FALSE(pair.disabled->isEnabled()) << pair.what;
            ASSERT_TRUE(pair.enabled->isEnabled()) << pair.what;
            EXPECT_LT(inkStrength(pair.disabled), 0.6 * inkStrength(pair.enabled)) << pair.what;
            EXPECT_GT(inkStrength(pair.disabled), 0) << pair.what << ": still drawn";
        }
        delete window;
    }
}

TEST(SettingsWindow, AHandEditedRepeatInTheMenuBarOrderShowsEachItemOnce) {
    SettingsRig rig;
    rig.hub.settings->setValue("menuBarOrder", R"(["ip","ip","zzz"])");
    rig.state = rig.restarted();
    SettingsWindow* window = rig.open();
    MenuBarPane* menuBar = window->menuBar();
    window->tabs()->setCurrentWidget(menuBar);
    QApplication::processEvents();
    ASSERT_EQ(menuBar->rows().size(), 12u);
    EXPECT_EQ(menuBar->rows().front().id, "ip");
    // Twelve rows, then the reset.
    int rows = 0;
    QWidget* last = nullptr;
    for (QAbstractButton* b : menuBar->findChildren<QAbstractButton*>()) {
        if (qobject_cast<QCheckBox*>(b)) ++rows;
    }
    for (QPushButton* b : menuBar->findChildren<QPushButton*>()) last = b;
    EXPECT_EQ(rows, 12);
    ASSERT_NE(last, nullptr);
    for (QCheckBox* box : menuBar->findChildren<QCheckBox*>()) {
        EXPECT_LT(box->mapTo(menuBar, QPoint()).y(), last->mapTo(menuBar, QPoint()).y()) << box->accessibleName().toStdString();
    }
}

// The Settings window as a screen reader walks it over AT-SPI, from the application's root.
TEST(SettingsAccessibility, EveryPaneReadsAsAScreenReaderSeesItAndItsTogglesStore) {
    SettingsRig rig;
    rig.hub.permission->current.set(hub::NotificationAuthorization::authorized);
    SettingsWindow* window = rig.open();
    auto* login = named<QCheckBox>(window->general(), "Open at login");
    ASSERT_TRUE(pumpMainThreadUntil([&] { return login->isEnabled(); }, 10s));

    const auto isSettings = [](const AccessibleNode& n) { return n.depth == 1 && n.name == "Settings"; };
    std::vector<AccessibleNode> windows = applicationWindows();
    const auto settings = std::find_if(windows.begin(), windows.end(), isSettings);
    ASSERT_NE(settings, windows.end()) << "the window is among the application's windows";
    EXPECT_TRUE(settings->role == QAccessible::Window || settings->role == QAccessible::Dialog) << settings->role;

    const std::set<QAccessible::Role> controlRoles = {
        QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::Button, QAccessible::ButtonMenu,
        QAccessible::Slider,   QAccessible::SpinBox,     QAccessible::ComboBox, QAccessible::PageTab,
        QAccessible::Grouping, QAccessible::PageTabList};
    struct Toggled {
        int page;
        QString name;
        bool on;
    };
    std::vector<Toggled> toggled;
    std::map<QString, QString> values;  // the pickers', sliders' and steppers' names and values
    for (int page = 0; page < window->tabs()->count(); ++page) {
        window->tabs()->setCurrentIndex(page);
        QApplication::processEvents();
        std::vector<AccessibleNode> tree;
        bool inSettings = false;
        for (const AccessibleNode& n : applicationAccessibleTree()) {
            if (n.depth <= 1) inSettings = isSettings(n);
            if (inSettings && n.depth > 1) tree.push_back(n);
        }
        QStringList tabs;
        int controls = 0;
        for (const AccessibleNode& n : tree) {
            EXPECT_NE(n.role, QAccessible::ComboBox) << n.path.toStdString();
            if (n.role == QAccessible::PageTab) tabs << n.name;
            if (!controlRoles.count(n.role)) continue;
            ++controls;
            EXPECT_FALSE(n.name.isEmpty()) << n.path.toStdString() << " role " << n.role;
            EXPECT_NE(n.name, n.value) << n.path.toStdString() << ": named by its value";
            if (!n.value.isEmpty()) values.emplace(n.name, n.value);  // the first of a name
            if (n.role == QAccessible::CheckBox && !n.state.disabled) {
                ASSERT_TRUE(doAccessibleAction(n.iface, QAccessibleActionInterface::toggleAction())) << n.path.toStdString();
                toggled.push_back({page, n.name, !n.state.checked});
            }
        }
        EXPECT_EQ(tabs, (QStringList{"General", "Menu Bar", "Alerts", "Panel", "Privacy", "Integrations", "About"}));
        EXPECT_GT(controls, 7) << window->tabs()->tabText(page).toStdString();
    }
    EXPECT_EQ(values["Read every"], "2 s");
    EXPECT_EQ(values["On battery, read every"], "5 s");
    EXPECT_EQ(values["Appearance"], "System");
    EXPECT_EQ(values["Glass Style"], "B");
    EXPECT_EQ(values["Text contrast"], "80 percent");
    EXPECT_EQ(values["Uses more CPU than"], "80% of a core");
    EXPECT_EQ(values["Increase per-app CPU threshold"], "80% of a core");
    EXPECT_EQ(toggled.size(), 3u + 12u + 1u + 9u + 1u) << "every box of every pane";

    // Each toggle is stored: a window on the next launch's hub shows every box as toggled. The
    // login item and notifications settle on their workers first.
    const auto showsToggled = [&](SettingsWindow* w) {
        for (const Toggled& t : toggled) {
            auto* box = named<QCheckBox>(w->tabs()->widget(t.page), t.name);
            if (!box || !box->isEnabled() || box->isChecked() != t.on) return false;
        }
        return true;
    };
    EXPECT_TRUE(pumpMainThreadUntil([&] { return showsToggled(window); }, 10s));
    delete window;
    auto next = rig.restarted();
    window = SettingsWindow::open(*next, rig.environment());
    EXPECT_TRUE(pumpMainThreadUntil([&] { return showsToggled(window); }, 10s));
    for (const Toggled& t : toggled) {
        auto* box = named<QCheckBox>(window->tabs()->widget(t.page), t.name);
        ASSERT_NE(box, nullptr) << t.name.toStdString();
        EXPECT_EQ(box->isChecked(), t.on) << t.name.toStdString();
    }
    delete window;
}

// A screen reader reads every pane in the order it is drawn: down the pane, and along a line from
// its leading edge, so "Reset to Default" comes after the rows it resets. The elements it reads
// (the named ones without parts) are taken in the accessible tree's order and each must not lie
// wholly above the one before it, nor wholly before it on the same line.
TEST(SettingsAccessibility, EveryPaneReadsInTheOrderItIsDrawn) {
    SettingsRig rig;
    rig.hub.permission->current.set(hub::NotificationAuthorization::denied);
    SettingsWindow* window = rig.open();
    window->resize(560, 2400);  // every row of every pane on screen at once
    for (int page = 0; page < window->tabs()->count(); ++page) {
        window->tabs()->setCurrentIndex(page);
        rig.settle();
        QWidget* pane = window->tabs()->widget(page);
        SCOPED_TRACE(window->tabs()->tabText(page).toStdString());
        // The tabs, drawn above the pane, are read before it.
        const std::vector<AccessibleNode> whole = accessibleTree(QAccessible::queryAccessibleInterface(window));
        const auto firstOf = [&](auto matches) {
            return std::find_if(whole.begin(), whole.end(), matches) - whole.begin();
        };
        EXPECT_LT(firstOf([](const AccessibleNode& n) { return n.role == QAccessible::PageTab; }),
                  firstOf([&](const AccessibleNode& n) { return n.iface->object() == pane; }));
        const std::vector<AccessibleNode> tree = accessibleTree(QAccessible::queryAccessibleInterface(pane));
        std::vector<const AccessibleNode*> read;
        for (std::size_t i = 0; i < tree.size(); ++i) {
            const bool hasParts = i + 1 < tree.size() && tree[i + 1].depth > tree[i].depth;
            if (hasParts || tree[i].name.isEmpty() || tree[i].iface->rect().isEmpty()) continue;
            read.push_back(&tree[i]);
        }
        ASSERT_GT(read.size(), 3u);
        for (std::size_t i = 1; i < read.size(); ++i) {
            const QRect before = read[i - 1]->iface->rect();
            const QRect now = read[i]->iface->rect();
            const bool above = now.bottom() < before.top();
            const bool sameLine = now.top() <= before.bottom() && before.top() <= now.bottom();
            EXPECT_FALSE(above || (sameLine && now.right() < before.left()))
                << read[i]->path.toStdString() << " " << now.top() << " is read after " << read[i - 1]->path.toStdString()
                << " " << before.top();
        }
    }
    // A moved row is read where it is drawn now.
    window->tabs()->setCurrentWidget(window->menuBar());
    QApplication::processEvents();
    window->menuBar()->moveItem(0, +1);
    QApplication::processEvents();
    QStringList boxes;
    for (const AccessibleNode& node : accessibleTree(QAccessible::queryAccessibleInterface(window->menuBar()))) {
        if (node.role == QAccessible::CheckBox) boxes << node.name;
    }
    QStringList expected;
    for (const OrderRow& row : window->menuBar()->rows()) expected << QString::fromStdString(row.label);
    EXPECT_EQ(boxes, expected);
    delete window;
}

// Tab walks each pane as it is drawn: the page tabs, then the pane from the top, each row's
// toggle before its move buttons and "Reset to Default" after the rows, and each stop shows the
// keyboard focus, the borderless "Reset to Default" and "Restore Defaults" as much as the rows,
// their chevrons, the pickers, the sliders and the pane tabs; the panes' scroll areas are passed
// through. A row moved with its own button keeps the focus there and takes its new place in the
// walk, ringed.
TEST(SettingsKeyboard, TabWalksEveryPaneInDrawnOrderAndAMovedRowWhereItIsNow) {
    SettingsRig rig;
    rig.hub.permission->current.set(hub::NotificationAuthorization::denied);
    SettingsWindow* window = rig.open();
    // The light palette, which the application sets when the desktop states no preference.
    window->setPalette(Theme::palette(Appearance::light));
    window->setAutoFillBackground(true);
    for (int page = 0; page < window->tabs()->count(); ++page) {
        window->tabs()->setCurrentIndex(page);
        rig.settle();
        SCOPED_TRACE(window->tabs()->tabText(page).toStdString());
        EXPECT_TRUE(tabFollowsDrawnOrder(*window));
    }

    window->tabs()->setCurrentWidget(window->menuBar());
    rig.settle();
    auto* down = named<ChevronButton>(window->menuBar(), QStringLiteral("Move CPU Usage down"));
    ASSERT_NE(down, nullptr);
    ASSERT_TRUE(activate(*window));
    down->setFocus(Qt::TabFocusReason);
    pressKey(*window, Qt::Key_Space);
    QApplication::processEvents();
    ASSERT_EQ(window->menuBar()->rows().at(1).label, "CPU Usage");
    EXPECT_EQ(QApplication::focusWidget(), down);
    EXPECT_TRUE(tabFollowsDrawnOrder(*window));
    delete window;
}

// The window opens with the focus on its pane tabs and no ring; the arrow that then moves to
// another pane is the keyboard's, and the tabs ring the one it moved to.
TEST(SettingsKeyboard, AnArrowOnThePaneTabsAsTheWindowOpensShowsTheirRing) {
    SettingsRig rig;
    SettingsWindow* window = rig.open();
    window->setPalette(Theme::palette(Appearance::light));
    ASSERT_TRUE(activate(*window));
    rig.settle();
    QWidget* strip = QApplication::focusWidget();
    ASSERT_NE(strip, nullptr);
    ASSERT_FALSE(showsFocusRing(strip));
    const int pane = window->tabs()->currentIndex();
    pressKey(*window, Qt::Key_Right);
    rig.settle();
    ASSERT_EQ(window->tabs()->currentIndex(), pane + 1);
    ASSERT_EQ(QApplication::focusWidget(), strip);
    EXPECT_TRUE(showsFocusRing(strip));
    const QImage marked = strip->grab().toImage();
    window->setAttribute(Qt::WA_KeyboardFocusChange, false);
    EXPECT_NE(strip->grab().toImage(), marked);
    delete window;
}

// A click in a pane, then on another pane's tab: Qt moves the focus "as Tab" off the pane it
// hides and gives it to the new pane itself, which is no control. It goes to the new pane's first
// control, and as it came from clicks, no ring shows.
TEST(SettingsKeyboard, AClickOnAPaneTabLeavesTheFocusOnAControlWithoutARing) {
    SettingsRig rig;
    SettingsWindow* window = rig.open();
    ASSERT_TRUE(activate(*window));
    window->tabs()->setCurrentWidget(window->panel());
    rig.settle();
    pressKey(*window, Qt::Key_Tab);
    auto* cpu = named<QCheckBox>(window->panel(), "CPU");
    ASSERT_NE(cpu, nullptr);
    clickAt(cpu, QPoint(8, cpu->height() / 2));
    ASSERT_EQ(QApplication::focusWidget(), cpu);
    QTabBar* bar = window->tabs()->tabBar();
    const int menuBar = window->tabs()->indexOf(window->menuBar());
    clickAt(bar, bar->tabRect(menuBar).center());
    rig.settle();
    ASSERT_EQ(window->tabs()->currentIndex(), menuBar);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(isFocusStop(focus)) << describeWidget(focus);
    EXPECT_TRUE(window->menuBar()->isAncestorOf(focus)) << describeWidget(focus);
    EXPECT_FALSE(showsFocusRing(focus));
    delete window;
}

// A step button that reaches its limit can no longer be pressed, and keeps the keyboard there,
// inert (ControlHold.h), rather than passing it to its partner, whose press would step back, or
// on to the next setting, which the next press would change.
TEST(SettingsKeyboard, AStepButtonAtItsLimitLeavesTheKeyboardOnItsValue) {
    SettingsRig rig;
    SettingsWindow* window = rig.open();
    ASSERT_TRUE(activate(*window));
    window->tabs()->setCurrentWidget(window->alerts());
    rig.settle();
    const auto& steppers = window->alerts()->steppers();
    ASSERT_GE(steppers.size(), 2u);
    const auto values = [&] {
        QStringList out;
        for (const ThresholdStepper* s : steppers) out << s->accessibleValueText();
        return out;
    };
    ThresholdStepper* stepper = steppers.front();
    stepper->downButton()->setFocus(Qt::TabFocusReason);
    for (int press = 0; press < 200 && acts(stepper->downButton()); ++press) pressKey(*window, Qt::Key_Space);
    ASSERT_FALSE(acts(stepper->downButton()));
    EXPECT_EQ(QApplication::focusWidget(), stepper->downButton());
    const QStringList atLimit = values();
    pressKey(*window, Qt::Key_Space);
    EXPECT_EQ(values(), atLimit) << "nothing moved";

    // A Menu Bar row moved by its own button keeps the keyboard on it: its controls move with it,
    // so the button keeps its name and, as the focus stays there, a screen reader is told neither
    // a new focus nor a new name, only where the row is now. Moved to the top, it keeps the
    // keyboard too, and says the row is at the top.
    window->tabs()->setCurrentWidget(window->menuBar());
    rig.settle();
    const QString third = QString::fromStdString(window->menuBar()->rows().at(2).label);
    auto* up = named<ChevronButton>(window->menuBar(), QStringLiteral("Move %1 up").arg(third));
    ASSERT_NE(up, nullptr);
    up->setFocus(Qt::TabFocusReason);
    ScreenReaderListening reader;
    pressKey(*window, Qt::Key_Space);
    rig.settle();
    ASSERT_EQ(QString::fromStdString(window->menuBar()->rows().at(1).label), third);
    EXPECT_EQ(QApplication::focusWidget(), up);
    EXPECT_EQ(up->accessibleName(), QStringLiteral("Move %1 up").arg(third));
    std::vector<HeardEvent> ofUp;
    for (const HeardEvent& e : reader.heard()) {
        if (e.object == up) ofUp.push_back(e);
    }
    EXPECT_TRUE(ofUp.empty()) << describe(ofUp);
    EXPECT_EQ(resultHeardWrongly(reader.spoken(), QStringLiteral("%1, 2 of 12").arg(third)), "");

    reader.forget();
    pressKey(*window, Qt::Key_Space);
    rig.settle();
    ASSERT_EQ(QString::fromStdString(window->menuBar()->rows().at(0).label), third);
    EXPECT_EQ(QApplication::focusWidget(), up);
    EXPECT_TRUE(reader.focusEvents().empty()) << describe(reader.heard());
    EXPECT_EQ(resultHeardWrongly(reader.spoken(), QStringLiteral("%1, 1 of 12, at the top").arg(third)), "");
    delete window;
}

// Tab reaches the Panel pane's picker and then its slider; in each the arrows change the value
// and keep the focus, and Tab goes on from there. The slider's step is told in words.
TEST(SettingsKeyboard, ArrowsChooseInAPickerAndStepASlider) {
    SettingsRig rig;
    SettingsWindow* window = rig.open();
    window->tabs()->setCurrentWidget(window->panel());
    rig.settle();
    ASSERT_TRUE(activate(*window));
    auto* picker = named<SegmentedControl>(window->panel(), QStringLiteral("Glass Style"));
    auto* opacity = named<QSlider>(window->panel(), QStringLiteral("Glass effect opacity"));
    ASSERT_NE(picker, nullptr);
    ASSERT_NE(opacity, nullptr);
    for (int press = 0; press < 20 && QApplication::focusWidget() != picker; ++press) pressKey(*window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), picker);

    const int chosen = picker->currentIndex();
    ASSERT_LT(chosen + 1, picker->count());
    {
        ScreenReaderListening choosing;
        pressKey(*window, Qt::Key_Right);
        // The focus moves with the choice: the new one is read as a radio button, checked.
        const auto told = choosing.focusEvents();
        ASSERT_EQ(told.size(), 1u) << describe(choosing.heard());
        EXPECT_EQ(told[0].object, picker);
        EXPECT_EQ(told[0].role, QAccessible::RadioButton);
        EXPECT_EQ(told[0].name, picker->segments()[chosen + 1]);
        EXPECT_TRUE(told[0].state.checked && told[0].focused);
    }
    EXPECT_EQ(picker->currentIndex(), chosen + 1);
    EXPECT_EQ(rig.state->settings().glassVariant(), GlassVariant::allCases()[static_cast<std::size_t>(chosen + 1)]);
    pressKey(*window, Qt::Key_Left);
    EXPECT_EQ(picker->currentIndex(), chosen);
    EXPECT_EQ(QApplication::focusWidget(), picker);

    pressKey(*window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), opacity);
    const int position = opacity->value();
    const double stored = rig.state->settings().glassOpacity();
    ScreenReaderListening reader;
    pressKey(*window, Qt::Key_Right);
    EXPECT_EQ(opacity->value(), position + opacity->singleStep());
    EXPECT_GT(rig.state->settings().glassOpacity(), stored);
    // A screen reader is told the new value in words: the description that carries them changes,
    // as a picker's or a stepper's does.
    const QString words = QAccessible::queryAccessibleInterface(opacity)->text(QAccessible::Value);
    std::vector<HeardEvent> told;
    for (const HeardEvent& e : reader.heard(QAccessible::DescriptionChanged)) {
        if (e.object == opacity) told.push_back(e);
    }
    ASSERT_EQ(told.size(), 1u) << describe(reader.heard());
    EXPECT_TRUE(told.front().description.startsWith(words + QStringLiteral(". "))) << told.front().description.toStdString();
    pressKey(*window, Qt::Key_Left);
    EXPECT_EQ(opacity->value(), position);
    EXPECT_EQ(QApplication::focusWidget(), opacity);
    pressKey(*window, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), opacity);
    delete window;
}

// General's choices ("Appearance", "Read every", "On battery, read every") are groups of radio
// buttons to a screen reader: Tab comes to the chosen one, said with its role and state in its
// named group, and the arrows move the choice with the focus, each move said as the newly checked
// button, and write the setting. Before, each was one panel said by its value ("Read every panel.
// 2 s."), never as a choice.
TEST(SettingsScreenReader, GeneralsChoicesAreReadAsTheirCheckedRadioButtonWhichTheArrowsMove) {
    SettingsRig rig;
    SettingsWindow* window = rig.open();
    ASSERT_TRUE(activate(*window));
    rig.settle();
    AppState& state = *rig.state;
    struct Choice {
        const char* name;
        QString chosen, next;
        std::function<QString()> stored;
    };
    const auto seconds = [](double s) { return QString::number(s) + QStringLiteral(" s"); };
    for (const Choice& c : {Choice{"Appearance", "System", "Light",
                                   [&] {
                                       const std::string_view raw = state.settings().appearance().rawValue();
                                       return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
                                   }},
                            Choice{"Read every", "2 s", "5 s", [&] { return seconds(state.settings().updateInterval()); }},
                            Choice{"On battery, read every", "5 s", "10 s",
                                   [&] { return seconds(state.settings().batterySavingInterval()); }}}) {
        SCOPED_TRACE(c.name);
        auto* picker = named<SegmentedControl>(window->general(), QString::fromUtf8(c.name));
        ASSERT_NE(picker, nullptr);
        ScreenReaderListening reader;
        for (int press = 0; press < 20 && QApplication::focusWidget() != picker; ++press) {
            reader.forget();  // what the press that comes to the picker says, alone
            pressKey(*window, Qt::Key_Tab);
        }
        ASSERT_EQ(QApplication::focusWidget(), picker);
        rig.settle();
        const auto heard = [&](const QString& name) {
            const std::vector<HeardEvent> spoken = reader.spoken();
            reader.forget();
            if (spoken.size() != 1) return ::testing::AssertionFailure() << describe(spoken);
            const HeardEvent& e = spoken.front();
            if (e.type != QAccessible::Focus || e.role != QAccessible::RadioButton || e.name != name || !e.state.checked ||
                !e.focused || !e.reachable) {
                return ::testing::AssertionFailure() << describe(spoken);
            }
            if (e.ancestors.empty() || e.ancestors.front().name != QString::fromUtf8(c.name)) {
                return ::testing::AssertionFailure() << "not in its group: " << describe(spoken);
            }
            return ::testing::AssertionSuccess();
        };
        EXPECT_TRUE(heard(c.chosen));
        EXPECT_EQ(c.stored(), c.chosen);
        pressKey(*window, Qt::Key_Right);
        EXPECT_TRUE(heard(c.next));
        EXPECT_EQ(c.stored(), c.next);
        pressKey(*window, Qt::Key_Left);
        EXPECT_TRUE(heard(c.chosen));
        EXPECT_EQ(c.stored(), c.chosen);
        EXPECT_EQ(QApplication::focusWidget(), picker);
    }
    delete window;
}

// The three Panel sliders read "<n> percent" as their value, the figure drawn beside them, and
// still set by number; the steppers read their shown figure, the pickers their chosen segment.
// AT-SPI hands a screen reader no value text (only numbers), so each also says its value as its
// description, which it does hand on.
TEST(SettingsAccessibility, SlidersSteppersAndPickersReadTheValueShown) {
    SettingsRig rig;
    rig.state->settings().setTextScale(1.15);
    SettingsWindow* window = rig.open();
    PanelPane* panel = window->panel();
    window->tabs()->setCurrentWidget(panel);
    QApplication::processEvents();
    const std::vector<AccessibleNode> tree = applicationAccessibleTree();
    struct Slider { const char* name; const char* value; double number; };
    for (const Slider& s : {Slider{"Glass effect opacity", "20 percent", 20}, Slider{"Text size", "115 percent", 115},
                            Slider{"Text contrast", "80 percent", 80}}) {
        const AccessibleNode* node = findAccessible(tree, QAccessible::Slider, QString::fromUtf8(s.name));
        ASSERT_NE(node, nullptr) << s.name;
        EXPECT_EQ(node->iface->text(QAccessible::Value), s.value) << s.name;
        ASSERT_NE(node->iface->valueInterface(), nullptr) << s.name;
        EXPECT_EQ(node->iface->valueInterface()->currentValue().toDouble(), s.number) << s.name;
        EXPECT_TRUE(node->iface->text(QAccessible::Description).startsWith(QString::fromUtf8(s.value) + ". Changes the "))
            << node->iface->text(QAccessible::Description).toStdString();
    }
    // Set by assistive technology as a number, read back in words.
    const AccessibleNode* contrast = findAccessible(tree, QAccessible::Slider, QStringLiteral("Text contrast"));
    contrast->iface->valueInterface()->setCurrentValue(55);
    EXPECT_DOUBLE_EQ(rig.state->settings().textColorBrightness(), 0.55);
    EXPECT_EQ(contrast->iface->text(QAccessible::Value), "55 percent");

    window->tabs()->setCurrentWidget(window->alerts());
    QApplication::processEvents();
    const std::vector<AccessibleNode> alerts = applicationAccessibleTree();
    const AccessibleNode* stepper = findAccessible(alerts, QAccessible::Grouping, QStringLiteral("Uses more CPU than"));
    ASSERT_NE(stepper, nullptr);
    EXPECT_EQ(stepper->iface->text(QAccessible::Value), "80% of a core");
    EXPECT_EQ(stepper->iface->text(QAccessible::Description), "80% of a core");
    window->tabs()->setCurrentWidget(panel);
    QApplication::processEvents();
    const std::vector<AccessibleNode> panelTree = applicationAccessibleTree();
    const AccessibleNode* picker = findAccessible(panelTree, QAccessible::Grouping, QStringLiteral("Glass Style"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->iface->text(QAccessible::Value), "B");
    // Every segmented picker of every pane: its choice is its checked radio button, which says it;
    // the group does not say it again as the focus comes into it.
    int pickers = 0;
    for (int page = 0; page < window->tabs()->count(); ++page) {
        for (SegmentedControl* control : window->tabs()->widget(page)->findChildren<SegmentedControl*>()) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
            ASSERT_GE(control->currentIndex(), 0) << control->accessibleName().toStdString();
            const QString chosen = control->segments()[control->currentIndex()];
            EXPECT_EQ(iface->text(QAccessible::Value), chosen) << control->accessibleName().toStdString();
            EXPECT_EQ(iface->text(QAccessible::Description), "") << control->accessibleName().toStdString();
            QAccessibleInterface* choice = iface->child(control->currentIndex());
            ASSERT_NE(choice, nullptr);
            EXPECT_EQ(choice->role(), QAccessible::RadioButton);
            EXPECT_EQ(choice->text(QAccessible::Name), chosen);
            EXPECT_TRUE(choice->state().checked) << control->accessibleName().toStdString();
            ++pickers;
        }
    }
    EXPECT_GE(pickers, 4);
    delete window;
}

// Every check box of Settings stands out from the row it lies on: its outline has at least 3:1
// against the row, checked or not, in the light and the dark appearance, at every text contrast.
TEST(SettingsScreens, EveryCheckBoxOutlineStandsOutFromItsRow) {
    SettingsRig rig;
    rig.hub.permission->current.set(hub::NotificationAuthorization::authorized);
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (const double contrast : {0.4, 0.6, 0.8, 1.0}) {
            SCOPED_TRACE(std::string(appearance == Appearance::dark ? "dark" : "light") + " contrast " +
                         std::to_string(contrast));
            rig.state->settings().setTextColorBrightness(contrast);
            SettingsWindow* window = rig.open();
            window->setPalette(Theme::palette(appearance));
            window->setAutoFillBackground(true);
            int measured = 0;
            for (int page = 0; page < window->tabs()->count(); ++page) {
                window->tabs()->setCurrentIndex(page);
                rig.settle();
                auto* pane = qobject_cast<QScrollArea*>(window->tabs()->widget(page));
                for (QCheckBox* box : window->tabs()->widget(page)->findChildren<QCheckBox*>()) {
                    if (!box->isVisibleTo(window) || !box->isEnabled()) continue;
                    if (pane) pane->ensureWidgetVisible(box, 0, 40);
                    for (const bool checked : {false, true}) {
                        {
                            const QSignalBlocker quiet(box);
                            box->setChecked(checked);
                        }
                        QApplication::processEvents();
                        const QImage image = window->grab().toImage();
                        QStyleOptionButton option;
                        option.initFrom(box);
                        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
                        const QPoint edge = box->mapTo(window, QPoint(indicator.left(), indicator.center().y()));
                        const QColor outline = image.pixelColor(edge);
                        const QColor row = image.pixelColor(edge - QPoint(2, 0));
                        EXPECT_GE(contrastRatio(outline, row), 3.0)
                            << box->accessibleName().toStdString() << (checked ? " checked " : " unchecked ")
                            << outline.name().toStdString() << " on " << row.name().toStdString();
                        ++measured;
                    }
                }
            }
            EXPECT_GT(measured, 40);
            delete window;
        }
    }
}

// ---- What a screen reader is told -------------------------------------------------------------------

namespace {

// The elements of a window that say they have the focus.
std::vector<AccessibleNode> focusedElements(QWidget* window) {
    std::vector<AccessibleNode> focused;
    for (const AccessibleNode& node : accessibleTree(QAccessible::queryAccessibleInterface(window))) {
        if (node.state.focused) focused.push_back(node);
    }
    return focused;
}

}  // namespace

// The pane tabs: the chosen one is selected; arrowing to another pane tells a screen reader the
// list's new name, the pane's; and once Tab has gone into the pane, only the control there says it
// has the focus.
TEST(SettingsScreenReader, ThePaneTabsSayWhichIsChosenAndHoldTheFocusOnlyWhileTheyHaveIt) {
    SettingsRig rig;
    SettingsWindow* window = rig.open();
    ASSERT_TRUE(activate(*window));
    rig.settle();
    QTabBar* bar = window->tabs()->tabBar();
    ASSERT_EQ(QApplication::focusWidget(), bar);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(bar);
    // The page tabs, by their place among the tabs.
    const auto selected = [&] {
        std::vector<int> out;
        for (int i = 0, tab = 0; i < list->childCount(); ++i) {
            if (list->child(i)->role() != QAccessible::PageTab) continue;
            if (list->child(i)->state().selected) out.push_back(tab);
            ++tab;
        }
        return out;
    };
    EXPECT_EQ(selected(), std::vector<int>{0});

    ScreenReaderListening reader;
    pressKey(*window, Qt::Key_Right);
    rig.settle();
    ASSERT_EQ(window->tabs()->currentWidget(), window->menuBar());
    EXPECT_EQ(selected(), std::vector<int>{1});
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Menu Bar"));
    const auto renamed = reader.heard(QAccessible::NameChanged);
    EXPECT_TRUE(std::any_of(renamed.begin(), renamed.end(), [&](const HeardEvent& e) {
        return e.object == bar && e.name == QStringLiteral("Menu Bar");
    })) << describe(reader.heard());

    pressKey(*window, Qt::Key_Tab);
    rig.settle();
    QWidget* control = QApplication::focusWidget();
    ASSERT_TRUE(window->menuBar()->isAncestorOf(control));
    const std::vector<AccessibleNode> focused = focusedElements(window);
    ASSERT_EQ(focused.size(), 1u) << [&] {
        std::string paths;
        for (const AccessibleNode& n : focused) paths += "\n  " + n.path.toStdString();
        return paths;
    }();
    EXPECT_EQ(focused.front().iface->object(), control);
    delete window;
}

// Ctrl+Tab and Ctrl+Shift+Tab, from every stop of every pane, take the focus to the tab of the pane
// they change to, and a screen reader hears that pane alone, by its name (it heard the pane's first
// control, never the pane). Tab from the tabs into a pane names the pane as the focus comes into
// it, and no stack of the window is a nameless "layered pane".
TEST(SettingsScreenReader, CtrlTabTellsThePaneItChangesToAndEnteringAPaneNamesIt) {
    SettingsRig rig;
    rig.hub.permission->current.set(hub::NotificationAuthorization::denied);
    SettingsWindow* window = rig.open();
    QTabWidget* tabs = window->tabs();
    const auto pane = [tabs] { return tabs->tabText(tabs->currentIndex()); };
    const std::vector<PlaceKey> keys = {{QKeyCombination(Qt::ControlModifier, Qt::Key_Tab), pane},
                                        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Backtab), pane}};
    for (int page = 0; page < tabs->count(); ++page) {
        SCOPED_TRACE(tabs->tabText(page).toStdString());
        EXPECT_TRUE(everyPlaceKeyIsToldFromEveryStop(
            *window,
            [&] {
                tabs->setCurrentIndex(page);
                rig.settle();
            },
            keys, [&] { rig.settle(); }));

        for (const AccessibleNode& node : accessibleTree(QAccessible::queryAccessibleInterface(window), true)) {
            if (node.role == QAccessible::LayeredPane) {
                EXPECT_FALSE(node.name.isEmpty()) << node.path.toStdString();
            }
        }
        tabs->setCurrentIndex(page);
        tabs->tabBar()->setFocus(Qt::TabFocusReason);
        rig.settle();
        const std::vector<Ancestor> left = whereTheFocusIs(tabs->tabBar());
        ScreenReaderListening reader;
        pressKey(*window, Qt::Key_Tab);
        rig.settle();
        ASSERT_EQ(reader.focusEvents().size(), 1u);
        // The pane by its name; a first control that is a choice among others (a picker's radio
        // button) has its group's name said after it.
        const HeardEvent focus = reader.focusEvents().front();
        QString places = tabs->tabText(page);
        if (focus.role == QAccessible::RadioButton && !focus.ancestors.empty()) places += u'/' + focus.ancestors.front().name;
        EXPECT_EQ(placesEntered(left, focus).join(u'/').toStdString(), places.toStdString());
    }
    delete window;
}
