/*
 * Works the Settings window as a user would, over a hub of fakes, and compares what a pane shows
 * with what the app state holds and with what reached the fakes or the files on disk. Controls are
 * found by accessible name or through their pane, then clicked. Settings are written at once, but
 * login item, notification and erase work runs on workers whose answers come back through the main
 * thread, so the tests pump that thread until a condition holds before they read a result. There
 * is one window at a time: a test that needs another environment or appearance deletes the open
 * one first.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTabWidget>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "Heltor/App/Shell/StatusLine.h"
#include "Heltor/Platform/DesktopEntries.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Settings/AboutPane.h"
#include "Heltor/Views/Settings/AlertsPane.h"
#include "Heltor/Views/Settings/GeneralPane.h"
#include "Heltor/Views/Settings/IntegrationsPane.h"
#include "Heltor/Views/Settings/LoginItemController.h"
#include "Heltor/Views/Settings/MenuBarPane.h"
#include "Heltor/Views/Settings/OrderList.h"
#include "Heltor/Views/Settings/PanelPane.h"
#include "Heltor/Views/Settings/SettingsForm.h"
#include "SettingsRig.h"
#include "Views/Screenshots.h"
#include "support/MainThreadPump.h"
#include "support/FixtureTree.h"
#include "support/ThreadNames.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {


// Every accessible element under `iface`, depth first.
void collect(QAccessibleInterface* iface, std::vector<QAccessibleInterface*>& out) {
    // A child without an interface ends its branch here. The pointers gathered are borrowed from
    // Qt's accessibility cache, so they hold only as long as the widgets they describe.
    if (!iface) return;
    out.push_back(iface);
    for (int i = 0; i < iface->childCount(); ++i) collect(iface->child(i), out);
}

// The texts shown in a row's labels, for reading what a pane says.
bool showsText(QWidget* root, const QString& text) {
    for (TextLabel* label : root->findChildren<TextLabel*>()) {
        // Visibility is asked relative to the root, so a label counts even when its pane sits on a
        // tab that is not selected, but not when the pane itself has hidden the label.
        if (label->isVisibleTo(root) && label->text() == text) return true;
    }
    return false;
}

// Asks for the erase and confirms it, as the user does.
void confirmErase(PrivacyPane* privacy) {
    privacy->askToErase();
    // A fatal assertion in a helper leaves only the helper; the calling test runs on and has to
    // notice by its own checks that no erase took place.
    ASSERT_NE(privacy->confirmation(), nullptr);
    for (QAbstractButton* b : privacy->confirmation()->buttons()) {
        // The button is picked by its role, so this does not depend on its wording or on the order
        // in which the platform lays the buttons out.
        if (privacy->confirmation()->buttonRole(b) == QMessageBox::DestructiveRole) b->click();
    }
}

// A choice as a click on the segment makes it.
void choose(SegmentedControl* picker, int index) {
    ASSERT_NE(picker, nullptr);
    // The index goes first, so that whoever hears the signal already finds the picker on the new
    // choice. The signal is sent by hand because no real click takes place.
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

}  // namespace

TEST(SettingsWindow, OneWindowNamedSettingsWithSevenPageTabsAndEveryControlNamed) {
    SettingsRig rig;
    SettingsWindow* window = rig.open();
    EXPECT_EQ(SettingsWindow::open(*rig.state, rig.environment()), window) << "a second request brings the same window";
    EXPECT_EQ(window->size(), QSize(560, 560));
    EXPECT_EQ(window->windowTitle(), "Settings");

    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(QAccessible::Name), "Settings");
    std::vector<QAccessibleInterface*> all;
    collect(root, all);
    QStringList tabs;
    for (QAccessibleInterface* i : all) {
        // The walk visits children in order, so the comparison below fixes the order of the tabs
        // as well as their names. Other tests rely on it when they select pages by number, such as
        // 4 for Privacy.
        if (i->role() == QAccessible::PageTab) tabs << i->text(QAccessible::Name);
    }
    EXPECT_EQ(tabs, (QStringList{"General", "Menu Bar", "Alerts", "Panel", "Privacy", "Integrations", "About"}));

    // Every control of every pane carries its label as its name.
    for (int page = 0; page < window->tabs()->count(); ++page) {
        window->tabs()->setCurrentIndex(page);
        QApplication::processEvents();
        QWidget* pane = window->tabs()->widget(page);
        int controls = 0;
        for (QWidget* w : pane->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<SegmentedControl*>(w) ||
                                 qobject_cast<QSlider*>(w);
            if (!control) continue;
            ++controls;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(iface, nullptr);
            EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty())
                << pane->accessibleName().toStdString() << ": " << w->metaObject()->className();
        }
        // Without this a pane in which no control was found would pass the loop above with nothing
        // checked.
        EXPECT_GT(controls, 0) << pane->accessibleName().toStdString();
    }
    const auto* up = named<QAbstractButton>(window, "Increase per-app CPU threshold");
    ASSERT_NE(up, nullptr);
    // The name says what a press does and the description carries the present value: 80% is the
    // default, which one press raises to 90 in the next test.
    EXPECT_NE(up->accessibleDescription().indexOf("80% of a core"), -1);
    EXPECT_NE(named<QSlider>(window, "Glass effect opacity"), nullptr);
    EXPECT_NE(named<QAbstractButton>(window, "Move CPU Usage down"), nullptr);
    EXPECT_NE(named<QCheckBox>(window, "Show in taskbar"), nullptr);
}

TEST(SettingsWindow, EachSettingChangesTheAppAtOnceAndSurvivesARestart) {
    SettingsRig rig;
    AppState& state = *rig.state;
    state.startMonitoring();
    // Forgets the calls logged so far, so the search below is not answered by an earlier start.
    rig.hub.monitor->clear();
    SettingsWindow* window = rig.open();

    // General: the interval restarts the readings at once; the appearance applies at once.
    choose(named<SegmentedControl>(window, "Read every"), 2);
    EXPECT_EQ(state.settings().updateInterval(), 5);
    // The setting is there as soon as the choice is made, but the monitor hears of it later, so
    // this waits. It searches the log instead of comparing all of it, since other calls may stand
    // beside the start.
    EXPECT_TRUE(pumpMainThreadUntil([&] {
        const auto calls = rig.hub.monitor->calls();
        return std::find(calls.begin(), calls.end(), "start 5") != calls.end();
    }, 10s));
    choose(named<SegmentedControl>(window, "On battery, read every"), 3);
    EXPECT_EQ(state.settings().batterySavingInterval(), 15);
    choose(named<SegmentedControl>(window, "Appearance"), 2);
    EXPECT_EQ(state.settings().appearance(), AppAppearance::dark);
    EXPECT_EQ(rig.hub.desktop->calls.back(), "appearance=Dark");
    // This toggle and the next one start checked, so a single click turns each of them off.
    named<QCheckBox>(window, "Show in taskbar")->click();
    EXPECT_FALSE(state.settings().showInDock());
    EXPECT_EQ(rig.hub.desktop->calls.back(), "dock=false");
    named<QCheckBox>(window, "Open the window when Vexlor starts")->click();
    EXPECT_FALSE(state.settings().openWindowAtLaunch());

    // Menu bar: an item turned on and moved up shows in the status line in its new place.
    named<QCheckBox>(window, "Network Down")->click();
    named<QAbstractButton>(window, "Move Network Down up")->click();
    EXPECT_TRUE(state.settings().isMenuBarItemEnabled(MenuBarItem::networkDown));
    const auto& order = state.settings().menuBarOrder();
    // One press moves the item one place: Network Down goes from 6 to 5 and Memory, which stood
    // there, drops to 6.
    EXPECT_EQ(order[5], MenuBarItem::networkDown);
    EXPECT_EQ(order[6], MenuBarItem::memory);
    SystemMetrics reading;
    reading.cpu.totalUsage = 0.25;
    reading.network.downloadSpeed = 1000;
    std::vector<MenuBarItem> shown;
    for (const auto& segment : statusLine(reading, state.settings().menuBarOrder(),
                                          [&](MenuBarItem i) { return state.settings().isMenuBarItemEnabled(i); })) {
        shown.push_back(segment.item);
    }
    EXPECT_EQ(shown.front(), MenuBarItem::cpuUsage);
    // The status line leaves out items that are off, so finding Network Down here needs the toggle
    // to have reached the settings too. The reading gives it a download speed to show.
    EXPECT_NE(std::find(shown.begin(), shown.end(), MenuBarItem::networkDown), shown.end());

    // Panel: glass, opacity, text scale and the sections with their order.
    PanelPane* panel = window->panel();
    choose(panel->glassStyle(), 2);
    EXPECT_EQ(state.settings().glassVariant(), GlassVariant::c);
    // The slider counts in whole percent and the setting is a fraction, so 35 is stored as 0.35.
    panel->opacitySlider()->setValue(35);
    EXPECT_DOUBLE_EQ(state.settings().glassOpacity(), 0.35);
    panel->textScaleSlider()->setValue(117);  // between steps: the nearest step is written
    EXPECT_DOUBLE_EQ(state.settings().textScale(), 1.15);
    // 117 lies 2 from 115 and 3 from 120, so 1.15 is stored. The slider has to move back to 115 as
    // well, or it would show a size that is not in use.
    EXPECT_EQ(panel->textScaleSlider()->value(), 115);
    named<QCheckBox>(panel, "Disk")->click();
    named<QAbstractButton>(panel, "Move Disk up")->click();
    EXPECT_TRUE(state.settings().isSectionOn(PopoverSection::disk));
    EXPECT_EQ(state.settings().sectionOrder()[4], PopoverSection::disk);
    EXPECT_TRUE(state.isSectionVisible(PopoverSection::disk));

    // Privacy: the public-IP lookup reaches the running monitor without a restart.
    rig.hub.monitor->clear();
    named<QCheckBox>(window, "Look up my public IP address")->click();
    EXPECT_TRUE(state.settings().enablePublicIPLookup());
    EXPECT_TRUE(pumpMainThreadUntil([&] { return rig.hub.monitor->calls() == std::vector<std::string>{"publicIP=true"}; }, 10s));

    // Alerts: a stepper press is stored with the other thresholds.
    window->alerts()->steppers()[0]->upButton()->click();
    EXPECT_EQ(state.insightThresholds().appCPUPercent, 90);

    // The second hub is built while the first still lives, over the same settings store. What it
    // reads must therefore have been written when each control was used, not when the first hub
    // closes.
    const auto next = rig.restarted();
    EXPECT_EQ(next->settings().updateInterval(), 5);
    EXPECT_EQ(next->settings().batterySavingInterval(), 15);
    EXPECT_EQ(next->settings().appearance(), AppAppearance::dark);
    EXPECT_FALSE(next->settings().showInDock());
    EXPECT_FALSE(next->settings().openWindowAtLaunch());
    EXPECT_EQ(next->settings().menuBarOrder(), state.settings().menuBarOrder());
    EXPECT_TRUE(next->settings().isMenuBarItemEnabled(MenuBarItem::networkDown));
    EXPECT_EQ(next->settings().glassVariant(), GlassVariant::c);
    EXPECT_DOUBLE_EQ(next->settings().glassOpacity(), 0.35);
    EXPECT_DOUBLE_EQ(next->settings().textScale(), 1.15);
    EXPECT_EQ(next->settings().sectionOrder(), state.settings().sectionOrder());
    EXPECT_TRUE(next->settings().isSectionOn(PopoverSection::disk));
    EXPECT_TRUE(next->settings().enablePublicIPLookup());
    EXPECT_EQ(next->insightThresholds().appCPUPercent, 90);
}

TEST(SettingsWindow, ResetsRestoreTheirOwnSettingsOnly) {
    SettingsRig rig;
    AppState& state = *rig.state;
    SettingsWindow* window = rig.open();

    MenuBarPane* menuBar = window->menuBar();
    named<QCheckBox>(menuBar, "Fan Speed")->click();
    named<QCheckBox>(menuBar, "CPU Usage")->click();
    // Moves the twelfth row up by one, so the reset has an order to restore besides the two
    // switches changed above.
    menuBar->moveItem(11, -1);
    named<QPushButton>(menuBar, "Reset to Default")->click();
    const auto all = MenuBarItem::allCases();
    EXPECT_EQ(state.settings().menuBarOrder(), std::vector<MenuBarItem>(all.begin(), all.end()));
    for (const MenuBarItem i : all) EXPECT_EQ(state.settings().isMenuBarItemEnabled(i), isOnByDefault(i)) << i.rawValue();
    // The rows follow: first row's up and last row's down are the disabled ones.
    EXPECT_FALSE(menuBar->list().row("cpuUsage")->up->isEnabled());
    EXPECT_TRUE(menuBar->list().row("cpuUsage")->down->isEnabled());
    EXPECT_FALSE(menuBar->list().row("ip")->down->isEnabled());

    PanelPane* panel = window->panel();
    panel->textScaleSlider()->setValue(120);
    panel->opacitySlider()->setValue(60);
    choose(panel->glassStyle(), 1);
    // Brings the GPU section, second by default, to the front. Glass and sections have separate
    // resets, and this shows whether the first one reaches too far.
    panel->moveSection(1, -1);
    panel->resetGlass();
    EXPECT_EQ(state.settings().glassVariant(), GlassVariant::a);
    EXPECT_DOUBLE_EQ(state.settings().glassOpacity(), 0.2);
    EXPECT_DOUBLE_EQ(state.settings().textColorBrightness(), 0.8);
    EXPECT_DOUBLE_EQ(state.settings().textScale(), 1.2) << "the text size is not the glass's";
    EXPECT_EQ(state.settings().sectionOrder()[0], PopoverSection::gpu) << "nor is the section order";
    named<QCheckBox>(panel, "WiFi")->click();
    panel->resetSections();
    const auto sections = PopoverSection::allCases();
    EXPECT_EQ(state.settings().sectionOrder(), std::vector<PopoverSection>(sections.begin(), sections.end()));
    // The click above had turned WiFi on, since it is off by default. Processes is on by default,
    // so the reset must restore each section's own default and not switch them all one way.
    EXPECT_FALSE(state.settings().isSectionOn(PopoverSection::wifi));
    EXPECT_TRUE(state.settings().isSectionOn(PopoverSection::processes));
    EXPECT_DOUBLE_EQ(state.settings().textScale(), 1.2);
    // The opacity had been moved to 60, so the text and the preview must both have followed the
    // reset back to 0.2, not just the stored setting.
    EXPECT_EQ(panel->view().opacityText, "20%");
    EXPECT_EQ(panel->preview()->tintOpacity(), 0.2);
}

TEST(SettingsWindow, LoginToggleWritesTheAutostartEntryAndShowsTheDesktopsState) {
    SettingsRig rig;
    SettingsWindow* window = rig.open();
    GeneralPane* general = window->general();
    auto* toggle = named<QCheckBox>(general, "Open at login");
    ASSERT_NE(toggle, nullptr);
    // The toggle is disabled until the worker has reported the login item's state, and click()
    // does nothing on a disabled button.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return toggle->isEnabled(); }, 10s));
    EXPECT_FALSE(toggle->isChecked());

    toggle->click();
    // The click checks the box by itself, so a checked box alone proves nothing. Being enabled
    // again is the sign that the worker has answered.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return toggle->isEnabled() && toggle->isChecked(); }, 10s));
    const std::string entryPath = rig.path("config/autostart/vexlor.desktop");
    const auto entry = parseDesktopEntry(readWholeFile(entryPath), "");
    ASSERT_TRUE(entry && entry->exec);
    // The command is compared after splitting it into arguments, so the test holds whatever
    // quoting the entry uses for the path.
    EXPECT_EQ(execArguments(*entry->exec), (std::vector<std::string>{rig.program(), "--launched-at-login"}));

    // The desktop turns it off: shown again, the pane says so and keeps the toggle on.
    const std::string written = readWholeFile(entryPath);
    std::ofstream(entryPath) << written << "Hidden=true\n";
    // Leaving the page and coming back is what makes the pane read the entry again.
    window->tabs()->setCurrentIndex(1);
    window->tabs()->setCurrentIndex(0);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return general->view().approvalText.has_value(); }, 10s));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(showsText(general, QString::fromStdString(*general->view().approvalText)));

    toggle->click();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return toggle->isEnabled() && !toggle->isChecked(); }, 10s));
    // Turning the toggle off removes the entry itself, and with it the line the desktop had added,
    // so the approval text has nothing left to report.
    EXPECT_FALSE(std::filesystem::exists(entryPath));
    EXPECT_FALSE(general->view().approvalText);

    // A change that fails says why under the toggle, which shows the real state.
    delete window;
    SettingsEnvironment broken = rig.environment();
    std::ofstream(rig.path("not-a-folder")) << "x";
    // The configuration home is now a plain file, so no autostart folder can be made beneath it.
    // Unlike a permission bit, this also stops a test run as root.
    broken.loginItem.configHome = rig.path("not-a-folder");
    window = SettingsWindow::open(*rig.state, broken);
    general = window->general();
    toggle = named<QCheckBox>(general, "Open at login");
    ASSERT_TRUE(pumpMainThreadUntil([&] { return toggle->isEnabled(); }, 10s));
    toggle->click();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return general->view().loginErrorText.has_value(); }, 10s));
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix and leaves the reason after it open.
    EXPECT_EQ(general->view().loginErrorText->rfind("Could not change login item: ", 0), 0u);
    EXPECT_TRUE(showsText(general, QString::fromStdString(*general->view().loginErrorText)));
    EXPECT_FALSE(toggle->isChecked());
}

TEST(LoginItemController, WorksOnTheApplicationsLoginWorkerAndDropsWhatComesBackToAGoneController) {
    SettingsRig rig;
    const LoginItem item(rig.environment().loginItem);
    LoginItemController kept(item);
    {
        LoginItemController gone(item);
        // The controller is destroyed right after asking, while the request may still be queued or
        // running. The write has to be carried out all the same, and the answer must not touch the
        // destroyed object.
        gone.setRegistered(true);  // still done on the worker, its answer finds no one
    }
    // The worker takes its tasks one after another, so this read comes after the write asked for
    // above and sees its result.
    kept.refresh();
    // One worker for every pane, kept by the application object, named from its start.
    EXPECT_EQ(threadsNamed("vexlor-login"), 1);
    EXPECT_NE(QCoreApplication::instance()->findChild<QObject*>("vexlor-login", Qt::FindDirectChildrenOnly), nullptr);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !kept.isBusy(); }, 10s));
    // Enabled can only come from the other controller's request, which shows that the request
    // outlived the controller.
    EXPECT_EQ(kept.status(), LoginItemStatus::enabled);
}

TEST(SettingsWindow, NotificationsTurnOnOnlyWithAServiceAndTheDeniedRowSaysWhy) {
    SettingsRig rig;
    AppState& state = *rig.state;
    // Set before the window opens, so that the first status the pane reads is already the denied
    // one.
    rig.hub.permission->current.set(hub::NotificationAuthorization::denied);
    SettingsWindow* window = rig.open();
    window->tabs()->setCurrentWidget(window->alerts());
    AlertsPane* alerts = window->alerts();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return alerts->hasStatus(); }, 10s));
    ASSERT_TRUE(alerts->view().deniedText);
    EXPECT_TRUE(showsText(alerts, QString::fromStdString(*alerts->view().deniedText)));

    alerts->notificationsToggle()->click();
    // The expected outcome is that nothing changes, and waiting for that would succeed at once,
    // before any answer. Settling lets the refused request run to its end first.
    rig.settle();
    EXPECT_FALSE(state.insightNotificationsEnabled());
    EXPECT_FALSE(alerts->notificationsToggle()->isChecked());

    // A notification service appears: turning on now holds.
    rig.hub.permission->current.set(hub::NotificationAuthorization::authorized);
    alerts->notificationsToggle()->click();
    // Two things have to follow from the new status: the setting holds, and the row that explained
    // the denial goes away.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.insightNotificationsEnabled() && !alerts->view().deniedText; }, 10s));
    EXPECT_TRUE(alerts->notificationsToggle()->isChecked());
    EXPECT_EQ(rig.hub.engine->notificationsEnabled, true);
    EXPECT_EQ(rig.hub.permission->requests.load(), 0) << "no permission dialog exists";
}

TEST(SettingsWindow, SteppersKeepThresholdsInRangeAndRestoreLeavesNotificationsAlone) {
    SettingsRig rig;
    AppState& state = *rig.state;
    InsightThresholds t;
    // One step of 10 below the top of 800, so a single press reaches the bound and must then
    // disable the up button while down stays usable.
    t.appCPUPercent = 790;
    t.appCPUMinutes = std::numeric_limits<double>::quiet_NaN();
    t.lowDiskGB = std::numeric_limits<double>::infinity();
    state.setInsightThresholds(t);
    SettingsWindow* window = rig.open();
    const auto& steppers = window->alerts()->steppers();
    ThresholdStepper* cpu = steppers[0];
    cpu->upButton()->click();
    EXPECT_EQ(state.insightThresholds().appCPUPercent, 800);
    EXPECT_EQ(cpu->valueLabel()->text(), "800% of a core");
    EXPECT_FALSE(cpu->upButton()->isEnabled());
    EXPECT_TRUE(cpu->downButton()->isEnabled());

    // Values no edit of ours writes: a dash, and a press lands on a bound.
    EXPECT_EQ(steppers[1]->valueLabel()->text(), "\u2014");
    steppers[1]->upButton()->click();
    // There is no number to step from, so the press gives the lower bound of 1 instead of passing
    // the unusable value on.
    EXPECT_EQ(state.insightThresholds().appCPUMinutes, 1);
    EXPECT_EQ(steppers[5]->valueLabel()->text(), "\u2014");
    // Infinity is past the top, so only down is offered. The press lands on the top itself, 200,
    // and not one step below it.
    EXPECT_FALSE(steppers[5]->upButton()->isEnabled());
    steppers[5]->downButton()->click();
    EXPECT_EQ(state.insightThresholds().lowDiskGB, 200);

    // Remembered instead of assumed, so the check below holds whichever way notifications are set
    // at the start.
    const bool notifications = state.insightNotificationsEnabled();
    named<QPushButton>(window->alerts(), "Restore Defaults")->click();
    EXPECT_EQ(state.insightThresholds(), InsightThresholds());
    EXPECT_EQ(state.insightNotificationsEnabled(), notifications);
    // Loaded straight from the store, so the defaults must have been saved and not only put in the
    // running state.
    EXPECT_EQ(InsightThresholds::load(*rig.hub.settings), InsightThresholds());
}

TEST(SettingsWindow, PrivacyErasesOnlyAfterConfirmingAndShowsAFailure) {
    SettingsRig rig;
    const Date at = Date::fromReference(7.0e8);
    rig.hub.history->setStored({{at, 0.1, 0.2}, {at.addingSeconds(60), 0.1, 0.2}});
    for (const char* id : {"A", "B", "C"}) {
        Insight insight;
        insight.id = id;
        rig.hub.engine->list.push_back(insight);
    }
    // The hub made with the rig started before the fakes held anything, so a new one is needed to
    // load the readings. The reference below is taken after the swap, since the swap destroys the
    // old hub.
    rig.state = rig.restarted();
    AppState& state = *rig.state;
    ASSERT_TRUE(pumpMainThreadUntil([&] { return state.readings().historicalSamples().size() == 2; }, 10s));
    SettingsWindow* window = rig.open();
    PrivacyPane* privacy = window->privacy();
    EXPECT_EQ(privacy->view().historyText, "2 readings");
    EXPECT_EQ(privacy->view().insightsText, "3 kept");
    // The rig names its temporary folder as the home folder, so the path under it is shortened to
    // a tilde. The show button must still pass on the full path.
    EXPECT_EQ(privacy->view().locationText, "~/data/Vexlor");

    privacy->showButton()->click();
    EXPECT_EQ(rig.revealed, std::vector<std::string>{rig.path("data/Vexlor")});

    // Cancelled: nothing is erased.
    privacy->eraseButton()->click();
    ASSERT_NE(privacy->confirmation(), nullptr);
    EXPECT_EQ(privacy->confirmation()->text(), "Erase stored history and the learned baseline?");
    privacy->confirmation()->button(QMessageBox::Cancel)->click();
    // Gives an erase started by mistake the time to reach the fake, so that a count of 0 below
    // means none was sent.
    rig.settle();
    EXPECT_EQ(privacy->confirmation(), nullptr);
    EXPECT_EQ(rig.hub.history->clears.load(), 0);

    // Confirmed: the history goes, the insights stay.
    privacy->eraseButton()->click();
    QAbstractButton* erase = nullptr;
    for (QAbstractButton* b : privacy->confirmation()->buttons()) {
        if (privacy->confirmation()->buttonRole(b) == QMessageBox::DestructiveRole) erase = b;
    }
    ASSERT_NE(erase, nullptr);
    EXPECT_EQ(erase->text(), "Erase");
    erase->click();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return privacy->view().historyText == "0 readings"; }, 10s));
    EXPECT_EQ(rig.hub.history->clears.load(), 1);
    // One confirmation covers both stores: the history is cleared and the baseline reset, once
    // each.
    EXPECT_EQ(rig.hub.baseline->resets.load(), 1);
    EXPECT_EQ(privacy->view().insightsText, "3 kept");
    EXPECT_FALSE(privacy->view().eraseFailureText);

    // A store that could not remove the file says so.
    rig.hub.history->clearError = EACCES;
    privacy->askToErase();
    for (QAbstractButton* b : privacy->confirmation()->buttons()) {
        if (privacy->confirmation()->buttonRole(b) == QMessageBox::DestructiveRole) b->click();
    }
    ASSERT_TRUE(pumpMainThreadUntil([&] { return privacy->view().eraseFailureText.has_value(); }, 10s));
    EXPECT_TRUE(showsText(privacy, "Could not erase the stored history: Permission denied"));
}

TEST(SettingsWindow, PrivacySaysWhichStoredFileAnEraseLeftAndWhy) {
    // On a read-only data folder the history could be emptied but the emptied baseline not
    // saved: the erase looked done, and the baseline was back at the next start.
    using Obstacle = StoredDataFolder::Obstacle;
    struct Case {
        const char* what;
        Obstacle obstacle;
        // The sentence names just the stores that were left. When both fail for the same reason it
        // is given once at the end; when the reasons differ, each store has its own in brackets.
        const char* said;
        // "0 readings" where the history was emptied although the baseline stayed, "2 readings"
        // where the history was left as well.
        const char* historyLeft;
    } cases[] = {
        {"a read-only folder", Obstacle::readOnlyFolder, "Could not erase the learned baseline: Permission denied",
         "0 readings"},
        {"a read-only folder and history", Obstacle::readOnlyFolderAndFiles,
         "Could not erase the stored history or the learned baseline: Permission denied", "2 readings"},
        {"a folder in place of the baseline", Obstacle::baselineIsAFolder,
         "Could not erase the learned baseline: Is a directory", "0 readings"},
        {"the history's lock held elsewhere, a folder in place of the baseline",
         Obstacle::historyHeldAndBaselineIsAFolder,
         "Could not erase the stored history (Resource temporarily unavailable) or the learned baseline (Is a "
         "directory)",
         "2 readings"},
    };
    const Date at = Date::fromReference(7.0e8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsRig rig;
        // A minute after the later reading, so the two stored readings are two minutes and one
        // minute old when the hub loads them.
        rig.hub.clock->setNow(at.addingSeconds(120));
        StoredDataFolder data(rig.hub.clock, {minute(at), minute(at.addingSeconds(60))});
        rig.state = rig.restarted(&data);
        ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.state->readings().historicalSamples().size() == 2; }, 10s));
        PrivacyPane* privacy = rig.open()->privacy();
        {
            // The obstruction lasts as long as this object, so the block around it bounds the
            // failing erase; the repeat further down needs it lifted.
            const auto obstacle = data.obstruct(c.obstacle);
            confirmErase(privacy);
            ASSERT_TRUE(pumpMainThreadUntil([&] { return privacy->view().eraseFailureText.has_value(); }, 10s));
            EXPECT_TRUE(showsText(privacy, c.said)) << *privacy->view().eraseFailureText;
            EXPECT_EQ(privacy->view().historyText, c.historyLeft);
            // What is said to stay stays.
            EXPECT_EQ(data.baselineLeft(), data.storedBaseline);
        }
        if (c.obstacle == Obstacle::historyHeldAndBaselineIsAFolder) {
            // The longest of the texts wraps under the buttons; the window keeps its width.
            SettingsWindow* window = SettingsWindow::current();
            window->tabs()->setCurrentIndex(4);
            for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
                window->setPalette(Theme::palette(appearance));
                window->setAutoFillBackground(true);
                drainMainThread();
                writeScreenshot(window, "settings-privacy-erase-failure", appearance);
                EXPECT_EQ(window->width(), 560);
            }
        }
        // Only the read-only folder is tried a second time. The rig's destructor deletes the
        // window, so the next case opens one on its own hub.
        if (c.obstacle != Obstacle::readOnlyFolder) continue;
        // Once the folder takes changes again, an erase removes both, and nothing is said.
        confirmErase(privacy);
        // The text of the failed erase is still up at this point, so its disappearance is the sign
        // to wait for.
        ASSERT_TRUE(pumpMainThreadUntil([&] { return !privacy->view().eraseFailureText.has_value(); }, 10s));
        // An erased baseline is saved as an empty list; the file itself remains.
        EXPECT_EQ(slurp(data.baselineFile()), "[]");
        EXPECT_FALSE(showsText(privacy, c.said));
    }
}

TEST(SettingsWindow, IntegrationsAndAboutCopyExactlyWhatTheyShow) {
    SettingsRig rig;
    SettingsEnvironment env = rig.environment();
    // The space in the path makes the quotes necessary: without them a shell would take the path
    // for two words. The quotes must appear in the shown command and in the copied one.
    env.launcher = "/home/al/My Apps/Vexlor";
    SettingsWindow* window = SettingsWindow::open(*rig.state, env);
    IntegrationsPane* integrations = window->integrations();
    EXPECT_EQ(integrations->commandLabel("mcp")->text(), "'/home/al/My Apps/Vexlor' --mcp");
    // Plain text keeps the label from reading characters in a path as markup, which would make it
    // differ from what is copied.
    EXPECT_EQ(integrations->commandLabel("mcp")->textFormat(), Qt::PlainText);

    integrations->copyButton("top")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "'/home/al/My Apps/Vexlor' --cli top --by memory --limit 10");
    EXPECT_EQ(integrations->copyButton("top")->text(), "Copied");
    integrations->copyButton("ports")->click();
    // Only the button used last says "Copied": the clipboard now holds the other command, so this
    // one goes back to "Copy".
    EXPECT_EQ(integrations->copyButton("top")->text(), "Copy");
    EXPECT_EQ(integrations->copyButton("ports")->text(), "Copied");

    AboutPane* about = window->about();
    EXPECT_TRUE(showsText(about, "Version 0.1.0 (v0.1.0-3-gabcdef0)"));
    about->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "journalctl --since \"-30min\" -p info VEXLOR_SUBSYSTEM=com.korvadesh.heltor");
    EXPECT_EQ(about->copyButton()->text(), "Copied");
}

TEST(SettingsWindow, TheWindowGoesWithItsHub) {
    SettingsRig rig;
    // A QPointer turns null when its object is destroyed, so the window can be asked about after
    // the hub has gone; a plain pointer would dangle.
    QPointer<SettingsWindow> window = rig.open();
    ASSERT_TRUE(window);
    rig.state.reset();
    EXPECT_FALSE(window);
    // This has to be cleared as well, because the rig's destructor deletes whatever window it
    // still finds here.
    EXPECT_EQ(SettingsWindow::current(), nullptr);
}

// The borderless buttons ("Reset to Default", "Restore Defaults") draw their text in the accent of
// the appearance the window is drawn in now, legible on the row under them (4.5:1 at least, as text
// must be): a window opened in one appearance and switched to the other, as the appearance setting
// switches the application's palette, follows it.
TEST(SettingsWindow, BorderlessButtonsReadFourAndAHalfToOneInEitherAppearance) {
    // The palette belongs to the whole application and would carry over into later tests. The
    // guard is made before the rig, so it puts the palette back after the rig has gone, also when
    // the test ends early.
    const QPalette before = QApplication::palette();
    const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
    SettingsRig rig;
    int measured = 0;
    for (const Appearance opened : {Appearance::light, Appearance::dark}) {
        Theme::applyAppearance(opened);
        SettingsWindow* window = rig.open();
        window->setAutoFillBackground(true);
        rig.settle();
        const Appearance switched = opened == Appearance::light ? Appearance::dark : Appearance::light;
        for (const Appearance appearance : {opened, switched}) {
            Theme::applyAppearance(appearance);
            // The element type is spelled out because the three panes are of different classes,
            // from which a braced list cannot deduce a common one.
            for (FormPage* pane : std::initializer_list<FormPage*>{window->menuBar(), window->alerts(), window->panel()}) {
                window->tabs()->setCurrentWidget(pane);
                rig.settle();
                for (QPushButton* button : pane->findChildren<QPushButton*>()) {
                    if (!button->isFlat()) continue;
                    SCOPED_TRACE(pane->accessibleName().toStdString() + ": " + button->accessibleName().toStdString() +
                                 ", " + appearanceName(appearance));
                    // Scrolled into view first, since a button outside the visible part of its
                    // pane would be missing from the grab of the window.
                    pane->ensureWidgetVisible(button);
                    QCoreApplication::processEvents();
                    const QImage drawn =
                        window->grab(QRect(button->mapTo(window, QPoint(0, 0)), button->size())).toImage();
                    // The text's solid pixels stand furthest from the row.
                    const QColor row = Theme::panel(button);
                    // 1 is the lowest ratio there is, that of a colour against itself, so a button
                    // drawn without visible text stays there and fails.
                    double text = 1;
                    for (int y = 0; y < drawn.height(); ++y) {
                        for (int x = 0; x < drawn.width(); ++x) text = std::max(text, contrastRatio(drawn.pixelColor(x, y), row));
                    }
                    EXPECT_GE(text, 4.5);
                    ++measured;
                }
            }
        }
        // Deleted so that the second round really opens its window in the dark appearance instead
        // of getting this one back.
        delete window;
    }
    // Two opening appearances, two shown in each, and four flat buttons make 16. The count keeps
    // the test from passing when a button is not found or is no longer flat.
    EXPECT_EQ(measured, 2 * 2 * 4) << "Menu Bar's, Alerts' and Panel's two, in both appearances, from either";
}
