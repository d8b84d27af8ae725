#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QUrl>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Views/Components/FileManager.h"
#include "Heltor/Views/Design/ControlHold.h"
#include "Heltor/Views/Settings/AlertsPane.h"
#include "Heltor/Views/Settings/AboutPane.h"
#include "Heltor/Views/Settings/GeneralPane.h"
#include "Heltor/Views/Settings/IntegrationsPane.h"
#include "Heltor/Views/Settings/MenuBarPane.h"
#include "Heltor/Views/Settings/OrderList.h"
#include "Heltor/Views/Settings/PanelPane.h"
#include "Heltor/Views/Settings/PrivacyPane.h"
#include "Heltor/Views/Presenters/History/HistoryErase.h"
#include "SettingsRig.h"
#include "Heltor/Views/Design/Theme.h"
#include "Views/FocusWalk.h"
#include "Views/Screenshots.h"
#include "support/KeyPresses.h"
#include "support/MainThreadPump.h"
#include "support/LogCapture.h"
#include "support/PrivateBus.h"
#include "support/ScreenReaderListening.h"
#include "support/StandInOpener.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

// What a keyboard user does in Settings with the keys that act (Space, Return): each press keeps
// the focus on the control pressed, never does the opposite of the press before it, and is told
// at once, as one thing a screen reader says.
namespace {

// The labels of a rearrangeable list, top to bottom.
std::vector<std::string> labels(const std::vector<OrderRow>& rows) {
    std::vector<std::string> out;
    for (const OrderRow& r : rows) out.push_back(r.label);
    return out;
}

struct OrderedList {
    const char* what;
    std::function<QWidget*(SettingsWindow&)> pane;
    std::function<std::vector<OrderRow>(SettingsWindow&)> rows;
    std::function<const OrderList&(SettingsWindow&)> list;
};

std::vector<OrderedList> orderedLists() {
    return {
        {"Menu Bar", [](SettingsWindow& w) -> QWidget* { return w.menuBar(); },
         [](SettingsWindow& w) { return w.menuBar()->rows(); },
         [](SettingsWindow& w) -> const OrderList& { return w.menuBar()->list(); }},
        {"Panel's section order", [](SettingsWindow& w) -> QWidget* { return w.panel(); },
         [](SettingsWindow& w) { return w.panel()->view().sections; },
         [](SettingsWindow& w) -> const OrderList& { return w.panel()->sections(); }},
    };
}

// Opens a pane and gives the keyboard to one of its controls, as Tab would.
void focusOn(SettingsRig& rig, SettingsWindow& window, QWidget* pane, QWidget* control) {
    window.tabs()->setCurrentWidget(pane);
    rig.settle();
    ASSERT_TRUE(activate(window));
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), control);
}

}  // namespace

// Return held on "Move X up" (each press a press of its own, the user listening in between):
// the row climbs to the top and stays there; the focus never passes to "Move X down", whose next
// press would take the row back down. Each press says where the row is; at the top the button
// keeps the focus, drawn as disabled, and its press says the row is at the top. The same with
// "Move X down" to the bottom.
TEST(SettingsKeyboard, ARepeatedMoveKeyTakesTheRowToItsEndAndKeepsItThere) {
    for (const OrderedList& list : orderedLists()) {
        for (const bool up : {true, false}) {
            SCOPED_TRACE(std::string(list.what) + (up ? ", up" : ", down"));
            SettingsRig rig;
            SettingsWindow* window = rig.open();
            const std::vector<std::string> before = labels(list.rows(*window));
            const std::size_t count = before.size();
            ASSERT_GE(count, 4u);
            const std::size_t from = up ? 2 : count - 3;  // row N (from 0)
            const std::string moved = before[from];
            const OrderList::Row* row = list.list(*window).row(list.rows(*window)[from].id);
            ASSERT_NE(row, nullptr);
            QWidget* button = up ? row->up : row->down;
            focusOn(rig, *window, list.pane(*window), button);

            const std::size_t presses = (up ? from : count - 1 - from) + 3;
            for (std::size_t press = 0; press < presses; ++press) {
                SCOPED_TRACE("press " + std::to_string(press + 1));
                const auto spoken = pressAndHear(*window, Qt::Key_Return, [&] { rig.settle(); });
                const std::size_t place = up ? (from > press ? from - press - 1 : 0)
                                             : std::min(count - 1, from + press + 1);
                QString words = QStringLiteral("%1, %2 of %3").arg(QString::fromStdString(moved)).arg(place + 1).arg(count);
                if (place == 0) words += QStringLiteral(", at the top");
                if (place == count - 1) words += QStringLiteral(", at the bottom");
                EXPECT_EQ(resultHeardWrongly(spoken, words), "");
                ASSERT_EQ(QApplication::focusWidget(), button) << "the focus stays on the button pressed";
            }
            std::vector<std::string> expected = before;
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(from));
            expected.insert(up ? expected.begin() : expected.end(), moved);
            EXPECT_EQ(labels(list.rows(*window)), expected) << "the row at its end, the others in their order";
            EXPECT_TRUE(isHeld(button));
            EXPECT_FALSE(acts(button));

            // Once the keyboard has left it, it is disabled as any button that cannot move its row.
            pressKey(*window, Qt::Key_Tab);
            QApplication::processEvents();
            EXPECT_NE(QApplication::focusWidget(), button);
            EXPECT_FALSE(button->isEnabled());
            EXPECT_FALSE(isHeld(button));
            delete window;
        }
    }
}

// Return pressed on a step button past its bound: the value stays at the bound, the focus on the
// button, and no other threshold moves. Each press that steps is told as the button read anew
// with the value; at the bound the button says so, and its press says it again.
TEST(SettingsKeyboard, AStepPressedPastItsBoundLeavesTheValueThereAndTheFocusOnIt) {
    SettingsRig rig;
    SettingsWindow* window = rig.open();
    AlertsPane* alerts = window->alerts();
    const auto values = [&] {
        QStringList out;
        for (const ThresholdStepper* s : alerts->steppers()) out << s->accessibleValueText();
        return out;
    };
    for (std::size_t i = 0; i < alerts->steppers().size(); ++i) {
        for (const bool increase : {false, true}) {
            ThresholdStepper* stepper = alerts->steppers()[i];
            SCOPED_TRACE(stepper->accessibleName().toStdString() + (increase ? ", Increase" : ", Decrease"));
            ChevronButton* button = increase ? stepper->upButton() : stepper->downButton();
            ChevronButton* partner = increase ? stepper->downButton() : stepper->upButton();
            focusOn(rig, *window, alerts, button);
            const QStringList start = values();
            bool atBound = false;
            int pastBound = 0;
            for (int press = 0; press < 200 && pastBound < 3; ++press) {
                const QString shown = stepper->accessibleValueText();
                ScreenReaderListening reader;
                pressKey(*window, Qt::Key_Return);
                QCoreApplication::processEvents();
                rig.settle();
                QCoreApplication::processEvents();
                const auto spoken = reader.spoken();
                ASSERT_EQ(QApplication::focusWidget(), button) << "press " << press + 1;
                // A bridge that passes a changed description as text says the value as often as
                // it is sent.
                EXPECT_LE(reader.heard(QAccessible::DescriptionChanged).size(), 1u) << "press " << press + 1;
                if (atBound) {
                    ++pastBound;
                    EXPECT_EQ(stepper->accessibleValueText(), shown) << "past the bound nothing moves";
                    EXPECT_EQ(resultHeardWrongly(spoken, shown + (increase ? ", at the highest step" : ", at the lowest step")), "");
                } else {
                    EXPECT_EQ(resultHeardWrongly(spoken, stepper->accessibleValueText()), "") << "press " << press + 1;
                }
                atBound = isHeld(button);
            }
            ASSERT_EQ(pastBound, 3);
            EXPECT_FALSE(acts(button));
            EXPECT_TRUE(acts(partner));
            const QStringList after = values();
            for (int other = 0; other < after.size(); ++other) {
                if (other != static_cast<int>(i)) {
                    EXPECT_EQ(after[other], start[other]) << "no other threshold moved";
                }
            }
            rig.state->setInsightThresholds(InsightThresholds());
            rig.settle();
        }
    }
    delete window;
}

// Space on "Open at login": the box keeps the focus while the autostart entry is written, and the
// state the desktop then has is what a screen reader is told, once. The next Space turns the same
// box off, never the box after it ("Open the window when Vexlor starts").
TEST(SettingsKeyboard, OpenAtLoginKeepsTheFocusWhileItsEntryIsWrittenAndItsStateIsTold) {
    SettingsRig rig;
    SettingsWindow* window = rig.open();
    GeneralPane* general = window->general();
    auto* login = named<QCheckBox>(general, "Open at login");
    auto* openWindow = named<QCheckBox>(general, "Open the window when Vexlor starts");
    ASSERT_NE(login, nullptr);
    ASSERT_NE(openWindow, nullptr);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return login->isEnabled(); }, 10s));
    const bool opensWindow = openWindow->isChecked();
    focusOn(rig, *window, general, login);
    const std::string entry = rig.path("config/autostart/vexlor.desktop");

    for (const bool on : {true, false, true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        ScreenReaderListening reader;
        pressKey(*window, Qt::Key_Space);
        // While the entry is written the box keeps the keyboard, and a press does nothing.
        EXPECT_EQ(QApplication::focusWidget(), login);
        rig.settle();
        EXPECT_EQ(QApplication::focusWidget(), login);
        EXPECT_EQ(login->isChecked(), on);
        EXPECT_EQ(std::filesystem::exists(entry), on);
        EXPECT_EQ(resultHeardWrongly(reader.spoken(),
                                     QStringLiteral("Open at login") + (on ? QStringLiteral(" checked") : QStringLiteral(" not checked"))),
                  "");
        EXPECT_EQ(openWindow->isChecked(), opensWindow) << "the next box is left alone";
    }
    delete window;
}

// Every other key that acts in Settings says what it did, once.
TEST(SettingsScreenReader, EveryKeyThatActsSaysWhatItDid) {
    struct Case {
        const char* what;
        std::function<QWidget*(SettingsWindow&)> pane;
        std::function<QWidget*(SettingsWindow&)> control;
        QString words;
        std::function<void(SettingsRig&, SettingsWindow&)> answer = {};  // a dialog it opened, answered
    };
    const auto nth = [](QWidget* pane, const QString& name, int n) -> QWidget* {
        for (QAbstractButton* b : pane->findChildren<QAbstractButton*>()) {
            if (b->accessibleName() == name && n-- == 0) return b;
        }
        return nullptr;
    };
    const std::vector<Case> cases = {
        {"Move Fan Speed up", [](SettingsWindow& w) -> QWidget* { return w.menuBar(); },
         [&](SettingsWindow& w) { return nth(w.menuBar(), QStringLiteral("Move Fan Speed up"), 0); },
         QStringLiteral("Fan Speed, 2 of 12")},
        {"Move CPU down, in the Panel", [](SettingsWindow& w) -> QWidget* { return w.panel(); },
         [&](SettingsWindow& w) { return nth(w.panel(), QStringLiteral("Move CPU down"), 0); }, QStringLiteral("CPU, 2 of ")},
        {"Menu Bar's Reset to Default", [](SettingsWindow& w) -> QWidget* { return w.menuBar(); },
         [&](SettingsWindow& w) { return nth(w.menuBar(), QStringLiteral("Reset to Default"), 0); },
         QStringLiteral("Menu bar readings reset to default")},
        {"the glass's Reset to Default", [](SettingsWindow& w) -> QWidget* { return w.panel(); },
         [&](SettingsWindow& w) { return nth(w.panel(), QStringLiteral("Reset to Default"), 0); },
         QStringLiteral("Glass effect reset to default")},
        {"the sections' Reset to Default", [](SettingsWindow& w) -> QWidget* { return w.panel(); },
         [&](SettingsWindow& w) { return nth(w.panel(), QStringLiteral("Reset to Default"), 1); },
         QStringLiteral("Sections reset to default")},
        {"Restore Defaults", [](SettingsWindow& w) -> QWidget* { return w.alerts(); },
         [&](SettingsWindow& w) { return nth(w.alerts(), QStringLiteral("Restore Defaults"), 0); },
         QStringLiteral("Thresholds restored to their defaults")},
        {"Send notifications, with no notification service", [](SettingsWindow& w) -> QWidget* { return w.alerts(); },
         [](SettingsWindow& w) -> QWidget* { return w.alerts()->notificationsToggle(); },
         QStringLiteral("Notifications are off for Vexlor: no notification service is running in this session.")},
        {"Copy", [](SettingsWindow& w) -> QWidget* { return w.integrations(); },
         [&](SettingsWindow& w) { return nth(w.integrations(), QStringLiteral("Copy"), 0); }, QStringLiteral("Copied")},
        {"Copy Log Command", [](SettingsWindow& w) -> QWidget* { return w.about(); },
         [&](SettingsWindow& w) { return nth(w.about(), QStringLiteral("Copy Log Command"), 0); }, QStringLiteral("Copied")},
        {"Erase History…, confirmed", [](SettingsWindow& w) -> QWidget* { return w.privacy(); },
         [](SettingsWindow& w) -> QWidget* { return w.privacy()->eraseButton(); }, QStringLiteral("History erased"),
         [](SettingsRig& rig, SettingsWindow& w) {
             QMessageBox* box = w.privacy()->confirmation();
             ASSERT_NE(box, nullptr);
             for (QAbstractButton* b : box->buttons()) {
                 if (box->buttonRole(b) == QMessageBox::DestructiveRole) b->click();
             }
             rig.settle();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsRig rig;
        rig.hub.permission->current.set(hub::NotificationAuthorization::denied);
        SettingsWindow* window = rig.open();
        QWidget* control = c.control(*window);
        ASSERT_NE(control, nullptr);
        focusOn(rig, *window, c.pane(*window), control);
        std::vector<HeardEvent> spoken = pressAndHear(*window, Qt::Key_Space, [&] { rig.settle(); });
        if (c.answer) {
            // The dialog is told as it opens; its answer, once it has handed the focus back.
            ScreenReaderListening reader;
            c.answer(rig, *window);
            QApplication::setActiveWindow(window);
            rig.settle();
            spoken.clear();
            for (const HeardEvent& e : reader.spoken()) {
                if (!(e.type == QAccessible::Focus && e.object == control)) spoken.push_back(e);
            }
        }
        EXPECT_EQ(resultHeardWrongly(spoken, c.words), "");
        EXPECT_EQ(QApplication::focusWidget(), control) << "the control pressed keeps the focus";
        delete window;
    }
}

// "Show in Files" where no file manager answers and nothing opens the folder holding the data
// says so where the user is, naming the folder so it can be reached another way, and keeps it
// under the buttons; the log has why. With no opener at all (no xdg-open, and Qt finds none of the
// desktop's), and with an xdg-open that finds no application (it exits 3): the open is waited for.
TEST(SettingsKeyboard, ShowInFilesWithoutAFileManagerSaysWhichFolder) {
    PrivateBus bus;  // no file manager on it
    ASSERT_FALSE(bus.address().empty());
    {
        QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "privacy-client");
        for (const std::optional<int> opener : {std::optional<int>{}, std::optional<int>{3}}) {
            SCOPED_TRACE(opener ? "xdg-open exits 3" : "no opener");
            const StandInOpener standIn(opener);
            LogCapture log(LogCapture::QtMessages::captured);
            SettingsRig rig;
            SettingsEnvironment environment = rig.environment();
            environment.privacy.showInFileManager = [&](const std::string& path,
                                                        std::function<void(DesktopOpenResult)> done) {
                showInFileManager(
                    nullptr, path, client,
                    [](const QString& folder, std::function<void(DesktopOpenResult)> told) {
                        openOnDesktop(nullptr, QUrl::fromLocalFile(folder), std::move(told));
                    },
                    std::move(done));
            };
            SettingsWindow* window = SettingsWindow::open(*rig.state, environment);
            PrivacyPane* privacy = window->privacy();
            focusOn(rig, *window, privacy, privacy->showButton());

            ScreenReaderListening reader;
            pressKey(*window, Qt::Key_Space);
            ASSERT_TRUE(pumpMainThreadUntil([&] { return !reader.spoken().empty(); }, 10s));
            const QString words = QStringLiteral("Could not show \u2068%1\u2069: no file manager was found.")
                                      .arg(QString::fromStdString(rig.path("data/Vexlor")));
            EXPECT_EQ(resultHeardWrongly(reader.spoken(), words), "");
            EXPECT_EQ(QApplication::focusWidget(), privacy->showButton());
            EXPECT_EQ(privacy->showFailureLabel()->text(), words);
            EXPECT_TRUE(privacy->showFailureLabel()->isVisibleTo(privacy));
            if (opener) {
                EXPECT_EQ(standIn.asked(), QUrl::fromLocalFile(QString::fromStdString(rig.path("data"))).toString().toStdString());
            }
            EXPECT_EQ(log.errors("app").size(), 1u) << ::testing::PrintToString(log.errors("app"));
        }
    }
    QDBusConnection::disconnectFromBus("privacy-client");
}

// A Vexlor beside the one holding the data folder deleted that one's history and wrote its
// baseline empty when its user erased the history, and said "History erased". Now the question
// says that nothing stored is erased, and so does the answer, under the buttons and to a screen
// reader; the files stay as they were. With a symbolic link in the lock file's place, where no
// other Vexlor ran, both said another one kept them: now they say what stands there.
TEST(SettingsScreenReader, EraseBesideAnotherVexlorKeepingTheHistorySaysBeforeAndAfterThatNothingStoredIsErased) {
    for (const auto& r : HeldDataFolder::refusals()) {
        SCOPED_TRACE(r.what);
        SettingsRig rig;
        const Date at = Date::fromReference(7.0e8);
        rig.hub.clock->setNow(at.addingSeconds(120));
        StoredDataFolder data(rig.hub.clock, {minute(at), minute(at.addingSeconds(60))});
        data.refusing(r, {});
        const auto stored = data.files();
        rig.state = rig.restarted(&data);
        ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.state->readings().historicalSamples().size() == 2; }));
        ASSERT_FALSE(rig.state->keepsHistory());
        SettingsWindow* window = rig.open();
        PrivacyPane* privacy = window->privacy();
        focusOn(rig, *window, privacy, privacy->eraseButton());
        pressAndHear(*window, Qt::Key_Space, [&] { rig.settle(); });
        QMessageBox* box = privacy->confirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Erase stored history and the learned baseline?"));
        // Why, as the footer says it: what stands at the whole path, or the other Vexlor.
        const std::string why = r.obstacle ? data.folder + "/app.lock " + HeldDataFolder::what(*r.obstacle) : "";
        EXPECT_EQ(box->informativeText().toStdString(),
                  r.obstacle ? why + ", so this Vexlor keeps no history there and nothing stored on this computer is "
                                     "erased: this Vexlor clears only what it shows."
                             : "Another Vexlor keeps the stored history and the learned baseline, so nothing stored on "
                               "this computer is erased: this Vexlor clears only what it shows.");
        const bool shot = r.obstacle == HeldDataFolder::Obstacle::linkToAFile || (!r.obstacle && !r.lost);
        const std::string name = r.obstacle ? "settings-privacy-erase-without-lock" : "settings-privacy-erase-beside-another";
        if (r.obstacle == HeldDataFolder::Obstacle::linkToAFile) {
            writeScreenshots(box, name + "-question");
        }
        ScreenReaderListening reader;
        for (QAbstractButton* b : box->buttons()) {
            if (box->buttonRole(b) == QMessageBox::DestructiveRole) b->click();
        }
        ASSERT_TRUE(pumpMainThreadUntil([&] { return privacy->view().eraseFailureText.has_value(); }));
        QApplication::setActiveWindow(window);
        rig.settle();
        const std::string said =
            r.obstacle ? "Nothing was erased: " + why +
                             ", so this Vexlor keeps no history there. This Vexlor cleared only what it showed."
                       : std::string(historyKeptElsewhereText);
        std::vector<HeardEvent> spoken;
        for (const HeardEvent& e : reader.spoken()) {
            if (!(e.type == QAccessible::Focus && e.object == privacy->eraseButton())) spoken.push_back(e);
        }
        EXPECT_EQ(resultHeardWrongly(spoken, QString::fromStdString(said)), "");
        EXPECT_EQ(*privacy->view().eraseFailureText, said);
        EXPECT_EQ(privacy->view().historyText, "0 readings") << "what it shows is cleared";
        EXPECT_EQ(data.files(), stored);
        // The answer wraps under the buttons; the window keeps its width.
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            window->setPalette(Theme::palette(appearance));
            window->setAutoFillBackground(true);
            drainMainThread();
            if (shot) writeScreenshot(window, name, appearance);
            EXPECT_EQ(window->width(), 560);
        }
        delete window;
    }
}
