/*
 * Moves the focus to controls of the Settings window and judges the pictures taken of them. One
 * test goes through the panes and clicks each control that takes focus from a click, expecting no
 * changed pixel. The other opens the window in each appearance, finds a control of each listed
 * kind on its page, and measures the ring drawn around it. Both show a page and let the rig settle
 * before they look for controls, since the search covers the pane on show. The compositor override
 * is static, so it is set before a window opens and cleared at the end.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>

#include <functional>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Popover/LiquidGlassBackground.h"
#include "Heltor/Views/Settings/SettingsForm.h"
#include "SettingsRig.h"
#include "Views/Screenshots.h"
#include "support/FocusIndicator.h"
#include "support/KeyPresses.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// The Settings window, open in an appearance and active, as the user works in it.
SettingsWindow* openIn(SettingsRig& rig, Appearance appearance) {
    SettingsWindow* window = rig.open();
    window->setPalette(Theme::palette(appearance));
    window->setAutoFillBackground(true);
    activate(*window);
    return window;
}

// Names the pane as well as the control in a failure, since the loop over the pages may meet
// like-named controls in different panes.
std::string where(const QWidget* pane, const QWidget* control) {
    return pane->accessibleName().toStdString() + ": " + describeWidget(control);
}

}  // namespace

// A click that gives a control focus (boxes, buttons, sliders take it so) draws no ring, even
// after the keyboard was used in the window.
TEST(SettingsFocus, AClickOnAControlDrawsNoRing) {
    Glass::setCompositorOverride(false);
    SettingsRig rig;
    SettingsWindow* window = openIn(rig, Appearance::light);
    int clicked = 0;
    for (int page = 0; page < window->tabs()->count(); ++page) {
        window->tabs()->setCurrentIndex(page);
        rig.settle();
        QWidget* pane = window->tabs()->widget(page);
        for (QWidget* control : focusableControls(pane)) {
            // Compares with the whole flag: Qt::StrongFocus (11) & Qt::ClickFocus (2) gives 2 and
            // is tried, while Qt::TabFocus (1) gives 0 and is passed over.
            if ((control->focusPolicy() & Qt::ClickFocus) != Qt::ClickFocus) continue;
            const FocusPicture picture = readFocusPicture(control, FocusBy::click);
            ++clicked;
            // Focus is required first: a control the click never reached would also show no
            // change, and so pass for nothing.
            ASSERT_TRUE(picture.tookFocus) << where(pane, control);
            EXPECT_EQ(picture.changed, 0) << where(pane, control);
        }
    }
    // Keeps the loop from passing on empty panes: at least 31 controls must have been clicked.
    EXPECT_GT(clicked, 30);
    Glass::setCompositorOverride(std::nullopt);
}

// One control of each kind, light and dark: the ring stands 3:1 from its ground (its contrast is
// recorded as a test property), and a sheet of them is written to look at.
TEST(SettingsFocus, EachKindOfControlRingsThreeToOneInBothAppearances) {
    Glass::setCompositorOverride(false);
    SettingsRig rig;
    using Find = std::function<QWidget*(SettingsWindow*)>;
    // The control of that name in the pane shown: one that takes focus, not its label.
    const auto byName = [](const char* name) -> Find {
        return [name](SettingsWindow* w) -> QWidget* {
            for (QWidget* c : focusableControls(w->tabs()->currentWidget())) {
                if (c->accessibleName() == QString::fromUtf8(name)) return c;
            }
            return nullptr;
        };
    };
    // The number is the index of the page shown before the finder runs, so a change in the order
    // of the tabs must be followed here.
    const std::vector<std::tuple<const char*, int, Find>> kinds = {
        {"pane tabs", 0, [](SettingsWindow* w) { return w->tabs()->tabBar(); }},
        {"segmented picker", 0, byName("Appearance")},
        {"check box", 0, byName("Show in taskbar")},
        {"list row's check box", 1, byName("CPU Temperature")},
        {"chevron", 1, byName("Move CPU Temperature down")},
        {"borderless button", 1, byName("Reset to Default")},
        {"stepper chevron", 2, byName("Increase per-app CPU threshold")},
        {"Restore Defaults", 2, byName("Restore Defaults")},
        {"slider", 3, byName("Text size")},
        {"button", 4, byName("Show in Files")},
        {"destructive button", 4, [](SettingsWindow* w) {
             // Matches the start of the name only, so the rest of the button's wording may change.
             for (QPushButton* b : w->privacy()->findChildren<QPushButton*>()) {
                 if (b->accessibleName().startsWith(QStringLiteral("Erase"))) return static_cast<QWidget*>(b);
             }
             return static_cast<QWidget*>(nullptr);
         }},
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SettingsWindow* window = openIn(rig, appearance);
        std::vector<std::pair<QString, QImage>> crops;
        for (const auto& [kind, page, find] : kinds) {
            SCOPED_TRACE(std::string(kind) + ", " + appearanceName(appearance));
            window->tabs()->setCurrentIndex(page);
            rig.settle();
            QWidget* control = find(window);
            ASSERT_NE(control, nullptr);
            const FocusPicture picture = readFocusPicture(control);
            EXPECT_TRUE(picture.isLine());
            EXPECT_GE(picture.contrast, 3.0);
            EXPECT_LE(picture.merged, kMostMerged);
            // Rounded for reading only: a contrast of 2.996 is recorded as "3.00" and still fails
            // the check above, which takes the unrounded value.
            RecordProperty(std::string(kind) + " " + appearanceName(appearance),
                           QString::number(picture.contrast, 'f', 2).toStdString());
            crops.emplace_back(QString::fromUtf8(kind), picture.focused);
        }
        writeScreenshot(focusSheet(crops, Theme::palette(appearance)),
                        QStringLiteral(VEXLOR_SCREENSHOTS "/focus-settings-%1.png").arg(QLatin1String(appearanceName(appearance))),
                        appearance);
        // The crops are images of their own, so the window can go before the next appearance opens
        // one.
        delete window;
    }
    Glass::setCompositorOverride(std::nullopt);
}
