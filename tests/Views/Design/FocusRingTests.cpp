#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>

#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/Theme.h"
#include "support/Clicks.h"
#include "support/FocusIndicator.h"
#include "support/KeyPresses.h"
#include "Views/Screenshots.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// A plain window in an appearance, holding one control with room around it.
struct Stage {
    explicit Stage(Appearance appearance) {
        window.setPalette(Theme::palette(appearance));
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        before = new QPushButton(QStringLiteral("Before"), &window);
        column->addWidget(before);
    }
    template <class W>
    W* add(W* control) {
        window.layout()->addWidget(control);
        window.resize(320, window.sizeHint().height());
        activate(window);
        return control;
    }
    QWidget window;
    QPushButton* before;
};

}  // namespace

// Qt's own controls, as Settings and the dialogs use them, drawn by the application's style:
// keyboard focus rings them, 3:1 from the ground in both appearances; a click that gives them
// focus draws nothing new, even after the keyboard was used.
TEST(FocusRing, QtControlsShowTheRingByKeyboardAndNotByClick) {
    struct Kind {
        const char* name;
        std::function<QWidget*()> make;
        bool clickFocuses;
    };
    const std::vector<Kind> kinds = {
        {"flat button", [] {
             auto* b = new QPushButton(QStringLiteral("Reset to Default"));
             b->setFlat(true);
             return b;
         }, true},
        {"button", [] { return new QPushButton(QStringLiteral("Copy")); }, true},
        {"check box", [] { return new QCheckBox(QStringLiteral("Show in taskbar")); }, true},
        {"slider", [] {
             auto* s = new QSlider(Qt::Horizontal);
             s->setRange(0, 100);
             s->setValue(40);
             return s;
         }, true},
        {"combo box", [] {
             auto* c = new QComboBox;
             c->addItems({QStringLiteral("Hour"), QStringLiteral("Day")});
             return c;
         }, false},  // a press opens its list
        {"text field", [] { return new QLineEdit(QStringLiteral("Filter")); }, false},  // a click shows the caret
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + ", " + appearanceName(appearance));
            Stage stage(appearance);
            QWidget* control = stage.add(kind.make());
            const FocusPicture keyboard = readFocusPicture(control);
            ASSERT_TRUE(keyboard.tookFocus);
            EXPECT_TRUE(keyboard.isLine()) << keyboard.changed << " changed, " << keyboard.solid << " solid";
            EXPECT_GE(keyboard.contrast, 3.0);
            EXPECT_LE(keyboard.merged, kMostMerged);
            if (!kind.clickFocuses) continue;
            const FocusPicture click = readFocusPicture(control, FocusBy::click);
            ASSERT_TRUE(click.tookFocus);
            EXPECT_EQ(click.changed, 0) << "a click rings it";
        }
    }
}

// Qt marks a window when its own Tab handling moves the focus and never unmarks it: the style
// unmarks it when a click moves the focus, and marks it again for Tab, whoever moves the focus
// for it (a filter walking the Tab chain itself). Focus Qt moves "as Tab" off a control a click
// hid marks nothing.
TEST(FocusRing, AClickTakesTheKeyboardMarkOffItsWindowAndTabPutsItBack) {
    Stage stage(Appearance::light);
    auto* box = stage.add(new QCheckBox(QStringLiteral("Open at login")));
    stage.before->setFocus(Qt::OtherFocusReason);
    pressKey(stage.window, Qt::Key_Tab);
    ASSERT_TRUE(box->hasFocus());
    EXPECT_TRUE(stage.window.testAttribute(Qt::WA_KeyboardFocusChange));
    clickAt(stage.before, stage.before->rect().center());
    ASSERT_TRUE(stage.before->hasFocus());
    EXPECT_FALSE(stage.window.testAttribute(Qt::WA_KeyboardFocusChange));
    EXPECT_FALSE(showsFocusRing(stage.before));
    pressKey(stage.window, Qt::Key_Tab);
    EXPECT_TRUE(showsFocusRing(box));

    clickAt(stage.before, stage.before->rect().center());
    ASSERT_FALSE(stage.window.testAttribute(Qt::WA_KeyboardFocusChange));
    // A click that hides the focused control: Qt hands the focus on with the Tab reason.
    auto* hides = stage.add(new QPushButton(QStringLiteral("Hide me")));
    QObject::connect(hides, &QPushButton::clicked, hides, &QWidget::hide);
    clickAt(hides, hides->rect().center());
    ASSERT_FALSE(hides->isVisible());
    EXPECT_FALSE(stage.window.testAttribute(Qt::WA_KeyboardFocusChange));

    // A filter of its own walking Shift+Tab.
    struct WalksBack : QObject {
        QWidget* to = nullptr;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Backtab) return false;
            to->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    } walksBack;
    walksBack.to = box;
    stage.before->installEventFilter(&walksBack);
    stage.before->setFocus(Qt::OtherFocusReason);
    pressKey(stage.window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(showsFocusRing(box));
}

// Focus given as the window opens shows no ring; an arrow key that then moves within the focused
// control is the keyboard's, and rings it (the Settings tab strip showed nothing).
TEST(FocusRing, AnArrowKeyInTheFocusedControlMarksItsWindow) {
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_End}) {
        Stage stage(Appearance::light);
        auto* slider = stage.add(new QSlider(Qt::Horizontal));
        slider->setFocus(Qt::ActiveWindowFocusReason);
        ASSERT_FALSE(showsFocusRing(slider));
        pressKey(stage.window, key);
        EXPECT_TRUE(showsFocusRing(slider));
        // The ring is what the mark adds to the slider as it now is.
        const QImage marked = slider->grab().toImage();
        stage.window.setAttribute(Qt::WA_KeyboardFocusChange, false);
        EXPECT_NE(slider->grab().toImage(), marked);
        // A click takes the mark off again, and a key that moves nothing leaves it off.
        clickAt(slider, slider->rect().center());
        pressKey(stage.window, Qt::Key_A);
        EXPECT_FALSE(showsFocusRing(slider));
    }
}

// A window activated after a key press shows the ring on its focused control at once: opened by a
// shortcut, brought back by a key in another window of the application or by the desktop's
// Alt+Tab (whose Alt reaches the window left). After a click it does not, nor where the click
// that follows the activation is what activated it.
TEST(FocusRing, AWindowActivatedAfterAKeyPressShowsTheRing) {
    struct Case {
        const char* what;
        std::function<void(QWidget& other, QWidget& window)> bringBack;
        bool ring;
    };
    const auto activateNow = [](QWidget& window) { QApplication::setActiveWindow(&window); };
    const std::vector<Case> cases = {
        {"a shortcut that opens it",
         [](QWidget& other, QWidget& window) {
             auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), &other);
             QObject::connect(shortcut, &QShortcut::activated, &window, [&window] { QApplication::setActiveWindow(&window); });
             pressKey(other, Qt::Key_Comma, Qt::ControlModifier);
         },
         true},
        {"the desktop's Alt+Tab",
         [&](QWidget& other, QWidget& window) {
             pressKey(other, Qt::Key_Alt, Qt::AltModifier);
             activateNow(window);
         },
         true},
        {"a click in another window",
         [&](QWidget& other, QWidget& window) {
             clickAt(&other, QPoint(2, 2));
             activateNow(window);
         },
         false},
        {"a click that activates it after a key elsewhere",
         [&](QWidget& other, QWidget& window) {
             pressKey(other, Qt::Key_Alt, Qt::AltModifier);
             activateNow(window);
             clickAt(&window, QPoint(2, 2));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage stage(Appearance::light);
        QPushButton* focused = stage.before;
        stage.add(new QPushButton(QStringLiteral("After")));
        focused->setFocus(Qt::ActiveWindowFocusReason);
        ASSERT_FALSE(showsFocusRing(focused));
        QWidget other;
        other.resize(200, 100);
        ASSERT_TRUE(activate(other));
        c.bringBack(other, stage.window);
        ASSERT_EQ(QApplication::activeWindow(), &stage.window);
        ASSERT_TRUE(focused->hasFocus());
        EXPECT_EQ(showsFocusRing(focused), c.ring);
    }
}

// The room made for the ring keeps the controls working: the check box's box still toggles it
// under a click, and a slider's handle still reaches both ends by pointer.
TEST(FocusRing, ControlsGivenRoomForTheRingStillAnswerThePointer) {
    Stage stage(Appearance::light);
    auto* box = stage.add(new QCheckBox(QStringLiteral("Open at login")));
    QStyleOptionButton boxOption;
    boxOption.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &boxOption, box);
    EXPECT_GE(indicator.left(), 3) << "no room for the ring before the box";
    clickAt(box, indicator.center());
    EXPECT_TRUE(box->isChecked());

    auto* slider = stage.add(new QSlider(Qt::Horizontal));
    slider->setRange(0, 100);
    for (const int value : {0, 100}) {
        slider->setValue(50);
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = Qt::Horizontal;
        option.minimum = 0;
        option.maximum = 100;
        option.sliderPosition = option.sliderValue = 50;
        const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        pointerAt(slider, handle.center(), Qt::LeftButton, QEvent::MouseButtonPress);
        const QPoint end(value == 0 ? -200 : slider->width() + 200, handle.center().y());
        pointerAt(slider, end, Qt::LeftButton, QEvent::MouseMove);
        pointerAt(slider, end, Qt::NoButton, QEvent::MouseButtonRelease);
        EXPECT_EQ(slider->value(), value);
        option.sliderPosition = option.sliderValue = value;
        const QRect atEnd = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        EXPECT_GE(atEnd.left(), 3) << value;
        EXPECT_LE(atEnd.right(), slider->width() - 4) << value;
    }
}

// The design's own buttons keep their ring: drawn by keyboard only, and never by a click. Reading
// it leaves the focus where it was, so a walk through the Tab chain can read each stop.
TEST(FocusRing, DesignButtonsRingOnlyByKeyboard) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearanceName(appearance));
        Stage stage(appearance);
        auto* link = stage.add(new LinkButton(QStringLiteral("Show All 5")));
        stage.before->setFocus(Qt::TabFocusReason);
        const FocusPicture keyboard = readFocusPicture(link);
        EXPECT_TRUE(keyboard.isLine());
        EXPECT_GE(keyboard.contrast, 3.0);
        EXPECT_LE(keyboard.merged, kMostMerged);
        EXPECT_TRUE(stage.before->hasFocus());
        // It takes no focus from a click at all.
        const FocusPicture click = readFocusPicture(link, FocusBy::click);
        EXPECT_FALSE(click.tookFocus);
        EXPECT_EQ(click.changed, 0);
    }
}
