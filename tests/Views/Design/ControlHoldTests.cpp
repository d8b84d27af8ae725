#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>

#include "Heltor/Views/Design/ControlHold.h"
#include "Heltor/Views/Design/Controls.h"
#include "Views/FocusWalk.h"
#include "support/Clicks.h"
#include "support/KeyPresses.h"
#include "support/ScreenReaderListening.h"

using namespace heltor;
using namespace heltor::testing;

// A control that cannot act once its own press is done (a step at its bound, a box whose change is
// being written) keeps the keyboard focus: Qt would hand it to the next control, whose next press
// may undo the first. Held, it is drawn as disabled, its keys that act and clicks do nothing but
// say why, Tab leaves it as any control, and once the focus has left it is disabled.
TEST(ControlHold, AControlThatCannotActKeepsTheFocusInertAndSaysWhy) {
    struct Case {
        const char* what;
        std::function<QWidget*(QWidget*)> make;
        std::vector<Qt::Key> actingKeys;
    };
    const std::vector<Case> cases = {
        {"a push button", [](QWidget* p) -> QWidget* { return new QPushButton(QStringLiteral("Step"), p); },
         {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}},
        {"a check box", [](QWidget* p) -> QWidget* { return new QCheckBox(QStringLiteral("Open at login"), p); },
         {Qt::Key_Space}},
        {"a design button", [](QWidget* p) -> QWidget* { return new LinkButton(QStringLiteral("Ask"), 12, p); },
         {Qt::Key_Space, Qt::Key_Return}},
        {"a text field", [](QWidget* p) -> QWidget* { return new QLineEdit(p); }, {Qt::Key_Return, Qt::Key_A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        QWidget* control = c.make(&window);
        control->setAccessibleName(QStringLiteral("Control"));
        auto* next = new QPushButton(QStringLiteral("Next"), &window);
        column->addWidget(control);
        column->addWidget(next);
        int acted = 0;
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            QObject::connect(button, &QAbstractButton::clicked, [&] { ++acted; });
        }
        if (auto* field = qobject_cast<QLineEdit*>(control)) {
            QObject::connect(field, &QLineEdit::textEdited, [&] { ++acted; });
            QObject::connect(field, &QLineEdit::returnPressed, [&] { ++acted; });
        }
        window.resize(240, 120);
        ASSERT_TRUE(activate(window));
        control->setFocus(Qt::TabFocusReason);
        // Drawn as the disabled control is, without the ring (a click's focus).
        window.setAttribute(Qt::WA_KeyboardFocusChange, false);

        enableControl(control, false, QStringLiteral("Busy for now"));
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), control) << "the focus stays";
        EXPECT_TRUE(control->isEnabled());
        EXPECT_TRUE(isHeld(control));
        EXPECT_FALSE(acts(control));
        const QImage held = control->grab().toImage();

        for (const Qt::Key key : c.actingKeys) {
            SCOPED_TRACE(key);
            EXPECT_EQ(resultHeardWrongly(pressAndHear(window, key), QStringLiteral("Busy for now")), "");
            EXPECT_EQ(QApplication::focusWidget(), control);
        }
        {
            ScreenReaderListening reader;
            clickAt(control, QPoint(4, control->height() / 2));
            EXPECT_EQ(resultHeardWrongly(reader.spoken(), QStringLiteral("Busy for now")), "");
        }
        EXPECT_EQ(acted, 0) << "nothing it does ran";
        if (auto* box = qobject_cast<QCheckBox*>(control)) {
            EXPECT_FALSE(box->isChecked());
        }
        if (auto* field = qobject_cast<QLineEdit*>(control)) {
            EXPECT_EQ(field->text(), QString());
        }

        // Tab leaves it as any control, and then it is disabled: Tab passes it over.
        pressKey(window, Qt::Key_Tab);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), next);
        EXPECT_FALSE(control->isEnabled());
        EXPECT_FALSE(isHeld(control));
        window.setAttribute(Qt::WA_KeyboardFocusChange, false);
        // (A field shows it has the focus, its frame and cursor, while it keeps it.)
        if (!qobject_cast<QLineEdit*>(control)) {
            EXPECT_EQ(control->grab().toImage(), held) << "held, it was drawn as it is disabled";
        }

        // Enabled again, it acts.
        enableControl(control, true);
        EXPECT_TRUE(acts(control));
        control->setFocus(Qt::TabFocusReason);
        pressKey(window, c.actingKeys.front());
        EXPECT_EQ(acted, 1);
    }
}

// A control without the focus is simply disabled; one held and enabled again ends its hold.
TEST(ControlHold, WithoutTheFocusAControlIsDisabledAndEnablingEndsAHold) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* first = new QPushButton(QStringLiteral("First"), &window);
    auto* second = new QPushButton(QStringLiteral("Second"), &window);
    column->addWidget(first);
    column->addWidget(second);
    ASSERT_TRUE(activate(window));
    first->setFocus(Qt::TabFocusReason);
    enableControl(second, false);
    EXPECT_FALSE(second->isEnabled());
    EXPECT_FALSE(isHeld(second));
    enableControl(first, false, QStringLiteral("Not now"));
    EXPECT_TRUE(isHeld(first));
    enableControl(first, true);
    EXPECT_FALSE(isHeld(first));
    EXPECT_TRUE(acts(first));
    EXPECT_EQ(QApplication::focusWidget(), first);
}
